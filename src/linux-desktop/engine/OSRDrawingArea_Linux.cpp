/*
 * Creates a GL area whose accessible object presents the accessible of an attached view as its
 * single child. Two types registered on first use supply this: the area's, and that of its
 * accessible, which overrides the child callbacks. setView() stores the view on the area and
 * announces the change, and the callbacks read the view back through viewOf().
 */
#include "linux-desktop/engine/OSRDrawingArea_Linux.h"

#include <gtk/gtk-a11y.h>

namespace {

constexpr const char* kViewKey = "plexaro-osr-view";

GtkWidget* viewOf(AtkObject* accessible) {
    GtkWidget* area = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    // An accessible can outlive its widget; it then reports no child.
    return area ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(area), kViewKey)) : nullptr;
}

gint countChildren(AtkObject* accessible) {
    return viewOf(accessible) ? 1 : 0;
}

AtkObject* refChild(AtkObject* accessible, gint index) {
    GtkWidget* view = viewOf(accessible);
    if (!view || index != 0)
        return nullptr;
    AtkObject* child = gtk_widget_get_accessible(view);
    atk_object_set_parent(child, accessible);
    // The caller of ref_child receives a reference of its own and releases it.
    return ATK_OBJECT(g_object_ref(child));
}

GType accessibleType() {
    // The type adds no fields, so the parent's structure sizes are enough.
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_WIDGET_ACCESSIBLE, "PlexaroOSRDrawingAreaAccessible",
        sizeof(GtkWidgetAccessibleClass),
        [](gpointer klass, gpointer) {
            ATK_OBJECT_CLASS(klass)->get_n_children = countChildren;
            ATK_OBJECT_CLASS(klass)->ref_child = refChild;
        },
        sizeof(GtkWidgetAccessible), nullptr, GTypeFlags(0));
    return type;
}

GType areaType() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_GL_AREA, "PlexaroOSRDrawingArea", sizeof(GtkGLAreaClass),
        [](gpointer klass, gpointer) {
            gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), accessibleType());
        },
        sizeof(GtkGLArea), nullptr, GTypeFlags(0));
    return type;
}

}  // namespace

GtkWidget* OSRDrawingArea_Linux::create() {
    GtkWidget* area = GTK_WIDGET(g_object_new(areaType(), nullptr));
    atk_object_set_role(gtk_widget_get_accessible(area), ATK_ROLE_DRAWING_AREA);
    return area;
}

void OSRDrawingArea_Linux::setView(GtkWidget* area, GtkWidget* view) {
    AtkObject* accessible = gtk_widget_get_accessible(area);
    if (GtkWidget* previous =
            static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(area), kViewKey))) {
        // Cleared before the signal, so that a listener asking back already finds no child.
        g_object_set_data(G_OBJECT(area), kViewKey, nullptr);
        g_signal_emit_by_name(accessible, "children-changed::remove", 0,
                              gtk_widget_get_accessible(previous));
    }
    if (!view)
        return;
    g_object_set_data(G_OBJECT(area), kViewKey, view);
    // The area holds no reference to the view, so the view's destruction has to clear the pointer.
    // The connection ends by itself if the area goes first.
    g_signal_connect_object(
        view, "destroy", G_CALLBACK(+[](GtkWidget*, GtkWidget* area) { setView(area, nullptr); }),
        area, GConnectFlags(0));
    AtkObject* child = gtk_widget_get_accessible(view);
    atk_object_set_parent(child, accessible);
    g_signal_emit_by_name(accessible, "children-changed::add", 0, child);
}
