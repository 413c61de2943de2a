#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/call_message.h"
#include "backup/instant_backup.h"
#include "core/app.h"
#include "platform/window/app_context.h"
#include "platform/window/main_window.h"

namespace {

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

struct ContextBuild {
    std::optional<qorvane::AppContext> context;
};

void* build_app_context(void* out) {
    pthread_setname_np(pthread_self(), "app-context");
    static_cast<ContextBuild*>(out)->context = qorvane::build_app_context();
    return nullptr;
}

constexpr const char* usage_text =
    "usage: qorvane-tallwick [--automation]\n"
    "\n"
    "Qorvane Tallwick, billing and inventory for one shop, in one window: it needs a\n"
    "graphical display (X11 or Wayland; GTK options such as --display=:1 are taken).\n"
    "The shop's data lives in $XDG_DATA_HOME/com.qorvane.tallwick/qorvane_billing.sqlite\n"
    "(else ~/.local/share/com.qorvane.tallwick/).\n"
    "\n"
    "options:\n"
    "  --automation                 let WebKitWebDriver drive the window\n"
    "  --help                       print this text and exit\n"
    "test-only options:\n"
    "  --test-dialog-answers FILE   show no save or confirmation dialog; answer them\n"
    "                               from FILE: {\"save\": path or null, \"confirm\": true/false};\n"
    "                               while FILE holds \"hold\": true, a dialog stays open\n"
    "  --exit-after-first-paint     print the time from start to the page's first\n"
    "                               painted frame, then close\n";

// --help is answered before GTK starts, so it works without a display.
bool asks_for_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

// The program's own options; GTK has taken its own out of argv already.
std::optional<qorvane::WindowOptions> read_options(int argc, char** argv) {
    qorvane::WindowOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            options.automation = true;
        } else if (std::strcmp(argv[i], "--test-dialog-answers") == 0 && i + 1 < argc) {
            options.test_dialog_answers = argv[++i];
        } else if (std::strcmp(argv[i], "--exit-after-first-paint") == 0) {
            options.exit_after_first_paint = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n\n%s", argv[i], usage_text);
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    if (asks_for_help(argc, argv)) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    // The shell: GTK with its display, and the program's options.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "running the application failed: cannot open the display\n");
        return 1;
    }
    auto options = read_options(argc, argv);
    if (!options)
        return 2;

    // The application context is built on its own thread with an 8 MiB stack.
    ContextBuild build;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread;
    if (int code = pthread_create(&thread, &attributes, build_app_context, &build); code != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(code));
        return 1;
    }
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
    if (!build.context) {
        std::fprintf(stderr, "the generated application context failed during its creation\n");
        return 101;
    }

    // The window first, then the setup step before any command can arrive; a
    // failed setup ends the program before the window is shown.
    qorvane::MainWindow window(*build.context, *options);
    auto app = qorvane::setup_app();
    if (app.is_error()) {
        std::fprintf(stderr, "%s\n", app.error().text.c_str());
        return 1;
    }
    qorvane::App& running = *app.value();
    window.start(running.handle.data_dir, [&running](const nlohmann::json& call, std::string_view unreadable_text) {
        return qorvane::answer_call(running, call, unreadable_text);
    });
    gtk_main();
    // A backup copy still being written when the window closes is finished first.
    qorvane::wait_for_instant_backups();
    return 0;
}
