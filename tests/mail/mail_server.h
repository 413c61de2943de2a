/*
 * Starts and stops a Python SMTP server for mail tests and points a MailTransport at it.
 * certificates() makes, once per process, a CA and two host certificates with the openssl tool in
 * a temporary folder. MailServer hands the chosen host's certificate to the server script, reads
 * the port the script prints, and later reads the message and connection files the script writes
 * to its output folder. Each object owns its child process: destroying it terminates and reaps the
 * server, which is why copying is deleted.
 */
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mail/transport.h"

// Declared so that posix_spawn can hand this process's whole environment to the server.
extern char** environ;

namespace qorvane::testing {

// A throwaway CA with certificates for the provider's name and for another
// host, made once per test program with the openssl tool and removed at its end.
struct Certificates {
    std::filesystem::path folder;
    ~Certificates() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The file names match those the script writes: ca.pem, plus <host>.pem and <host>.key for
    // each host in its loop.
    std::filesystem::path ca() const { return folder / "ca.pem"; }
    std::filesystem::path certificate(const std::string& host) const { return folder / (host + ".pem"); }
    std::filesystem::path key(const std::string& host) const { return folder / (host + ".key"); }
};

// The function-local static is built on the first call, once per process, and its destructor
// removes the folder when the program exits. If the build throws, the static stays unset and the
// next call tries again.
inline const Certificates& certificates() {
    static const Certificates made = [] {
        // The pid in the name keeps test programs that run at once from sharing or deleting each
        // other's folder.
        auto folder = std::filesystem::temp_directory_path() / ("qorvane-mail-ca-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // The script makes a self-signed CA limited to signing certificates. For each of the two
        // hosts it then makes a key and a request, and has the CA sign a certificate that names
        // the host in subjectAltName and allows serverAuth. Everything is valid for two days.
        std::string script =
            "set -e\n"
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-days 2 -subj '/CN=Throwaway Test CA' -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign; "
            "for host in smtp.gmail.com mail.example.org; do "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $host.key -out $host.csr "
            "-subj /CN=$host; "
            "printf 'subjectAltName=DNS:%s\\nextendedKeyUsage=serverAuth\\n' $host > $host.ext; "
            "openssl x509 -req -in $host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $host.pem -days 2 "
            "-extfile $host.ext; done";
        std::ofstream(folder / "make.sh") << script << "\n";
        // openssl output goes to make.log, which stays in the folder if the script fails.
        std::string command = "cd '" + folder.string() + "' && bash make.sh > make.log 2>&1";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("could not make the test certificates");
        return Certificates{folder};
    }();
    return made;
}

struct MailServerOptions {
    bool starttls = true;
    // Must be one of the two hosts the script makes; any other name points at certificate and key
    // files that do not exist.
    std::string certificate_host = "smtp.gmail.com";
    // Passed to the script as one comma-separated text.
    std::string mechanisms = "PLAIN,LOGIN";
    std::string user = "owner@gmail.com";
    std::string password = "abcd efgh ijkl mnop";
    // While this file exists the server holds its answer to each message's data.
    std::filesystem::path data_delay_file{};
    // Not a mail server: these bytes (in hex) answer each connection, which is
    // then held open, or closed after them.
    std::string answer_raw{};
    // Used only with answer_raw: after the raw bytes the connection is closed instead of held
    // open.
    bool then_close = false;
};

// A real SMTP server on 127.0.0.1 (tests/mail/smtp_server.py, on aiosmtpd) that
// records what it received, parsed by Python's mail package.
class MailServer {
public:
    // Optional flags are added only when their option is set, so the default options start a
    // STARTTLS server that needs a login.
    explicit MailServer(std::filesystem::path folder, MailServerOptions options = {}) : out_(std::move(folder)) {
        std::filesystem::create_directories(out_);
        const auto& certs = certificates();
        std::vector<std::string> arguments{"/usr/bin/python3",
                                           std::string(QORVANE_SOURCE_DIR) + "/tests/mail/smtp_server.py",
                                           "--out", out_.string(),
                                           "--cert", certs.certificate(options.certificate_host).string(),
                                           "--key", certs.key(options.certificate_host).string(),
                                           "--mechanisms", options.mechanisms,
                                           "--user", options.user,
                                           "--password", options.password};
        if (!options.starttls)
            arguments.push_back("--no-starttls");
        if (!options.data_delay_file.empty())
            arguments.insert(arguments.end(), {"--data-delay-file", options.data_delay_file.string()});
        if (!options.answer_raw.empty())
            arguments.insert(arguments.end(), {"--answer-raw", options.answer_raw});
        if (options.then_close)
            arguments.push_back("--then-close");
        // The pointers point into the strings in arguments, which must stay alive until
        // posix_spawn has copied them.
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        // The child's standard output becomes the pipe's write end, and the parent reads the port
        // from the read end.
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
        // The child closes its copy of the read end, so only the parent holds it.
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_ends[1]);
        if (spawned != 0) {
            ::close(pipe_ends[0]);
            throw std::runtime_error("could not start the SMTP server");
        }
        FILE* output = ::fdopen(pipe_ends[0], "r");
        unsigned port = 0;
        // Blocks until the script's first output; anything but "listening <port>" counts as a
        // failed start.
        bool ready = std::fscanf(output, "listening %u", &port) == 1;
        std::fclose(output);
        if (!ready)
            throw std::runtime_error("the SMTP server did not start (is python3-aiosmtpd installed?)");
        port_ = port;
    }
    // SIGTERM ends the server, and waitpid reaps it so no zombie is left behind.
    ~MailServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    MailServer(const MailServer&) = delete;
    MailServer& operator=(const MailServer&) = delete;

    // Where the tools and the tests send mail: this server under the provider's name.
    MailTransport transport() const {
        // Built from the port read at start-up and the CA file that signed the server's
        // certificate.
        return MailTransport{"127.0.0.1:" + std::to_string(port_), certificates().ca().string()};
    }

    // The n-th message received (from 1), as the server parsed it; null when none.
    nlohmann::json message(int n) const {
        // The script writes each message as message-<n>.json, counting from 1.
        auto path = out_ / ("message-" + std::to_string(n) + ".json");
        if (!std::filesystem::exists(path))
            return nullptr;
        std::ifstream in(path);
        return nlohmann::json::parse(in);
    }

    // The connections closed so far, waiting a little for the expected count.
    std::vector<nlohmann::json> connections(std::size_t expected) const {
        std::vector<nlohmann::json> lines;
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Cleared because each attempt reads the file again from its start.
            lines.clear();
            std::ifstream in(out_ / "connections.jsonl");
            for (std::string line; std::getline(in, line);)
                lines.push_back(nlohmann::json::parse(line));
            if (lines.size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

private:
    // The folder the script writes its message and connection files into.
    std::filesystem::path out_;
    // The child's pid, which the destructor signals and waits for.
    pid_t pid_ = -1;
    unsigned port_ = 0;
};

}  // namespace qorvane::testing
