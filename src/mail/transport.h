#pragma once

#include <chrono>
#include <string>

namespace qorvane {

// Where mail is submitted. Empty in the shipped program: the mail provider's
// server, checked against the system's trusted certificates. Only the test
// tools fill it, to reach a local server under the provider's name.
struct MailTransport {
    std::string connect_to;  // "HOST:PORT" dialled in place of the provider's server
    std::string ca_file;     // a CA file trusted in place of the system's
    // How long the server may stay silent while an answer or the message's
    // bytes are awaited. Only tests shorten it, so that a stalled server is
    // given up at once.
    std::chrono::seconds silence_limit{60};
};

}  // namespace qorvane
