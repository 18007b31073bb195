#pragma once

#include <webkit2/webkit2.h>

#include "common/host/Log.h"

// Downloads of a web context: the user picks the place in a save dialog; a finished download is
// left where it was saved, never opened or run.
class Downloads_Linux {
public:
    static void watch(WebKitWebContext* webContext);

private:
    static Log::Logger& logger();

    static void onStarted(WebKitWebContext*, WebKitDownload* download, gpointer);
    static gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer);
    static void onSaveChosen(GtkNativeDialog* chooser, gint response, gpointer download);
    static void onFailed(WebKitDownload* download, GError*, gpointer);
    static void onFinished(WebKitDownload* download, gpointer);
};
