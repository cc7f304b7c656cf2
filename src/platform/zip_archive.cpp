/*
 * Writes a ZIP archive with libzip: the target is opened empty, each entry's text is added as a
 * deflated file carrying its own modification time, and the data is written when the archive
 * closes. Every libzip failure becomes a std::runtime_error.
 */
#include "platform/zip_archive.h"

#include <zip.h>

#include <stdexcept>

#include "core/scope_exit.h"

namespace quillmoor::platform {

namespace {

// The message reads what failed, then a colon, then libzip's description of the archive's last
// error.
[[noreturn]] void fail(zip_error_t* error, const std::string& what) {
  std::string message = what + ": " + zip_error_strerror(error);
  throw std::runtime_error(message);
}

}  // namespace

void write_zip_archive(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) {
    // zip_open reports only an integer code, so a temporary error object is built from it for the
    // text and released before the throw.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = file.string() + ": " + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error(message);
  }
  // A failure leaves no half-written archive behind.
  core::OnFailure discard([archive] { zip_discard(archive); });
  {
    for (const ZipEntry& entry : entries) {
      // libzip reads the buffer only when the archive is closed, so the source
      // points at the caller's entries, which outlive this call.
      zip_source_t* source =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (source == nullptr) fail(zip_get_error(archive), entry.name);
      // ZIP_FL_OVERWRITE lets a later entry with the same name replace the earlier one instead of
      // failing.
      zip_int64_t index =
          zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        // A source that zip_file_add refused is still the caller's to free.
        zip_source_free(source);
        fail(zip_get_error(archive), entry.name);
      }
      auto at = static_cast<zip_uint64_t>(index);
      if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
          zip_file_set_mtime(archive, at, entry.modified, 0) != 0) {
        fail(zip_get_error(archive), entry.name);
      }
    }
    if (zip_close(archive) != 0) fail(zip_get_error(archive), file.string());
  }
}

}  // namespace quillmoor::platform
