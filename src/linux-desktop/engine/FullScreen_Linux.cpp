/*
 * Keeps one follower object on each window it is asked about, mirroring the state GDK reports.
 * toggle() reads that mirror to choose a direction and only requests the change;
 * onWindowStateEvent() updates the mirror and maximizes the window again once full screen has
 * ended.
 */
#include "linux-desktop/engine/FullScreen_Linux.h"

namespace {

constexpr char kDataKey[] = "plexaro-full-screen";

}  // namespace

FullScreen_Linux& FullScreen_Linux::of(GtkWindow* window) {
    if (auto* self = static_cast<FullScreen_Linux*>(g_object_get_data(G_OBJECT(window), kDataKey)))
        return *self;
    auto* self = new FullScreen_Linux;
    // What GDK recorded from the state events so far; later ones come to the handler.
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window)))
        self->state = gdk_window_get_state(surface);
    g_object_set_data_full(G_OBJECT(window), kDataKey, self,
                           [](gpointer data) { delete static_cast<FullScreen_Linux*>(data); });
    g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowStateEvent), self);
    return *self;
}

void FullScreen_Linux::toggle(GtkWindow* window) {
    FullScreen_Linux& self = of(window);
    if (self.state & GDK_WINDOW_STATE_FULLSCREEN) {
        gtk_window_unfullscreen(window);
        return;
    }
    // Full screen over a maximized window would come back to the maximized size, not the screen.
    self.maximizeWhenLeft = self.state & GDK_WINDOW_STATE_MAXIMIZED;
    if (self.maximizeWhenLeft)
        gtk_window_unmaximize(window);
    gtk_window_fullscreen(window);
}

gboolean FullScreen_Linux::onWindowStateEvent(GtkWidget* window, GdkEventWindowState* event,
                                              gpointer data) {
    auto* self = static_cast<FullScreen_Linux*>(data);
    // The changed mask tells a real exit from other events outside full screen. Without it, the
    // event for the unmaximize that toggle() requests first would look like an exit and maximize
    // the window too early.
    const bool left = (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) &&
                      !(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN);
    self->state = event->new_window_state;
    if (left && self->maximizeWhenLeft) {
        self->maximizeWhenLeft = false;
        gtk_window_maximize(GTK_WINDOW(window));
    }
    // FALSE lets GTK and other handlers see the event too.
    return FALSE;
}
