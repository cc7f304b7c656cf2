// Whole-file reads and writes of the program's own files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_sink.h"

namespace quillmoor::core {

namespace fs = std::filesystem;

struct AtomicWriteOptions {
  bool durable = false;          // flush and force the temporary file to disk before the rename
  std::optional<unsigned> mode;  // permission bits of a new file (0600 for secrets)
};

// The temporary sibling of a target: its name with the extension replaced by ".tmp".
fs::path temp_sibling(const fs::path& target);

// Writes `content` to the temporary sibling, then renames it over `target` in one
// step and forces the folder entry to disk. Creates the parent folder. Throws
// std::system_error with the system's description on failure.
void write_file_atomic(const fs::path& target, std::string_view content,
                       const AtomicWriteOptions& options = {});

// write_file_atomic for a text made piece by piece: `write` hands each piece, in
// order, to the function it is given.
using PieceWriter = std::function<void(const TextSink& put)>;
void write_file_atomic_in_pieces(const fs::path& target, const PieceWriter& write,
                                 const AtomicWriteOptions& options = {});

// Which file a path names now and how it was last written: a writer that
// replaces the file (a new inode) or changes it in place (size or time) changes it.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of `path`, or nothing when it cannot be examined (it is gone, say).
std::optional<FileStamp> file_stamp(const fs::path& path);

// Writes the user's own file where they chose it, in place: no temporary sibling
// that could clobber a neighbour of theirs. Throws std::system_error on failure.
void write_user_file(const fs::path& target, std::string_view content);

// `name` fit to be a file's name: path separators and control characters become
// "_", and a name that is empty or only dots becomes `fallback`.
std::string safe_file_name(std::string_view name, std::string_view fallback = "untitled");

// The whole file as bytes. Throws std::system_error when it cannot be read.
std::string read_file(const fs::path& path);
// The file's bytes handed to `put` in order, a piece at a time (the whole text
// is never held). Throws std::system_error when it cannot be read.
void read_file_in_pieces(const fs::path& path, const TextSink& put);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> try_read_file(const fs::path& path);

// Copies a file over `target`, keeping the source's modification time. Throws on failure.
void copy_file_keep_mtime(const fs::path& source, const fs::path& target);

}  // namespace quillmoor::core
