// Test tool for the browser tests: serves the stored page with the window's
// headers and answers POST /invoke through the real start-up and dispatch.
//
//   page-test-server --port N      (0 = any free port; 127.0.0.1 only)
//                    [--smtp-connect-to HOST:PORT] [--smtp-ca-file FILE]
//
// First line on standard output: "listening on http://127.0.0.1:PORT/".
// POST /invoke takes {"cmd": name, "args": {...}} and answers
// {"ok":true,"value":...} or {"ok":false,"error":"..."}.
//
// One thread serves every connection through poll(), so a browser's idle or
// half-sent connection never holds up another; commands run one at a time, as
// in the window. Every answer closes its connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/call_message.h"
#include "platform/window/page_assets.h"
#include "mail_transport_options.h"

namespace {

constexpr std::size_t max_request_size = 64 * 1024 * 1024;

struct Request {
    std::string method;
    std::string path;
    std::string body;
};

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
};

struct Connection {
    int socket = -1;
    std::string received;
};

std::string status_text(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Error";
    }
}

std::string lower(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

enum class Parse { incomplete, complete, malformed };

// Reads one request from what has arrived so far.
Parse parse_request(const std::string& data, Request& request) {
    auto head_end = data.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return data.size() > 64 * 1024 ? Parse::malformed : Parse::incomplete;
    auto line_end = data.find("\r\n");
    std::string request_line = data.substr(0, line_end);
    auto first_space = request_line.find(' ');
    auto second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos)
        return Parse::malformed;
    request.method = request_line.substr(0, first_space);
    request.path = request_line.substr(first_space + 1, second_space - first_space - 1);

    std::size_t content_length = 0;
    std::size_t at = line_end + 2;
    while (at < head_end) {
        auto end = data.find("\r\n", at);
        std::string line = data.substr(at, end - at);
        at = end + 2;
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        if (name == "content-length") {
            char* rest = nullptr;
            unsigned long long length = std::strtoull(value.c_str(), &rest, 10);
            if (length > max_request_size)
                return Parse::malformed;
            content_length = static_cast<std::size_t>(length);
        } else if (name == "transfer-encoding") {
            return Parse::malformed;  // browsers send a length with fetch bodies
        }
    }
    if (data.size() < head_end + 4 + content_length)
        return Parse::incomplete;
    request.body = data.substr(head_end + 4, content_length);
    return Parse::complete;
}

Response invoke(qorvane::App& app, const std::string& body) {
    nlohmann::json call = qorvane::parse_call_message(body);
    if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
        return {400, "application/json", qorvane::error_answer_json("the body must be {\"cmd\": name, \"args\": {...}}")};
    return {200, "application/json", qorvane::answer_json(qorvane::run_parsed_call(app, call))};
}

Response answer(qorvane::App& app, const Request& request) {
    if (request.path == "/invoke") {
        if (request.method != "POST")
            return {405, "text/plain; charset=utf-8", "POST only\n"};
        return invoke(app, request.body);
    }
    if (request.method != "GET" && request.method != "HEAD")
        return {405, "text/plain; charset=utf-8", "GET only\n"};
    auto asset = qorvane::find_page_asset(request.path);
    if (!asset)
        return {404, "text/plain; charset=utf-8", "Not found\n"};
    return {200, std::string(asset->content_type), std::move(asset->body)};
}

bool send_all(int socket, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t written = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

void respond(int socket, const Request& request, const Response& response) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + status_text(response.status) + "\r\n";
    head += "Content-Type: " + response.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto& [name, value] : qorvane::page_response_headers())
        head += std::string(name) + ": " + std::string(value) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (send_all(socket, head) && request.method != "HEAD")
        send_all(socket, response.body);
}

int listen_on(int port) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0)
        return -1;
    int yes = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 64) != 0) {
        ::close(server);
        return -1;
    }
    return server;
}

}  // namespace

int main(int argc, char** argv) {
    long port = -1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--port") == 0) {
            char* rest = nullptr;
            port = std::strtol(argv[i + 1], &rest, 10);
            if (*rest != '\0')
                port = -1;
        }
    if (port < 0 || port > 65535) {
        std::fprintf(stderr, "usage: page-test-server --port N   (0 = any free port)\n");
        return 2;
    }

    qorvane::MailTransport transport;
    if (auto refused = qorvane::tools::read_mail_transport_options(argc, argv, transport)) {
        std::fprintf(stderr, "%s\n", refused->c_str());
        return 2;
    }

    auto app = qorvane::setup_app();
    if (app.is_error()) {
        std::fprintf(stderr, "%s\n", app.error().text.c_str());
        return 1;
    }
    app.value()->mail_transport = transport;

    int server = listen_on(static_cast<int>(port));
    if (server < 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
        return 1;
    }
    sockaddr_in bound{};
    socklen_t bound_size = sizeof bound;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&bound), &bound_size);
    std::printf("listening on http://127.0.0.1:%u/\n", static_cast<unsigned>(ntohs(bound.sin_port)));
    std::fflush(stdout);
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<Connection> connections;
    for (;;) {
        std::vector<pollfd> watched{{server, POLLIN, 0}};
        for (const auto& connection : connections)
            watched.push_back({connection.socket, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "poll failed: %s\n", std::strerror(errno));
            return 1;
        }
        std::vector<Connection> still_open;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            if (watched[i + 1].revents == 0) {
                still_open.push_back(std::move(connection));
                continue;
            }
            char buffer[65536];
            ssize_t got = ::recv(connection.socket, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(connection.socket);
                continue;
            }
            connection.received.append(buffer, static_cast<std::size_t>(got));
            Request request;
            Parse state = parse_request(connection.received, request);
            if (state == Parse::incomplete) {
                still_open.push_back(std::move(connection));
                continue;
            }
            if (state == Parse::malformed)
                respond(connection.socket, request, {400, "text/plain; charset=utf-8", "Bad request\n"});
            else
                respond(connection.socket, request, answer(*app.value(), request));
            ::close(connection.socket);
        }
        connections = std::move(still_open);
        if (watched[0].revents & POLLIN) {
            int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                connections.push_back({client, {}});
        }
    }
}
