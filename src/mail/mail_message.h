#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "platform/result.h"

namespace qorvane {

struct MailAttachment {
    std::string file_name;  // as sent; its exact ending picks the content type
    std::string bytes;
};

// What a message says: the plain text alone, with an HTML version of it
// (multipart/alternative), or with one attached file (multipart/mixed).
struct MailContent {
    std::string plain_text;
    std::optional<std::string> html;
    std::optional<MailAttachment> attachment;
};

struct MailEnvelope {
    // Sent whole when its quoted or encoded form fits on the From line; a
    // longer name goes as its first whole characters within 720 bytes.
    std::string sender_name;
    std::string sender_address;     // parsed addresses (parse_bare_address)
    std::string recipient_address;
    std::string subject;
    std::tm date{};                 // the local time of building, with its offset
};

// The whole message text, CRLF line ends, ready for submission. Its only
// headers are From, To, Subject, Date and MIME-Version, then the content
// headers. Texts that are not plain printable ASCII are encoded (RFC 2047 words,
// RFC 2231 file names, quoted-printable and Base64 bodies), so no input can add
// a header or end the message early.
ErrorOr<std::string> build_message(const MailEnvelope& envelope, const MailContent& content);

// The content type of an attachment by its file name's exact ending.
const char* attachment_content_type(const std::string& file_name);

}  // namespace qorvane
