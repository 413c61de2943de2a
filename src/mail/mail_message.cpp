#include "mail/mail_message.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/data_protection.h"
#include "platform/unicode.h"

namespace qorvane {
namespace {

constexpr std::string_view crlf = "\r\n";
// RFC 2047 limits a line holding encoded words to 76 characters; 39 bytes of
// text make a 64-character word, which fits after "Subject: ".
constexpr std::size_t encoded_word_bytes = 39;
// An encoded display name is one encoded word of at most this many bytes (a
// word of at most 972 characters, within the 998 of a line even after
// "From: "); a longer name is cut to it. Readers differ on the white space
// between two encoded words of a mailbox's name: the standard drops it, but
// common ones (Python's email package among them) read it as a blank, so a
// name in pieces would read differently from one reader to the next.
constexpr std::size_t display_name_word_bytes = 720;
constexpr std::size_t folded_line_length = 78;
constexpr std::size_t longest_line = 998;
// A quoted display name stands on the From line before the address, which
// moves to a line of its own when it does not fit.
constexpr std::size_t longest_quoted_name = longest_line - std::string_view("From: ").size();

bool is_printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Where the longest run of whole UTF-8 characters from `at` within `bytes`
// bytes ends.
std::size_t end_of_whole_characters(std::string_view text, std::size_t at, std::size_t bytes) {
    std::size_t end = at;
    while (end < text.size()) {
        auto length = platform::decode_utf8_at(text, end).length;
        if (end + length - at > bytes)
            break;
        end += length;
    }
    return end;
}

// Encoded words of whole UTF-8 characters, one per folded line.
std::string encoded_words(std::string_view text, std::size_t word_bytes = encoded_word_bytes) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = end_of_whole_characters(text, at, word_bytes);
        if (!out.empty())
            out += "\r\n ";
        out += "=?utf-8?b?" + platform::base64_encode(text.substr(at, end - at)) + "?=";
        at = end;
    }
    return out;
}

// The subject as written after "Subject: ": plain text folded at its spaces when
// that keeps it exact, otherwise encoded words. Leading or trailing blanks and
// text that would read as an encoded word are encoded, since a reader would
// drop or decode them.
std::string subject_field(std::string_view subject) {
    bool plain = is_printable_ascii(subject) && subject.find("=?") == std::string_view::npos &&
                 (subject.empty() || (subject.front() != ' ' && subject.back() != ' '));
    if (!plain)
        return encoded_words(subject);
    std::string out;
    std::size_t line = std::string_view("Subject: ").size();
    std::size_t at = 0;
    while (at < subject.size()) {
        // The next word with the space before it; a fold goes before that space.
        std::size_t end = subject.find(' ', at + 1);
        if (end == std::string_view::npos)
            end = subject.size();
        auto word = subject.substr(at, end - at);
        if (line + word.size() > folded_line_length && at > 0 && subject[at] == ' ') {
            out += crlf;
            line = 0;
        }
        out += word;
        line += word.size();
        if (line > longest_line)
            return encoded_words(subject);
        at = end;
    }
    return out;
}

// The display name as a phrase: the whole name as a quoted string when it is
// printable ASCII and the quoted form fits on the line (quoting doubles every
// quote and backslash), otherwise one encoded word of the name's first whole
// characters.
std::string display_name_phrase(std::string_view name) {
    if (is_printable_ascii(name)) {
        std::string quoted = "\"";
        for (char c : name) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        if (quoted.size() <= longest_quoted_name)
            return quoted;
    }
    return encoded_words(name.substr(0, end_of_whole_characters(name, 0, display_name_word_bytes)),
                         display_name_word_bytes);
}

std::string mailbox_header(std::string_view name, std::string_view phrase, const std::string& address) {
    std::string out = std::string(name) + ": " + std::string(phrase);
    auto last_line = out.rfind('\n');
    std::size_t line = last_line == std::string::npos ? out.size() : out.size() - last_line - 1;
    out += line + address.size() + 3 > folded_line_length ? "\r\n <" : " <";
    return out + address + ">";
}

std::string date_field(const std::tm& date) {
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    long offset_minutes = date.tm_gmtoff / 60;
    char sign = offset_minutes < 0 ? '-' : '+';
    offset_minutes = std::labs(offset_minutes);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", weekdays[date.tm_wday % 7],
                  date.tm_mday, months[date.tm_mon % 12], date.tm_year + 1900, date.tm_hour, date.tm_min,
                  date.tm_sec, sign, offset_minutes / 60, offset_minutes % 60);
    return text;
}

void append_hex(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
}

// Quoted-printable of a text: its line breaks (LF or CRLF) become the
// message's line breaks, every other byte outside printable ASCII is encoded,
// and lines are kept within 76 characters by soft breaks. "=" is always
// encoded, so a part boundary beginning "=_" can never occur in the result.
std::string quoted_printable(std::string_view text) {
    std::string out;
    std::size_t line = 0;
    auto put = [&](std::string_view token) {
        if (line + token.size() > 75) {
            out += "=\r\n";
            line = 0;
        }
        out += token;
        line += token.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r')
                ++i;
            out += crlf;
            line = 0;
            continue;
        }
        bool line_ends_here = i + 1 == text.size() || text[i + 1] == '\n' ||
                              (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n');
        bool literal = (c > 32 && c < 127 && c != '=') || ((c == ' ' || c == '\t') && !line_ends_here);
        if (literal) {
            char one = static_cast<char>(c);
            put(std::string_view(&one, 1));
        } else {
            std::string encoded = "=";
            append_hex(encoded, c);
            put(encoded);
        }
    }
    return out;
}

std::string base64_lines(std::string_view bytes) {
    std::string encoded = platform::base64_encode(bytes);
    std::string out;
    out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
    for (std::size_t at = 0; at < encoded.size(); at += 76) {
        out.append(encoded, at, 76);
        out += crlf;
    }
    return out;
}

bool is_attribute_character(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The disposition's file name: a quoted string when short and plain, else the
// RFC 2231 form (UTF-8, percent-encoded, in numbered pieces when long).
std::string file_name_parameter(std::string_view name) {
    // Blanks at either end would be lost by readers that trim a quoted name.
    bool plain = is_printable_ascii(name) && name.find_first_of("\"\\") == std::string_view::npos &&
                 name.size() <= 60 && name.front() != ' ' && name.back() != ' ';
    if (plain)
        return "filename=\"" + std::string(name) + "\"";
    std::vector<std::string> pieces{"utf-8''"};
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        std::string token(1, c);
        if (!is_attribute_character(byte)) {
            token = "%";
            append_hex(token, byte);
        }
        if (pieces.back().size() + token.size() > 60)
            pieces.emplace_back();
        pieces.back() += token;
    }
    if (pieces.size() == 1)
        return "filename*=" + pieces.front();
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += (i ? ";\r\n " : "") + std::string("filename*") + std::to_string(i) + "*=" + pieces[i];
    return out;
}

ErrorOr<std::string> new_boundary() {
    unsigned char random[16];
    if (RAND_bytes(random, sizeof random) != 1)
        return Error{"could not make a part boundary"};
    std::string boundary = "=_qt_";
    for (unsigned char byte : random)
        append_hex(boundary, byte);
    return boundary;
}

std::string text_part_headers(const char* subtype) {
    return std::string("Content-Type: text/") + subtype + "; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";
}

}  // namespace

const char* attachment_content_type(const std::string& file_name) {
    return file_name.ends_with(".xlsx") ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
                                        : "application/octet-stream";
}

ErrorOr<std::string> build_message(const MailEnvelope& envelope, const MailContent& content) {
    std::string message;
    message += mailbox_header("From", display_name_phrase(envelope.sender_name), envelope.sender_address) + "\r\n";
    message += "To: " + envelope.recipient_address + "\r\n";
    message += "Subject: " + subject_field(envelope.subject) + "\r\n";
    message += "Date: " + date_field(envelope.date) + "\r\n";
    message += "MIME-Version: 1.0\r\n";

    if (!content.html && !content.attachment) {
        // The message must end in a line break; a soft one keeps a text without
        // a final line break exact.
        message += text_part_headers("plain") + "\r\n" + quoted_printable(content.plain_text);
        if (!content.plain_text.ends_with('\n'))
            message += "=\r\n";
        return message;
    }

    auto boundary = TRY(new_boundary());
    message += std::string("Content-Type: multipart/") + (content.html ? "alternative" : "mixed") +
               ";\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    message += "--" + boundary + "\r\n" + text_part_headers("plain") + "\r\n" + quoted_printable(content.plain_text);
    message += "\r\n--" + boundary + "\r\n";
    if (content.html) {
        message += text_part_headers("html") + "\r\n" + quoted_printable(*content.html);
        message += "\r\n--" + boundary + "--\r\n";
        return message;
    }
    const auto& attachment = *content.attachment;
    message += std::string("Content-Type: ") + attachment_content_type(attachment.file_name) + "\r\n";
    message += "Content-Disposition: attachment;\r\n " + file_name_parameter(attachment.file_name) + "\r\n";
    message += "Content-Transfer-Encoding: base64\r\n\r\n" + base64_lines(attachment.bytes);
    message += "--" + boundary + "--\r\n";
    return message;
}

}  // namespace qorvane
