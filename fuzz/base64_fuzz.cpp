// The strict Base64 decoder on arbitrary text: it never fails except with one
// of its four error texts, and what it accepts is canonical, so encoding the
// bytes again gives back the very same text. Encoding any bytes and decoding
// the result gives back the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    auto decoded = qorvane::platform::base64_decode(input);
    if (decoded.is_error()) {
        const std::string& text = decoded.error().text;
        bool known = text.starts_with("Invalid symbol ") || text.starts_with("Invalid input length: ") ||
                     text.starts_with("Invalid last symbol ") || text == "Invalid padding";
        if (!known)
            std::abort();
    } else if (qorvane::platform::base64_encode(decoded.value()) != input) {
        std::abort();
    }

    auto encoded = qorvane::platform::base64_encode(input);
    auto back = qorvane::platform::base64_decode(encoded);
    if (back.is_error() || back.value() != input)
        std::abort();
    return 0;
}
