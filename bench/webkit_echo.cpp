// A bare WebKitGTK window for comparison with the host: loads the page given as a file URL with
// the host's engine settings, way of drawing and `_cordovaNative` binding, but answers every call
// at once on the main thread instead of going through the host's bridge.
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "linux-desktop/engine/Client_Linux.h"
#include "linux-desktop/engine/CordovaNativeBinding.h"
#include "linux-desktop/engine/Rendering_Linux.h"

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
    CordovaNativeBinding::install(
        view, CordovaNativeBinding::extensionDirectory(PLEXARO_BUILD_DIR), roots,
        [view](CordovaNativeBinding::ExecCall call) {
            const std::string script =
                "cordova.callbackFromNative('" + call[2] + "',true,1,[\"OK\"],false);";
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        });
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, argv[1]);
    gtk_main();
    return 0;
}
