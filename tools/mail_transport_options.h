#pragma once

// The test tools' mail options, read the same way by every tool:
//   --smtp-connect-to HOST:PORT   mail goes there; the TLS name checked stays the provider's
//   --smtp-ca-file FILE           that CA is trusted instead of the system's
// The shipped program has neither.
#include <cstring>
#include <optional>
#include <string>

#include "mail/transport.h"

namespace qorvane::tools {

// Fills the transport from the arguments; the error names a flag without its value.
inline std::optional<std::string> read_mail_transport_options(int argc, char** argv, MailTransport& transport) {
    for (int i = 1; i < argc; ++i) {
        std::string* target = nullptr;
        if (std::strcmp(argv[i], "--smtp-connect-to") == 0)
            target = &transport.connect_to;
        else if (std::strcmp(argv[i], "--smtp-ca-file") == 0)
            target = &transport.ca_file;
        if (!target)
            continue;
        if (i + 1 >= argc || argv[i + 1][0] == '\0')
            return std::string(argv[i]) + " needs a value";
        *target = argv[++i];
    }
    return std::nullopt;
}

}  // namespace qorvane::tools
