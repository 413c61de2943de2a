#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qorvane {

// The shop's backups and reports are private to its user: folders this code
// creates are 0700 and the files it writes 0600.

// The folder made or tightened to 0700 (missing parents get the usual mode),
// as the data folder is, where the file system allows it; true when a folder is
// there afterwards, whether or not its mode could be set.
bool make_private_folder(const std::filesystem::path& folder);

// The same for a folder inside someone else's tree (the shop's synchronised
// folder): made 0700 when missing, while one that exists already is used as it
// is, its mode left to whoever made it.
bool make_folder_or_use_existing(const std::filesystem::path& folder);

// The operating system's text for an errno value.
std::string os_error_text(int error_number);

// A file being written under a temporary name in the folder where it will live,
// renamed over its final name only once complete, so a reader or a crash never
// sees half a file. While it is written it holds an exclusive flock, by which a
// later run tells a file abandoned by a killed process from one in progress.
// The temporary name never begins like a backup's name, so no listing, count or
// pruning ever sees it.
class PartialFile {
public:
    static ErrorOr<PartialFile> create(const std::filesystem::path& folder);

    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&&) = delete;
    PartialFile(const PartialFile&) = delete;
    ~PartialFile();  // removes the file unless it was committed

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

private:
    PartialFile(std::filesystem::path path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
    std::filesystem::path path_;
    int descriptor_ = -1;
    bool committed_ = false;
};

// True for the temporary names PartialFile gives.
bool is_partial_file_name(std::string_view name);

// Removes the temporary files in the folder that no live writer holds: what a
// killed run left behind.
void remove_abandoned_partial_files(const std::filesystem::path& folder);

// Writes the whole file (0600) through a PartialFile, replacing any file of that name.
ErrorOr<void> write_private_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qorvane
