#pragma once

#include <gtk/gtk.h>

// F11's full screen for one top-level window. It toggles from the state the window manager last
// reported, so that a full screen it refused, delayed or changed on its own keeps F11 in step.
class FullScreen_Linux {
public:
    // Starts following `window`'s state; the follower lives as long as the window.
    static void follow(GtkWindow* window);
    // Enters or leaves full screen. A window that was maximized is maximized again once full
    // screen ends, whoever ends it.
    static void toggle(GtkWindow* window);

private:
    static gboolean onWindowStateEvent(GtkWidget* window, GdkEventWindowState* event,
                                       gpointer self);

    GdkWindowState state = GdkWindowState(0);
    bool maximizeWhenLeft = false;
};
