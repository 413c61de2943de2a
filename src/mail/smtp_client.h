#pragma once

#include <optional>
#include <string>

#include "mail/transport.h"
#include "platform/result.h"

namespace qorvane {

// One submission of one message to the shop's mail provider: port 587,
// STARTTLS required before the sign-in, TLS 1.2 or later with the certificate
// and host name checked, PLAIN sign-in else LOGIN, at most the transport's
// silence limit (60 seconds) for connecting, for each reply and for each write,
// a fresh connection closed after the message, one try. After a good transfer
// the connection ends with QUIT; after a time-out, an answer that is not SMTP
// or a broken connection it is closed at once, without waiting for the server.
struct SmtpSubmission {
    std::string user;
    std::string password;
    std::string envelope_sender;     // parsed addresses
    std::string envelope_recipient;
    std::string message;             // the whole message text, CRLF line ends
};

// Why a submission did not go through, in the user's words: whether the
// client could not even be set up, and the reason ("permanent error (535): ...",
// "tls error: ...", "Connection error: ..." and so on).
struct SmtpFailure {
    bool during_setup = false;
    std::string reason;
};

// Sends the message; nothing on success. Nothing of the exchange is logged.
std::optional<SmtpFailure> submit_mail(const MailTransport& transport, const SmtpSubmission& submission);

}  // namespace qorvane
