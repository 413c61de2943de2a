// The mail address parser on arbitrary text: an accepted address holds one at
// sign and no control character or byte outside ASCII (the domain goes out in
// its ASCII form, and the address goes into the envelope and the headers as it
// is), and reading it again gives the same address. A refusal is one of the
// three reasons.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/mail_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto parsed = qorvane::parse_bare_address(input);
    if (parsed.is_error()) {
        const std::string& text = parsed.error().text;
        if (text != "Missing domain or user" && text != "Invalid email user" && text != "Invalid email domain")
            std::abort();
        return 0;
    }
    const std::string& address = parsed.value();
    for (char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            std::abort();
    if (address.find('@') == std::string::npos)
        std::abort();
    auto again = qorvane::parse_bare_address(address);
    if (again.is_error() || again.value() != address)
        std::abort();
    return 0;
}
