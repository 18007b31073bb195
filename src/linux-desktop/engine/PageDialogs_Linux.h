#pragma once

#include <webkit2/webkit2.h>

#include "common/host/Log.h"

// What a page of a view asks the user: alert and confirm as native dialogs, answered when the
// user closes them (prompts and the leave-page question stay with the engine); credentials are
// never supplied and no prompt is shown for them.
class PageDialogs_Linux {
public:
    static void watch(WebKitWebView* view);

private:
    static Log::Logger& logger();

    static gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer);
    static void onResponse(GtkDialog* box, gint response, gpointer dialog);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer);
};
