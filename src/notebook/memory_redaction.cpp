#include "notebook/memory_redaction.h"

#include <vector>

#include "core/text.h"

namespace quillmoor::notebook {

namespace {

template <std::size_t N>
std::vector<core::Regex> compile(const std::array<RedactionPattern, N>& patterns) {
  std::vector<core::Regex> compiled;
  compiled.reserve(N);
  for (const RedactionPattern& p : patterns) compiled.emplace_back(p.pattern, p.options);
  return compiled;
}

std::string redact_once(std::string_view text, std::size_t limit) {
  static const std::vector<core::Regex> blocks = compile(SYNTHETIC_BLOCKS);
  static const std::vector<core::Regex> secrets = compile(SENSITIVE_PATTERNS);
  static const core::Regex blank_run("\n{3,}");

  std::string result(text);
  for (const core::Regex& block : blocks) result = block.replace_all(result, "");
  for (const core::Regex& secret : secrets) result = secret.replace_all(result, REDACTED_MARK);
  result = core::trim_unicode(blank_run.replace_all(result, "\n\n"));

  const std::string lowered = core::unicode_lower(result);
  for (std::string_view prefix : SYNTHETIC_PREFIXES) {
    if (lowered.starts_with(prefix)) return {};
  }
  return core::cp_cut(result, limit);
}

}  // namespace

std::string redact(std::string_view text, std::size_t limit) {
  // One pass can leave work for another: a removed block may join the halves of
  // another around it, and the cut may end in blanks or just after a key whose
  // run went on. Each pass that changes anything shortens the text, so repeating
  // until nothing changes ends, and the result redacts to itself. A pass that did
  // no more than trim the text has nothing left to find.
  std::string result = redact_once(text, limit);
  if (result.empty() || result == core::trim_unicode(text)) return result;
  for (std::string next = redact_once(result, limit); next != result;
       next = redact_once(result, limit)) {
    result = std::move(next);
  }
  return result;
}

}  // namespace quillmoor::notebook
