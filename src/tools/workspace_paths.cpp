#include "tools/workspace_paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "core/ascii.h"
#include "core/json_rules.h"
#include "core/user_error.h"
#include "platform/path_inside.h"
#include "platform/paths.h"

namespace quillmoor::tools {

namespace {

constexpr const char* kOutsideText = "工具只能访问指定工作区内的文件";

// Absolute, ".." collapsed and every existing link followed. A link loop cannot be
// resolved: its path stays as written, and it then counts as missing.
fs::path resolve(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return fs::absolute(path).lexically_normal();
  return resolved.lexically_normal();
}

}  // namespace

std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

bool is_text_file_name(std::string_view name) {
  const std::string ext = core::ascii_lower(extension_of(name));
  return std::find(TEXT_EXTENSIONS.begin(), TEXT_EXTENSIONS.end(), ext) != TEXT_EXTENSIONS.end();
}

bool is_hidden_or_skipped(std::string_view name) {
  return name.starts_with('.') || std::find(SKIP_DIRECTORIES.begin(), SKIP_DIRECTORIES.end(),
                                            name) != SKIP_DIRECTORIES.end();
}

fs::path workspace_root(std::string_view configured) {
  const std::string text = core::trimmed(configured);
  if (text.empty()) throw UserError("请先在小Quillmoor设置中指定工具工作区");
  std::error_code ec;
  const fs::path root = fs::canonical(platform::expand_home(text), ec);
  if (ec || !fs::is_directory(root, ec)) throw UserError("工具工作区不存在或无法访问");
  return root;
}

fs::path confined_path(const fs::path& root, std::string_view requested) {
  std::string text = core::trimmed(requested);
  if (text.empty()) text = ".";
  // An absolute path replaces the root in the join, and is then judged like any other.
  const fs::path target = resolve(root / fs::path(text));
  if (!platform::lies_within(target, root)) throw UserError(kOutsideText);
  std::error_code ec;
  if (!fs::exists(target, ec)) throw UserError("目标文件或目录不存在");
  return target;
}

std::string workspace_relative(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty() || relative == ".") return ".";
  return relative.generic_string();
}

namespace {

// Opens `path` (already resolved, so free of links) below `root` by the kernel's own
// rule: no link and no ".." on the way, nothing outside the root. A folder swapped for a
// link since the path was resolved fails here, before anything outside is opened.
// Nothing when this kernel has no openat2.
std::optional<UniqueFd> open_beneath(const fs::path& root, const fs::path& path, int flags) {
  const UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.valid()) throw std::system_error(errno, std::generic_category(), root.string());
  const fs::path relative = path.lexically_relative(root);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root_fd.get(), relative.empty() ? "." : relative.c_str(),
                            &how, sizeof how);
  if (fd >= 0) return UniqueFd(static_cast<int>(fd));
  if (errno == ENOSYS || errno == EPERM) return std::nullopt;  // no openat2, or filtered out
  if (errno == EXDEV || errno == ELOOP) throw UserError(kOutsideText);
  throw std::system_error(errno, std::generic_category(), path.string());
}

}  // namespace

UniqueFd open_confined(const fs::path& root, const fs::path& path, int flags) {
  std::optional<UniqueFd> beneath = open_beneath(root, path, flags);
  UniqueFd fd = beneath ? std::move(*beneath)
                        : UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags));
  if (fd.get() < 0) throw std::system_error(errno, std::generic_category(), path.string());
  // The path was resolved a moment ago; a folder on the way may have been swapped for a
  // link since. What counts is where the open file really is.
  std::error_code ec;
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), ec);
  if (ec || !platform::lies_within(opened, root)) throw UserError(kOutsideText);
  return fd;
}

}  // namespace quillmoor::tools
