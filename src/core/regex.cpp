#include "core/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillmoor::core {

namespace {

std::string error_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;

  ~Impl() { pcre2_code_free(code); }

  // One match attempt. The compiled code is shared read-only; the match data is
  // made per call, which is what lets one Regex serve several threads.
  std::optional<RegexMatch> match(std::string_view subject, std::size_t start,
                                  uint32_t options) const {
    if (start > subject.size()) return std::nullopt;
    MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) throw std::bad_alloc();
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               start, options, data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw std::runtime_error(error_message(rc));

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    const uint32_t pairs = pcre2_get_ovector_count(data.get());
    RegexMatch result;
    result.begin = ovector[0];
    result.end = ovector[1];
    result.groups.reserve(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
      const PCRE2_SIZE b = ovector[2 * i];
      const PCRE2_SIZE e = ovector[2 * i + 1];
      if (b == PCRE2_UNSET || b > e) {
        result.groups.emplace_back(std::nullopt);
      } else {
        result.groups.emplace_back(std::string(subject.substr(b, e - b)));
      }
    }
    return result;
  }

  // Every match left to right. After an empty match the next attempt may not be
  // empty at the same place, so empty-matching patterns still move forward (by
  // whole code points, as PCRE2 advances in UTF mode).
  template <typename Visit>
  void for_each(std::string_view subject, Visit&& visit) const {
    std::size_t start = 0;
    uint32_t options = 0;
    while (auto m = match(subject, start, options)) {
      const bool empty = m->begin == m->end;
      start = m->end;
      visit(std::move(*m));
      options = empty ? PCRE2_NOTEMPTY_ATSTART : 0;
    }
  }
};

Regex::Regex(std::string_view pattern, RegexOptions options) : impl_(std::make_unique<Impl>()) {
  // MATCH_INVALID_UTF lets damaged text be searched instead of failing outright.
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.dotall) flags |= PCRE2_DOTALL;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                              &error, &offset, nullptr);
  if (impl_->code == nullptr) {
    throw std::invalid_argument(error_message(error) + " at offset " + std::to_string(offset));
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t start) const {
  return impl_->match(subject, start, 0);
}

bool Regex::matches_whole(std::string_view subject) const {
  // Anchoring both ends makes the engine try alternatives until one spans the
  // whole subject ("a|ab" on "ab"), which checking a search's end would miss.
  return impl_->match(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED).has_value();
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> matches;
  impl_->for_each(subject, [&](RegexMatch&& m) { matches.push_back(std::move(m)); });
  return matches;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  out.reserve(subject.size());
  std::size_t copied = 0;
  impl_->for_each(subject, [&](RegexMatch&& m) {
    out.append(subject.substr(copied, m.begin - copied));
    out.append(replacement);
    copied = m.end;
  });
  out.append(subject.substr(copied));
  return out;
}

}  // namespace quillmoor::core
