// The workspace the read-only tools may look into: the folder named by
// `workspace_root`, and the rule that keeps every path the model names inside it.
// Paths are judged after every link is followed, and files are opened so that the
// opened file itself is checked again, so a link swapped in between cannot lead out.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/unique_fd.h"

namespace quillmoor::tools {

namespace fs = std::filesystem;

// Folders that neither a listing shows nor a search walk enters (exact names).
inline constexpr std::array<std::string_view, 10> SKIP_DIRECTORIES = {
    ".git", ".idea", ".venv", ".vscode",     "release-ai",
    "dist", "venv",  "build", "__pycache__", "node_modules"};

// Lower-cased extensions of files that can be read and searched; "" is a name without one.
inline constexpr std::array<std::string_view, 29> TEXT_EXTENSIONS = {
    ".c",   ".h",   ".cc",  ".go",   ".js",   ".md",   ".py",   ".rs",   ".sh",  ".ts",
    ".cpp", ".css", ".csv", ".hpp",  ".ini",  ".jsx",  ".log",  ".mjs",  ".sql", ".tsx",
    ".txt", ".xml", ".yml", ".html", ".java", ".json", ".toml", ".yaml", ""};

// The last dot of the name and what follows, unless that dot is its first or last character.
std::string_view extension_of(std::string_view name);
bool is_text_file_name(std::string_view name);
// A skipped folder name, or any name beginning with a dot.
bool is_hidden_or_skipped(std::string_view name);

// The configured root, trimmed, "~" expanded, every link resolved. Throws UserError
// when none is configured or it is not an existing folder.
fs::path workspace_root(std::string_view configured);

// The fully resolved path the model named (relative to the root; "" means the root),
// when it is the root or lies beneath it. Throws UserError when it leads outside or
// does not exist.
fs::path confined_path(const fs::path& root, std::string_view requested);

// The path relative to the root with forward slashes; "." for the root itself.
std::string workspace_relative(const fs::path& root, const fs::path& path);

using core::UniqueFd;

// Opens a resolved path (O_RDONLY plus `flags`) and checks that what was opened still
// lies inside the root. Throws std::system_error on an open failure and UserError when
// the opened file is outside.
UniqueFd open_confined(const fs::path& root, const fs::path& path, int flags);

}  // namespace quillmoor::tools
