// Mail sent through the real commands to a real STARTTLS server on 127.0.0.1,
// which parses what it receives the way a mail client would.
#include <gmock/gmock.h>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/settings.h"
#include "mail/mail_server.h"
#include "platform/data_protection.h"
#include "reports/email.h"

namespace qorvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The advice ends every failed-send message in these cases. It starts with ". ", so it follows the
// reason directly.
constexpr const char* advice =
    ". Make sure: (1) Gmail App Password is correct, (2) 2-Step Verification is ON, (3) Internet is connected.";

// The server's JSON carries received bytes as Base64 text; this turns one such field back into raw
// bytes.
std::string decoded(const nlohmann::json& base64) {
    return platform::base64_decode(base64.get<std::string>()).release_value();
}

// Line ends as a reader of the text sees them.
std::string unix_lines(std::string text) {
    // Removes a carriage return only when a line feed follows it, so a lone CR survives. For
    // example "a\r\nb\rc" becomes "a\nb\rc", which keeps plain_order's "a\rb" comparable.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// Reads the current settings row, overwrites only the shop and mail fields, and saves it. The
// ASSERT only returns from this helper, so a failed save is reported but the caller goes on.
void store_account(DbState& db, const std::string& shop_name, const std::string& shop_email,
                   const std::string& password, const std::string& user) {
    auto settings = get_shop_settings(db).release_value();
    settings.shop_name = shop_name;
    settings.shop_email = shop_email;
    settings.gmail_user = user;
    settings.gmail_app_password = password;
    ASSERT_FALSE(save_shop_settings(db, settings).is_error());
}

// A plain text that quoted-printable has to work for: "=", a lone dot, a long
// line, trailing blanks, a carriage return alone and non-ASCII letters.
std::string plain_order() { return "Send 10 = 5 + 5 boxes.\n.\n" + std::string(200, 'x') + "\nতেল  \na\rb\nThanks\n"; }

class MailTest : public testing::CatalogueTest {
protected:
    // The default password contains "abcd", which the TLS case searches for in the clear traffic.
    void set_account(const std::string& shop_name = "Corner Shop", const std::string& shop_email = "shop@example.com",
                     const std::string& password = "abcd efgh ijkl mnop", const std::string& user = "owner@gmail.com") {
        store_account(db(), shop_name, shop_email, password, user);
    }

    // Each server gets its own numbered folder (smtp-1, smtp-2, ...), so several servers in one
    // case never share recorded messages.
    std::unique_ptr<testing::MailServer> start_server(testing::MailServerOptions options = {}) {
        return std::make_unique<testing::MailServer>(env.root() / ("smtp-" + std::to_string(++servers_)), options);
    }

    // The default payload has both an HTML body and the awkward plain text, so each custom mail
    // exercises both parts.
    static CustomEmailPayload custom(std::string to = "vendor@example.org") {
        return CustomEmailPayload{std::move(to), "Purchase order", "<p>Send <b>10</b> boxes.</p>\n", plain_order()};
    }

private:
    // Counts servers started by this fixture, to name their folders.
    int servers_ = 0;
};

TEST_F(MailTest, CustomMailArrivesAsAlternativePlainThenHtml) {
    auto server = start_server();
    set_account();
    // The recipient is padded with blanks: the envelope gets the trimmed address, while the
    // success message keeps the text as given, hence two spaces after "to".
    auto result = send_custom_email(db(), server->transport(), custom(" vendor@example.org "));
    EXPECT_EQ(result, (EmailResult{true, "Email sent successfully to  vendor@example.org "}));

    // Messages are numbered from 1 in arrival order; a null result means nothing arrived.
    auto mail = server->message(1);
    ASSERT_FALSE(mail.is_null());
    EXPECT_EQ(mail["mail_from"], "owner@gmail.com");
    EXPECT_EQ(mail["rcpt_tos"], nlohmann::json::array({"vendor@example.org"}));
    // Exactly these headers in this order, so no extra or repeated header is sent.
    EXPECT_EQ(mail["header_names"],
              nlohmann::json::array({"From", "To", "Subject", "Date", "MIME-Version", "Content-Type"}));
    EXPECT_EQ(mail["from_name"], "Corner Shop");
    EXPECT_EQ(mail["from_address"], "owner@gmail.com");
    EXPECT_EQ(mail["to"], "vendor@example.org");
    EXPECT_EQ(mail["subject"], "Purchase order");
    EXPECT_TRUE(mail["date_ok"]);
    EXPECT_EQ(mail["content_type"], "multipart/alternative");
    // An empty defects list means the parser found nothing malformed in the message.
    EXPECT_EQ(mail["defects"], nlohmann::json::array());
    ASSERT_EQ(mail["parts"].size(), 2u);
    EXPECT_EQ(mail["parts"][0]["content_type"], "text/plain");
    EXPECT_EQ(mail["parts"][0]["charset"], "utf-8");
    // Line ends come back as CRLF, so they are turned back to LF before comparing with the text
    // that was sent.
    EXPECT_EQ(unix_lines(decoded(mail["parts"][0]["payload_b64"])), plain_order());
    EXPECT_EQ(mail["parts"][1]["content_type"], "text/html");
    EXPECT_EQ(unix_lines(decoded(mail["parts"][1]["payload_b64"])), "<p>Send <b>10</b> boxes.</p>\n");

    auto connections = server->connections(1);
    ASSERT_EQ(connections.size(), 1u);
    // The mechanisms are those the client signed in with; PLAIN is used when the server offers it.
    EXPECT_EQ(connections[0]["mechanisms"], nlohmann::json::array({"PLAIN"}));
    EXPECT_TRUE(connections[0]["tls"]);
    // One connection per message, closed after it with QUIT.
    EXPECT_THAT(decoded(connections[0]["clear_b64"]), StartsWith("EHLO [127.0.0.1]\r\nSTARTTLS\r\n"));
}

TEST_F(MailTest, SignsInWithLoginWhenPlainIsNotOffered) {
    // The server offers LOGIN alone, so the client must fall back to it.
    auto server = start_server({.mechanisms = "LOGIN"});
    set_account();
    EXPECT_TRUE(send_custom_email(db(), server->transport(), custom()).success);
    EXPECT_EQ(server->connections(1).at(0)["mechanisms"], nlohmann::json::array({"LOGIN"}));
}

TEST_F(MailTest, ReportAttachmentArrivesByteForByte) {
    auto server = start_server();
    // A blank shop name and a padded shop email: the report goes to the shop email, trimmed for
    // the envelope but as given in the success message.
    set_account(" ", " shop@example.com ");
    std::string bytes;
    // 7919 is odd, so i × 7919 mod 256 runs through all 256 byte values every 256 steps. 70,000 is
    // 3 × 23,333 + 1, so the encoded data ends in "==".
    for (int i = 0; i < 70000; ++i)
        bytes += static_cast<char>((i * 7919) % 256);
    EmailPayload payload{"Daily report", "See the attached report.\n", "sales_2025-01-31.xlsx",
                         platform::base64_encode(bytes)};
    auto result = send_report_email(db(), server->transport(), payload);
    EXPECT_EQ(result, (EmailResult{true, "Report sent successfully to  shop@example.com "}));

    auto mail = server->message(1);
    ASSERT_FALSE(mail.is_null());
    EXPECT_EQ(mail["rcpt_tos"], nlohmann::json::array({"shop@example.com"}));
    // With a blank shop name the report's From name reads "Sales Report".
    EXPECT_EQ(mail["from_name"], "Sales Report");
    EXPECT_EQ(mail["content_type"], "multipart/mixed");
    EXPECT_EQ(mail["defects"], nlohmann::json::array());
    ASSERT_EQ(mail["parts"].size(), 2u);
    EXPECT_EQ(mail["parts"][0]["content_type"], "text/plain");
    EXPECT_EQ(unix_lines(decoded(mail["parts"][0]["payload_b64"])), "See the attached report.\n");
    EXPECT_EQ(mail["parts"][1]["content_type"], "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(mail["parts"][1]["disposition"], "attachment");
    EXPECT_EQ(mail["parts"][1]["filename"], "sales_2025-01-31.xlsx");
    // Using == inside EXPECT_TRUE means a failure reports false instead of printing two
    // 70,000-byte strings.
    EXPECT_TRUE(decoded(mail["parts"][1]["payload_b64"]) == bytes);
}

// The content type follows the name's exact ending; the name arrives as sent.
TEST_F(MailTest, AttachmentNamesAndTypes) {
    auto server = start_server();
    set_account();
    struct Case {
        std::string name;
        std::string type;
    };
    // Upper case and a trailing blank miss the ".xlsx" match. A Bengali name with quotes keeps the
    // spreadsheet type. A long name and one with CRLF must still come back whole.
    std::vector<Case> cases{
        {"REPORT.XLSX", "application/octet-stream"},
        {"report.xlsx ", "application/octet-stream"},
        {"বিক্রয় \"মাসিক\" রিপোর্ট.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {std::string(120, 'r') + ".csv", "application/octet-stream"},
        {"a\r\nX-Injected: yes.bin", "application/octet-stream"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Empty data sends an empty attachment, as opposed to a blank name, which sends no
        // attachment at all.
        auto result = send_report_email(db(), server->transport(), EmailPayload{"r", "b", cases[i].name, ""});
        ASSERT_TRUE(result.success) << result.message;
        // All cases use one server, so the i-th send is message i + 1.
        auto mail = server->message(static_cast<int>(i) + 1);
        ASSERT_EQ(mail["parts"].size(), 2u) << cases[i].name;
        EXPECT_EQ(mail["parts"][1]["filename"], cases[i].name);
        EXPECT_EQ(mail["parts"][1]["content_type"], cases[i].type) << cases[i].name;
        EXPECT_EQ(decoded(mail["parts"][1]["payload_b64"]), "");  // an empty text sends an empty file
        // Exactly three part headers, so the CRLF inside a name did not start an X-Injected
        // header.
        EXPECT_EQ(mail["parts"][1]["header_names"],
                  nlohmann::json::array({"Content-Type", "Content-Disposition", "Content-Transfer-Encoding"}));
    }
}

TEST_F(MailTest, BlankAttachmentNameSendsOneTextBodyAndIgnoresTheData) {
    auto server = start_server();
    set_account();
    // The name is only blanks, so the "**" data, which is not valid Base64, is never decoded and
    // the send succeeds.
    auto result = send_report_email(db(), server->transport(), EmailPayload{"Low stock", "Rice: 2 left", "  ", "**"});
    ASSERT_TRUE(result.success) << result.message;
    auto mail = server->message(1);
    EXPECT_EQ(mail["content_type"], "text/plain");
    EXPECT_EQ(mail["header_names"], nlohmann::json::array({"From", "To", "Subject", "Date", "MIME-Version",
                                                           "Content-Type", "Content-Transfer-Encoding"}));
    // The body arrives as given, without a line break added at its end.
    EXPECT_EQ(decoded(mail["parts"][0]["payload_b64"]), "Rice: 2 left");
}

// Names and subjects that are not plain ASCII go encoded and read back as sent;
// line breaks in them never make a header of their own.
TEST_F(MailTest, EncodedSubjectsAndNamesReadBackAsSent) {
    auto server = start_server();
    struct Case {
        std::string shop_name;
        std::string subject;
    };
    // The cases cover non-ASCII text with emoji, quotes and commas, CRLF with Bcc text in both
    // fields, a subject that looks like an encoded word, and an empty subject.
    std::vector<Case> cases{
        {"দোকান ঘর — Rahim's", "বিক্রয় রিপোর্ট ২০২৫ · Sales report with a long tail of words to fold 🎉🎉🎉🎉🎉🎉"},
        {"Bob \"The\" Shop, Ltd.", "A plain subject that is long enough to be folded across more than one line here"},
        {"Evil\r\nBcc: victim@example.org", "Hi\r\nBcc: victim@example.org\r\n\r\nbody"},
        {"Shop", " =?utf-8?b?SGk=?= "},
        {"Shop", ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Each case rewrites the shop name, so the From name changes between messages on the same
        // server.
        set_account(cases[i].shop_name);
        auto result = send_custom_email(db(), server->transport(),
                                        CustomEmailPayload{"vendor@example.org", cases[i].subject, "<p>x</p>", "x"});
        ASSERT_TRUE(result.success) << i << " " << result.message;
        auto mail = server->message(static_cast<int>(i) + 1);
        EXPECT_EQ(mail["from_name"], cases[i].shop_name);
        // The subject reads back exactly, including the blanks around the fake encoded word and
        // the CRLF text.
        EXPECT_EQ(mail["subject"], cases[i].subject);
        EXPECT_EQ(mail["header_names"],
                  nlohmann::json::array({"From", "To", "Subject", "Date", "MIME-Version", "Content-Type"}));
        // The Bcc text in a name or subject never adds a recipient.
        EXPECT_EQ(mail["rcpt_tos"], nlohmann::json::array({"vendor@example.org"}));
        auto raw = decoded(mail["raw_b64"]);
        // The header block ends at the first blank line.
        auto head = raw.substr(0, raw.find("\r\n\r\n"));
        // Each line break in the header must be followed by a blank (a folded continuation) or by
        // one of the known later headers. From is the first line and is not checked, and an
        // injected "Bcc:" line would fail.
        for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2))
            EXPECT_TRUE(head[at + 2] == ' ' || head.compare(at + 2, 3, "Sub") == 0 || head.compare(at + 2, 3, "Dat") == 0 ||
                        head.compare(at + 2, 3, "To:") == 0 || head.compare(at + 2, 4, "MIME") == 0 ||
                        head.compare(at + 2, 8, "Content-") == 0)
                << head;
    }
    auto raw = decoded(server->message(1)["raw_b64"]);
    // The first case's subject is not ASCII, so it is sent as a UTF-8 Base64 encoded word.
    EXPECT_THAT(raw, HasSubstr("Subject: =?utf-8?b?"));
}

// The longest line of a message, without its line break.
std::size_t longest_line(const std::string& raw) {
    std::size_t longest = 0;
    for (std::size_t at = 0, end; at < raw.size(); at = end + 2) {
        end = raw.find("\r\n", at);
        if (end == std::string::npos)
            return std::string::npos;
        longest = std::max(longest, end - at);
    }
    return longest;
}

// Builds a string of text repeated the given number of times.
std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Long names in several scripts: a reader that takes the white space between
// two encoded words of a name for a blank must not find any.
TEST_F(MailTest, LongShopNamesReadBackWhole) {
    auto server = start_server();
    std::vector<std::string> names{
        "Großhandel Müller & Söhne Lebensmittel und Getränke GmbH Zweigstelle Nord",
        "Épicerie Sainte-Thérèse du Vieux-Québec, fruits, légumes et spécialités régionales",
        "Продовольственный магазин «Северный» Иванова и сыновей, оптовая и розничная торговля",
        "株式会社山田商店東京支店食料品雑貨卸売部門第二営業所北口売場担当者様御中",
        "সোনার বাংলা মুদি দোকান ও পাইকারি বাজার — রহিম অ্যান্ড সন্স 🎉🎉",
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        set_account(names[i]);
        auto result = send_custom_email(db(), server->transport(), custom());
        ASSERT_TRUE(result.success) << result.message;
        auto mail = server->message(static_cast<int>(i) + 1);
        EXPECT_EQ(mail["from_name"], names[i]);
        EXPECT_EQ(mail["from_address"], "owner@gmail.com");
        // 998 characters is the longest line a message may carry, not counting its CRLF.
        EXPECT_LE(longest_line(decoded(mail["raw_b64"])), 998u);
    }
}

// Quoting doubles every quote and backslash, so a short name can make a long
// line. A name goes whole while its quoted form fits on the From line or its
// bytes fit in one encoded word; a longer one goes as its first whole
// characters within 720 bytes. No line passes 998 characters.
TEST_F(MailTest, AwkwardShopNamesStayWithinTheLineLimit) {
    auto server = start_server();
    struct Case {
        std::string shop_name;
        std::string read_back;
        std::size_t from_line;  // the length of the From field's first line
    };
    // The 12 is the encoded word's "=?utf-8?b?" (10 characters) plus "?=" (2), and 720 bytes in
    // Base64 take 720 / 3 × 4 = 960 characters.
    const std::size_t full_word = 6 + 12 + 960;  // "From: " and a word of 720 bytes
    std::string bengali = "দোকান ";               // 16 bytes
    std::vector<Case> cases{
        // Quoted, up to a full From line.
        {std::string(495, '"'), std::string(495, '"'), 998},
        {std::string(990, 'a'), std::string(990, 'a'), 998},
        {"a  b\\ \"c\"", "a  b\\ \"c\"", 38},
        // A quoted form one character too long: one encoded word.
        {std::string(496, '\\'), std::string(496, '\\'), 6 + 12 + 664},
        {std::string(880, '"'), std::string(720, '"'), full_word},
        {std::string(991, 'a'), std::string(720, 'a'), full_word},
        {repeated("\\\" ", 1000), repeated("\\\" ", 240), full_word},
        {std::string(719, '"') + " tail", std::string(719, '"') + " ", full_word},
        // Cut at a whole character, never inside one.
        {"x" + repeated("🎉", 300), "x" + repeated("🎉", 179), 6 + 12 + 956},
        {repeated(bengali, 60), repeated(bengali, 45), full_word},
        {repeated("\"" + bengali + "\\", 50), repeated("\"" + bengali + "\\", 40), full_word},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        set_account(cases[i].shop_name);
        auto result = send_custom_email(db(), server->transport(), custom());
        ASSERT_TRUE(result.success) << i << " " << result.message;
        auto mail = server->message(static_cast<int>(i) + 1);
        EXPECT_EQ(mail["from_name"], cases[i].read_back) << i;
        EXPECT_EQ(mail["from_address"], "owner@gmail.com") << i;
        EXPECT_EQ(mail["defects"], nlohmann::json::array()) << i;
        auto raw = decoded(mail["raw_b64"]);
        // From is the first header, so the position of the first CRLF is the length of the From
        // line.
        EXPECT_EQ(raw.find("\r\n"), cases[i].from_line) << i << " " << raw.substr(0, 40);
        EXPECT_LE(longest_line(raw), 998u) << i;
    }
}

// A server that takes the whole message and then says nothing is given up
// after the silence limit, and the connection is closed at once: no QUIT, no
// second wait for an answer.
TEST_F(MailTest, ServerSilentAfterTheMessageIsGivenUpOnce) {
    auto hold = env.root() / "hold";
    // The server is started with this file as its data_delay_file; the file is removed only after
    // the connection record has been read.
    std::ofstream(hold) << "hold";
    auto server = start_server({.data_delay_file = hold});
    set_account();
    auto transport = server->transport();
    // The 3-second limit reappears in the message as "(3 s)".
    transport.silence_limit = std::chrono::seconds(3);
    auto result = send_custom_email(db(), transport, custom());
    EXPECT_EQ(result, (EmailResult{false, std::string("Failed to send email: network error: timed out waiting for the "
                                                      "server (3 s)") + advice}));
    auto connections = server->connections(1);
    std::filesystem::remove(hold);
    ASSERT_EQ(connections.size(), 1u);
    auto received = decoded(connections[0]["all_b64"]);
    // Nothing after the final dot line means no QUIT and no other command was sent after the
    // time-out.
    auto end_of_data = received.rfind("\r\n.\r\n");
    ASSERT_NE(end_of_data, std::string::npos);
    EXPECT_EQ(received.substr(end_of_data + 5), "");
}

// Answers that are not SMTP end the exchange at once (waiting on would only end
// in a time-out), and a connection closed inside a reply is named so.
TEST_F(MailTest, AnswersThatAreNotSmtp) {
    struct Case {
        std::string answer;
        bool then_close;
        std::string reason;
    };
    // The answer_raw option takes hex text: each byte becomes two lowercase digits, high half
    // first, so "H" becomes "48".
    auto hex = [](std::string_view bytes) {
        std::string out;
        for (unsigned char byte : bytes) {
            static constexpr char digits[] = "0123456789abcdef";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
        return out;
    };
    // The third case sends a continued 220 greeting whose last line is cut off before its CRLF and
    // then closes, so the close falls inside a reply.
    std::vector<Case> cases{
        {"HTTP/1.1 400 Bad Request\r\n", false, "response error: the server's answer is not an SMTP reply"},
        {"\x16\x03\x01\xfe\xff\x80garbage\r\n", false, "response error: the server's answer is not an SMTP reply"},
        {"220-smtp.gmail.com ESMTP\r\n220 smtp", true, "network error: the server closed the connection"},
    };
    set_account();
    for (auto& c : cases) {
        // Each case needs its own scripted answer, so each starts its own server.
        auto server = start_server({.answer_raw = hex(c.answer), .then_close = c.then_close});
        auto result = send_custom_email(db(), server->transport(), custom());
        EXPECT_EQ(result, (EmailResult{false, "Failed to send email: " + c.reason + advice})) << c.answer;
    }
}

TEST_F(MailTest, WrongPasswordIsRefusedByTheServer) {
    auto server = start_server();
    set_account("Shop", "shop@example.com", "wrong password");
    auto result = send_custom_email(db(), server->transport(), custom());
    EXPECT_EQ(result, (EmailResult{false, std::string("Failed to send email: permanent error (535): 5.7.8 "
                                                      "Authentication credentials invalid") + advice}));
    // No message is stored, because the server refused the sign-in before any data.
    EXPECT_TRUE(server->message(1).is_null());
}

// A server that offers no STARTTLS, or shows a certificate for another name,
// is left before the sign-in: the password never crosses in clear.
TEST_F(MailTest, NoTlsNoSignIn) {
    struct Case {
        testing::MailServerOptions options;
        std::string reason;
    };
    std::vector<Case> cases{
        {{.starttls = false}, "Failed to send email: tls error: STARTTLS not supported."},
        {{.certificate_host = "mail.example.org"}, "Failed to send email: tls error: "},
    };
    for (auto& c : cases) {
        auto server = start_server(c.options);
        set_account();
        // An empty attachment name gives a plain report, so only the TLS step decides the outcome.
        auto result = send_report_email(db(), server->transport(), EmailPayload{"s", "b", "", ""});
        EXPECT_FALSE(result.success);
        EXPECT_THAT(result.message, StartsWith(c.reason));
        EXPECT_THAT(result.message, ::testing::EndsWith(advice));
        // The reason's own closing dot and the advice's leading dot must not both appear.
        EXPECT_EQ(result.message.find(".."), std::string::npos) << result.message;
        auto connections = server->connections(1);
        ASSERT_EQ(connections.size(), 1u);
        // An empty list means no sign-in was tried on the connection.
        EXPECT_EQ(connections[0]["mechanisms"], nlohmann::json::array());
        auto clear = decoded(connections[0]["clear_b64"]);
        EXPECT_EQ(clear.find("AUTH"), std::string::npos) << clear;
        EXPECT_EQ(clear.find("abcd"), std::string::npos);
        EXPECT_TRUE(server->message(1).is_null());
    }
}

// The system's trusted certificates do not know the throwaway CA.
TEST_F(MailTest, UnknownCertificateAuthorityIsRefused) {
    auto server = start_server();
    set_account();
    auto transport = server->transport();
    // With ca_file emptied, the throwaway CA that signed the server's certificate is no longer
    // given to the transport.
    transport.ca_file.clear();
    auto result = send_custom_email(db(), transport, custom());
    EXPECT_THAT(result.message, StartsWith("Failed to send email: tls error: "));
}

// Takes the database lock for as long as the script runs, for cases that need rows or types that
// save_shop_settings would not write.
void run_sql(App& app, const std::string& script) {
    auto conn = app.db.lock().release_value();
    ASSERT_FALSE(conn->execute_script(script).is_error()) << script;
}

using Arrange = std::function<void(App&)>;

// Returns a setup step that stores an account with shop name "Shop". The strings are captured by
// value, so they outlive this call.
Arrange account(std::string user, std::string password, std::string shop_email) {
    return [=](App& app) { store_account(app.db, "Shop", shop_email, password, user); };
}

// One scenario run through both commands, each with its own payload and expected message, since
// the two commands can stop at different checks.
struct CheckCase {
    const char* what;
    Arrange arrange;
    EmailPayload report;
    CustomEmailPayload custom;
    std::string report_message;  // a text ending in ": " is a prefix
    std::string custom_message;
};

// A prefix match lets the operating system's own wording follow, for example "Failed to send
// email: Connection error: " followed by the refusal text.
void expect_message(const EmailResult& result, const std::string& expected, const char* what) {
    EXPECT_FALSE(result.success) << what;
    if (expected.ends_with(": "))
        EXPECT_THAT(result.message, StartsWith(expected)) << what;
    else
        EXPECT_EQ(result.message, expected) << what;
}

// Each check in the order the user meets its message, on a fresh database per
// case; the cases that pass every check are sent to a closed port.
TEST(MailChecks, MessagesInOrder) {
    const std::string not_set =
        "Gmail address or App Password is not set. Please go to Shop Settings → Email / Report Settings and fill them in.";
    const std::string connection = "Failed to send email: Connection error: ";
    EmailPayload report{"s", "b", "", ""};
    CustomEmailPayload to_vendor{"vendor@example.org", "s", "h", "p"};
    // The cases run in the order of the checks: lock, settings row, column types, credentials,
    // recipient, attachment data, address syntax, and finally the connection.
    std::vector<CheckCase> cases{
        {"poisoned lock", [](App& app) { testing::poison(app.db); }, report, to_vendor,
         "DB lock error: poisoned lock: another task failed inside",
         "DB lock error: poisoned lock: another task failed inside"},
        {"no settings row", [](App& app) { run_sql(app, "DELETE FROM shop_settings"); }, report, to_vendor,
         "Failed to read email settings: Query returned no rows",
         "Failed to read email settings: Query returned no rows"},
        {"column not text", [](App& app) { run_sql(app, "UPDATE shop_settings SET shop_name = x'41'"); }, report,
         to_vendor, "Failed to read email settings: Invalid column type Blob at index: 3, name: shop_name",
         "Failed to read email settings: Invalid column type Blob at index: 2, name: shop_name"},
        {"password of spaces, recipient empty", account("owner@gmail.com", "   ", ""), report, {"", "s", "h", "p"},
         not_set, not_set},
        {"Gmail address blank", account(" ", "pw", "shop@example.com"), report, to_vendor, not_set, not_set},
        {"password that cannot be decrypted",
         [](App& app) {
             // A real account is stored first, then the stored password is overwritten with a
             // value that cannot be unsealed; that is reported like a password that was never set.
             store_account(app.db, "Shop", "shop@example.com", "pw", "owner@gmail.com");
             run_sql(app, "UPDATE shop_settings SET gmail_app_password = 'qtdp1:" + std::string(44, 'A') + "'");
         },
         report, to_vendor, not_set, not_set},
        {"recipient blank", account("owner@gmail.com", "pw", " "), report, {"  ", "s", "h", "p"},
         "Recipient email is not set. Please add your shop email in Shop Settings.", "Recipient email is missing."},
        {"bad Base64 before a bad Gmail address", account("owner", "pw", "shop@example.com"),
         {"s", "b", "r.xlsx", "QQ"}, {"x", "s", "h", "p"}, "Failed to decode attachment: Invalid padding",
         "Invalid Gmail address in Shop Settings: Missing domain or user"},
        {"line break in the Base64", account("owner@gmail.com", "pw", "shop@example.com"),
         {"s", "b", "r.xlsx", "QUJD\nREVG"}, to_vendor, "Failed to decode attachment: Invalid symbol 10, offset 4.",
         connection},
        {"recipient without at sign", account("owner@gmail.com", "pw", "shop.example.com"), report,
         {"vendor.example.org", "s", "h", "p"}, "Invalid recipient email in Shop Settings: Missing domain or user",
         "Invalid recipient email: Missing domain or user"},
        {"recipient with a display name", account("owner@gmail.com", "pw", "Shop <shop@example.com>"), report,
         {"v@bad_domain", "s", "h", "p"}, "Invalid recipient email in Shop Settings: Invalid email user",
         "Invalid recipient email: Invalid email domain"},
        {"every check passes", account("owner@gmail.com", "pw", "shop@example.com"), report, to_vendor, connection,
         connection},
    };
    // Nothing is expected to listen on port 1 of the loopback address, so a case that passes every
    // check ends in a connection error.
    MailTransport closed_port{"127.0.0.1:1", ""};
    for (auto& c : cases) {
        // A fresh environment per case keeps a poisoned lock or a deleted row from reaching the
        // next case.
        testing::TestEnv env;
        auto app = env.start();
        c.arrange(*app);
        expect_message(send_report_email(app->db, closed_port, c.report), c.report_message, c.what);
        expect_message(send_custom_email(app->db, closed_port, c.custom), c.custom_message, c.what);
    }
}

// The test tools take the transport from their options; the commands reach the
// mail code through the command table.
TEST(MailThroughCommandDriver, ToolOptionsReachTheTransport) {
    testing::TestEnv env;
    {
        auto app = env.start();
        store_account(app->db, "Corner Shop", "shop@example.com", "abcd efgh ijkl mnop", "owner@gmail.com");
    }
    testing::MailServer server(env.root() / "smtp");
    auto transport = server.transport();
    auto input = env.root() / "in.txt";
    auto output = env.root() / "out.txt";
    // One command per line, as its name, a tab and JSON arguments. There are three commands, so
    // three answer lines are expected.
    std::ofstream(input) << "create_admin_account\t{\"name\":\"Boss\",\"email\":\"boss@shop.com\",\"password\":\"secret1\"}\n"
                         << "send_report_email\t{\"payload\":{\"subject\":\"s\",\"body\":\"b\",\"attachment_filename\":\"\","
                            "\"attachment_data_base64\":\"\"}}\n"
                         << "check_time_slot_due\t{\"markerKey\":\"a/b\",\"targetTime\":\"0:00\"}\n";
    // The driver gets the test server's address and CA file through its flags, and the paths are
    // single-quoted for the shell.
    std::string command = std::string("'") + QORVANE_BUILD_DIR + "/command-driver' --smtp-connect-to " +
                          transport.connect_to + " --smtp-ca-file '" + transport.ca_file + "' < '" + input.string() +
                          "' > '" + output.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(output);
    std::vector<std::string> answers;
    for (std::string line; std::getline(in, line);)
        answers.push_back(line);
    ASSERT_EQ(answers.size(), 3u);
    // The second answer belongs to the report; the first, from creating the admin account, is not
    // checked.
    EXPECT_EQ(answers[1], R"(ok {"success":true,"message":"Report sent successfully to shop@example.com"})");
    // The time-slot check answers false.
    EXPECT_EQ(answers[2], "ok false");
    EXPECT_EQ(server.message(1)["rcpt_tos"], nlohmann::json::array({"shop@example.com"}));
}

}  // namespace
}  // namespace qorvane
