/*
 * Follows the downloads of a web context through WebKit's signals. watch() connects to the
 * context, and onStarted() then connects the handlers of the single download. The destination is
 * settled later than it is asked for: onDecideDestination() shows a dialog and returns at once,
 * and onSaveChosen() sets the path or cancels. A failure is marked on the download object itself,
 * where onFinished() reads it, so nothing is kept elsewhere.
 */
#include "linux-desktop/engine/Downloads_Linux.h"

#include "linux-desktop/engine/Browser_Linux.h"

// The records keep the channel they have always been written under.
LOG_DEFINE_CLASS_LOGGER(Downloads_Linux, "Client_Linux")

namespace {

constexpr char kFailed[] = "plexaro-download-failed";

}  // namespace

void Downloads_Linux::watch(WebKitWebContext* webContext) {
    g_signal_connect(webContext, "download-started", G_CALLBACK(onStarted), nullptr);
}

void Downloads_Linux::onStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    LOG_FUNCTION();
    LOG_DEBUG(logger()) << "Download Started";
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), nullptr);
}

// "finished" follows a failure and a cancellation too.
void Downloads_Linux::onFailed(WebKitDownload* download, GError*, gpointer) {
    // Only null or not null matters: a download without the mark reads back as null.
    g_object_set_data(G_OBJECT(download), kFailed, GINT_TO_POINTER(TRUE));
}

gboolean Downloads_Linux::onDecideDestination(WebKitDownload* download, gchar* suggestedName,
                                              gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    // Owned by its "response" handler from here on.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Save File", view ? Browser_Linux::windowShowing(GTK_WIDGET(view)) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggestedName);
    // The reference taken here keeps the download alive while the dialog is open; onSaveChosen()
    // releases it.
    g_signal_connect(chooser, "response", G_CALLBACK(onSaveChosen), g_object_ref(download));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    // TRUE claims the decision, so the download waits for onSaveChosen().
    return TRUE;
}

void Downloads_Linux::onSaveChosen(GtkNativeDialog* chooser, gint response, gpointer data) {
    g_autoptr(WebKitDownload) download = static_cast<WebKitDownload*>(data);
    g_autoptr(GtkNativeDialog) owned = chooser;
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        // The dialog has already asked before replacing a file, so WebKit must not refuse an
        // existing one.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, file);
    } else {
        webkit_download_cancel(download);
    }
}

void Downloads_Linux::onFinished(WebKitDownload* download, gpointer) {
    LOG_FUNCTION();
    const char* destination = webkit_download_get_destination(download);
    LOG_DEBUG(logger()) << "Download Updated";
    if (g_object_get_data(G_OBJECT(download), kFailed))
        LOG_INFO(logger()) << "Download failed or cancelled";
    else
        LOG_INFO(logger()) << "Download saved to " << (destination ? destination : "");
}
