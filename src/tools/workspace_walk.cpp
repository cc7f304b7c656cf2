/*
 * Lists a folder through a duplicated descriptor, classifies each entry without following links,
 * and recurses depth-first: a folder's files are visited before any subfolder is opened. One
 * counter shared across the whole recursion ends the walk at max_files, and a false from visit or
 * from the cap unwinds every level at once.
 */
#include "tools/workspace_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "core/text.h"
#include "tools/workspace_paths.h"

namespace quillmoor::tools {

namespace {

enum class Kind { file, folder, link };

struct Entry {
  std::string name;
  Kind kind;
};

// d_type is used when the file system fills it; only DT_UNKNOWN falls back to fstatat without
// following links, and a failed fstatat counts the entry as a file.
Kind kind_of(int folder_fd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return Kind::folder;
    case DT_LNK:
      return Kind::link;
    case DT_UNKNOWN:
      break;
    default:
      return Kind::file;
  }
  struct stat st {};
  if (fstatat(folder_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::file;
  if (S_ISDIR(st.st_mode)) return Kind::folder;
  if (S_ISLNK(st.st_mode)) return Kind::link;
  return Kind::file;
}

// The folder's entries in listing order; nothing when it cannot be read.
std::vector<Entry> entries_of(int folder_fd) {
  std::vector<Entry> entries;
  // Duplicated because closedir closes the descriptor it holds, while the caller keeps using
  // folder_fd.
  const int own = dup(folder_fd);
  if (own < 0) return entries;
  DIR* dir = fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return entries;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), kind_of(folder_fd, *entry)});
  }
  closedir(dir);
  return entries;
}

class Walk {
 public:
  Walk(const std::function<bool(const WalkedFile&)>& visit, std::size_t max_files)
      : visit_(visit), max_files_(max_files) {}

  // False once the walk is over.
  bool folder(int fd, const std::string& relative) {
    const std::vector<Entry> entries = entries_of(fd);
    std::string path;
    for (const Entry& entry : entries) {
      if (entry.kind != Kind::file) continue;
      // Counting comes before the visit, so with max_files 600 the 601st file ends the walk
      // unvisited.
      if (++counted_ > max_files_) return false;
      const std::string name = core::utf8_lossy(entry.name);
      path = relative == "." ? name : relative + "/" + name;
      if (!visit_({fd, entry.name, path})) return false;
    }
    for (const Entry& entry : entries) {
      // Only folders are filtered by name; hidden files are still visited.
      if (entry.kind != Kind::folder || is_hidden_or_skipped(entry.name)) continue;
      UniqueFd sub(openat(fd, entry.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
      if (sub.get() < 0) continue;  // a folder that cannot be opened is passed over
      const std::string name = core::utf8_lossy(entry.name);
      if (!folder(sub.get(), relative == "." ? name : relative + "/" + name)) return false;
    }
    return true;
  }

 private:
  // A reference to the caller's function, valid because the Walk lives only for the walk_workspace
  // call.
  const std::function<bool(const WalkedFile&)>& visit_;
  std::size_t max_files_;
  std::size_t counted_ = 0;
};

}  // namespace

void walk_workspace(int folder_fd, const std::string& relative,
                    const std::function<bool(const WalkedFile&)>& visit, std::size_t max_files) {
  Walk(visit, max_files).folder(folder_fd, relative);
}

}  // namespace quillmoor::tools
