#pragma once

#include <gtk/gtk.h>

#include "common/host/Application.h"

// The host's main window as GTK sees it; null while it does not exist. The one place where the
// camera's windows turn the application's window handle into a GTK window.
inline GtkWindow* mainWindowOf(const Application& application) {
    return static_cast<GtkWindow*>(application.getMainWindow());
}
