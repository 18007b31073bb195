#pragma once

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/osr/ClientOSRenderer.h"
#include "linux-desktop/glib/GObjectPtr.h"

// The open drop-down list of a page rendered off screen. It is drawn off screen as well: the
// off-screen window shows its pixels over the view and hands it the input that lands on it.
// Positions are in the list's own pixels, its picture in device pixels (`scale` to each).
class OSRPopupMenu_Linux {
public:
    // `anchor` is the select element's box in the view; `maxHeight` limits the list, which
    // scrolls beyond it. `onChange` runs whenever the pixels changed, `onClosed` when the page
    // closed the list (after a choice too); the list may be destroyed from there.
    OSRPopupMenu_Linux(WebKitOptionMenu* menu, const GdkRectangle& anchor, int maxHeight, int scale,
                       std::function<void()> onChange, std::function<void()> onClosed);
    ~OSRPopupMenu_Linux();
    OSRPopupMenu_Linux(const OSRPopupMenu_Linux&) = delete;
    OSRPopupMenu_Linux& operator=(const OSRPopupMenu_Linux&) = delete;

    // Where the list asks to be in the view: under the select element.
    const ClientOSRenderer::Rect& getRect() const { return rect; }
    // Premultiplied BGRA pixels of getRect()'s size times getScale(); null until the list was
    // drawn.
    const void* getPixels() const;
    int getScale() const { return scale; }

    void hover(int x, int y);
    // Chooses the item at the position, if it may be chosen, and closes the list.
    void activate(int x, int y);
    void scroll(double delta);
    // Up, Down, Page Up, Page Down, Home and End move the choice, Return and space take it,
    // Escape closes; other keys are ignored while the list is open.
    void handleKey(guint keyval);
    // Asks the page to close the list; its "close" signal follows.
    void close();

private:
    void fillList();
    GtkListBoxRow* rowAt(int x, int y) const;
    void moveSelection(int step);
    void selectRow(GtkListBoxRow* row);
    void copyPixels();

    static gboolean onDamage(GtkWidget*, GdkEventExpose*, gpointer popup);

    GObjectPtr<WebKitOptionMenu> menu;
    std::function<void()> onChange;
    std::function<void()> onClosed;
    ClientOSRenderer::Rect rect;
    int scale;
    GtkWidget* window;
    GtkWidget* scroller;
    GtkWidget* list;
    cairo_surface_t* frame = nullptr;
};
