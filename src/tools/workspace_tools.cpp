/*
 * Serves the three workspace tools; each resolves the configured root and the requested path
 * through workspace_paths, checks the kind of target, opens it with open_confined and builds a
 * plain text answer. Listing reads the folder through a duplicate of that descriptor, describes
 * each entry and sorts folders first by lowercased name. Reading caps the bytes, splits them on
 * many kinds of line end and numbers a window of lines. Searching hands a Search to
 * walk_workspace, which matches file names and, for text files, contents until the result cap.
 */
#include "tools/workspace_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include "core/messages.h"
#include "core/scope_exit.h"
#include "core/text.h"
#include "core/user_error.h"
#include "tools/caseless_line_search.h"
#include "tools/workspace_paths.h"
#include "tools/workspace_walk.h"

namespace quillmoor::tools {

namespace {

// Builds the error from the current errno, so it must be called right after the failing call,
// before anything else can change errno.
[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Reads the open file to its end, or until more than `cap` bytes came; false then.
bool read_capped(int fd, std::size_t cap, std::string& out) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A read cut short by a signal is retried rather than treated as a failure.
      if (errno == EINTR) continue;
      throw_errno("read");
    }
    // A zero-byte read is the end of the file; an empty file gives true with `out` unchanged.
    if (got == 0) return true;
    out.append(buffer, static_cast<std::size_t>(got));
    // Checked after each append, so up to one 64 KiB chunk past the cap may be held before false.
    // Example: with cap 1048576, a file that grew to 1048577 bytes after its size was checked
    // yields false.
    if (out.size() > cap) return false;
  }
}

std::string child_path(const std::string& folder, const std::string& name) {
  // The root is shown as ".", so its children get bare names: child_path(".", "a") is "a", while
  // child_path("src", "a") is "src/a".
  return folder == "." ? name : folder + "/" + name;
}

// --- listing -------------------------------------------------------------------------

struct Listed {
  std::string name;  // as UTF-8
  bool folder = false;
  std::uintmax_t size = 0;
  // Kept unconverted so the hidden-or-skipped test sees the exact bytes rather than the lossy
  // UTF-8 form in `name`.
  std::string raw;  // the name as the file system holds it
};

// Kind and size of one entry. A link counts as what it points to only when that lies
// inside the workspace; a link leading out (or nowhere) is shown as the link itself,
// so the listing tells nothing about files outside.
Listed describe(const fs::path& root, const fs::path& folder, int folder_fd, std::string raw) {
  Listed item;
  item.name = core::utf8_lossy(raw);
  struct stat st {};
  // Examined relative to the open folder without following a link; a failure here, such as an
  // entry that vanished, throws and ends the whole listing.
  if (fstatat(folder_fd, raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw_errno(item.name);
  if (S_ISLNK(st.st_mode)) {
    try {
      // confined_path throws UserError when the resolved target leaves the root or does not exist,
      // and only then is the link's own status kept; a later stat failure is a system_error, not
      // caught here.
      const fs::path target = confined_path(root, (folder / raw).string());
      if (stat(target.c_str(), &st) != 0) throw_errno(item.name);
    } catch (const UserError&) {
      // keep the link's own status
    }
  }
  // A link kept as itself is not a directory, so it shows as a file with the link's own size.
  item.folder = S_ISDIR(st.st_mode);
  item.size = static_cast<std::uintmax_t>(st.st_size);
  item.raw = std::move(raw);
  return item;
}

// --- reading -------------------------------------------------------------------------

// Line ends of a read: LF, CR LF, CR, VT, FF, U+001C to U+001E, U+0085, U+2028, U+2029.
std::vector<std::string_view> split_read_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t here = at;
    // Works on code points, not bytes, so multi-byte ends such as U+2028 are matched; `at` moves
    // past each decoded code point.
    const char32_t cp = core::code_point_at(text, at);
    const bool ends = cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x1C ||
                      cp == 0x1D || cp == 0x1E || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
    if (!ends) continue;
    lines.push_back(text.substr(begin, here - begin));
    // CR followed by LF is one line end: "a\r\nb" gives ["a", "b"], while "a\r\rb" gives ["a", "",
    // "b"].
    if (cp == '\r' && at < text.size() && text[at] == '\n') ++at;
    begin = at;
  }
  // Only text after the last line end adds a line, so "a\n" yields one line and empty text yields
  // none.
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

// --- searching -----------------------------------------------------------------------

// Reads the open file from its start until `size` bytes or its end; the bytes read.
std::string_view read_start(int fd, char* into, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, into + filled, size - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno("read");
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // The view points into `into` and holds fewer than `size` bytes when the file is shorter.
  return {into, filled};
}

// Every run of white space as one blank, trimmed, cut to the snippet length.
std::string snippet_of(std::string_view line) {
  return core::cp_cut(core::single_blanks(line), MAX_SNIPPET_CHARS);
}

class Search {
 public:
  // needle_ is declared before lines_, so it is already built when lines_ is made from it; the
  // buffer is allocated once, left uninitialised and reused for every file.
  explicit Search(std::string needle)
      : needle_(std::move(needle)),
        lines_(needle_),
        buffer_(std::make_unique_for_overwrite<char[]>(MAX_SEARCHED_BYTES)) {}

  bool full() const { return results_.size() >= MAX_SEARCH_RESULTS; }
  const std::vector<std::string>& results() const { return results_; }

  // False once the search is over.
  bool file(const WalkedFile& file) {
    const std::string name = core::utf8_lossy(file.name);
    // The needle arrives lowercased, so lowering the name makes the match case-insensitive; name
    // hits and line hits share the one result cap.
    if (core::unicode_lower(name).find(needle_) != std::string::npos) {
      results_.push_back("- 文件名：" + core::escape_controls(file.relative));
    }
    if (full()) return false;
    if (!is_text_file_name(file.name)) return true;
    try {
      // Any std::exception from opening or reading is swallowed so one bad file does not end the
      // search.
      content(file);
    } catch (const std::exception&) {
      // a file that vanished or cannot be read is passed over; its results stay
    }
    return !full();
  }

 private:
  void content(const WalkedFile& file) {
    // Opened relative to the walked folder with O_NOFOLLOW, so a link swapped in after listing
    // fails to open; O_NONBLOCK keeps a FIFO from blocking the open.
    UniqueFd fd(openat(file.folder_fd, std::string(file.name).c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return;
    struct stat st {};
    // Only regular files are read: a pipe or a device would block or never end.
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // A file over the byte limit by its size is skipped whole, not searched in part.
    if (static_cast<std::uintmax_t>(st.st_size) > MAX_SEARCHED_BYTES) return;
    // A file that grew since is searched in its first MAX_SEARCHED_BYTES.
    const std::string_view text = read_start(fd.get(), buffer_.get(), MAX_SEARCHED_BYTES);
    // Returning false stops the line search at the result cap, so a file adds hits up to it but
    // never past it.
    lines_.find(text, [&](std::size_t number, std::string_view line) {
      add(file.relative, number, line);
      return !full();
    });
  }

  void add(std::string_view relative, std::size_t number, std::string_view line) {
    // Each hit becomes "- path:line · snippet"; the snippet is cut to 220 characters before
    // escaping, so the escaped text may run longer.
    results_.push_back("- " + core::escape_controls(relative) + ":" + std::to_string(number) +
                       " · " + core::escape_controls(snippet_of(core::utf8_lossy(line))));
  }

  std::string needle_;
  CaselessLineSearch lines_;
  std::unique_ptr<char[]> buffer_;
  std::vector<std::string> results_;
};

}  // namespace

std::string list_workspace(std::string_view root_text, std::string_view path) {
  const fs::path root = workspace_root(root_text);
  const fs::path target = confined_path(root, path);
  std::error_code ec;
  // The error_code form gives false instead of throwing, so a failing check gets the same refusal
  // as a non-folder.
  if (!fs::is_directory(target, ec)) throw UserError("目标不是目录");
  const UniqueFd fd = open_confined(root, target, O_DIRECTORY);
  const std::string relative = workspace_relative(root, target);
  const std::string shown = core::escape_controls(relative);

  std::vector<Listed> entries;
  {
    // fdopendir takes ownership of the descriptor it is given and closedir closes it, so a
    // duplicate is handed over and fd stays open for describe's fstatat calls.
    const int own = dup(fd.get());
    if (own < 0) throw_errno(relative);
    DIR* dir = fdopendir(own);
    // If fdopendir fails the duplicate is still open and must be closed here.
    if (dir == nullptr) {
      ::close(own);
      throw_errno(relative);
    }
    // Closes the stream even when describe throws partway through.
    core::ScopeExit close_dir([dir] { closedir(dir); });
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back(describe(root, target, fd.get(), std::string(name)));
    }
  }
  std::vector<std::string> lowered;
  // Indices are sorted instead of entries, and each lowercased name is computed once rather than
  // per comparison.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    order[i] = i;
    lowered.push_back(core::unicode_lower(entries[i].name));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Folders sort before files; within each group lowered names compare bytewise, and stable_sort
    // keeps readdir order for equal ones.
    if (entries[a].folder != entries[b].folder) return entries[a].folder;
    return lowered[a] < lowered[b];
  });
  // The cap applies to the sorted list before hidden and skipped entries are dropped below.
  if (order.size() > MAX_LISTED_ENTRIES) order.resize(MAX_LISTED_ENTRIES);

  std::string lines;
  for (std::size_t index : order) {
    const Listed& item = entries[index];
    if (is_hidden_or_skipped(item.raw)) continue;
    if (!lines.empty()) lines += '\n';
    lines += item.folder ? "- [目录] " : "- [文件] ";
    // A name can hold a line break: escaped, one entry stays one line.
    lines += core::escape_controls(child_path(relative, item.name));
    if (!item.folder) lines += " · " + std::to_string(item.size) + " B";
  }
  // A folder whose every entry was hidden also counts as empty.
  if (lines.empty()) return "工作区目录 `" + shown + "` 为空。";
  return "工作区目录 `" + shown + "`：\n" + lines;
}

std::string read_workspace_file(std::string_view root_text, std::string_view path,
                                std::int64_t start_line, std::int64_t end_line) {
  const fs::path root = workspace_root(root_text);
  const fs::path target = confined_path(root, path);
  std::error_code ec;
  if (!fs::is_regular_file(target, ec)) throw UserError(messages::NOT_A_READABLE_FILE);
  if (!is_text_file_name(target.filename().string())) {
    throw UserError("当前只支持读取文本和代码文件");
  }
  constexpr const char* kTooLarge = "文件超过 1 MB，请缩小文件或使用搜索工具";
  // O_NONBLOCK keeps the open from hanging if the path became a FIFO after the checks above; the
  // fstat below judges what was really opened.
  const UniqueFd fd = open_confined(root, target, O_NONBLOCK);
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) throw_errno(target.string());
  if (!S_ISREG(st.st_mode)) throw UserError(messages::NOT_A_READABLE_FILE);
  if (static_cast<std::uintmax_t>(st.st_size) > MAX_READ_BYTES) throw UserError(kTooLarge);
  std::string bytes;
  // The size is checked twice, by stat and by read_capped, in case the file grew in between.
  if (!read_capped(fd.get(), MAX_READ_BYTES, bytes)) throw UserError(kTooLarge);

  // The largest start still leaves room for the window above it.
  constexpr std::int64_t kLastStart = INT64_MAX - MAX_READ_LINES;
  // A start of 0 or below becomes 1. Example: start 10 with end 0 gives end 249; end 1000 is cut
  // to 409; an end below the start becomes the start.
  const std::int64_t start =
      std::clamp<std::int64_t>(start_line == 0 ? 1 : start_line, 1, kLastStart);
  std::int64_t end = end_line == 0 ? start + DEFAULT_READ_LINES - 1 : end_line;
  end = std::max(std::min(end, start + MAX_READ_LINES - 1), start);

  const std::string text = core::utf8_lossy(bytes);
  const std::vector<std::string_view> lines = split_read_lines(text);
  const auto count = static_cast<std::int64_t>(lines.size());
  // The window is cut at the file's last line; when start lies past it, last is below start and no
  // line is printed.
  const std::int64_t last = std::min(end, count);

  std::string body;
  char number[32];
  for (std::int64_t n = start; n <= last; ++n) {
    if (n > start) body += '\n';
    // Numbers are right-aligned in five columns, as in "   42 | ".
    std::snprintf(number, sizeof number, "%5lld | ", static_cast<long long>(n));
    body += number;
    body += lines[static_cast<std::size_t>(n - 1)];
  }
  const std::string out = "文件 `" + core::escape_controls(workspace_relative(root, target)) +
                          "`，第 " + std::to_string(start) + "-" + std::to_string(last) +
                          " 行：\n" + body;
  // The whole answer, header included, is cut by code points to 24000 characters, so it may end
  // mid-line.
  return core::cp_cut(out, MAX_READ_OUTPUT_CHARS);
}

std::string search_workspace(std::string_view root_text, std::string_view query,
                             std::string_view path) {
  const fs::path root = workspace_root(root_text);
  const fs::path target = confined_path(root, path);
  std::error_code ec;
  if (!fs::is_directory(target, ec)) throw UserError("搜索范围不是目录");
  // The trimmed query is both the lowercased needle and the text echoed back.
  const std::string shown = core::trim_unicode(query);
  if (shown.empty()) throw UserError("搜索关键词不能为空");

  const UniqueFd fd = open_confined(root, target, O_DIRECTORY);
  Search search(core::unicode_lower(shown));
  // The walk ends at MAX_WALK_FILES counted files or when Search::file returns false at 60
  // results, whichever comes first.
  walk_workspace(fd.get(), workspace_relative(root, target),
                 [&](const WalkedFile& file) { return search.file(file); });

  if (search.results().empty()) return "工作区中没有找到 `" + shown + "`。";
  std::string out = "工作区搜索 `" + shown + "`，找到以下结果：";
  for (const std::string& line : search.results()) out += "\n" + line;
  return out;
}

}  // namespace quillmoor::tools
