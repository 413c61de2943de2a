#include "mail/smtp_client.h"

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace qorvane {
namespace {

// The greeting name is the loopback address as an address literal; curl takes
// it from the URL's path.
constexpr const char* submission_url = "smtp://smtp.gmail.com:587/%5B127.0.0.1%5D";
// curl's own limits on a silent server stand behind the client's watch (see
// Exchange) by this much, so that the watch always gives up first.
constexpr std::chrono::seconds backstop_margin{5};

using Clock = std::chrono::steady_clock;

// The server's replies as they arrive. curl hands every reply line of a mail
// exchange to the header callback (no verbose or debug output is involved);
// only the last complete reply is kept, for the reason of a refusal. Replies
// are the server's own words and never carry the sign-in.
struct ReplyLog {
    int code = 0;
    std::string text;
    bool complete = true;
};

// One exchange as the client watches it. curl waits for each reply on its own,
// but after a time-out it would still send QUIT while closing and wait for the
// answer once more; so the client keeps its own clock of the server's silence,
// and when it gives up (silence, or an answer that is not SMTP) it cuts the
// connection first: nothing more is sent and nothing more is awaited.
struct Exchange {
    std::chrono::seconds silence_limit{};
    ReplyLog replies;
    Clock::time_point last_heard = Clock::now();
    curl_off_t uploaded = 0;
    std::vector<curl_socket_t> sockets;   // the sockets curl has open
    std::optional<std::string> given_up;  // why the client ended the exchange

    void heard_from_server() { last_heard = Clock::now(); }

    void give_up(std::string reason) {
        if (given_up)
            return;
        given_up = std::move(reason);
        for (auto socket : sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
};

// A reply line: three digits, the first 2 to 5, then the end of the line, a
// space or a hyphen.
bool is_reply_line(std::string_view line) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && digit(line[1]) && digit(line[2]) &&
           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

std::size_t on_reply_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    auto& log = exchange.replies;
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (!is_reply_line(line)) {
        // Waiting on would only end in a time-out: this is not a mail server.
        exchange.give_up("response error: the server's answer is not an SMTP reply");
        return 0;
    }
    exchange.heard_from_server();
    if (log.complete) {
        log.text.clear();
        log.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    }
    std::string_view words = line.size() > 4 ? line.substr(4) : std::string_view();
    if (!words.empty()) {
        if (!log.text.empty())
            log.text += ' ';
        log.text += words;
    }
    log.complete = line.size() == 3 || line[3] != '-';
    return size * count;
}

// Called by curl at least once a second while it waits, and as the message's
// bytes go out. The silence counts from the start (so it bounds connecting
// too), the last reply line or the last bytes sent.
int watch_silence(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& exchange = *static_cast<Exchange*>(user);
    if (exchange.given_up)
        return 1;
    if (uploaded != exchange.uploaded) {
        exchange.uploaded = uploaded;
        exchange.heard_from_server();
        return 0;
    }
    if (Clock::now() - exchange.last_heard < exchange.silence_limit)
        return 0;
    exchange.give_up(std::string(exchange.replies.code == 0 ? "Connection error" : "network error") +
                     ": timed out waiting for the server (" + std::to_string(exchange.silence_limit.count()) + " s)");
    return 1;
}

curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& exchange = *static_cast<Exchange*>(user);
    curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD)
        exchange.sockets.push_back(socket);
    return socket;
}

int close_socket(void* user, curl_socket_t socket) {
    auto& sockets = static_cast<Exchange*>(user)->sockets;
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
    return ::close(socket);
}

struct MessageReader {
    const std::string& message;
    std::size_t sent = 0;
};

std::size_t read_message(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto& reader = *static_cast<MessageReader*>(user);
    std::size_t length = std::min(size * count, reader.message.size() - reader.sent);
    std::memcpy(buffer, reader.message.data() + reader.sent, length);
    reader.sent += length;
    return length;
}

void initialise_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::string with_cause(const char* kind, const char* error_buffer, CURLcode code) {
    std::string cause = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    return std::string(kind) + ": " + cause;
}

// Whether curl's text says the server ended the connection: an end of the
// stream in clear ("response reading failed", whose errno is stale) or inside
// TLS.
bool server_closed(std::string_view cause) {
    return cause.starts_with("response reading failed") || cause.find("unexpected eof") != std::string_view::npos;
}

// The reason of a failed exchange. A refusal by the server is named by its
// reply; then the client's own reason for giving up; anything else by where
// the exchange broke.
std::string failure_reason(CURLcode code, const Exchange& exchange, const char* error_buffer) {
    const auto& replies = exchange.replies;
    if (replies.code >= 400 && replies.code < 600) {
        std::string reason = std::string(replies.code < 500 ? "transient error (" : "permanent error (") +
                             std::to_string(replies.code) + ")";
        return replies.text.empty() ? reason : reason + ": " + replies.text;
    }
    if (exchange.given_up)
        return *exchange.given_up;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return with_cause("Connection error", error_buffer, code);
    case CURLE_OPERATION_TIMEDOUT:
        return with_cause(replies.code == 0 ? "Connection error" : "network error", error_buffer, code);
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return with_cause("tls error", error_buffer, code);
    case CURLE_WEIRD_SERVER_REPLY:
        return with_cause("response error", error_buffer, code);
    case CURLE_RECV_ERROR:
        if (server_closed(error_buffer))
            return "network error: the server closed the connection";
        return with_cause("network error", error_buffer, code);
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_UPLOAD_FAILED:
        return with_cause("network error", error_buffer, code);
    default:
        return with_cause("internal client error", error_buffer, code);
    }
}

}  // namespace

std::optional<SmtpFailure> submit_mail(const MailTransport& transport, const SmtpSubmission& submission) {
    initialise_curl_once();
    // What the handle is given pointers to (the error buffer, the exchange the
    // callbacks keep, the reader and the lists) is declared before the handle,
    // so the handle is cleaned up first: curl may still close a connection
    // while it cleans up, calling close_socket and writing its error text.
    char error_buffer[CURL_ERROR_SIZE] = {};
    Exchange exchange;
    exchange.silence_limit = transport.silence_limit;
    MessageReader reader{submission.message};
    std::unique_ptr<curl_slist, ListDeleter> recipients(
        curl_slist_append(nullptr, ("<" + submission.envelope_recipient + ">").c_str()));
    std::unique_ptr<curl_slist, ListDeleter> connect_to;
    if (!transport.connect_to.empty())
        connect_to.reset(curl_slist_append(nullptr, ("smtp.gmail.com:587:" + transport.connect_to).c_str()));
    std::string sender = "<" + submission.envelope_sender + ">";

    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        return SmtpFailure{true, "internal client error: the mail client could not be created"};
    CURL* handle = curl.get();

    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (setup == CURLE_OK)
            setup = curl_easy_setopt(handle, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, submission_url);
    set(CURLOPT_PROTOCOLS_STR, "smtp");
    set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!transport.ca_file.empty()) {
        set(CURLOPT_CAINFO, transport.ca_file.c_str());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (connect_to)
        set(CURLOPT_CONNECT_TO, connect_to.get());
    // PLAIN when offered, else LOGIN; curl prefers PLAIN among the two.
    set(CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN;AUTH=LOGIN");
    set(CURLOPT_USERNAME, submission.user.c_str());
    set(CURLOPT_PASSWORD, submission.password.c_str());
    set(CURLOPT_MAIL_FROM, sender.c_str());
    set(CURLOPT_MAIL_RCPT, recipients.get());
    set(CURLOPT_UPLOAD, 1L);
    set(CURLOPT_READFUNCTION, &read_message);
    set(CURLOPT_READDATA, &reader);
    set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(submission.message.size()));
    set(CURLOPT_HEADERFUNCTION, &on_reply_line);
    set(CURLOPT_HEADERDATA, &exchange);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &watch_silence);
    set(CURLOPT_XFERINFODATA, &exchange);
    set(CURLOPT_OPENSOCKETFUNCTION, &open_socket);
    set(CURLOPT_OPENSOCKETDATA, &exchange);
    set(CURLOPT_CLOSESOCKETFUNCTION, &close_socket);
    set(CURLOPT_CLOSESOCKETDATA, &exchange);
    long backstop = static_cast<long>((transport.silence_limit + backstop_margin).count());
    set(CURLOPT_CONNECTTIMEOUT, backstop);
    set(CURLOPT_SERVER_RESPONSE_TIMEOUT, backstop);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, backstop);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    if (setup != CURLE_OK || !recipients || (!transport.connect_to.empty() && !connect_to))
        return SmtpFailure{true, with_cause("internal client error", error_buffer, setup)};

    CURLcode sent = curl_easy_perform(handle);
    if (sent == CURLE_OK)
        return std::nullopt;
    return SmtpFailure{false, failure_reason(sent, exchange, error_buffer)};
}

}  // namespace qorvane
