/*
 * Encrypts and decrypts small secrets for the current user with AES-256-GCM, under one key kept in
 * a file in the program's config folder. protect_for_user loads the key, creating it if none
 * exists while holding an exclusive lock on the folder, and returns the nonce, ciphertext and tag
 * joined in that order. unprotect_for_user only reads an existing key and splits the same layout
 * back apart. Both feed the same fixed associated data, so bytes sealed under another label fail
 * the tag check.
 */
#include "platform/data_protection.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/file_descriptor.h"
#include "platform/paths.h"
#include "platform/private_files.h"

namespace qorvane::platform {

namespace {

// AES-256 takes a 32-byte key; GCM uses a 12-byte nonce and a 16-byte tag here, and these sizes
// fix the layout of every protected value.
constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr const char* key_file_name = "secret.key";
// Binds every ciphertext to this program and this format.
constexpr std::string_view associated_data = "com.qorvane.tallwick/secret/v1";

using Key = std::array<unsigned char, key_size>;

// Reads the whole key file; anything but exactly one key is a damaged file.
ErrorOr<Key> read_key(const std::filesystem::path& path) {
    // O_NOFOLLOW makes a symbolic link at the key's path fail to open instead of being followed.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.is_open())
        return path_error("no secret key in", path, errno);
    Key key{};
    std::size_t filled = 0;
    // The read is retried on EINTR; a zero-byte read before all 32 bytes arrive means the file is
    // shorter than a key.
    while (filled < key_size) {
        ssize_t count = ::read(file.get(), key.data() + filled, key_size - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return path_error("could not read the secret key", path, errno);
        if (count == 0)
            return Error{"the secret key file is damaged"};
        filled += static_cast<std::size_t>(count);
    }
    // One more read must report end of file. A longer file, or a failed read (-1), also counts as
    // damaged.
    unsigned char extra = 0;
    if (::read(file.get(), &extra, 1) != 0)
        return Error{"the secret key file is damaged"};
    return key;
}

// Writes a new key as a private file that is whole before it has its name,
// and gives it that name only where no key is yet: a key that is already
// there is never replaced.
ErrorOr<Key> create_key(const std::filesystem::path& folder, const std::filesystem::path& path) {
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return Error{"could not make a secret key"};
    auto partial = TRY(PartialFile::create(folder));
    TRY(partial.write_all(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())));
    // A false result means a file already holds the name. The key in that file is read and used
    // instead, so both programs end up with the same key.
    if (!TRY(partial.commit_as_new(path)))  // made meanwhile by a program that did not wait for the folder lock
        return read_key(path);
    return key;
}

ErrorOr<Key> load_key(bool create_when_missing) {
    auto folder = TRY(app_config_dir());
    auto path = folder / key_file_name;
    // Decryption passes false, so a missing key is an error: a new key could never open values
    // sealed with the old one.
    if (!create_when_missing)
        return read_key(path);
    TRY(ensure_private_dir(folder));
    // Two programs starting at once make one key between them.
    FileDescriptor folder_handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // LOCK_EX waits until any other holder releases the lock. The lock lasts until folder_handle
    // is closed when load_key returns.
    if (!folder_handle.is_open() || ::flock(folder_handle.get(), LOCK_EX) != 0)
        return path_error("could not lock the folder", folder, errno);
    struct stat info {};
    // lstat reports a link as not a regular file, so read_key gets it and O_NOFOLLOW refuses it.
    // Only an empty regular file is deleted and replaced.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || info.st_size != 0)
            return read_key(path);
        // An empty key file protects nothing: no value can have been protected with it.
        if (::unlink(path.c_str()) != 0)
            return path_error("could not replace the empty secret key", path, errno);
    } else if (errno != ENOENT) {
        return path_error("could not read the secret key", path, errno);
    }
    return create_key(folder, path);
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

ErrorOr<std::string> protect_for_user(std::string_view clear) {
    Key key = TRY(load_key(true));
    // For example, 5 clear bytes give 12 + 5 + 16 = 33 bytes. GCM ciphertext is exactly as long as
    // the clear text.
    std::string out(nonce_size + clear.size() + tag_size, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    auto* cipher_text = nonce + nonce_size;
    if (RAND_bytes(nonce, static_cast<int>(nonce_size)) != 1)
        return Error{"could not make a nonce"};
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The first update has no output buffer, so it only adds the associated data to the tag. Final
    // writes at cipher_text + length.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes_of(associated_data),
                          static_cast<int>(associated_data.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher_text, &length, bytes_of(clear), static_cast<int>(clear.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher_text + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size),
                            cipher_text + clear.size()) != 1)
        return Error{"could not encrypt the secret"};
    return out;
}

ErrorOr<std::string> unprotect_for_user(std::string_view protected_bytes) {
    // Anything under 28 bytes cannot hold both the nonce and the tag.
    if (protected_bytes.size() < nonce_size + tag_size)
        return Error{"the protected value is too short"};
    Key key = TRY(load_key(false));
    const unsigned char* nonce = bytes_of(protected_bytes);
    std::size_t clear_size = protected_bytes.size() - nonce_size - tag_size;
    const unsigned char* cipher_text = nonce + nonce_size;
    std::array<unsigned char, tag_size> tag{};
    // The tag is the last 16 bytes, right after the ciphertext.
    std::memcpy(tag.data(), cipher_text + clear_size, tag_size);
    std::string clear(clear_size, '\0');
    auto* clear_bytes = reinterpret_cast<unsigned char*>(clear.data());
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes_of(associated_data),
                          static_cast<int>(associated_data.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), clear_bytes, &length, cipher_text, static_cast<int>(clear_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), clear_bytes + length, &length) != 1)
        return Error{"the protected value cannot be decrypted"};
    return clear;
}

}  // namespace qorvane::platform
