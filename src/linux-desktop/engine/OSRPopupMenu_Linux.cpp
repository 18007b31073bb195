/*
 * Renders a WebKit option menu as a GTK list in an off-screen window and keeps a copy of the
 * pixels for whoever draws it. The constructor builds and measures the list; after that each
 * damage event refreshes the copy and then calls onChange. Pointer and key input arrives through
 * methods such as hover() and handleKey(), which move the selection, scroll or activate an item.
 * Closing goes through the WebKit menu, whose "close" signal leads to onClosed, where the owner
 * may destroy the popup.
 */
#include "linux-desktop/engine/OSRPopupMenu_Linux.h"

#include <algorithm>

namespace {

constexpr int kPageRows = 8;

// A row's item index, or -1 for one that cannot be chosen (a group label, a disabled item).
int itemIndex(GtkListBoxRow* row) {
    // The row is null where the pointer is over no row, or when nothing is selected.
    if (!row || !gtk_widget_get_sensitive(GTK_WIDGET(row)))
        return -1;
    return gtk_list_box_row_get_index(row);
}

}  // namespace

OSRPopupMenu_Linux::OSRPopupMenu_Linux(WebKitOptionMenu* menu, const GdkRectangle& anchor,
                                       int maxHeight, int scale, std::function<void()> onChange,
                                       std::function<void()> onClosed)
    : menu(retainObject(menu)),
      onChange(std::move(onChange)),
      onClosed(std::move(onClosed)),
      scale(scale) {
    window = gtk_offscreen_window_new();
    scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // There is no sideways scrolling, so the list's natural width counts in full when the popup is
    // measured.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    // The floor of 1 matters for a tiny maxHeight: 1 would give -1, which GTK takes as no limit at
    // all.
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller),
                                               std::max(maxHeight - 2, 1));
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
    gtk_container_add(GTK_CONTAINER(scroller), list);
    gtk_container_add(GTK_CONTAINER(window), scroller);
    fillList();

    // Shown before measuring, because GTK reports a hidden widget's size as zero.
    gtk_widget_show_all(scroller);
    GtkRequisition natural;
    gtk_widget_get_preferred_size(scroller, nullptr, &natural);
    // Placed right below the anchor and at least as wide. An anchor at y 100, 80 wide and 20 high,
    // with a natural size of 120 by 400 and a maxHeight of 300, gives y 120, width 120 and height
    // 300.
    rect = {anchor.x, anchor.y + anchor.height, std::max(natural.width, anchor.width),
            std::min(natural.height, maxHeight)};
    gtk_widget_set_size_request(scroller, rect.width, rect.height);
    // Connected before the window is shown, so that the first drawing is caught as well.
    g_signal_connect(window, "damage-event", G_CALLBACK(onDamage), this);
    g_signal_connect_swapped(menu, "close", G_CALLBACK(+[](OSRPopupMenu_Linux* popup) {
                                 // It may destroy the list, and its own copy with it.
                                 const std::function<void()> closed = popup->onClosed;
                                 closed();
                             }),
                             this);
    gtk_widget_show(window);
}

OSRPopupMenu_Linux::~OSRPopupMenu_Linux() {
    // Disconnected first, so that neither the menu, which others may keep alive, nor the window
    // being destroyed calls back into this object.
    g_signal_handlers_disconnect_by_data(menu.get(), this);
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(window);
    // Cairo accepts null here, which is the case if nothing was ever drawn.
    cairo_surface_destroy(frame);
}

// Every item gets one row, group labels included, so a row's index is also its item's index;
// itemIndex() and its callers depend on that.
void OSRPopupMenu_Linux::fillList() {
    const guint count = webkit_option_menu_get_n_items(menu.get());
    for (guint i = 0; i < count; ++i) {
        WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu.get(), i);
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        const bool groupLabel = webkit_option_menu_item_is_group_label(item);
        if (groupLabel) {
            // Escaping keeps an ampersand or angle bracket in the label from breaking the markup.
            g_autofree gchar* markup =
                g_markup_printf_escaped("<b>%s</b>", webkit_option_menu_item_get_label(item));
            gtk_label_set_markup(GTK_LABEL(label), markup);
        } else {
            gtk_label_set_text(GTK_LABEL(label), webkit_option_menu_item_get_label(item));
        }
        const int indent = webkit_option_menu_item_is_group_child(item) ? 18 : 6;
        gtk_widget_set_margin_start(label, indent);
        gtk_widget_set_margin_end(label, 6);
        gtk_widget_set_margin_top(label, 2);
        gtk_widget_set_margin_bottom(label, 2);
        if (const gchar* tooltip = webkit_option_menu_item_get_tooltip(item))
            gtk_widget_set_tooltip_text(label, tooltip);
        // The list box wraps the label in a row of its own, which is then fetched by index.
        gtk_list_box_insert(GTK_LIST_BOX(list), label, -1);
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), int(i));
        gtk_widget_set_sensitive(GTK_WIDGET(row),
                                 !groupLabel && webkit_option_menu_item_is_enabled(item));
        if (webkit_option_menu_item_is_selected(item))
            gtk_list_box_select_row(GTK_LIST_BOX(list), row);
    }
}

const void* OSRPopupMenu_Linux::getPixels() const {
    // Null until the first copy. The pointer holds only until copyPixels() replaces the frame or
    // the popup is destroyed.
    return frame ? cairo_image_surface_get_data(frame) : nullptr;
}

GtkListBoxRow* OSRPopupMenu_Linux::rowAt(int x, int y) const {
    int listX = 0, listY = 0;
    // Translating into the list's coordinates accounts for scrolling. Only the height then picks
    // the row.
    if (!gtk_widget_translate_coordinates(window, list, x, y, &listX, &listY))
        return nullptr;
    return gtk_list_box_get_row_at_y(GTK_LIST_BOX(list), listY);
}

void OSRPopupMenu_Linux::hover(int x, int y) {
    GtkListBoxRow* row = rowAt(x, y);
    // Over a label or a disabled item the previous selection stays.
    if (itemIndex(row) >= 0)
        selectRow(row);
}

void OSRPopupMenu_Linux::activate(int x, int y) {
    const int index = itemIndex(rowAt(x, y));
    // A click on a row that cannot be chosen leaves the menu open.
    if (index < 0)
        return;
    webkit_option_menu_activate_item(menu.get(), guint(index));
    close();
}

void OSRPopupMenu_Linux::scroll(double delta) {
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    // One unit of delta moves an eighth of the visible page: with a page of 240 a delta of 2
    // scrolls by 60. The adjustment keeps the value within its range.
    const double step = gtk_adjustment_get_page_size(adjustment) / kPageRows;
    gtk_adjustment_set_value(adjustment, gtk_adjustment_get_value(adjustment) + delta * step);
}

void OSRPopupMenu_Linux::handleKey(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return moveSelection(-1);
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return moveSelection(1);
        case GDK_KEY_Page_Up:
            return moveSelection(-kPageRows);
        case GDK_KEY_Page_Down:
            return moveSelection(kPageRows);
        case GDK_KEY_Home:
            // A step as large as the item count cannot be used up, so the move ends at the first
            // row that can be chosen; End does the same downwards.
            return moveSelection(-int(webkit_option_menu_get_n_items(menu.get())));
        case GDK_KEY_End:
            return moveSelection(int(webkit_option_menu_get_n_items(menu.get())));
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_space: {
            const int index = itemIndex(gtk_list_box_get_selected_row(GTK_LIST_BOX(list)));
            // With nothing to choose, the key still closes the menu.
            if (index >= 0)
                webkit_option_menu_activate_item(menu.get(), guint(index));
            return close();
        }
        case GDK_KEY_Escape:
            return close();
        default:
            return;
    }
}

// Steps over the rows that cannot be chosen; stops at the last one that can.
void OSRPopupMenu_Linux::moveSelection(int step) {
    const int count = int(webkit_option_menu_get_n_items(menu.get()));
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(GTK_LIST_BOX(list));
    // Without a selection the walk starts just outside the list, so a step down first tries row 0
    // and a step up the last row.
    int index = selected ? gtk_list_box_row_get_index(selected) : (step > 0 ? -1 : count);
    const int direction = step > 0 ? 1 : -1;
    GtkListBoxRow* target = nullptr;
    // Only rows that can be chosen count towards the step. From row 1 of five, with row 2
    // disabled, a step of 2 passes row 2, counts rows 3 and 4 and ends on 4. A step of 8 runs off
    // the end and settles on 4 too.
    for (int moved = 0; moved != step;) {
        index += direction;
        if (index < 0 || index >= count)
            break;
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), index);
        if (itemIndex(row) < 0)
            continue;
        target = row;
        moved += direction;
    }
    // No target means that no row in that direction can be chosen, and the selection stays.
    if (target)
        selectRow(target);
}

void OSRPopupMenu_Linux::selectRow(GtkListBoxRow* row) {
    gtk_list_box_select_row(GTK_LIST_BOX(list), row);
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(row), &allocation);
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
    // Scrolls only as far as needed to bring the whole row into view.
    gtk_adjustment_clamp_page(adjustment, allocation.y, allocation.y + allocation.height);
}

// The "close" signal may destroy this object through onClosed, so callers must not touch any
// member afterwards; each calls this last.
void OSRPopupMenu_Linux::close() {
    webkit_option_menu_close(menu.get());
}

// The list may have been given more room than it asked for; the frame follows what it got.
void OSRPopupMenu_Linux::copyPixels() {
    cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window));
    if (!surface)
        return;
    const int width = gtk_widget_get_allocated_width(window);
    const int height = gtk_widget_get_allocated_height(window);
    // The frame is kept while the size is unchanged. It is allocated in device pixels, so 120 by
    // 300 at scale 2 takes 240 by 600, and the device scale lets the drawing below go on in
    // unscaled units.
    if (!frame || width != rect.width || height != rect.height) {
        cairo_surface_destroy(frame);
        frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
        cairo_surface_set_device_scale(frame, scale, scale);
        rect.width = width;
        rect.height = height;
    }
    cairo_t* cr = cairo_create(frame);
    // Replaces the old pixels, transparency included, where the default operator would blend the
    // new ones over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Pending drawing must reach memory before getPixels() hands out the raw data.
    cairo_surface_flush(frame);
}

gboolean OSRPopupMenu_Linux::onDamage(GtkWidget*, GdkEventExpose*, gpointer data) {
    auto* popup = static_cast<OSRPopupMenu_Linux*>(data);
    // Copied before the notification, so that a listener reading the pixels and size gets the new
    // frame.
    popup->copyPixels();
    popup->onChange();
    return FALSE;
}
