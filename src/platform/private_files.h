#pragma once

#include <sys/types.h>

#include <filesystem>

#include "platform/file_descriptor.h"
#include "platform/result.h"

namespace qorvane::platform {

// The shop's files are private to its user: folders 0700, files 0600. Every
// error text names the path and the reason.
inline constexpr mode_t private_dir_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// Makes the folder (and any missing parent folder) with mode 0700; an existing
// folder is tightened to 0700.
ErrorOr<void> ensure_private_dir(const std::filesystem::path& folder);

// Creates a new, empty file with mode 0600 open for writing; fails when the
// path exists already.
ErrorOr<FileDescriptor> create_private_file(const std::filesystem::path& file);

// Sets an existing file's mode to 0600.
ErrorOr<void> set_private_file_mode(const std::filesystem::path& file);

// "<what> <path>: <the system's reason for errno>".
Error path_error(const char* what, const std::filesystem::path& path, int errno_code);

}  // namespace qorvane::platform
