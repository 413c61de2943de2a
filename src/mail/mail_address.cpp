/*
 * Checks a bare mailbox address and gives its wire form. The local part must be a dot-atom or a
 * one-line quoted string. The domain must be an address literal, an ASCII host name, or a
 * non-ASCII name that libidn2 turns into a valid ASCII host name. The accepted address is rebuilt
 * from the unchanged local part and the ASCII domain.
 */
#include "mail/mail_address.h"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace qorvane {
namespace {

bool is_ascii_letter_or_digit(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_atom_character(unsigned char c) {
    // strchr would match the string's terminating NUL for c == 0, so zero is excluded first.
    return is_ascii_letter_or_digit(c) || (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

// Atoms of atom characters joined by single dots.
bool is_dot_atom(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return false;
    char previous = 0;
    for (char c : text) {
        // A dot is refused only right after another dot, so "a..b" fails at its second dot; any
        // other character must be an atom character.
        if (c == '.' ? previous == '.' : !is_atom_character(static_cast<unsigned char>(c)))
            return false;
        previous = c;
    }
    return true;
}

// A quoted string on one line: printable ASCII and spaces, with a backslash
// quoting any one of them.
bool is_quoted_string(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A backslash takes the next character as it is, so in "a\"b" between the outer quotes the
        // inner quote is allowed. For the three characters "\" the backslash has only the closing
        // quote left to take, and the string is refused.
        if (c == '\\') {
            ++i;
            if (i + 1 >= text.size())
                return false;  // the backslash would quote the closing quote
            c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c > 0x7e)
                return false;
        } else if (c < 0x20 || c > 0x7e || c == '"') {
            return false;
        }
    }
    return true;
}

bool is_host_name(std::string_view name) {
    // These are the DNS limits: 253 characters in all and 63 per label. A trailing dot makes an
    // empty last label and is refused.
    if (name.empty() || name.size() > 253)
        return false;
    std::size_t start = 0;
    for (;;) {
        // When no dot follows, find gives npos, and min turns that into the end of the name.
        auto end = std::min(name.find('.', start), name.size());
        auto label = name.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!is_ascii_letter_or_digit(static_cast<unsigned char>(c)) && c != '-')
                return false;
        if (end == name.size())
            return true;
        start = end + 1;
    }
}

bool is_address_literal(std::string_view text) {
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return false;
    // Copied into a std::string because inet_pton needs a NUL-terminated string.
    std::string inside(text.substr(1, text.size() - 2));
    unsigned char address[16];
    // "[IPv6:::1]" is read as IPv6 after the five-character tag; anything without the tag must be
    // dotted IPv4.
    if (inside.starts_with("IPv6:"))
        return inet_pton(AF_INET6, inside.c_str() + 5, address) == 1;
    return inet_pton(AF_INET, inside.c_str(), address) == 1;
}

// The domain as it goes on the wire, or nothing when it is not a valid one.
std::optional<std::string> ascii_domain(std::string_view domain) {
    if (is_address_literal(domain))
        return std::string(domain);
    bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Pure ASCII is checked as written and never converted, so its letter case is kept.
    if (ascii)
        return is_host_name(domain) ? std::optional<std::string>(domain) : std::nullopt;
    // An embedded NUL would end the C string given to the converter, which would then check a
    // shorter name than the one given.
    if (domain.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string input(domain);
    char* converted = nullptr;
    if (idn2_to_ascii_8z(input.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK)
        return std::nullopt;
    std::string result(converted);
    idn2_free(converted);
    // The converter's output is checked again against the host-name rules.
    return is_host_name(result) ? std::optional<std::string>(result) : std::nullopt;
}

}  // namespace

ErrorOr<std::string> parse_bare_address(std::string_view text) {
    // Splitting at the last at sign lets a quoted local part hold one, as in "a@b"@example.org.
    auto at = text.rfind('@');
    if (at == std::string_view::npos)
        return Error{"Missing domain or user"};
    auto user = text.substr(0, at);
    if (!is_dot_atom(user) && !is_quoted_string(user))
        return Error{"Invalid email user"};
    auto domain = ascii_domain(text.substr(at + 1));
    if (!domain)
        return Error{"Invalid email domain"};
    return std::string(user) + "@" + *domain;
}

}  // namespace qorvane
