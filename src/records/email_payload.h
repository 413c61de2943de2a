#pragma once

#include <string>

namespace qorvane {

// A report mail to the shop's own address with at most one attachment.
struct EmailPayload {
    std::string subject;
    std::string body;
    std::string attachment_filename;
    std::string attachment_data_base64;
    bool operator==(const EmailPayload&) const = default;
};

struct CustomEmailPayload {
    std::string to_email;
    std::string subject;
    std::string html_body;
    std::string plain_body;
    bool operator==(const CustomEmailPayload&) const = default;
};

struct EmailResult {
    bool success = false;
    std::string message;
    bool operator==(const EmailResult&) const = default;
};

}  // namespace qorvane
