#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/result.h"

namespace qorvane::platform {

// The shop's files are private to its user: folders 0700, files 0600. Every
// error text names the path and the reason, in the one form of path_error.
inline constexpr mode_t private_dir_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// "<what> <path>: <the system's reason for errno>".
Error path_error(const char* what, const std::filesystem::path& path, int errno_code);

// Makes the folder (and any missing parent folder) with mode 0700; an existing
// folder is tightened to 0700. Fails when either cannot be done: the data
// folder is private or the program does not start.
ErrorOr<void> ensure_private_dir(const std::filesystem::path& folder);

// The same where a folder is wanted more than its mode (the backup folders):
// true when a folder is there afterwards, whether or not its mode could be
// set. A file system without modes, or a folder of another owner, still takes
// the copies.
bool make_private_folder(const std::filesystem::path& folder);

// The same for a folder inside someone else's tree (the shop's synchronised
// folder): made 0700 when missing, while one that exists already is used as it
// is, its mode left to whoever made it.
bool make_folder_or_use_existing(const std::filesystem::path& folder);

// Creates a new, empty file with mode 0600 open for writing; fails when the
// path exists already.
ErrorOr<FileDescriptor> create_private_file(const std::filesystem::path& file);

// A file (0600) being written under a temporary name in the folder where it
// will live, given its final name only once complete, so a reader or a crash
// never sees half a file. While it is written it holds an exclusive flock, by
// which a later run tells a file abandoned by a killed process from one in
// progress. The temporary name never begins like a backup's name, so no
// listing, count or pruning ever sees it.
class PartialFile {
public:
    static ErrorOr<PartialFile> create(const std::filesystem::path& folder);

    PartialFile(PartialFile&&) noexcept = default;
    PartialFile& operator=(PartialFile&&) = delete;
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile();  // removes the temporary name unless it was committed

    const std::filesystem::path& path() const { return path_; }

    ErrorOr<void> write_all(std::string_view bytes);
    // Starts writing to disk what was written to the file so far, and waits
    // until all but its last `window` bytes are there. A large copy then never
    // piles up unwritten data that would make the system hold every writer
    // back, the program's changes included, and its final flush is short.
    void write_back(std::uintmax_t window);
    ErrorOr<void> set_last_write_time(const struct timespec& modified);
    // Flushes the bytes to disk and renames the file over `target` (same folder).
    ErrorOr<void> commit(const std::filesystem::path& target);
    // Flushes the bytes to disk and gives the file the name `target` (same
    // folder) only where nothing has that name yet: false, and nothing
    // replaced, when something has.
    ErrorOr<bool> commit_as_new(const std::filesystem::path& target);

private:
    PartialFile(std::filesystem::path path, FileDescriptor descriptor)
        : path_(std::move(path)), descriptor_(std::move(descriptor)) {}
    std::filesystem::path path_;
    FileDescriptor descriptor_;
    bool committed_ = false;
};

// True for the temporary names PartialFile gives, and only for them.
bool is_partial_file_name(std::string_view name);

// Removes the temporary files in the folder that no live writer holds: what a
// killed run left behind, with the log files SQLite kept beside them.
void remove_abandoned_partial_files(const std::filesystem::path& folder);

// The folder a file name lives in; a bare name lives in the working folder.
std::filesystem::path folder_of(const std::filesystem::path& file);

// Writes the whole file (0600) through a PartialFile, replacing any file of that name.
ErrorOr<void> write_private_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qorvane::platform
