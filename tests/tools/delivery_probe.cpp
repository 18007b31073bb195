// A bare WebKitGTK window whose page's calls are answered through the host's own delivery: the
// queue's scripts, sent as the host's browser sends them, run by the extension. Each call's
// argsJson text comes back as its answer's message, with status Error for the action "error"
// and a kept callback for "keep"; answers wait in the queue until a "flush" call, whose own
// answer comes last, sends them all as one script.
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/bridge/NativeToJsMessageQueue.h"
#include "linux-desktop/engine/Browser_Linux.h"
#include "linux-desktop/engine/Client_Linux.h"
#include "linux-desktop/engine/CordovaNativeBinding.h"
#include "linux-desktop/engine/Rendering_Linux.h"

namespace {

PluginResultPtr answerTo(const CordovaNativeBinding::ExecCall& call) {
    const auto status = call[1] == "error" ? PluginResult::Error : PluginResult::Ok;
    auto result = std::make_shared<PluginResult>(status, PluginResult::CompactJson{call[3]});
    result->setKeepCallback(call[1] == "keep");
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Rendering_Linux::prepareProcess(false);
    gtk_init(&argc, &argv);
    if (argc != 2)
        return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    WebKitSettings* settings = Client_Linux::createSettings(false);
    WebKitWebContext* context = webkit_web_context_new();
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(context);
    g_object_unref(settings);
    gchar* page = g_filename_from_uri(argv[1], nullptr, nullptr);
    gchar* folder = g_path_get_dirname(page ? page : "/");
    const AppDocument::Roots roots = AppDocument::makeRoots({folder}, {}, argv[1]);
    g_free(folder);
    g_free(page);
    // Without an application the queue only collects: the flush pops it.
    NativeToJsMessageQueue queue(nullptr);
    Browser_Linux browser(view, false);
    browser.markBound();
    CordovaNativeBinding::install(
        view, CordovaNativeBinding::extensionDirectory(PLEXARO_BUILD_DIR), roots,
        [&](CordovaNativeBinding::ExecCall call) {
            if (call[1] != "flush") {
                queue.addPluginResult(answerTo(call), call[2]);
                return;
            }
            queue.addPluginResult(std::make_shared<PluginResult>(PluginResult::Ok), call[2]);
            browser.executeJavaScript(queue.popMessagesAsScript());
        });
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, argv[1]);
    gtk_main();
    return 0;
}
