/*
 * Writes files so that a reader or a crash never sees a half-written one. A PartialFile is opened
 * under a unique temporary name in the target's folder and holds an exclusive flock. It is filled
 * by write_all, optionally paced by write_back, and committed by fsync, a rename over the target
 * and an fsync of the folder. The flock lets remove_abandoned_partial_files tell a live writer's
 * file from one left by a killed process. Destroying an uncommitted PartialFile unlinks the file
 * before closing it.
 */
#include "backup/private_files.h"

#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/private_files.h"

namespace qorvane {

namespace fs = std::filesystem;

namespace {

// Every temporary name starts with this, and is_partial_file_name and the clean-up match on it
// alone.
constexpr std::string_view partial_prefix = ".partial_copy_";

Error os_error(int error_number) { return Error{os_error_text(error_number)}; }

// The folder a file name lives in; a bare name lives in the working folder.
fs::path folder_of(const fs::path& file) {
    auto folder = file.parent_path();
    // For example, "report.txt" has an empty parent and gives ".", while "/a/b.txt" gives "/a".
    return folder.empty() ? fs::path(".") : folder;
}

// Fsyncing the folder itself makes a rename inside it durable; a folder that will not open is
// skipped, and the fsync result is not checked.
void sync_folder(const fs::path& folder) {
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

std::string os_error_text(int error_number) {
    return std::error_code(error_number, std::generic_category()).message() + " (os error " +
           std::to_string(error_number) + ")";
}

bool make_private_folder(const fs::path& folder) {
    // A failed chmod (a file system without modes, a folder of another owner)
    // leaves a folder that still takes the copies.
    std::error_code unreadable;
    return !platform::ensure_private_dir(folder).is_error() || fs::is_directory(folder, unreadable);
}

bool make_folder_or_use_existing(const fs::path& folder) {
    std::error_code unreadable;
    // An existing folder short-circuits here, so its mode is never touched; only a missing one
    // goes through make_private_folder.
    return fs::is_directory(folder, unreadable) || make_private_folder(folder);
}

ErrorOr<PartialFile> PartialFile::create(const fs::path& folder) {
    // Shared by every call in the process and atomic, so threads get distinct numbers; with the
    // pid and the clock tick it keeps names from clashing.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        auto name = std::string(partial_prefix) + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                    std::to_string(stamp) + ".tmp";
        auto path = folder / name;
        // O_EXCL fails with EEXIST instead of opening an existing file, and O_NOFOLLOW refuses a
        // symbolic link; the file is created 0600.
        int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) {
            // A name clash tries a fresh name, while any other open error ends the call at once.
            if (errno == EEXIST)
                continue;
            return os_error(errno);
        }
        // Between the create and the lock another run's clean-up may have taken the
        // file for abandoned and removed it; then the name no longer leads here.
        struct stat held {}, named {};
        // A lock held briefly by a clean-up makes the non-blocking flock fail and the loop retry;
        // the inode and device compare confirms the path still names this descriptor.
        bool ours = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &held) == 0 &&
                    ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino && held.st_dev == named.st_dev;
        if (!ours) {
            ::close(descriptor);
            continue;
        }
        return PartialFile(path, descriptor);
    }
    // Reached only after 100 attempts each clashed or lost the file.
    return os_error(EEXIST);
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)), committed_(other.committed_) {}

PartialFile::~PartialFile() {
    if (descriptor_ < 0)
        return;
    if (!committed_)
        ::unlink(path_.c_str());
    ::close(descriptor_);  // releases the flock last, once the name is gone
}

ErrorOr<void> PartialFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked: with 10 bytes and 6 written, remove_prefix(6)
        // leaves 4 for the next pass, and EINTR simply retries.
        auto written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return os_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void PartialFile::write_back(std::uintmax_t window) {
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0)
        return;
    ::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
    auto size = static_cast<std::uintmax_t>(status.st_size);
    // With 10 MB written and a 2 MB window, this waits until the first 8 MB are on disk; a file no
    // larger than the window is not waited on.
    if (size > window)
        ::sync_file_range(descriptor_, 0, static_cast<off64_t>(size - window),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

ErrorOr<void> PartialFile::set_last_write_time(const struct timespec& modified) {
    // UTIME_OMIT leaves the access time alone, and only the modification time is set.
    struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    if (::futimens(descriptor_, times) != 0)
        return os_error(errno);
    return {};
}

ErrorOr<void> PartialFile::commit(const fs::path& target) {
    // The data is flushed before the rename, so the target never names unflushed bytes; if either
    // step fails, committed_ stays false and the destructor removes the temporary file.
    if (::fsync(descriptor_) != 0)
        return os_error(errno);
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return os_error(errno);
    // This is set before the folder sync, whose outcome does not change the result, because the
    // temporary name is already gone.
    committed_ = true;
    sync_folder(folder_of(target));
    return {};
}

bool is_partial_file_name(std::string_view name) { return name.starts_with(partial_prefix); }

void remove_abandoned_partial_files(const fs::path& folder) {
    std::error_code failure;
    fs::directory_iterator listing(folder, failure);
    if (failure)
        return;
    // An error while listing ends the whole scan.
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(failure)) {
        if (failure)
            return;
        auto path = listing->path();
        if (!is_partial_file_name(path.filename().native()))
            continue;
        // A writer that is still alive holds the lock; a killed one released it.
        int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (descriptor < 0)
            continue;
        // Getting the lock means no live writer holds it; unlinking while it is held and closing
        // afterwards mirrors the destructor's order.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(descriptor);
    }
}

ErrorOr<void> write_private_file(const fs::path& target, std::string_view bytes) {
    // The temporary file sits in the target's own folder so the rename stays within one file
    // system; on any error, partial's destructor removes it.
    auto partial = TRY(PartialFile::create(folder_of(target)));
    TRY(partial.write_all(bytes));
    return partial.commit(target);
}

}  // namespace qorvane
