// The floor for the start-up benchmark: a window holding nothing but a web
// view with one line of text, which reports its first painted frame the same
// way the program does under --exit-after-first-paint and then exits. The
// program's start-up is read against this, so a slow or loaded machine shows
// in both figures and not as a change in the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void painted(GObject* view, GAsyncResult* result, gpointer window) {
    g_autoptr(GError) failure = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &failure);
    g_clear_object(&value);  // only that the frames were painted counts
    std::printf("first paint\n");
    std::fflush(stdout);
    gtk_widget_destroy(GTK_WIDGET(window));
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(load_changed), window);
    // Two animation frames after the load, as the program waits: the page has been painted.
    webkit_web_view_call_async_javascript_function(
        view, "return await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));",
        -1, nullptr, nullptr, nullptr, nullptr, painted, window);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);  // the program's window size
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), window);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>One line of text.</p>", "about:blank");
    gtk_main();
    return 0;
}
