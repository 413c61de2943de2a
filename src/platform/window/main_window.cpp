/*
 * Hosts the app's page in a GTK window with a WebKit view and carries the page's bridge calls to
 * native code. start() registers the qorvane: scheme, whose requests serve stored page files and
 * long answers, and injects the bridge and theme scripts. Each call arrives as a script message,
 * is parsed in receive(), queued, and served in order from an idle callback. A save or confirm
 * dialog pauses that queue until finish_dialog() answers it. answer() returns each reply once and
 * stores an answer over 256 KiB for the page to fetch; writes may only go to the path the last
 * save dialog chose.
 */
#include "platform/window/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/base64.h"
#include "platform/nested_json.h"
#include "platform/page_answer.h"
#include "platform/paths.h"
#include "platform/window/bridge_script.h"
#include "platform/window/page_assets.h"
#include "platform/window/theme_script.h"

namespace qorvane {

namespace {

// The page's own origin and the prefix every check uses: a URI that does not start with it is
// refused by the bridge, gets a 404 and cannot navigate the view.
constexpr const char* app_origin = "qorvane://app/";
constexpr const char* message_handler = "qorvane";
constexpr const char* theme_handler = "theme";
// Where the page fetches a long answer, by its number: no stored file's path.
constexpr std::string_view long_answer_path = "/__answer/";
// Answers longer than this are fetched by the page. A script message's string
// is copied several times inside WebKit on its way to the page (about five
// times its length at once); a fetched body is read from the one copy here.
constexpr std::size_t long_answer_size = 256 * 1024;

// Dumps the value compactly, replacing invalid UTF-8 in its strings instead of throwing, so a file
// name that is not UTF-8 can still be answered.
std::string ok_answer(const nlohmann::json& value) {
    return ok_answer_json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A null text never matches, so a view or request without a URI is treated as foreign.
bool starts_with(const char* text, const char* prefix) {
    return text && g_str_has_prefix(text, prefix);
}

// A missing key and a non-string value both read as an empty string, so callers cannot tell them
// apart; for example, {"path":5} gives "".
std::string string_field(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    return found->get<std::string>();
}

}  // namespace

// The C signal handlers; each forwards to its MainWindow.
struct WindowCallbacks {
    // Answers every qorvane: request. A URI outside the app origin, an unknown asset, or a long
    // answer that is malformed, unknown or already taken gets a 404 with a plain-text body.
    static void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        std::optional<ServedAsset> asset;
        if (starts_with(uri, app_origin)) {
            std::string_view path = webkit_uri_scheme_request_get_path(request);
            if (path.starts_with(long_answer_path)) {
                // Taking removes the answer, so each long answer is served once; a second fetch of
                // the same address is a 404, which the bridge turns into a failed call.
                std::optional<std::string> answer = self->take_long_answer(path.substr(long_answer_path.size()));
                if (answer)
                    asset = ServedAsset{std::move(*answer), "application/json; charset=utf-8"};
            } else {
                asset = find_page_asset(path);
            }
        }
        int status = asset ? 200 : 404;
        std::string type = asset ? std::string(asset->content_type) : std::string("text/plain; charset=utf-8");
        // The body is handed over as it is: a long answer is never copied here.
        auto* body = new std::string(asset ? std::move(asset->body) : std::string("Not found\n"));
        auto size = static_cast<gint64>(body->size());
        // The GBytes owns the heap string and deletes it in its free function when its last
        // reference goes, so the body outlives this handler without a copy.
        g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer held) { delete static_cast<std::string*>(held); }, body);
        g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
        g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), status == 200 ? "OK" : "Not Found");
        // WebKit's content type takes only the media type, so "application/json; charset=utf-8"
        // becomes "application/json"; the full value, charset included, goes in the Content-Type
        // header below.
        webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);  // the response takes it
        soup_message_headers_append(headers, "Content-Type", type.c_str());
        // These headers go on every response, including a 404.
        for (const auto& [name, value] : page_response_headers())
            soup_message_headers_append(headers, std::string(name).c_str(), std::string(value).c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
    }

    // A page that is left (a reload) never fetches its long answers: they go
    // with it, and none is stored for a call it made. It is left when the next
    // load starts, yet it runs on until that load commits, so what it asks
    // meanwhile is its own too: each of the two events starts a generation.
    static void page_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_COMMITTED)
            return;
        auto* self = static_cast<MainWindow*>(data);
        // Calls already queued keep the generation they arrived with; answer() compares it with
        // this counter before storing a long answer.
        ++self->page_generation_;
        self->long_answers_.clear();
    }

    // Refused messages are answered here with an error and nothing is kept. An accepted call's
    // reply and script context are referenced and stay alive until answer() returns a value and
    // unreferences both.
    static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // Only the app's own page may call the back end.
        const char* uri = webkit_web_view_get_uri(self->web_view_);
        // The check uses the view's current URI. A value that is not a string is refused because
        // the bridge always posts one JSON text.
        if (!starts_with(uri, app_origin) || !jsc_value_is_string(value)) {
            webkit_script_message_reply_return_error_message(reply, "not allowed");
            return TRUE;
        }
        g_autofree char* text = jsc_value_to_string(value);  // read in place, never copied
        webkit_script_message_reply_ref(reply);
        JSCContext* script_context = jsc_value_get_context(value);
        g_object_ref(script_context);  // both released when the call is answered
        // The text is freed when this handler returns, so receive() must not keep the view; it
        // parses the text, and copies it only when the call cannot be read.
        self->receive(text, reply, script_context);
        return TRUE;
    }

    // The opened list of a drop-down is drawn by the toolkit, not the page:
    // the toolkit's dark preference is kept equal to the page's theme.
    static void theme_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!starts_with(webkit_web_view_get_uri(self->web_view_), app_origin) || !jsc_value_is_string(value))
            return;
        g_autofree char* theme = jsc_value_to_string(value);
        // Any value other than "dark" means the light theme.
        gboolean dark = g_strcmp0(theme, "dark") == 0;
        GtkSettings* settings = gtk_widget_get_settings(self->window_);
        gboolean shown_dark = FALSE;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &shown_dark, nullptr);
        // The setting is written only when it differs, so a page that repeats its theme causes no
        // settings update.
        if (shown_dark != dark)
            g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    }

    static gboolean drain(gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // Cleared before draining because the source ends on return; a later schedule_drain() must
        // see that none is pending.
        self->drain_source_ = 0;
        self->drain();
        return G_SOURCE_REMOVE;
    }

    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // Other decision types, such as responses, keep WebKit's default handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        bool own = starts_with(uri, app_origin) || g_strcmp0(uri, "about:blank") == 0 || g_strcmp0(uri, "about:srcdoc") == 0;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Links to mail, telephone and web addresses go to the desktop's handler;
        // the window itself never leaves the app.
        bool external = starts_with(uri, "mailto:") || starts_with(uri, "tel:") || starts_with(uri, "https://");
        if (external && webkit_navigation_action_is_user_gesture(action))
            gtk_show_uri_on_window(GTK_WINDOW(self->window_), uri, GDK_CURRENT_TIME, nullptr);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static void save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // Stays null for Cancel, for a closed dialog or when no file name is given, and
        // remember_save_choice() takes null as a cancel.
        nlohmann::json chosen = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
            g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            if (file)
                chosen = std::string(file);
        }
        // Releases the reference taken when open_save_dialog() created the native dialog, before
        // the answer is given.
        g_object_unref(dialog);
        self->finish_dialog(self->remember_save_choice(chosen));
    }

    static void confirm_response(GtkDialog* dialog, gint response, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        // Only OK agrees; Cancel or closing the dialog answers false.
        self->finish_dialog(ok_answer(response == GTK_RESPONSE_OK));
    }

    // A message call was already answered when its dialog opened, so closing the dialog only
    // destroys it.
    static void message_response(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

    // Test-only: the answer read from the answers file is given after a short
    // delay, through the same path as a person's answer. A test that holds the
    // dialog is asked again after the same delay.
    static gboolean delayed_answer(gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // The answers file is read again on every 50 ms tick, so a test can change it, for example
        // remove "hold", while the dialog waits.
        nlohmann::json answers = self->test_answers();
        if (auto hold = answers.find("hold"); hold != answers.end() && *hold == true)
            return G_SOURCE_CONTINUE;
        self->delayed_answer_source_ = 0;
        // The stored reply function is taken out and cleared before it runs, so it is used only
        // once.
        self->finish_dialog(std::exchange(self->delayed_answer_, nullptr)(answers));
        return G_SOURCE_REMOVE;
    }

    static WebKitWebView* automation_view(WebKitAutomationSession*, gpointer data) {
        return static_cast<MainWindow*>(data)->web_view_;
    }

    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(self->context_.configuration.product_name).c_str());
        // The version is given as the numbers 1.0.0, not taken from the configuration's version
        // text.
        webkit_application_info_set_version(info, 1, 0, 0);
        webkit_automation_session_set_application_info(session, info);
        // Automation is handed the existing view rather than a new one.
        g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), self);
    }

    static void view_close(WebKitWebView*, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // Destroying the window runs window_destroyed, which ends the main loop.
        if (self->window_)
            gtk_widget_destroy(self->window_);
    }

    static void window_destroyed(GtkWidget*, gpointer data) {
        auto* self = static_cast<MainWindow*>(data);
        // Both pointers are cleared so the destructor and view_close see the widgets are gone and
        // do not destroy them again.
        self->window_ = nullptr;
        self->web_view_ = nullptr;
        gtk_main_quit();
    }

    static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        if (event != WEBKIT_LOAD_FINISHED)
            return;
        // The handler disconnects itself at the first finished load, so only the first page's
        // paint ends the program.
        g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(load_changed), data);
        // Two animation frames after the load: the page has been painted.
        auto* self = static_cast<MainWindow*>(data);
        // pending_work_ is the call's cancellable; the destructor cancels it, so painted() sees a
        // cancellation and never touches a destroyed window.
        webkit_web_view_call_async_javascript_function(
            view, "return await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));",
            -1, nullptr, nullptr, nullptr, self->pending_work_, painted, data);
    }

    static void painted(GObject* view, GAsyncResult* result, gpointer data) {
        g_autoptr(GError) failure = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &failure);
        g_clear_object(&value);  // only that the frames were painted counts, not what the script gave
        if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return;  // the window is gone
        static_cast<MainWindow*>(data)->first_paint();
    }
};

// Creates only the top-level window and its icon; the web view is built in start(), so a window
// can exist and be destroyed without any web content.
MainWindow::MainWindow(const AppContext& context, WindowOptions options)
    : context_(context), options_(std::move(options)), pending_work_(g_cancellable_new()) {
    const auto& configuration = context_.configuration.window;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window_, std::string(configuration.label).c_str());
    gtk_window_set_title(GTK_WINDOW(window_), std::string(configuration.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), configuration.width, configuration.height);
    GdkGeometry limits{};
    limits.min_width = configuration.min_width;
    limits.min_height = configuration.min_height;
    // The configured minimum, 1000 by 650 by default, is a hint to the window manager, not a clamp
    // on the default size.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &limits, GDK_HINT_MIN_SIZE);

    // The window's icon is the page's logo.
    if (auto logo = find_page_asset("/app-logo.png")) {
        g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new();
        // The pixbuf is used only if both the write and the close succeed. On a failed write the
        // loader is still closed, so it never ends open.
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(logo->body.data()), logo->body.size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader))
                gtk_window_set_icon(GTK_WINDOW(window_), icon);
        } else {
            gdk_pixbuf_loader_close(loader, nullptr);
        }
    }
    // The destroy handler runs window_destroyed, which ends the main loop.
    g_signal_connect(window_, "destroy", G_CALLBACK(WindowCallbacks::window_destroyed), this);
}

MainWindow::~MainWindow() {
    // Nothing scheduled with this window may run after it is gone.
    g_cancellable_cancel(pending_work_);
    g_object_unref(pending_work_);
    if (drain_source_)
        g_source_remove(drain_source_);
    if (delayed_answer_source_)
        g_source_remove(delayed_answer_source_);
    if (window_) {
        // The window goes with this object, which may happen before any main
        // loop ran (a failed start): its end then has no loop to quit.
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }
    // The web view belongs to the window's container and goes with the window; only the web
    // context is unreferenced here.
    if (web_context_)
        g_object_unref(web_context_);
}

// Called once after construction and before the main loop runs. The handler receives every invoke
// call and every call that cannot be read.
void MainWindow::start(const std::filesystem::path& data_dir, CallHandler handler) {
    call_handler_ = std::move(handler);
    // For a data directory D, the view's website data lives under D/webview/data and its cache
    // under D/webview/cache.
    std::filesystem::path web_data = data_dir / "webview";
    g_autoptr(WebKitWebsiteDataManager) data_manager = webkit_website_data_manager_new(
        "base-data-directory", (web_data / "data").c_str(), "base-cache-directory", (web_data / "cache").c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    // Every qorvane: URI is served by serve_page_file with this window as its data; the scheme has
    // to be registered before the load at the end.
    webkit_web_context_register_uri_scheme(web_context_, "qorvane", WindowCallbacks::serve_page_file, this, nullptr);
    // Marking the scheme secure lets WebKit treat the app's pages like pages from a secure origin.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context_), "qorvane");
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(WindowCallbacks::automation_started), this);
    }

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    // Both scripts are injected only into top-frame pages under the app origin, before the page's
    // own scripts run.
    const char* allowed[] = {"qorvane://app/*", nullptr};
    g_autoptr(WebKitUserScript) script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The handler is registered with a reply, so the bridge's postMessage returns a promise that
    // settles when answer() replies.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler, nullptr);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + message_handler).c_str(),
                     G_CALLBACK(WindowCallbacks::message), this);
    g_autoptr(WebKitUserScript) theme = webkit_user_script_new(theme_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, theme);
    // Theme messages are one-way, so no reply is expected.
    webkit_user_content_manager_register_script_message_handler(content, theme_handler);
    g_signal_connect(content, (std::string("script-message-received::") + theme_handler).c_str(),
                     G_CALLBACK(WindowCallbacks::theme_message), this);

    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif

    // The view shares the context, the content manager and the settings built above; it is marked
    // as controlled by automation only when that option is set.
    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
                                             "settings", settings, "is-controlled-by-automation",
                                             options_.automation ? TRUE : FALSE, nullptr));
    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(WindowCallbacks::decide_policy), this);
    g_signal_connect(web_view_, "close", G_CALLBACK(WindowCallbacks::view_close), this);
    // page_load_changed is always connected; the second load handler exists only in first-paint
    // mode.
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(WindowCallbacks::page_load_changed), this);
    if (options_.exit_after_first_paint)
        g_signal_connect(web_view_, "load-changed", G_CALLBACK(WindowCallbacks::load_changed), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    webkit_web_view_load_uri(web_view_, (std::string(app_origin) + std::string(context_.configuration.window.start_path).substr(1)).c_str());
}

void MainWindow::receive(std::string_view text, WebKitScriptMessageReply* reply, JSCContext* script_context) {
    // Each call is parsed here once, and that value is what the handler gets.
    // A call that cannot be read, or one nested deeper than any call of the
    // page, is kept as discarded with its text and goes to the handler, which
    // answers what is wrong with the text.
    constexpr int max_nesting = 512;
    nlohmann::json request(nlohmann::json::value_t::discarded);
    try {
        if (auto parsed = platform::parse_nested_json(text, max_nesting))
            request = std::move(*parsed);
    } catch (const nlohmann::json::exception&) {
        // Not JSON: left discarded.
    }
    // Only an unreadable call keeps its raw text: "{bad" keeps "{bad", while a parsed
    // {"op":"invoke"} keeps "".
    std::string unreadable_text = request.is_discarded() ? std::string(text) : std::string();
    // The call records the page generation at its arrival, which answer() later compares with the
    // current one.
    PendingCall call{std::move(request), std::move(unreadable_text), reply, script_context, page_generation_};
    queue_.push_back(std::move(call));
    // Calls are never served inside the message signal; they run later from an idle callback, in
    // order of arrival.
    schedule_drain();
}

void MainWindow::schedule_drain() {
    // At most one idle source is pending at any time.
    if (!drain_source_)
        drain_source_ = g_idle_add(WindowCallbacks::drain, this);
}

void MainWindow::drain() {
    // A waiting dialog pauses the queue. Calls that arrive meanwhile wait until finish_dialog()
    // answers it and schedules the next drain, so answers keep the order of the calls.
    while (!waiting_dialog_ && !queue_.empty()) {
        PendingCall call = std::move(queue_.front());
        queue_.pop_front();
        serve(std::move(call));
    }
}

void MainWindow::answer(PendingCall& call, std::string answer_json) {
    // Only long answers depend on the page: a short answer goes back in the reply even after a
    // reload. With the 262144-byte limit, 262144 bytes stay inline and 262145 are stored.
    if (answer_json.size() > long_answer_size && call.page_generation != page_generation_) {
        // The page that asked has been left: nothing would ever fetch it.
        answer_json = error_answer_json("The page was reloaded before this answer was ready.");
    } else if (answer_json.size() > long_answer_size) {
        // The reply names where the page fetches the answer, once; the bridge
        // reads it there, so the page receives the same text.
        std::uint64_t number = ++long_answer_count_;
        long_answers_.emplace(number, std::move(answer_json));
        std::string address = std::string(app_origin) + std::string(long_answer_path.substr(1)) + std::to_string(number);
        answer_json = nlohmann::json{{"fetch", address}}.dump();
    }
    g_autoptr(JSCValue) value = jsc_value_new_string(call.script_context, answer_json.c_str());
    webkit_script_message_reply_return_value(call.reply, value);
    // The reply and the script context are unreferenced and their pointers cleared, so the call
    // cannot be answered a second time through them.
    webkit_script_message_reply_unref(call.reply);
    g_object_unref(call.script_context);
    call.reply = nullptr;
    call.script_context = nullptr;
}

void MainWindow::serve(PendingCall call) {
    const nlohmann::json& request = call.request;
    // A request that is not an object has no op. Unless it was discarded it gets the unknown-call
    // answer, so [1,2] is answered "unknown bridge call".
    std::string op = request.is_object() ? string_field(request, "op") : std::string();
    if (op == "invoke" || request.is_discarded()) {
        // An unreadable call reaches the handler with its raw text; for a parsed invoke call that
        // text is empty.
        answer(call, call_handler_(request, call.unreadable_text));
    } else if (op == "save") {
        // save and confirm hand the call to the dialog and leave it unanswered until
        // finish_dialog().
        open_save_dialog(std::move(call));
    } else if (op == "confirm") {
        open_confirm_dialog(std::move(call));
    } else if (op == "message") {
        show_message(string_field(request, "text"));
        // The message call is answered at once, before the person closes the dialog.
        answer(call, ok_answer(nullptr));
    } else if (op == "writeText" || op == "writeBytes") {
        std::string failure = write_file(request, op == "writeBytes");
        // An empty failure text means the write succeeded.
        answer(call, failure.empty() ? ok_answer(nullptr) : error_answer_json(failure));
    } else {
        answer(call, error_answer_json("unknown bridge call"));
    }
}

// The whole text must be a decimal number: "12" finds answer 12, while "", "12x" or "-1" find
// nothing and the request gets a 404.
std::optional<std::string> MainWindow::take_long_answer(std::string_view number_text) {
    std::uint64_t number = 0;
    auto [end, failure] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
    if (failure != std::errc() || end != number_text.data() + number_text.size())
        return std::nullopt;
    auto found = long_answers_.find(number);
    if (found == long_answers_.end())
        return std::nullopt;
    // The answer is moved out and erased, so it is served at most once and no copy stays in the
    // map.
    std::string answer = std::move(found->second);
    long_answers_.erase(found);
    return answer;
}

void MainWindow::finish_dialog(const std::string& answer_json) {
    // A response with no call waiting, for example one that was already answered, is ignored.
    if (!waiting_dialog_)
        return;
    PendingCall call = std::move(*waiting_dialog_);
    waiting_dialog_.reset();
    answer(call, answer_json);
    // Resumes the calls that queued behind the dialog.
    schedule_drain();
}

void MainWindow::answer_later(std::function<std::string(const nlohmann::json& answers)> reply) {
    // Only one dialog waits at a time, so only one reply function is stored. A new timer starts
    // only when none is running, so at most one ticks.
    delayed_answer_ = std::move(reply);
    if (!delayed_answer_source_)
        delayed_answer_source_ = g_timeout_add(50, WindowCallbacks::delayed_answer, this);
}

// Called only when test answers are configured. Content that cannot be read, or is not a JSON
// object, gives an empty object, and every entry then takes its default.
nlohmann::json MainWindow::test_answers() const {
    std::ifstream in(*options_.test_dialog_answers);
    std::stringstream text;
    text << in.rdbuf();
    auto answers = nlohmann::json::parse(text.str(), nullptr, false);
    return answers.is_object() ? answers : nlohmann::json::object();
}

void MainWindow::open_save_dialog(PendingCall call) {
    // The options are copied before the call moves into waiting_dialog_; anything other than an
    // object counts as no options.
    nlohmann::json options = call.request.contains("options") && call.request["options"].is_object() ? call.request["options"]
                                                                                                       : nlohmann::json::object();
    // Set before any dialog appears, which stops the queue until the answer comes.
    waiting_dialog_ = std::move(call);
    if (options_.test_dialog_answers) {
        answer_later([this](const nlohmann::json& answers) {
            auto chosen = answers.find("save");
            // A missing "save" entry, or one that is not a string, answers as a cancel.
            return remember_save_choice(chosen != answers.end() && chosen->is_string() ? *chosen : nlohmann::json());
        });
        return;
    }

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Save File", GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                               "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    std::filesystem::path default_path = string_field(options, "defaultPath");
    // A bare file name opens in the Documents folder, where the user keeps exports.
    std::error_code ignored;
    // "exports/report.csv" opens the folder "exports", while "report.csv" opens the Documents
    // folder; the folder is set only when it is an existing directory.
    std::filesystem::path folder = default_path.has_parent_path() ? default_path.parent_path() : platform::documents_dir();
    if (!folder.empty() && std::filesystem::is_directory(folder, ignored))
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // With no defaultPath the name is empty, and the chooser's name field is left as it is.
    if (!default_path.filename().empty())
        gtk_file_chooser_set_current_name(chooser, default_path.filename().c_str());
    if (auto filters = options.find("filters"); filters != options.end() && filters->is_array()) {
        for (const auto& entry : *filters) {
            if (!entry.is_object())
                continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, string_field(entry, "name").c_str());
            // An entry {"name":"CSV","extensions":["csv"]} gives a filter named CSV that matches
            // "*.csv"; entries that are not strings are skipped.
            if (auto extensions = entry.find("extensions"); extensions != entry.end() && extensions->is_array())
                for (const auto& extension : *extensions)
                    if (extension.is_string())
                        gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    g_signal_connect(dialog, "response", G_CALLBACK(WindowCallbacks::save_response), this);
    // The answer arrives later through save_response().
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void MainWindow::open_confirm_dialog(PendingCall call) {
    // The text is read before the call is moved away.
    std::string text = string_field(call.request, "text");
    waiting_dialog_ = std::move(call);
    if (options_.test_dialog_answers) {
        answer_later([](const nlohmann::json& answers) {
            auto agreed = answers.find("confirm");
            // A missing or non-boolean "confirm" entry agrees; only an explicit false declines.
            return ok_answer(agreed == answers.end() || !agreed->is_boolean() || agreed->get<bool>());
        });
        return;
    }
    // The dialog is modal and goes with the window if the window is destroyed first.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(context_.configuration.product_name).c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(WindowCallbacks::confirm_response), this);
    gtk_widget_show(dialog);
}

void MainWindow::show_message(const std::string& text) {
    // In test mode no message dialog is shown, though the call is still answered as shown.
    if (options_.test_dialog_answers)
        return;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(context_.configuration.product_name).c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(WindowCallbacks::message_response), nullptr);
    gtk_widget_show(dialog);
}

// The save dialog's answer (a path, or null when cancelled); a cancel withdraws
// the earlier choice.
std::string MainWindow::remember_save_choice(const nlohmann::json& chosen) {
    // A cancel clears the remembered path, so nothing may be written until another save is chosen.
    // The answer is the chosen value, either a path or null.
    last_saved_path_ = chosen.is_string() ? std::optional<std::string>(chosen.get<std::string>()) : std::nullopt;
    return ok_answer(chosen);
}

// Only the path the last save dialog returned may be written: the page cannot
// reach any other file of the user's.
std::string MainWindow::write_file(const nlohmann::json& request, bool bytes) {
    std::string path = string_field(request, "path");
    // After a save that chose /d/a.csv, writes to exactly "/d/a.csv" are allowed as often as asked
    // until the next save dialog; any other spelling of the same file is refused.
    if (!last_saved_path_ || path != *last_saved_path_)
        return "Not allowed to write " + path + ": it was not chosen in the save dialog";
    std::string content;
    if (bytes) {
        // The bridge sends writeBytes content as Base64. A decoding error stops the write before
        // the file is touched.
        auto decoded = platform::base64_decode(string_field(request, "base64"));
        if (decoded.is_error())
            return "Could not write " + path + ": " + decoded.error().text;
        content = decoded.release_value();
    } else {
        content = string_field(request, "text");
    }
    g_autoptr(GError) failure = nullptr;
    // A failure is reported through GError, and its message becomes the answer's error text.
    if (!g_file_set_contents(path.c_str(), content.data(), static_cast<gssize>(content.size()), &failure))
        return failure->message;
    return {};
}

// The line is flushed so a reader of standard output sees it before the program ends; destroying
// the window then ends the main loop through window_destroyed.
void MainWindow::first_paint() {
    std::printf("first paint\n");
    std::fflush(stdout);
    if (window_)
        gtk_widget_destroy(window_);
}

}  // namespace qorvane
