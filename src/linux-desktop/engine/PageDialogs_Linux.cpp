/*
 * Handles what a web page asks of the user in a WebKit view. watch connects two signals: alert and
 * confirm open a box without blocking and are answered later in onResponse, while a request for
 * credentials is cancelled on the spot. In between, the script dialog is held by a reference tied
 * to the response handler of its box.
 */
#include "linux-desktop/engine/PageDialogs_Linux.h"

#include "linux-desktop/engine/Browser_Linux.h"

// The records keep the channel they have always been written under.
LOG_DEFINE_CLASS_LOGGER(PageDialogs_Linux, "Client_Linux")

void PageDialogs_Linux::watch(WebKitWebView* view) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), nullptr);
    g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), nullptr);
}

gboolean PageDialogs_Linux::onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                           gpointer) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    // The page's text goes in through "%s", so a percent sign in it is not read as a format.
    GtkWidget* box = gtk_message_dialog_new(
        Browser_Linux::windowShowing(GTK_WIDGET(view)),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), "");
    // Let go with the box, also when its window takes it along unanswered.
    g_signal_connect_data(
        box, "response", G_CALLBACK(onResponse), webkit_script_dialog_ref(dialog),
        [](gpointer data, GClosure*) {
            webkit_script_dialog_unref(static_cast<WebKitScriptDialog*>(data));
        },
        GConnectFlags(0));
    gtk_widget_show(box);
    return TRUE;
}

void PageDialogs_Linux::onResponse(GtkDialog* box, gint response, gpointer data) {
    auto* dialog = static_cast<WebKitScriptDialog*>(data);
    // Only OK confirms; Cancel and closing the box by its frame, which GTK reports as
    // GTK_RESPONSE_DELETE_EVENT, both answer false.
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    webkit_script_dialog_close(dialog);
    // Destroying the box drops its handler and the dialog reference with it, so the dialog has to
    // be answered and closed first.
    gtk_widget_destroy(GTK_WIDGET(box));
}

gboolean PageDialogs_Linux::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                           gpointer) {
    LOG_FUNCTION();
    LOG_INFO(logger()) << "Authentication request cancelled";
    webkit_authentication_request_cancel(request);
    return TRUE;
}
