/*
 * Starts the program by running the context step on its own thread with an 8 MiB stack and then
 * setting up the app. Each failure prints a message to standard error and ends with its own exit
 * status.
 */
#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "core/app.h"

namespace {

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

struct AppContext {
    bool built = false;
};

void* build_app_context(void* out) {
    static_cast<AppContext*>(out)->built = true;
    return nullptr;
}

}  // namespace

int main() {
    // The application context is built on its own thread with an 8 MiB stack.
    AppContext context;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_thread_stack);
    pthread_t thread;
    if (int code = pthread_create(&thread, &attributes, build_app_context, &context); code != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(code));
        return 1;
    }
    pthread_attr_destroy(&attributes);
    // Joining before reading built makes sure the thread's write is done before the check.
    pthread_join(thread, nullptr);
    if (!context.built) {
        std::fprintf(stderr, "the generated application context failed during its creation\n");
        return 101;
    }

    auto app = qt::setup_app();
    // A setup error prints its text and exits with 1; a successful setup returns 0 at once.
    if (app.is_error()) {
        std::fprintf(stderr, "%s\n", app.error().text.c_str());
        return 1;
    }
    return 0;
}
