// The shop's mail: the sending account from the settings row, the checks in
// the order the user sees their messages, then one submission.
#include "reports/email.h"

#include <openssl/crypto.h>

#include "catalogue/settings.h"
#include "platform/unicode.h"
#include "mail/mail_address.h"
#include "platform/base64.h"
#include "mail/mail_message.h"
#include "reports/report_markers.h"
#include "mail/smtp_client.h"

namespace qorvane {
namespace {

constexpr const char* account_not_set_text =
    "Gmail address or App Password is not set. Please go to Shop Settings → Email / Report Settings and fill them in.";
constexpr const char* send_advice_text =
    ". Make sure: (1) Gmail App Password is correct, (2) 2-Step Verification is ON, (3) Internet is connected.";

EmailResult failed(std::string message) { return EmailResult{false, std::move(message)}; }

// The advice begins with its own full stop, so a reason that ends a sentence
// gives up its one.
std::string_view without_final_stop(std::string_view reason) {
    if (reason.ends_with('.'))
        reason.remove_suffix(1);
    return reason;
}

std::string trimmed(const std::string& text) { return std::string(platform::trim_white_space(text)); }

// The sending account with the app password in clear; the clear copy is wiped
// when the call ends.
struct SendingAccount {
    std::string gmail_user;
    std::string app_password;
    std::string shop_email;
    std::string shop_name;
    ~SendingAccount() { OPENSSL_cleanse(app_password.data(), app_password.size()); }
};

// Reads the account under the lock and releases it on every path; the error is
// the whole message for the user. An account without its address or password
// is refused before anything about the recipient is looked at.
ErrorOr<SendingAccount> read_sending_account(DbState& db, bool with_shop_email) {
    std::string stored_password;
    SendingAccount account;
    {
        auto conn = db.lock();
        if (conn.is_error())
            return Error{"DB lock error: " + conn.error().text};
        auto read = [&]() -> ErrorOr<void> {
            auto query = TRY(Statement::prepare(
                **conn, with_shop_email
                            ? "SELECT gmail_user, gmail_app_password, shop_email, shop_name FROM shop_settings WHERE id = 1"
                            : "SELECT gmail_user, gmail_app_password, shop_name FROM shop_settings WHERE id = 1"));
            TRY(query.first_row());
            int column = 0;
            account.gmail_user = TRY(query.text(column++));
            stored_password = TRY(query.text(column++));
            if (with_shop_email)
                account.shop_email = TRY(query.text(column++));
            account.shop_name = TRY(query.text(column++));
            return {};
        }();
        if (read.is_error())
            return Error{"Failed to read email settings: " + read.error().text};
    }
    account.app_password = reveal_app_password(stored_password);
    OPENSSL_cleanse(stored_password.data(), stored_password.size());
    if (platform::trim_white_space(account.gmail_user).empty() ||
        platform::trim_white_space(account.app_password).empty())
        return Error{account_not_set_text};
    return account;
}

struct Outgoing {
    std::string display_name;
    std::string recipient;           // trimmed, not yet parsed
    const char* recipient_refusal;   // the message before the parser's reason
    std::string subject;
    MailContent content;
};

// The steps every mail shares from the sender's address on: parse both
// addresses, build the message, submit it once.
std::optional<EmailResult> send(const MailTransport& transport, const SendingAccount& account, Outgoing outgoing) {
    auto sender = parse_bare_address(trimmed(account.gmail_user));
    if (sender.is_error())
        return failed("Invalid Gmail address in Shop Settings: " + sender.error().text);
    auto recipient = parse_bare_address(outgoing.recipient);
    if (recipient.is_error())
        return failed(outgoing.recipient_refusal + recipient.error().text);

    MailEnvelope envelope{outgoing.display_name, sender.value(), recipient.value(), outgoing.subject, read_local_clock()};
    auto message = build_message(envelope, outgoing.content);
    if (message.is_error())
        return failed("Failed to build email: " + message.error().text);

    SmtpSubmission submission{trimmed(account.gmail_user), trimmed(account.app_password), sender.value(),
                              recipient.value(), message.release_value()};
    auto failure = submit_mail(transport, submission);
    OPENSSL_cleanse(submission.password.data(), submission.password.size());
    if (!failure)
        return std::nullopt;
    if (failure->during_setup)
        return failed("SMTP setup failed: " + failure->reason);
    return failed("Failed to send email: " + std::string(without_final_stop(failure->reason)) + send_advice_text);
}

}  // namespace

EmailResult send_custom_email(DbState& db, const MailTransport& transport, const CustomEmailPayload& payload) {
    auto account = read_sending_account(db, false);
    if (account.is_error())
        return failed(account.error().text);
    auto recipient = trimmed(payload.to_email);
    if (recipient.empty())
        return failed("Recipient email is missing.");
    auto display_name = trimmed(account->shop_name);
    if (display_name.empty())
        display_name = "Qorvane Tallwick";

    MailContent content{payload.plain_body, payload.html_body, std::nullopt};
    auto refused = send(transport, account.value(),
                        Outgoing{display_name, recipient, "Invalid recipient email: ", payload.subject, content});
    if (refused)
        return *refused;
    return EmailResult{true, "Email sent successfully to " + payload.to_email};
}

EmailResult send_report_email(DbState& db, const MailTransport& transport, const EmailPayload& payload) {
    auto account = read_sending_account(db, true);
    if (account.is_error())
        return failed(account.error().text);
    auto recipient = trimmed(account->shop_email);
    if (recipient.empty())
        return failed("Recipient email is not set. Please add your shop email in Shop Settings.");

    MailContent content{payload.body, std::nullopt, std::nullopt};
    if (!platform::trim_white_space(payload.attachment_filename).empty()) {
        auto bytes = platform::base64_decode(payload.attachment_data_base64);
        if (bytes.is_error())
            return failed("Failed to decode attachment: " + bytes.error().text);
        content.attachment = MailAttachment{payload.attachment_filename, bytes.release_value()};
    }
    auto display_name = trimmed(account->shop_name);
    if (display_name.empty())
        display_name = "Sales Report";

    auto refused =
        send(transport, account.value(),
             Outgoing{display_name, recipient, "Invalid recipient email in Shop Settings: ", payload.subject,
                      std::move(content)});
    if (refused)
        return *refused;
    return EmailResult{true, "Report sent successfully to " + account->shop_email};
}

}  // namespace qorvane
