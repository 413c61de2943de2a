#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/window/app_context.h"

// GTK and WebKit stay inside src/platform/window: only opaque handles here.
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;
typedef struct _GCancellable GCancellable;

namespace qorvane {

struct WindowOptions {
    // Lets WebKitWebDriver drive the window (--automation).
    bool automation = false;
    // Test-only (--test-dialog-answers FILE): native dialogs are not shown; the
    // save and confirmation dialogs answer from that JSON file, read when the
    // answer is given: {"save": path or null, "confirm": true/false}. While the
    // file holds "hold": true, a dialog stays open and the calls after it wait.
    std::optional<std::filesystem::path> test_dialog_answers;
    // Test-only (--exit-after-first-paint): print the time from start to the
    // page's first painted frame on standard output, then close.
    bool exit_after_first_paint = false;
};

// The one window "main": the page from qorvane://app/ and the bridge behind
// window.__QORVANE__. Every call of the page is served on the GTK main thread,
// one at a time in arrival order; a save or confirmation dialog holds the calls
// after it until the user answers.
class MainWindow {
public:
    MainWindow(const AppContext& context, WindowOptions options);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Answers one command call of the page: the call as the bridge parsed it
    // in, the answer's text ({"ok":...}) out. A call whose text could not be
    // parsed arrives as a discarded value with that text, so the handler can
    // say what is wrong with it; the text is empty for every other call.
    using CallHandler = std::function<std::string(const nlohmann::json& call, std::string_view unreadable_text)>;

    // After the setup step: builds the web view over the data folder, shows the
    // window and loads the page. Calls reach the handler only from here on.
    void start(const std::filesystem::path& data_dir, CallHandler handler);

    struct PendingCall {
        nlohmann::json request;
        std::string unreadable_text;  // kept only when the text could not be parsed
        WebKitScriptMessageReply* reply = nullptr;
        JSCContext* script_context = nullptr;
        std::uint64_t page_generation = 0;  // of the page that made the call
    };

    // Glue for the C callbacks.
    void receive(std::string_view text, WebKitScriptMessageReply* reply, JSCContext* script_context);
    void drain();
    void finish_dialog(const std::string& answer_json);
    void first_paint();
    // The long answer of that number, once: the page fetches it where the
    // call's reply said.
    std::optional<std::string> take_long_answer(std::string_view number_text);

private:
    void serve(PendingCall call);
    void answer(PendingCall& call, std::string answer_json);
    void open_save_dialog(PendingCall call);
    void open_confirm_dialog(PendingCall call);
    void show_message(const std::string& text);
    std::string remember_save_choice(const nlohmann::json& chosen);
    std::string write_file(const nlohmann::json& request, bool bytes);
    nlohmann::json test_answers() const;
    void schedule_drain();
    // Test-only: gives the waiting dialog its answer shortly, as a person
    // would; `reply` makes it from the answers file as it reads then.
    void answer_later(std::function<std::string(const nlohmann::json& answers)> reply);

    const AppContext& context_;
    WindowOptions options_;
    CallHandler call_handler_;
    GtkWidget* window_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    std::deque<PendingCall> queue_;
    std::optional<PendingCall> waiting_dialog_;
    unsigned drain_source_ = 0;
    unsigned delayed_answer_source_ = 0;
    std::function<std::string(const nlohmann::json& answers)> delayed_answer_;
    GCancellable* pending_work_ = nullptr;  // cancelled when the window goes
    std::optional<std::string> last_saved_path_;
    std::unordered_map<std::uint64_t, std::string> long_answers_;  // of the current page only
    std::uint64_t long_answer_count_ = 0;
    std::uint64_t page_generation_ = 0;  // a new one whenever a load starts or commits

    friend struct WindowCallbacks;
};

}  // namespace qorvane
