/*
 * Opens the native file dialog on the UI thread and hands the picked path to the `chosen`
 * callback. `choose` does not wait for the user: the answer arrives later in `onResponse`, which
 * gives a path on accept and nullopt otherwise. Without a main window the callback gets nullopt
 * and no dialog opens.
 */
#include "linux-desktop/plugins/ImageFileChooser_Linux.h"

#include <memory>

#include "common/host/Application.h"
#include "common/host/Client.h"
#include "linux-desktop/engine/NativeHandles_Linux.h"

namespace {

// GTK 3 patterns tell letter case apart, so each letter takes both.
GtkFileFilter* jpegFilter() {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "Images");
    gtk_file_filter_add_pattern(filter, "*.[jJ][pP][gG]");
    gtk_file_filter_add_pattern(filter, "*.[jJ][pP][eE][gG]");
    return filter;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes over the reference that `gtk_file_chooser_native_new` gave to `choose`, so the dialog
    // is released when this function ends. The callback below is freed the same way, which means
    // this handler must run once per dialog.
    g_autoptr(GtkNativeDialog) owned = dialog;
    std::unique_ptr<ImageFileChooser::Chosen> chosen(static_cast<ImageFileChooser::Chosen*>(data));
    std::optional<std::filesystem::path> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autofree gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (file)
            path = std::filesystem::path(file);
    }
    (*chosen)(path);
}

}  // namespace

void ImageFileChooser_Linux::choose(Application& application, Chosen chosen) {
    Application* app = &application;
    application.getClient()->runOnUiThread([app, chosen = std::move(chosen)]() mutable {
        GtkWindow* owner = gtkWindowOf(app->getMainWindow());
        if (!owner) {
            chosen(std::nullopt);
            return;
        }
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            "Open", owner, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), jpegFilter());
        // The callback moves to the heap because it has to outlive this lambda until the user
        // answers; `onResponse` deletes it.
        g_signal_connect(dialog, "response", G_CALLBACK(onResponse), new Chosen(std::move(chosen)));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}
