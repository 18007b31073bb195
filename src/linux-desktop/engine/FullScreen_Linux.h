#pragma once

#include <gtk/gtk.h>

// F11's full screen for a top-level window. It toggles from the state the window manager last
// reported, so that a full screen it refused, delayed or changed on its own keeps F11 in step.
class FullScreen_Linux {
public:
    // Enters or leaves full screen. A window that was maximized is maximized again once full
    // screen ends, whoever ends it.
    static void toggle(GtkWindow* window);

private:
    // The window's follower, made on first use; it lives as long as the window.
    static FullScreen_Linux& of(GtkWindow* window);
    static gboolean onWindowStateEvent(GtkWidget* window, GdkEventWindowState* event,
                                       gpointer self);

    GdkWindowState state = GdkWindowState(0);
    bool maximizeWhenLeft = false;
};
