// Test tool for the browser tests: serves the stored page with the window's
// headers and answers POST /invoke through the real start-up and dispatch.
//
//   page-test-server --port N      (0 = any free port; 127.0.0.1 only)
//
// First line on standard output: "listening on http://127.0.0.1:PORT/".
// POST /invoke takes {"cmd": name, "args": {...}} and answers
// {"ok":true,"value":...} or {"ok":false,"error":"..."}.
//
// libsoup's server runs every connection on one main loop without blocking, so
// a browser's idle, half-sent or never-read connection holds up no other;
// commands run one at a time, as in the window.
#include <glib.h>
#include <libsoup/soup.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/call_message.h"
#include "platform/window/page_assets.h"

namespace {

constexpr long long max_request_size = 64 * 1024 * 1024;
constexpr const char* text_type = "text/plain; charset=utf-8";

struct Options {
    long port = -1;
    qorvane::MailTransport mail_transport;
};

// Every option takes one value; an unknown option or a missing value ends the parse.
std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc)
            return std::nullopt;
        std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--port") {
            char* rest = nullptr;
            options.port = std::strtol(value, &rest, 10);
            if (*rest != '\0' || *value == '\0')
                return std::nullopt;
        } else if (name == "--smtp-connect-to" && *value != '\0') {
            options.mail_transport.connect_to = value;
        } else if (name == "--smtp-ca-file" && *value != '\0') {
            options.mail_transport.ca_file = value;
        } else {
            return std::nullopt;
        }
    }
    if (options.port < 0 || options.port > 65535)
        return std::nullopt;
    return options;
}

void respond(SoupServerMessage* message, guint status, const char* content_type, const std::string& body) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& [name, value] : qorvane::page_response_headers())
        soup_message_headers_replace(headers, std::string(name).c_str(), std::string(value).c_str());
    // Every answer ends its connection, as the window's scheme handler has none to keep.
    soup_message_headers_replace(headers, "Connection", "close");
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, content_type, SOUP_MEMORY_COPY, body.data(), body.size());
}

// Ends the connection at once with a bare refusal. libsoup would first read
// (and drop) the whole body a request announces, which for a length that is
// wrong or too large may never come.
void refuse_now(SoupServerMessage* message, const char* status_line) {
    g_autoptr(GIOStream) connection = soup_server_message_steal_connection(message);
    if (!connection)
        return;
    std::string reply = std::string("HTTP/1.1 ") + status_line + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    g_output_stream_write_all(g_io_stream_get_output_stream(connection), reply.data(), reply.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(connection, nullptr, nullptr);
}

// Refuses a call whose announced length is not a number or is over the limit,
// before its body is read.
void check_size(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* length = soup_message_headers_get_one(headers, "Content-Length");
    if (!length)
        return;
    std::string_view digits(length);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        refuse_now(message, "400 Bad Request");
    else if (digits.size() > 12 || std::stoll(std::string(digits)) > max_request_size)
        refuse_now(message, "413 Payload Too Large");
}

void invoke(qorvane::App& app, SoupServerMessage* message) {
    SoupMessageBody* request_body = soup_server_message_get_request_body(message);
    g_autoptr(GBytes) bytes = soup_message_body_flatten(request_body);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string_view text(data ? data : "", size);
    nlohmann::json call = qorvane::parse_call_message(text);
    if (call.is_discarded() || !call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
        respond(message, SOUP_STATUS_BAD_REQUEST, "application/json",
                qorvane::error_answer_json("the body must be {\"cmd\": name, \"args\": {...}}"));
        return;
    }
    respond(message, SOUP_STATUS_OK, "application/json", qorvane::answer_call(app, call, text));
}

void answer(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer app) {
    std::string method = soup_server_message_get_method(message);
    if (std::strcmp(path, "/invoke") == 0) {
        if (method != "POST")
            respond(message, SOUP_STATUS_METHOD_NOT_ALLOWED, text_type, "POST only\n");
        else
            invoke(*static_cast<qorvane::App*>(app), message);
        return;
    }
    if (method != "GET" && method != "HEAD") {
        respond(message, SOUP_STATUS_METHOD_NOT_ALLOWED, text_type, "GET only\n");
        return;
    }
    auto asset = qorvane::find_page_asset(path);
    if (!asset) {
        respond(message, SOUP_STATUS_NOT_FOUND, text_type, "Not found\n");
        return;
    }
    respond(message, SOUP_STATUS_OK, std::string(asset->content_type).c_str(), asset->body);
}

}  // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: page-test-server --port N [--smtp-connect-to HOST:PORT] [--smtp-ca-file FILE]   (port 0 = any free port)\n");
        return 2;
    }

    auto app = qorvane::setup_app();
    if (app.is_error()) {
        std::fprintf(stderr, "%s\n", app.error().text.c_str());
        return 1;
    }
    app.value()->mail_transport = options->mail_transport;
    ::signal(SIGPIPE, SIG_IGN);

    g_autoptr(SoupServer) server = soup_server_new(nullptr, nullptr);
    // One handler for every path, early and normal alike: libsoup keeps both
    // in one entry per path, and an entry with only an early one answers 500.
    // A length is checked on every path: any request may announce a body.
    soup_server_add_early_handler(server, nullptr, check_size, nullptr, nullptr);
    soup_server_add_handler(server, nullptr, answer, app.value().get(), nullptr);
    g_autoptr(GError) failure = nullptr;
    if (!soup_server_listen_local(server, static_cast<guint>(options->port), SOUP_SERVER_LISTEN_IPV4_ONLY, &failure)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%ld: %s\n", options->port, failure->message);
        return 1;
    }
    GSList* addresses = soup_server_get_uris(server);
    int bound_port = addresses ? g_uri_get_port(static_cast<GUri*>(addresses->data)) : -1;
    g_slist_free_full(addresses, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    std::printf("listening on http://127.0.0.1:%d/\n", bound_port);
    std::fflush(stdout);

    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
