/*
 * Tells picture files apart by their first bytes and checks a chosen file against the size limit.
 * check_picture_file stats the file, rejects oversized or non-regular entries, then reads at most
 * kHeadBytes and hands them to picture_type, which tries each known signature in turn. A failing
 * system call throws through fail with its errno.
 */
#include "platform/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "core/unique_fd.h"

namespace quillmoor::platform {

namespace {

[[noreturn]] void fail(int error, const std::string& what, const std::filesystem::path& path) {
  // The message is the call's name and the path, e.g. "stat /home/u/a.png", next to the system's
  // own description.
  throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

bool starts_with_at(std::string_view head, std::size_t at, std::string_view magic) {
  // The length check comes first, so a short head never compares past its end.
  return head.size() >= at + magic.size() && head.substr(at, magic.size()) == magic;
}

// Enough bytes for every signature below.
constexpr std::size_t kHeadBytes = 18;

// A bitmap names the size of its second header right after the 14-byte file
// header; only the sizes of the known header versions count.
bool is_bitmap(std::string_view head) {
  if (!starts_with_at(head, 0, "BM") || head.size() < 18) return false;
  std::uint32_t size = 0;
  // The header size is a little-endian 32-bit value at bytes 14 to 17; the loop builds it from the
  // last byte down, so bytes 28 00 00 00 give 40.
  for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(head[14 + i]);
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
         size == 124;
}

}  // namespace

std::optional<std::string> picture_type(std::string_view head) {
  using namespace std::string_view_literals;
  if (starts_with_at(head, 0, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (starts_with_at(head, 0, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with_at(head, 0, "GIF87a"sv) || starts_with_at(head, 0, "GIF89a"sv)) {
    return "image/gif";
  }
  // A WebP file has a 4-byte size between "RIFF" and "WEBP", hence the second check at offset 8.
  if (starts_with_at(head, 0, "RIFF"sv) && starts_with_at(head, 8, "WEBP"sv)) return "image/webp";
  if (is_bitmap(head)) return "image/bmp";
  return std::nullopt;
}

PictureCheck check_picture_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) fail(errno, "stat", path);
  // Size is judged before type, so a directory or device over the limit reports too_large.
  if (static_cast<std::uintmax_t>(info.st_size) > MAX_PICTURE_BYTES) return PictureCheck::too_large;
  if (!S_ISREG(info.st_mode)) return PictureCheck::not_a_picture;

  core::UniqueFd fd;
  do {
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) fail(errno, "open", path);
  std::array<char, kHeadBytes> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno, "read", path);
    // End of file before kHeadBytes leaves a shorter head; signatures needing more bytes simply do
    // not match.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return picture_type(std::string_view(head.data(), got)) ? PictureCheck::picture
                                                          : PictureCheck::not_a_picture;
}

}  // namespace quillmoor::platform
