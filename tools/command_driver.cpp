// Test tool: runs the real start-up, then one command per input line
// ("name<TAB>json", the TAB and JSON optional) and prints "ok <json>" or
// "err <error as a JSON string>" for each.
//
//   command-driver [--smtp-connect-to HOST:PORT] [--smtp-ca-file FILE]
#include <iostream>
#include <string>

#include "backup/instant_backup.h"
#include "app/dispatch.h"
#include "records/json_writer.h"
#include "mail_transport_options.h"

namespace {

constexpr const char* not_a_call_text =
    "the line is not a command: each line is a command name, one TAB and the argument JSON (the TAB and JSON may "
    "be left out)";

}  // namespace

int main(int argc, char** argv) {
    qorvane::MailTransport transport;
    if (auto refused = qorvane::tools::read_mail_transport_options(argc, argv, transport)) {
        std::cerr << *refused << '\n';
        return 2;
    }
    auto app = qorvane::setup_app();
    if (app.is_error()) {
        std::cerr << app.error().text << '\n';
        return 1;
    }
    app.value()->mail_transport = transport;
    std::string line;
    while (std::getline(std::cin, line)) {
        auto tab = line.find('\t');
        std::string name = line.substr(0, tab);
        std::string args = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        // A blank line or one that starts with its TAB would otherwise be
        // answered as a call of a command without a name.
        auto answer = name.empty() ? qorvane::CommandAnswer{false, {}, not_a_call_text}
                                   : qorvane::run_command(*app.value(), name, args);
        if (answer.ok)
            std::cout << "ok " << answer.value_json << '\n';
        else
            std::cout << "err " << qorvane::json::string_text(answer.error) << '\n';
        std::cout.flush();
    }
    qorvane::wait_for_instant_backups();
    return 0;
}
