#pragma once

#include <gtk/gtk.h>

// The GL area that shows a view rendered off screen. Its accessible holds the view's, so that
// assistive technologies find the page in the window that shows it rather than in the
// off-screen window. UI thread only.
namespace OSRDrawingArea_Linux {

GtkWidget* create();
// The view drawn from now on; null when there is none.
void setView(GtkWidget* area, GtkWidget* view);

}  // namespace OSRDrawingArea_Linux
