/*
 * Builds the capture window from GTK widgets and turns user input into calls of the three
 * functions in `commands`. Toolbar clicks, a right click on the preview and the window's close
 * button end in one of them; the window itself takes no photo and does not close itself. The
 * handlers hold raw pointers to this object or to its `commands`, so the object has to stay at its
 * address while the widgets live. The preview widget comes from outside through `setPreview`, and
 * `showTakingPhoto` and `hideTakingPhoto` bracket the time in which input is blocked.
 */
#include "linux-desktop/plugins/CaptureWindow_Linux.h"

namespace {

constexpr int kToolbarWidth = 32;
constexpr int kPopupWidth = 150;
constexpr int kPopupHeight = 70;

// The provider is added to the style context of this one widget and does not reach its children,
// which is why the pop-up's frame gets a call of its own. The style context keeps its own
// reference, so the local one can be dropped on return.
void applyCss(GtkWidget* widget, const char* css) {
    g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void run(const std::function<void()>& command) {
    if (command)
        command();
}

// The button stores the pointer `command`, not a copy of the function, so the function must
// outlive the button. The const_cast is there because GTK's user data is a non-const pointer; the
// handler casts it back to const.
GtkToolItem* toolButton(const char* icon, const char* tooltip,
                        const std::function<void()>* command) {
    GtkToolItem* button = gtk_tool_button_new(
        gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_LARGE_TOOLBAR), tooltip);
    gtk_tool_item_set_tooltip_text(button, tooltip);
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkToolButton*, gpointer command) {
                         run(*static_cast<const std::function<void()>*>(command));
                     }),
                     const_cast<std::function<void()>*>(command));
    return button;
}

}  // namespace

CaptureWindow_Linux::CaptureWindow_Linux(GtkWindow* owner, Commands commands)
    : commands(std::move(commands)) {
    captureWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(captureWindow);
    gtk_window_set_title(window, "Camera");
    gtk_window_set_transient_for(window, owner);
    gtk_window_set_modal(window, TRUE);
    gtk_window_set_destroy_with_parent(window, TRUE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    // It covers the main window as that is now.
    int width = 800, height = 600;
    // Without an owner the size stays at 800 by 600.
    if (owner)
        gtk_window_get_size(owner, &width, &height);
    gtk_window_set_default_size(window, width, height);
    g_signal_connect(captureWindow, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         run(static_cast<CaptureWindow_Linux*>(self)->commands.close);
                         // TRUE stops GTK's default handling, which would destroy the window. The
                         // close button thus merely asks through `commands.close`, and the widgets
                         // stay until the destructor.
                         return TRUE;
                     }),
                     this);

    previewArea = gtk_event_box_new();
    // The preview sink's widget would take the clicks for itself.
    gtk_event_box_set_above_child(GTK_EVENT_BOX(previewArea), TRUE);
    applyCss(previewArea, "* { background-color: black; }");
    gtk_widget_add_events(previewArea, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(
        previewArea, "button-press-event",
        G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) -> gboolean {
            // GDK reports a double click as two ordinary presses plus a GDK_2BUTTON_PRESS event.
            // Checking the type keeps that extra event from running the command once more.
            if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY)
                return FALSE;
            run(static_cast<CaptureWindow_Linux*>(self)->commands.settings);
            return TRUE;
        }),
        this);

    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(layout), previewArea, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(layout), createToolbar(), FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(captureWindow), layout);
    // Has to follow the creation of `captureWindow`, which the pop-up is made transient for. The
    // pop-up is a separate top-level window, so the `gtk_widget_show_all` below does not show it.
    popup = createPopup();
    gtk_widget_show_all(captureWindow);
}

CaptureWindow_Linux::~CaptureWindow_Linux() {
    // These handlers carry `this` as their data and are cut off before the widgets go, so that
    // destroying them cannot call back into this object. The toolbar's handlers carry pointers
    // into `commands` instead, a member that still exists while the destructor's body runs.
    g_signal_handlers_disconnect_by_data(captureWindow, this);
    g_signal_handlers_disconnect_by_data(previewArea, this);
    gtk_widget_destroy(popup);
    gtk_widget_destroy(captureWindow);
}

GtkWidget* CaptureWindow_Linux::createToolbar() {
    GtkWidget* toolbar = gtk_toolbar_new();
    gtk_orientable_set_orientation(GTK_ORIENTABLE(toolbar), GTK_ORIENTATION_VERTICAL);
    gtk_toolbar_set_style(GTK_TOOLBAR(toolbar), GTK_TOOLBAR_ICONS);
    gtk_widget_set_size_request(toolbar, kToolbarWidth, -1);
    gtk_toolbar_insert(GTK_TOOLBAR(toolbar),
                       toolButton("camera-photo-symbolic", "Take photo", &commands.takePhoto), -1);
    gtk_toolbar_insert(GTK_TOOLBAR(toolbar),
                       toolButton("emblem-system-symbolic", "Settings", &commands.settings), -1);
    gtk_toolbar_insert(GTK_TOOLBAR(toolbar),
                       toolButton("window-close-symbolic", "Close", &commands.close), -1);
    return toolbar;
}

GtkWidget* CaptureWindow_Linux::createPopup() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_title(GTK_WINDOW(window), "POPUP");
    // Keeps the pop-up above the capture window.
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(captureWindow));
    gtk_widget_set_size_request(window, kPopupWidth, kPopupHeight);
    applyCss(window, "* { background-color: white; color: black; }");
    // A frame keeps the white box apart from a light picture behind it.
    GtkWidget* frame = gtk_frame_new(nullptr);
    applyCss(frame, "border { border: 1px solid #8c8c8c; }");
    gtk_container_add(GTK_CONTAINER(frame), gtk_label_new("Taking photo..."));
    gtk_container_add(GTK_CONTAINER(window), frame);
    return window;
}

void CaptureWindow_Linux::present() {
    gtk_window_present(GTK_WINDOW(captureWindow));
}

void CaptureWindow_Linux::setPreview(GtkWidget* widget) {
    // An event box holds one child, so the old one must leave before another is added. Removing it
    // drops the container's reference; a caller who wants to use the widget again needs a
    // reference of its own.
    if (GtkWidget* shown = gtk_bin_get_child(GTK_BIN(previewArea)))
        gtk_container_remove(GTK_CONTAINER(previewArea), shown);
    if (widget) {
        gtk_container_add(GTK_CONTAINER(previewArea), widget);
        // The constructor's `gtk_widget_show_all` ran before this widget was added, so it has to
        // be shown here.
        gtk_widget_show(widget);
    }
}

void CaptureWindow_Linux::showTakingPhoto() {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(captureWindow), &x, &y);
    gtk_window_get_size(GTK_WINDOW(captureWindow), &width, &height);
    // Centres the pop-up on the window. With the window at (100, 50) and 800 by 600 in size, x is
    // 100 + 400 - 75 = 425 and y is 50 + 300 - 35 = 315.
    gtk_window_move(GTK_WINDOW(popup), x + width / 2 - kPopupWidth / 2,
                    y + height / 2 - kPopupHeight / 2);
    // Blocks the toolbar and the preview until `hideTakingPhoto` makes the window sensitive again,
    // so the two calls must be paired. The pop-up is not a child of this window and does not turn
    // grey with it.
    gtk_widget_set_sensitive(captureWindow, FALSE);
    gtk_widget_show_all(popup);
}

void CaptureWindow_Linux::hideTakingPhoto() {
    gtk_widget_hide(popup);
    gtk_widget_set_sensitive(captureWindow, TRUE);
}
