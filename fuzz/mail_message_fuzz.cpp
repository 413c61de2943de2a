// The message builder on arbitrary names, subjects, texts, file names and
// attachment bytes, shaped as the mail commands pass them (a display name and
// a file name that are not blank, addresses the parser accepted, the clock's
// local time). Whatever they hold, the message is 7-bit text of CRLF lines no
// longer than 998 characters, and its header block and the attachment's part
// headers hold exactly the builder's own fields: no input adds a header, ends
// the headers early or ends a line with a bare CR or LF.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_address.h"
#include "mail/mail_message.h"
#include "platform/unicode.h"

namespace {

void fail_unless(bool holds) {
    if (!holds)
        std::abort();
}

std::string address_or(FuzzedDataProvider& input, const char* fallback) {
    auto parsed = qorvane::parse_bare_address(input.ConsumeRandomLengthString(300));
    return parsed.is_error() ? std::string(fallback) : parsed.value();
}

// The lines of a block, each without its CRLF.
std::vector<std::string_view> lines_of(std::string_view block) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < block.size()) {
        auto end = block.find("\r\n", at);
        fail_unless(end != std::string_view::npos);
        lines.push_back(block.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The fields of a header block, by name, in order; a folded line continues the
// field before it.
std::vector<std::string_view> field_names(std::string_view block) {
    std::vector<std::string_view> names;
    for (auto line : lines_of(block)) {
        if (line.starts_with(' ') || line.starts_with('\t')) {
            fail_unless(!names.empty());
            continue;
        }
        auto colon = line.find(':');
        fail_unless(colon != std::string_view::npos && colon > 0);
        names.push_back(line.substr(0, colon));
    }
    return names;
}

// The header block that starts at `at`, up to the empty line after it.
std::string_view header_block(std::string_view message, std::size_t at) {
    auto end = message.find("\r\n\r\n", at);
    fail_unless(end != std::string_view::npos);
    return message.substr(at, end + 2 - at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    qorvane::MailEnvelope envelope;
    envelope.sender_name = input.ConsumeRandomLengthString(2000);
    envelope.sender_address = address_or(input, "owner@gmail.com");
    envelope.recipient_address = address_or(input, "shop@example.com");
    envelope.subject = input.ConsumeRandomLengthString(2000);
    std::time_t when = input.ConsumeIntegralInRange<std::time_t>(0, 4102444800);  // up to 2100
    gmtime_r(&when, &envelope.date);
    envelope.date.tm_gmtoff = input.ConsumeIntegralInRange<long>(-14 * 3600, 14 * 3600);

    qorvane::MailContent content;
    content.plain_text = input.ConsumeRandomLengthString(4000);
    int shape = input.ConsumeIntegralInRange(0, 2);
    if (shape == 1)
        content.html = input.ConsumeRandomLengthString(4000);
    if (shape == 2) {
        std::string file_name = input.ConsumeRandomLengthString(400);
        if (qorvane::platform::trim_white_space(file_name).empty())
            file_name = "report.xlsx";
        content.attachment = qorvane::MailAttachment{file_name, input.ConsumeRemainingBytesAsString()};
    }
    // The commands put a name in place of a blank one.
    if (qorvane::platform::trim_white_space(envelope.sender_name).empty())
        envelope.sender_name = "Qorvane Tallwick";

    auto built = qorvane::build_message(envelope, content);
    if (built.is_error())
        return 0;
    std::string_view message = built.value();

    // 7-bit CRLF lines within the line limit, ending in a line break.
    fail_unless(message.ends_with("\r\n"));
    for (char c : message)
        fail_unless(static_cast<unsigned char>(c) < 0x80 && c != '\0');
    for (auto line : lines_of(message)) {
        fail_unless(line.size() <= 998);
        fail_unless(line.find_first_of("\r\n") == std::string_view::npos);
    }

    // The message's own header block: exactly the builder's fields, once each.
    std::vector<std::string_view> expected{"From", "To", "Subject", "Date", "MIME-Version", "Content-Type"};
    if (shape == 0)
        expected.push_back("Content-Transfer-Encoding");
    fail_unless(field_names(header_block(message, 0)) == expected);
    if (shape != 2)
        return 0;

    // The attachment's part headers: after the second boundary line. The
    // boundary is named on the line after the message's own Content-Type
    // field, which no folded subject line can be.
    std::string_view named = "\r\nContent-Type: multipart/mixed;\r\n boundary=\"";
    auto boundary_at = message.find(named);
    fail_unless(boundary_at != std::string_view::npos);
    boundary_at += named.size();
    auto boundary = "\r\n--" + std::string(message.substr(boundary_at, message.find('"', boundary_at) - boundary_at)) + "\r\n";
    auto first = message.find(boundary);
    fail_unless(first != std::string_view::npos);
    auto second = message.find(boundary, first + boundary.size());
    fail_unless(second != std::string_view::npos);
    std::vector<std::string_view> part{"Content-Type", "Content-Disposition", "Content-Transfer-Encoding"};
    fail_unless(field_names(header_block(message, second + boundary.size())) == part);
    return 0;
}
