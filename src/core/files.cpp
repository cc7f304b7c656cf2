/*
 * Writes the program's own files by building a temporary sibling, renaming it over the target and
 * syncing the folder, and reads files whole or in 64 KiB pieces through raw descriptors.
 * write_file_atomic wraps its content as a one-piece writer for write_file_atomic_in_pieces, which
 * creates the folder, fills the temporary through write_temp, renames it, then calls sync_folder.
 * Interrupted open, read and write calls are retried, and the failures these functions check
 * become std::system_error carrying the operation and path. The rest writes user files in place,
 * copies with the modification time, cleans file names and takes stamps that reveal changes.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "core/scope_exit.h"
#include "core/unique_fd.h"

namespace quillmoor::core {

namespace {

// The message is the operation, a blank, then the path, for example "open /a/b.tmp".
[[noreturn]] void throw_errno(int error, const std::string& what, const fs::path& path) {
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Only an interrupted open is retried; `mode` matters only when `flags` holds O_CREAT.
int open_retrying(const fs::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// write may accept only part of the buffer, so what it took is dropped from the front and the rest
// is sent again until nothing is left.
void write_all(int fd, std::string_view content, const fs::path& path) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "write", path);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
}

void sync_folder(const fs::path& folder) {
  // Makes the rename itself survive a crash; some file systems refuse fsync on a
  // folder, and the data is already in place, so failure here is not an error.
  const UniqueFd fd(
      open_retrying(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // When the folder cannot be opened, the sync is skipped without an error.
  if (fd.valid()) ::fsync(fd.get());
}

void write_temp(const fs::path& temp, const PieceWriter& write, const AtomicWriteOptions& options) {
  // 0644 when no mode is given; at creation the umask still narrows it, and only an explicit mode
  // is forced by fchmod below.
  const mode_t mode = static_cast<mode_t>(options.mode.value_or(0644));
  UniqueFd fd(open_retrying(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) throw_errno(errno, "open", temp);
  // The umask, or a stale temporary file left by a crash, would otherwise decide
  // the permissions of a secret.
  if (options.mode && ::fchmod(fd.get(), mode) != 0) throw_errno(errno, "chmod", temp);
  // Pieces go to disk as the writer produces them; an exception from the writer or from write_all
  // leaves the temporary for the caller's OnFailure to remove.
  write([&](std::string_view piece) { write_all(fd.get(), piece, temp); });
  if (options.durable && ::fsync(fd.get()) != 0) throw_errno(errno, "fsync", temp);
  // release() hands the descriptor over so UniqueFd does not close it a second time; close can
  // still report a failed earlier write.
  if (::close(fd.release()) != 0) throw_errno(errno, "close", temp);
}

}  // namespace

fs::path temp_sibling(const fs::path& target) {
  fs::path temp = target;
  // "notes.json" and "notes" both become "notes.tmp".
  temp.replace_extension(".tmp");
  return temp;
}

void write_file_atomic(const fs::path& target, std::string_view content,
                       const AtomicWriteOptions& options) {
  write_file_atomic_in_pieces(
      target, [content](const TextSink& put) { put(content); }, options);
}

void write_file_atomic_in_pieces(const fs::path& target, const PieceWriter& write,
                                 const AtomicWriteOptions& options) {
  const fs::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw std::system_error(ec, "create folder " + folder.string());
  }

  const fs::path temp = temp_sibling(target);
  {
    // Keep the old file as it was and leave no half-written temporary behind.
    OnFailure remove_temp([&] { ::unlink(temp.c_str()); });
    write_temp(temp, write, options);
    // If rename throws, the guard unlinks the temporary and the old target stays untouched.
    if (::rename(temp.c_str(), target.c_str()) != 0) throw_errno(errno, "rename", target);
  }
  // Reached only after a successful rename, so the folder entry synced is the new file.
  sync_folder(folder);
}

void read_file_in_pieces(const fs::path& path, const TextSink& put) {
  UniqueFd fd(open_retrying(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno(errno, "open", path);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "read", path);
    }
    // A zero-byte read is the end of the file.
    if (n == 0) break;
    put(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

std::string read_file(const fs::path& path) {
  std::string content;
  std::error_code ec;
  // The size is only a hint; if it cannot be read, reading goes on and read_file_in_pieces reports
  // any real failure.
  if (const std::uintmax_t size = fs::file_size(path, ec); !ec) {
    content.reserve(static_cast<std::size_t>(size));
  }
  read_file_in_pieces(path, [&content](std::string_view piece) { content.append(piece); });
  return content;
}

std::optional<std::string> try_read_file(const fs::path& path) {
  try {
    return read_file(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void copy_file_keep_mtime(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // The source's time is taken before the copy so it can be set on the target afterwards.
  const fs::file_time_type mtime = fs::last_write_time(source, ec);
  if (ec) throw std::system_error(ec, "stat " + source.string());
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) throw std::system_error(ec, "copy " + source.string() + " to " + target.string());
  fs::last_write_time(target, mtime, ec);
  if (ec) throw std::system_error(ec, "set time of " + target.string());
}

void write_user_file(const fs::path& target, std::string_view content) {
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw std::system_error(errno, std::generic_category(), "open " + target.string());
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing first makes a failed final flush show in the stream state checked next.
  out.close();
  if (!out) throw std::system_error(errno, std::generic_category(), "write " + target.string());
}

std::string safe_file_name(std::string_view name, std::string_view fallback) {
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // For example "a/b\tc" becomes "a_b_c".
    out += (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) ? '_' : c;
  }
  // Covers both "" and names like "..", which would otherwise name the current or parent folder.
  if (out.find_first_not_of('.') == std::string::npos) return std::string(fallback);
  return out;
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // modified_ns joins seconds and nanoseconds: 2 s and 5 ns give 2000000005.
  return FileStamp{
      static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
      static_cast<std::int64_t>(info.st_size),
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace quillmoor::core
