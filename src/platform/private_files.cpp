#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace qorvane::platform {

Error path_error(const char* what, const std::filesystem::path& path, int errno_code) {
    return Error{std::string(what) + " " + path.string() + ": " + std::strerror(errno_code)};
}

ErrorOr<void> ensure_private_dir(const std::filesystem::path& folder) {
    if (folder.has_parent_path()) {
        std::error_code failure;
        std::filesystem::create_directories(folder.parent_path(), failure);
        if (failure)
            return path_error("could not create the folder", folder.parent_path(), failure.value());
    }
    if (::mkdir(folder.c_str(), private_dir_mode) == 0)
        return {};
    if (errno != EEXIST)
        return path_error("could not create the folder", folder, errno);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return path_error("could not read the folder", folder, errno);
    if (!S_ISDIR(info.st_mode))
        return path_error("could not create the folder", folder, ENOTDIR);
    if ((info.st_mode & 07777) != private_dir_mode && ::chmod(folder.c_str(), private_dir_mode) != 0)
        return path_error("could not make private the folder", folder, errno);
    return {};
}

ErrorOr<FileDescriptor> create_private_file(const std::filesystem::path& file) {
    FileDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
    if (!descriptor.is_open())
        return path_error("could not create the file", file, errno);
    return descriptor;
}

ErrorOr<void> set_private_file_mode(const std::filesystem::path& file) {
    if (::chmod(file.c_str(), private_file_mode) != 0)
        return path_error("could not make private the file", file, errno);
    return {};
}

}  // namespace qorvane::platform
