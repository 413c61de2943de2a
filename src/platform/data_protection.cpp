#include "platform/data_protection.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/paths.h"

namespace qorvane::platform {

namespace {

constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;
constexpr const char* key_file_name = "secret.key";
// Binds every ciphertext to this program and this format.
constexpr std::string_view associated_data = "com.qorvane.tallwick/secret/v1";

using Key = std::array<unsigned char, key_size>;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Reads the whole key file. A file shorter than a key may be one that another
// process is still writing; the caller retries briefly before giving up.
ErrorOr<Key> read_key_file(int descriptor) {
    Key key{};
    std::size_t filled = 0;
    while (filled < key_size) {
        ssize_t count = ::read(descriptor, key.data() + filled, key_size - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error{errno_text("could not read the secret key")};
        if (count == 0)
            return Error{"the secret key file is damaged"};
        filled += static_cast<std::size_t>(count);
    }
    unsigned char extra = 0;
    if (::read(descriptor, &extra, 1) != 0)
        return Error{"the secret key file is damaged"};
    return key;
}

ErrorOr<Key> open_existing_key(const std::filesystem::path& path) {
    ErrorOr<Key> last = Error{"the secret key file is damaged"};
    for (int attempt = 0; attempt < 20; ++attempt) {
        int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            return Error{errno_text("could not open the secret key")};
        last = read_key_file(descriptor);
        ::close(descriptor);
        if (!last.is_error())
            return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return last;
}

ErrorOr<Key> create_key(const std::filesystem::path& path) {
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return Error{"could not make a secret key"};
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        if (errno == EEXIST)  // another process made it first: use that one
            return open_existing_key(path);
        return Error{errno_text("could not create the secret key")};
    }
    std::size_t written = 0;
    bool failed = false;
    while (written < key.size()) {
        ssize_t count = ::write(descriptor, key.data() + written, key.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            failed = true;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (failed || ::fsync(descriptor) != 0) {
        std::string text = errno_text("could not write the secret key");
        ::close(descriptor);
        ::unlink(path.c_str());
        return Error{text};
    }
    ::close(descriptor);
    return key;
}

ErrorOr<std::filesystem::path> key_path(bool create_folder) {
    auto folder = TRY(app_config_dir());
    if (create_folder) {
        std::error_code ignored;
        std::filesystem::create_directories(folder.parent_path(), ignored);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{errno_text("could not create the configuration folder")};
    }
    return folder / key_file_name;
}

ErrorOr<Key> load_key(bool create_when_missing) {
    auto path = TRY(key_path(create_when_missing));
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        return open_existing_key(path);
    if (errno != ENOENT || !create_when_missing)
        return Error{errno_text("no secret key")};
    return create_key(path);
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_value(char symbol) {
    auto position = base64_alphabet.find(symbol);
    return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

}  // namespace

ErrorOr<std::string> protect_for_user(std::string_view clear) {
    Key key = TRY(load_key(true));
    std::string out(nonce_size + clear.size() + tag_size, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    auto* cipher_text = nonce + nonce_size;
    if (RAND_bytes(nonce, static_cast<int>(nonce_size)) != 1)
        return Error{"could not make a nonce"};
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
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
    if (protected_bytes.size() < nonce_size + tag_size)
        return Error{"the protected value is too short"};
    Key key = TRY(load_key(false));
    const unsigned char* nonce = bytes_of(protected_bytes);
    std::size_t clear_size = protected_bytes.size() - nonce_size - tag_size;
    const unsigned char* cipher_text = nonce + nonce_size;
    std::array<unsigned char, tag_size> tag{};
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

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        auto group = (std::uint32_t(std::uint8_t(bytes[index])) << 16) |
                     (std::uint32_t(std::uint8_t(bytes[index + 1])) << 8) | std::uint8_t(bytes[index + 2]);
        out += base64_alphabet[(group >> 18) & 63];
        out += base64_alphabet[(group >> 12) & 63];
        out += base64_alphabet[(group >> 6) & 63];
        out += base64_alphabet[group & 63];
    }
    std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[index])) << 16;
        if (rest == 2)
            group |= std::uint32_t(std::uint8_t(bytes[index + 1])) << 8;
        out += base64_alphabet[(group >> 18) & 63];
        out += base64_alphabet[(group >> 12) & 63];
        out += rest == 2 ? base64_alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

ErrorOr<std::string> base64_decode(std::string_view text) {
    auto byte_text = [&](std::size_t at) {
        return std::to_string(static_cast<unsigned char>(text[at])) + ", offset " + std::to_string(at) + ".";
    };
    // Padding may only close the text: an "=" before the last symbol is a bad symbol.
    std::size_t symbols = text.find_last_not_of('=') + 1;  // npos + 1 is 0: nothing but padding
    for (std::size_t at = 0; at < symbols; ++at) {
        if (text[at] == '=' || base64_value(text[at]) < 0)
            return Error{"Invalid symbol " + byte_text(at)};
    }
    std::size_t padding = text.size() - symbols;
    if (symbols % 4 == 1)
        return Error{"Invalid input length: " + std::to_string(text.size())};
    if (padding > 2 || (symbols + padding) % 4 != 0)
        return Error{"Invalid padding"};
    // The last symbol of a short group may carry no bits beyond the data.
    int spare_bits_mask = symbols % 4 == 2 ? 0x0f : symbols % 4 == 3 ? 0x03 : 0;
    if (spare_bits_mask && (base64_value(text[symbols - 1]) & spare_bits_mask))
        return Error{"Invalid last symbol " + byte_text(symbols - 1)};

    std::string out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (std::size_t at = 0; at < symbols; ++at) {
        group = (group << 6) | static_cast<std::uint32_t>(base64_value(text[at]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xff);
        }
    }
    return out;
}

}  // namespace qorvane::platform
