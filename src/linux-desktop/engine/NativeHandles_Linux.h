#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/host/Client.h"
#include "common/ports/NativeWindow.h"

// The GTK and WebKit objects behind the platform-free host's opaque handles. A handle is the
// object's own address, so the conversions cost nothing and never own anything.

inline GtkWindow* gtkWindowOf(NativeWindow* window) {
    return reinterpret_cast<GtkWindow*>(window);
}

inline NativeWindow* nativeWindowOf(GtkWindow* window) {
    return reinterpret_cast<NativeWindow*>(window);
}

inline WebKitContextMenuItem* contextMenuItemOf(NativeMenuItem* item) {
    return reinterpret_cast<WebKitContextMenuItem*>(item);
}

inline NativeMenuItem* nativeMenuItemOf(WebKitContextMenuItem* item) {
    return reinterpret_cast<NativeMenuItem*>(item);
}
