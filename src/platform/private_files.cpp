/*
 * Makes private folders and files, and writes whole files atomically. A PartialFile is created
 * under a unique temporary name in the target's folder, filled and flushed, then renamed or linked
 * onto the final name, after which the folder is synced. The PartialFile holds an exclusive flock
 * from its creation until its destruction, and remove_abandoned_partial_files relies on that lock
 * to tell a killed writer's leftovers from a live writer's file. A PartialFile destroyed without a
 * commit unlinks its temporary name. Every failure becomes a path_error text.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

namespace qorvane::platform {

namespace fs = std::filesystem;

namespace {

// Changing this changes both the names create builds and the names is_partial_file_name accepts.
constexpr std::string_view partial_prefix = ".partial_copy_";

// A new name in a folder survives a crash only once the folder is on disk too.
void sync_folder(const fs::path& folder) {
    // A folder that cannot be opened is simply not synced; the rename has already happened and is
    // not undone.
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.is_open())
        ::fsync(descriptor.get());
}

}  // namespace

fs::path folder_of(const fs::path& file) {
    auto folder = file.parent_path();
    // The parent_path of a bare name such as "shop.db" is empty, and open or mkdir on an empty
    // path fails, so "." stands for the working folder.
    return folder.empty() ? fs::path(".") : folder;
}

Error path_error(const char* what, const fs::path& path, int errno_code) {
    return Error{std::string(what) + " " + path.string() + ": " + std::strerror(errno_code)};
}

ErrorOr<void> ensure_private_dir(const fs::path& folder) {
    if (folder.has_parent_path()) {
        std::error_code failure;
        fs::create_directories(folder.parent_path(), failure);
        if (failure)
            return path_error("could not create the folder", folder.parent_path(), failure.value());
    }
    // The code calls mkdir and then stat, instead of checking first, so a folder made by another
    // process in between still counts as existing.
    if (::mkdir(folder.c_str(), private_dir_mode) == 0)
        return {};
    if (errno != EEXIST)
        return path_error("could not create the folder", folder, errno);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return path_error("could not read the folder", folder, errno);
    if (!S_ISDIR(info.st_mode))
        return path_error("could not create the folder", folder, ENOTDIR);
    // Only the permission bits are compared: a 0755 folder is chmodded to 0700, while a 0700
    // folder is left alone.
    if ((info.st_mode & 07777) != private_dir_mode && ::chmod(folder.c_str(), private_dir_mode) != 0)
        return path_error("could not make private the folder", folder, errno);
    return {};
}

bool make_private_folder(const fs::path& folder) {
    std::error_code unreadable;
    return !ensure_private_dir(folder).is_error() || fs::is_directory(folder, unreadable);
}

bool make_folder_or_use_existing(const fs::path& folder) {
    std::error_code unreadable;
    return fs::is_directory(folder, unreadable) || make_private_folder(folder);
}

ErrorOr<FileDescriptor> create_private_file(const fs::path& file) {
    // O_EXCL refuses an existing name, and O_NOFOLLOW refuses a symbolic link at the path.
    FileDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
    if (!descriptor.is_open())
        return path_error("could not create the file", file, errno);
    return descriptor;
}

ErrorOr<PartialFile> PartialFile::create(const fs::path& folder) {
    // The counter is shared by every call in the process, so names made within the same clock tick
    // still differ.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        auto name = std::string(partial_prefix) + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                    std::to_string(stamp) + ".tmp";
        auto path = folder / name;
        FileDescriptor descriptor(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_file_mode));
        if (!descriptor.is_open()) {
            // A name that is already taken is retried with the next counter value and clock
            // reading; after 100 taken names, create gives up with EEXIST.
            if (errno == EEXIST)
                continue;
            return path_error("could not create a file in the folder", folder, errno);
        }
        // Between the create and the lock another run's clean-up may have taken the
        // file for abandoned and removed it; then the name no longer leads here.
        struct stat held {}, named {};
        // The inode and device of the open file and of the name must agree. If the lock or either
        // stat fails, or they differ, the descriptor is dropped and another name is tried.
        bool ours = ::flock(descriptor.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor.get(), &held) == 0 &&
                    ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev;
        if (ours)
            return PartialFile(path, std::move(descriptor));
    }
    return path_error("could not create a file in the folder", folder, EEXIST);
}

PartialFile::~PartialFile() {
    if (!descriptor_.is_open())
        return;
    if (!committed_)
        ::unlink(path_.c_str());
    descriptor_.reset();  // releases the flock last, once the name is gone
}

ErrorOr<void> PartialFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked for; the loop writes the rest, and EINTR is
        // retried.
        auto written = ::write(descriptor_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return path_error("could not write the file", path_, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void PartialFile::write_back(std::uintmax_t window) {
    struct stat status {};
    if (::fstat(descriptor_.get(), &status) != 0)
        return;
    ::sync_file_range(descriptor_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    auto size = static_cast<std::uintmax_t>(status.st_size);
    // For example, with a size of 100 MiB and a window of 16 MiB, the call waits until the first
    // 84 MiB are on disk; a file no larger than the window is not waited on.
    if (size > window)
        ::sync_file_range(descriptor_.get(), 0, static_cast<off64_t>(size - window),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

ErrorOr<void> PartialFile::set_last_write_time(const struct timespec& modified) {
    // The first entry is the access time, which UTIME_OMIT leaves unchanged; the second sets the
    // modification time.
    struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    if (::futimens(descriptor_.get(), times) != 0)
        return path_error("could not set the last-write time of the file", path_, errno);
    return {};
}

ErrorOr<void> PartialFile::commit(const fs::path& target) {
    // fsync runs before the rename, so the final name never points at data not yet on disk.
    if (::fsync(descriptor_.get()) != 0)
        return path_error("could not write the file", path_, errno);
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return path_error("could not replace the file", target, errno);
    // This is set only after the rename, so a failed rename still lets the destructor unlink the
    // temporary name.
    committed_ = true;
    sync_folder(folder_of(target));
    return {};
}

ErrorOr<bool> PartialFile::commit_as_new(const fs::path& target) {
    if (::fsync(descriptor_.get()) != 0)
        return path_error("could not write the file", path_, errno);
    // A link never replaces what has the name already, where a rename would.
    if (::link(path_.c_str(), target.c_str()) != 0) {
        if (errno == EEXIST)
            return false;
        return path_error("could not create the file", target, errno);
    }
    ::unlink(path_.c_str());
    committed_ = true;
    sync_folder(folder_of(target));
    return true;
}

// The prefix, then three numbers joined by "_" (the writer's process id, a
// counter and a clock reading), then ".tmp": the names PartialFile::create
// gives, and no others.
bool is_partial_file_name(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (!name.starts_with(partial_prefix) || !name.ends_with(suffix))
        return false;
    auto numbers = name.substr(partial_prefix.size(), name.size() - partial_prefix.size() - suffix.size());
    int separators = 0;
    bool after_digit = false;
    for (char character : numbers) {
        if (character == '_' && after_digit) {
            ++separators;
            after_digit = false;
        } else if (character >= '0' && character <= '9') {
            after_digit = true;
        } else {
            return false;
        }
    }
    // The name needs exactly three runs of digits joined by single underscores: "1_2_3" passes,
    // while "1__2_3", "_1_2_3" and "1_2_3_" fail.
    return separators == 2 && after_digit;
}

void remove_abandoned_partial_files(const fs::path& folder) {
    std::error_code failure;
    fs::directory_iterator listing(folder, failure);
    if (failure)
        return;
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(failure)) {
        if (failure)
            return;
        auto path = listing->path();
        if (!is_partial_file_name(path.filename().native()))
            continue;
        // A writer that is still alive holds the lock; a killed one released it.
        FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        // A lock that cannot be taken at once means a writer still holds the file, and it is left
        // in place.
        if (descriptor.is_open() && ::flock(descriptor.get(), LOCK_EX | LOCK_NB) == 0) {
            // The files SQLite keeps beside a database it writes (a copy whose
            // source was in write-ahead-log mode opens a log for a moment)
            // were its writer's alone.
            for (const char* companion : {"-wal", "-journal"})
                ::unlink((path.native() + companion).c_str());
            ::unlink(path.c_str());
        }
    }
}

ErrorOr<void> write_private_file(const fs::path& target, std::string_view bytes) {
    // TRY returns any creation or write error, and the PartialFile's destructor then removes the
    // temporary file.
    auto partial = TRY(PartialFile::create(folder_of(target)));
    TRY(partial.write_all(bytes));
    return partial.commit(target);
}

}  // namespace qorvane::platform
