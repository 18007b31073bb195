/*
 * Draws a web view that lives in an off-screen GTK window onto a GL area, and sends the area's
 * input back to that view. Damage on the off-screen window is collected and a GL frame is queued;
 * the frame copies the damaged pixels, compares them with the last ones and hands only the
 * differences to the renderer. Input takes the other way: each event is copied, given the view's
 * or the off-screen window's GdkWindow and dispatched again, unless a shift-drag or an open
 * drop-down list takes it. Frames and the renderer's rectangles are in device pixels while events
 * are in window pixels, so `scale` stands between the two throughout.
 */
#include "linux-desktop/engine/OSRWindow_Linux.h"

#include <algorithm>
#include <string>

#include <GL/gl.h>

#include "common/host/Browser.h"
#include "common/osr/FrameDiff.h"
#include "common/osr/OSRBrowserProvider.h"
#include "linux-desktop/engine/Browser_Linux.h"
#include "linux-desktop/engine/OSRDrawingArea_Linux.h"
#include "linux-desktop/engine/OSRPopupMenu_Linux.h"

LOG_DEFINE_CLASS_LOGGER(OSRWindow_Linux, "OSRWindow_Linux")

namespace {

// The lock keys are left out on purpose: forwardedState() drops whatever a state is not told to
// keep, then adds the locks from the keymap.
constexpr guint kKeyboardModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK;
constexpr guint kMouseButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK;
constexpr gint kEventMask = GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                            GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                            GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                            GDK_FOCUS_CHANGE_MASK;

// The modifiers the view gets: the event's own keys (and buttons for the mouse), the lock keys
// as the keyboard has them now.
guint forwardedState(guint state, guint kept) {
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    // With shift, the first button and Num Lock in `state` and only the keyboard modifiers kept,
    // just shift is left here; Num Lock comes back below if it is still on.
    guint forwarded = state & kept;
    if (gdk_keymap_get_caps_lock_state(keymap))
        forwarded |= GDK_LOCK_MASK;
    if (gdk_keymap_get_num_lock_state(keymap))
        forwarded |= GDK_MOD2_MASK;
    return forwarded;
}

// 0 left, 1 middle, 2 right; -1 for the other buttons, which the view does not get.
int buttonIndex(guint button) {
    return button >= 1 && button <= 3 ? int(button) - 1 : -1;
}

// The event owns a reference to its window and drops it when freed, so the new window must be
// referenced and the old one released. A plain assignment would unbalance both counts.
void retarget(GdkEvent* event, GdkWindow* target) {
    g_set_object(&event->any.window, target);
    event->any.send_event = TRUE;
}

// GDK queues its own double-click event right behind the second press; the view would take the
// press for the forerunner of that event and drop it. The click count is ours to give.
void dropQueuedMultiClick() {
    // Peeking returns a copy and leaves the event in the queue; only gdk_event_get() takes it out.
    // Both results are ours to free, and an empty queue gives null.
    g_autoptr(GdkEvent) next = gdk_event_peek();
    if (next && (next->type == GDK_2BUTTON_PRESS || next->type == GDK_3BUTTON_PRESS)) {
        g_autoptr(GdkEvent) dropped = gdk_event_get();
    }
}

GdkEventType pressType(int clickCount) {
    // Counts above three stay triple clicks: 1 gives a plain press, 2 a double one, 3, 4 and so on
    // a triple one.
    if (clickCount >= 3)
        return GDK_3BUTTON_PRESS;
    return clickCount == 2 ? GDK_2BUTTON_PRESS : GDK_BUTTON_PRESS;
}

// Turns view pixels into device pixels: {10, 20, 100, 30} at scale 2 becomes {20, 40, 200, 60}.
ClientOSRenderer::Rect scaled(const ClientOSRenderer::Rect& rect, int scale) {
    return {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
}

}  // namespace

void OSRWindow_Linux::requestCompatibilityContexts() {
    const char* flags = g_getenv("GDK_GL");
    // Options already set are kept: "gles" becomes "gles,legacy", while an unset or empty variable
    // becomes "legacy".
    const std::string value = flags && *flags ? std::string(flags) + ",legacy" : "legacy";
    g_setenv("GDK_GL", value.c_str(), TRUE);
}

std::shared_ptr<OSRWindow_Linux> OSRWindow_Linux::create(GtkWindow* parent,
                                                         OSRBrowserProvider& provider,
                                                         bool transparent) {
    std::shared_ptr<OSRWindow_Linux> window(new OSRWindow_Linux(provider, transparent));
    // This deliberate cycle keeps the window alive when the caller drops its pointer. It must
    // stand before the widgets exist, because the GL area's destroy handler is what breaks it.
    window->self = window;
    window->createWidgets(parent);
    return window;
}

OSRWindow_Linux::OSRWindow_Linux(OSRBrowserProvider& provider, bool transparent)
    : renderer(transparent), provider(provider) {}

// The figures tell whether the uploads stayed within the changed parts of the page.
OSRWindow_Linux::~OSRWindow_Linux() {
    LOG_DEBUG(logger()) << "Off-screen view drawn " << framesDrawn << " times, "
                        << renderer.getUploadedBytes() << " bytes uploaded";
    // The list's callbacks point back to this window, so it goes while the other members still
    // exist.
    popup.reset();
    // Null once the area's own destroy handler has run. If the area is still there, its handlers
    // must not outlive the window they were given.
    if (glArea)
        g_signal_handlers_disconnect_by_data(glArea, this);
    if (offscreen) {
        // Disconnected before it is destroyed, so that neither the destroy nor the damage handler
        // runs on a window that is half gone.
        g_signal_handlers_disconnect_by_data(offscreen, this);
        gtk_widget_destroy(offscreen);
    }
    // Cairo accepts null here, which is what both frames are if nothing was ever painted.
    cairo_surface_destroy(viewFrame);
    cairo_surface_destroy(nextFrame);
}

void OSRWindow_Linux::createWidgets(GtkWindow* parent) {
    glArea = OSRDrawingArea_Linux::create();
    gtk_gl_area_set_has_depth_buffer(GTK_GL_AREA(glArea), TRUE);
    gtk_widget_set_can_focus(glArea, TRUE);
    gtk_widget_add_events(glArea, kEventMask);
    g_signal_connect(glArea, "render", G_CALLBACK(onRender), this);
    g_signal_connect(glArea, "resize", G_CALLBACK(onResize), this);
    g_signal_connect(glArea, "event", G_CALLBACK(onEvent), this);
    // The area makes its context in its own realize handler, so an error can be read only after
    // that one has run.
    g_signal_connect_after(glArea, "realize", G_CALLBACK(+[](GtkGLArea* area) {
                               if (const GError* error = gtk_gl_area_get_error(area))
                                   LOG_ERROR(logger())
                                       << "No OpenGL context for the off-screen view: "
                                       << error->message;
                           }),
                           nullptr);
    // Handlers connected this way run before the widget's own unrealize, so disableGL() still
    // finds the area realized and can make its context current.
    g_signal_connect_swapped(glArea, "unrealize",
                             G_CALLBACK(+[](OSRWindow_Linux* window) { window->disableGL(); }),
                             this);
    // The textures went at unrealize, while their context still existed.
    g_signal_connect_swapped(glArea, "destroy", G_CALLBACK(+[](OSRWindow_Linux* window) {
                                 // The order matters: without handlers and with a null `glArea`,
                                 // the destructor leaves the dying widget alone. `last` then holds
                                 // the window until the handler's end, so `window` stays valid in
                                 // here even if this was the last reference.
                                 g_signal_handlers_disconnect_by_data(window->glArea, window);
                                 window->glArea = nullptr;
                                 const std::shared_ptr<OSRWindow_Linux> last =
                                     std::move(window->self);
                             }),
                             this);
    gtk_container_add(GTK_CONTAINER(parent), glArea);
    gtk_widget_show(glArea);
    gtk_widget_grab_focus(glArea);

    // Not transient for the parent: an off-screen window has no window-manager properties, and
    // GTK would delete them when the parent goes. It goes with the GL area instead.
    offscreen = gtk_offscreen_window_new();
    gtk_window_set_attached_to(GTK_WINDOW(offscreen), glArea);
    int width = 0, height = 0;
    gtk_window_get_size(parent, &width, &height);
    // Only a starting size; onResize() sets the real one when the area gets its own.
    gtk_window_set_default_size(GTK_WINDOW(offscreen), width, height);
    g_signal_connect(offscreen, "damage-event", G_CALLBACK(onDamage), this);
    // Connected before the browser can add its view, so watchView() sees the view as it arrives.
    g_signal_connect_swapped(
        offscreen, "add",
        G_CALLBACK(+[](OSRWindow_Linux* window, GtkWidget* view) { window->watchView(view); }),
        this);
    // GTK may destroy the window before this object goes. The null pointer then makes painting,
    // resizing and key forwarding return early.
    g_signal_connect_swapped(offscreen, "destroy", G_CALLBACK(+[](OSRWindow_Linux* window) {
                                 window->popup.reset();
                                 window->offscreen = nullptr;
                             }),
                             this);
    gtk_widget_show(offscreen);
    // The embedder must be a GdkWindow, which the area has only once it is realized.
    if (gtk_widget_get_realized(glArea))
        embedOffscreen();
    else
        g_signal_connect_swapped(
            glArea, "realize",
            G_CALLBACK(+[](OSRWindow_Linux* window) { window->embedOffscreen(); }), this);
}

// Tells GDK where the off-screen window shows, so that what the view places on the screen (its
// context menu, say) lands over the drawn page.
void OSRWindow_Linux::embedOffscreen() {
    GdkWindow* shown = gtk_widget_get_window(offscreen);
    if (!shown)
        return;
    gdk_offscreen_window_set_embedder(shown, gtk_widget_get_window(glArea));
    // The GL area shares its parent's window; the page's origin is the area's.
    auto translate =
        +[](GdkWindow*, double x, double y, double* toX, double* toY, OSRWindow_Linux* window) {
            // With the area at (0, 30) in its window, the page's point (10, 20) lies at (10, 50)
            // there; without an area the point passes unchanged.
            GtkAllocation area{};
            if (window->glArea)
                gtk_widget_get_allocation(window->glArea, &area);
            *toX = x + area.x;
            *toY = y + area.y;
        };
    // The inverse of the above, (10, 50) back to (10, 20). The two must stay exact opposites, or
    // pointer positions and pop-up placement would disagree.
    auto translateBack =
        +[](GdkWindow*, double x, double y, double* toX, double* toY, OSRWindow_Linux* window) {
            GtkAllocation area{};
            if (window->glArea)
                gtk_widget_get_allocation(window->glArea, &area);
            *toX = x - area.x;
            *toY = y - area.y;
        };
    // Realized again (in another window), the area is embedded afresh.
    g_signal_handlers_disconnect_by_data(shown, this);
    g_signal_connect(shown, "to-embedder", G_CALLBACK(translate), this);
    g_signal_connect(shown, "from-embedder", G_CALLBACK(translateBack), this);
}

// The view's drop-down lists open here, its cursor shows on the GL area, and its accessible
// hangs under the area's.
void OSRWindow_Linux::watchView(GtkWidget* view) {
    // The signal reports whatever is added to the container; only a web view has the signals used
    // below.
    if (!WEBKIT_IS_WEB_VIEW(view))
        return;
    OSRDrawingArea_Linux::setView(glArea, view);
    g_signal_connect(view, "show-option-menu", G_CALLBACK(onShowOptionMenu), this);
    auto followCursor = +[](GtkWidget* view, OSRWindow_Linux* window) {
        // A swapped connection passes the data first and the emitting object last, hence the order
        // of the lambda's parameters.
        g_signal_connect_swapped(
            gtk_widget_get_window(view), "notify::cursor",
            G_CALLBACK(+[](OSRWindow_Linux* window, GParamSpec*, GdkWindow* source) {
                if (window->glArea && gtk_widget_get_realized(window->glArea))
                    gdk_window_set_cursor(gtk_widget_get_window(window->glArea),
                                          gdk_window_get_cursor(source));
            }),
            window);
    };
    // The cursor belongs to the view's GdkWindow, which does not exist before the view is
    // realized.
    if (gtk_widget_get_realized(view))
        followCursor(view, this);
    else
        g_signal_connect_after(view, "realize", G_CALLBACK(followCursor), this);
}

WebKitWebView* OSRWindow_Linux::currentView() const {
    const std::shared_ptr<Browser> browser = provider.getBrowser();
    // Null as long as the provider has no browser, so callers check it before they forward
    // anything. The cast relies on the provider handing out Browser_Linux objects here.
    return browser ? static_cast<Browser_Linux&>(*browser).getView() : nullptr;
}

OSRInputState::DoubleClickLimits OSRWindow_Linux::doubleClickLimits() const {
    int distance = 5, time = 400;
    // Read afresh for each event, so a changed desktop setting counts at once. GTK has a single
    // distance, which serves for both directions.
    g_object_get(gtk_widget_get_settings(glArea), "gtk-double-click-distance", &distance,
                 "gtk-double-click-time", &time, nullptr);
    return {distance, distance, double(time)};
}

void OSRWindow_Linux::onPopupShow(bool show) {
    renderer.onPopupShow(show);
    if (!show)
        invalidateView();
}

void OSRWindow_Linux::onPopupSize(const Rect& rect) {
    // Callers give view pixels; the renderer keeps the pop-up in device pixels, like the view's
    // texture.
    renderer.onPopupSize(scaled(rect, scale));
}

// A pop-up lies in the view's texture: after the view's pixels it is drawn again on top.
void OSRWindow_Linux::onPaint(ClientOSRenderer::ElementType type,
                              const std::vector<Rect>& dirtyRects, const void* buffer, int width,
                              int height) {
    // The upload comes first in both passes. For a view with an open list the order is view
    // pixels, nested call with the list's pixels, return at the flag, then one render() for both.
    renderer.onPaint(type, dirtyRects, buffer, width, height);
    if (paintingPopup)
        return;
    if (type == ClientOSRenderer::ElementType::View && !renderer.getPopupRect().isEmpty() &&
        popup && popup->getPixels()) {
        paintingPopup = true;
        // The list's own scale is used, not the window's, because that is the one its pixel buffer
        // was made with; a different size would misread the buffer.
        const Rect area = scaled(popup->getRect(), popup->getScale());
        onPaint(ClientOSRenderer::ElementType::Popup, {{0, 0, area.width, area.height}},
                popup->getPixels(), area.width, area.height);
        paintingPopup = false;
    }
    renderer.render();
}

void OSRWindow_Linux::disableGL() {
    // Making the context current needs a realized area, and cleanup() needs that context to free
    // what was made in it.
    if (!glArea || !gtk_widget_get_realized(glArea))
        return;
    gtk_gl_area_make_current(GTK_GL_AREA(glArea));
    if (!gtk_gl_area_get_error(GTK_GL_AREA(glArea)))
        renderer.cleanup();
}

// Copies what changed in the off-screen window since the last frame, then paints. The view
// reports its whole area damaged on every frame it draws, so the damage is compared with the last
// frame and only what differs is uploaded. Frames, textures and the GL area are in device pixels,
// the view and the pointer in the window's.
void OSRWindow_Linux::paintView() {
    cairo_surface_t* surface =
        offscreen ? gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(offscreen)) : nullptr;
    if (!surface)
        return;
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
    // Never below 1, since pointer positions and the list's height are divided by it.
    scale = std::max(int(scaleX), 1);
    const int width = gtk_widget_get_allocated_width(offscreen) * scale;
    const int height = gtk_widget_get_allocated_height(offscreen) * scale;
    if (width <= 0 || height <= 0)
        return;
    if (!viewFrame || cairo_image_surface_get_width(viewFrame) != width ||
        cairo_image_surface_get_height(viewFrame) != height) {
        cairo_surface_destroy(viewFrame);
        cairo_surface_destroy(nextFrame);
        viewFrame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        nextFrame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        // After a change of size the older rectangles no longer fit and both frames start out
        // zeroed. Damage alone would not do: fully transparent pixels equal the zeroed frame and
        // would count as unchanged, so the whole area is also marked for upload regardless.
        pendingDamage = pendingRedraw = {{0, 0, width, height}};
    }
    std::vector<Rect> dirty;
    // The swap takes the forced rectangles and leaves the member empty, so they are uploaded once.
    dirty.swap(pendingRedraw);
    if (!pendingDamage.empty()) {
        copyRects(surface, nextFrame, pendingDamage);
        const auto* previous =
            reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(viewFrame));
        const auto* next =
            reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(nextFrame));
        // FrameDiff gets 32-bit pixels, so the stride is in pixels as well: 3200 bytes make 800.
        // Both frames have the same width and format, hence one stride for both.
        const int stride = cairo_image_surface_get_stride(viewFrame) / 4;
        std::vector<Rect> changed;
        for (const Rect& damage : pendingDamage) {
            for (const Rect& rect :
                 FrameDiff::changedRects(previous, next, width, height, stride, damage))
                changed.push_back(rect);
        }
        // Done only after every damaged rectangle was compared, so overlapping ones are all
        // measured against the same old frame. Afterwards `viewFrame` equals what is uploaded,
        // which the next comparison relies on.
        copyRects(nextFrame, viewFrame, changed);
        dirty.insert(dirty.end(), changed.begin(), changed.end());
        pendingDamage.clear();
    }
    // Called even with nothing dirty, because onPaint() also draws: turning the view changes no
    // page pixel but still needs a new picture.
    onPaint(ClientOSRenderer::ElementType::View, dirty, cairo_image_surface_get_data(viewFrame),
            width, height);
}

// `rects` are in device pixels, which are copied one to one whatever the source's scale.
void OSRWindow_Linux::copyRects(cairo_surface_t* from, cairo_surface_t* to,
                                const std::vector<Rect>& rects) {
    if (rects.empty())
        return;
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(from, &scaleX, &scaleY);
    cairo_t* cr = cairo_create(to);
    // Replaces the pixels, alpha included. Cairo's default operator would blend translucent ones
    // over the older frame.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // A source with device scale 2 is half as large in user units, so doubling the target's units
    // brings its pixels back one to one. The rectangle {20, 40, 200, 60} is then given as {10, 20,
    // 100, 30}.
    cairo_scale(cr, scaleX, scaleY);
    cairo_set_source_surface(cr, from, 0, 0);
    for (const Rect& rect : rects)
        cairo_rectangle(cr, rect.x / scaleX, rect.y / scaleY, rect.width / scaleX,
                        rect.height / scaleY);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The frames are read through their raw data pointers, which is valid only after cairo has
    // finished its pending drawing.
    cairo_surface_flush(to);
}

// What lies over the view in its texture (a closed pop-up) goes, though the page did not change.
void OSRWindow_Linux::invalidateView() {
    // Without a frame nothing was uploaded yet, and the first paint redraws everything anyway.
    if (!viewFrame)
        return;
    pendingRedraw = {{0, 0, cairo_image_surface_get_width(viewFrame),
                      cairo_image_surface_get_height(viewFrame)}};
    requestRender();
}

// The GL area renders once in its next frame however often it is asked.
void OSRWindow_Linux::requestRender() {
    if (glArea)
        gtk_gl_area_queue_render(GTK_GL_AREA(glArea));
}

gboolean OSRWindow_Linux::onDamage(GtkWidget*, GdkEventExpose* event, gpointer data) {
    auto* window = static_cast<OSRWindow_Linux*>(data);
    // The region's single rectangles are kept instead of its bounding box, so two distant changes
    // do not bring in all that lies between. Before the first paint `scale` is still 1, but
    // paintView() then takes the whole area whatever was gathered.
    const int count = cairo_region_num_rectangles(event->region);
    for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t rect;
        cairo_region_get_rectangle(event->region, i, &rect);
        window->pendingDamage.push_back(
            scaled({rect.x, rect.y, rect.width, rect.height}, window->scale));
    }
    window->requestRender();
    return FALSE;
}

gboolean OSRWindow_Linux::onRender(GtkGLArea* area, GdkGLContext*, gpointer data) {
    if (gtk_gl_area_get_error(area))
        return FALSE;
    auto* window = static_cast<OSRWindow_Linux*>(data);
    ++window->framesDrawn;
    window->paintView();
    // Until a first frame reached the renderer there is no view to draw, so the area is cleared to
    // black.
    if (window->renderer.getViewWidth() == 0) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    return TRUE;
}

// The view follows the window's size.
void OSRWindow_Linux::onResize(GtkGLArea* area, gint width, gint height, gpointer data) {
    auto* window = static_cast<OSRWindow_Linux*>(data);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
    if (!window->offscreen)
        return;
    // The signal reports device pixels while windows are sized in logical ones: 1600 by 1200 at
    // scale 2 asks for 800 by 600.
    gtk_window_set_default_size(GTK_WINDOW(window->offscreen), width / scale, height / scale);
    gtk_widget_queue_resize(window->offscreen);
}

gboolean OSRWindow_Linux::onEvent(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* window = static_cast<OSRWindow_Linux*>(data);
    // TRUE ends GTK's own handling, as the event was dealt with here. Focus changes and broken
    // grabs return FALSE so that the area's own handling still runs.
    switch (event->type) {
        case GDK_BUTTON_PRESS:
            window->onButtonPress(&event->button);
            return TRUE;
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
            // Multiple clicks are counted from the plain presses and sent by onButtonPress();
            // passing these on too would report them twice.
            return TRUE;
        case GDK_BUTTON_RELEASE:
            window->onButtonRelease(&event->button);
            return TRUE;
        case GDK_MOTION_NOTIFY:
            window->onMotion(&event->motion);
            return TRUE;
        case GDK_LEAVE_NOTIFY:
            // Grabs and ungrabs also produce leave events, though the pointer did not move out.
            if (event->crossing.mode == GDK_CROSSING_NORMAL) {
                window->input.onMoveOrLeave(int(event->crossing.x), int(event->crossing.y),
                                            event->crossing.time, window->doubleClickLimits());
                window->forwardToView(event, GDK_LEAVE_NOTIFY, event->crossing.x,
                                      event->crossing.y);
            }
            return TRUE;
        case GDK_SCROLL:
            window->onScroll(&event->scroll);
            return TRUE;
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
            window->onKey(&event->key);
            return TRUE;
        case GDK_FOCUS_CHANGE:
            window->onFocus(event->focus_change.in);
            return FALSE;
        case GDK_GRAB_BROKEN:
            // The view never got the press that began a rotation, so it has no grab to lose then.
            if (!window->input.isRotating())
                window->forwardToView(event, GDK_GRAB_BROKEN, 0, 0);
            return FALSE;
        default:
            return FALSE;
    }
}

void OSRWindow_Linux::onButtonPress(GdkEventButton* event) {
    gtk_widget_grab_focus(glArea);
    const int x = int(event->x), y = int(event->y);
    // Any button starts a turn when shift is held, and neither the click count nor the view hears
    // of it.
    if (event->state & GDK_SHIFT_MASK) {
        input.beginRotation(x, y);
        return;
    }
    const int button = buttonIndex(event->button);
    if (button < 0)
        return;
    // Counted before the checks below, so the count also follows presses that an open list takes.
    const int clickCount = input.onButtonDown(button, x, y, event->time, doubleClickLimits());
    if (!currentView())
        return;
    // The pop-up's rectangle is in device pixels: at scale 2 the pointer at (60, 80) is tested as
    // (120, 160).
    input.pressedOutsidePopup = !renderer.getPopupRect().contains(x * scale, y * scale);
    // Like any open menu, the list takes the press that dismisses it.
    if (popup) {
        // A press inside the list does nothing yet; the release chooses the item.
        if (input.pressedOutsidePopup)
            popup->close();
        return;
    }
    dropQueuedMultiClick();
    forwardToView(reinterpret_cast<GdkEvent*>(event), pressType(clickCount), event->x, event->y);
}

void OSRWindow_Linux::onButtonRelease(GdkEventButton* event) {
    const int x = int(event->x), y = int(event->y);
    // Checked first, and without looking at shift, so letting go of the key before the button
    // still ends the turn. The view saw no press and gets no release.
    if (input.isRotating()) {
        input.endRotation();
        renderer.setSpin(0, 0);
        requestRender();
        return;
    }
    if (buttonIndex(event->button) < 0 || !currentView())
        return;
    if (popup && renderer.getPopupRect().contains(x * scale, y * scale)) {
        if (!input.ignoresRelease(renderer, x * scale, y * scale)) {
            const auto [popupX, popupY] = popupPoint(x, y);
            popup->activate(popupX, popupY);
        }
        return;
    }
    forwardToView(reinterpret_cast<GdkEvent*>(event), GDK_BUTTON_RELEASE, event->x, event->y);
}

void OSRWindow_Linux::onMotion(GdkEventMotion* event) {
    const int x = int(event->x), y = int(event->y);
    if (input.isRotating()) {
        const auto [dx, dy] = input.rotateTo(x, y);
        renderer.incrementSpin(float(dx), float(dy));
        requestRender();
        return;
    }
    // Tracked before the list or the view takes the motion, so the click count knows of movement
    // over either.
    input.onMoveOrLeave(x, y, event->time, doubleClickLimits());
    if (popup && renderer.getPopupRect().contains(x * scale, y * scale)) {
        const auto [popupX, popupY] = popupPoint(x, y);
        popup->hover(popupX, popupY);
        return;
    }
    forwardToView(reinterpret_cast<GdkEvent*>(event), GDK_MOTION_NOTIFY, event->x, event->y);
}

// With shift held the view scrolls sideways by itself.
void OSRWindow_Linux::onScroll(GdkEventScroll* event) {
    if (popup && renderer.getPopupRect().contains(int(event->x) * scale, int(event->y) * scale)) {
        // Smooth events carry their distance in `delta_y`; plain wheel steps have only a direction
        // and count as one step, -1 up and 1 down.
        double delta = event->delta_y;
        if (event->direction == GDK_SCROLL_UP || event->direction == GDK_SCROLL_DOWN)
            delta = event->direction == GDK_SCROLL_UP ? -1 : 1;
        popup->scroll(delta);
        return;
    }
    forwardToView(reinterpret_cast<GdkEvent*>(event), GDK_SCROLL, event->x, event->y);
}

void OSRWindow_Linux::onKey(GdkEventKey* event) {
    // While the list is open the page gets no keys at all; releases are dropped because the list
    // acts on presses.
    if (popup) {
        if (event->type == GDK_KEY_PRESS)
            popup->handleKey(event->keyval);
        return;
    }
    // Keys go to the off-screen window and not straight to the view, so that GTK hands them to the
    // widget with the focus there.
    if (currentView())
        forwardToWindow(reinterpret_cast<GdkEvent*>(event));
}

// The view takes the focus as if its window had it; the off-screen window itself cannot be
// told (its focus handling is the windowing system's).
void OSRWindow_Linux::onFocus(bool in) {
    WebKitWebView* view = currentView();
    if (!view || !gtk_widget_get_realized(GTK_WIDGET(view)))
        return;
    g_autoptr(GdkEvent) event = gdk_event_new(GDK_FOCUS_CHANGE);
    // The new event has no window yet, and freeing it drops a reference, so one is taken here.
    g_set_object(&event->focus_change.window, gtk_widget_get_window(GTK_WIDGET(view)));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = in;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(
                                    gtk_widget_get_display(GTK_WIDGET(view)))));
    gtk_widget_send_focus_change(GTK_WIDGET(view), event);
}

void OSRWindow_Linux::forwardToView(const GdkEvent* source, GdkEventType type, double x, double y) {
    WebKitWebView* view = currentView();
    GdkWindow* target = view ? gtk_widget_get_window(GTK_WIDGET(view)) : nullptr;
    if (!target)
        return;
    // The source still belongs to GTK's dispatch of the GL area, so window, type and state are
    // changed on a copy.
    g_autoptr(GdkEvent) event = gdk_event_copy(source);
    retarget(event, target);
    // May differ from the source's type: the second press of a double click arrives as a plain
    // press and leaves as GDK_2BUTTON_PRESS.
    event->type = type;
    const guint mouse = kKeyboardModifiers | kMouseButtons;
    switch (type) {
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
            event->button.x = x;
            event->button.y = y;
            event->button.state = forwardedState(event->button.state, mouse);
            break;
        case GDK_MOTION_NOTIFY:
            event->motion.x = x;
            event->motion.y = y;
            // The position is complete; a hint would tell the receiver to ask GDK for the rest of
            // the motion.
            event->motion.is_hint = FALSE;
            event->motion.state = forwardedState(event->motion.state, mouse);
            break;
        case GDK_SCROLL:
            event->scroll.x = x;
            event->scroll.y = y;
            event->scroll.state = forwardedState(event->scroll.state, mouse);
            break;
        case GDK_LEAVE_NOTIFY:
            event->crossing.x = x;
            event->crossing.y = y;
            event->crossing.state = forwardedState(event->crossing.state, mouse);
            break;
        default:
            break;
    }
    // GTK finds the receiving widget by the event's window, which is why setting the window is
    // enough to reach the view.
    gtk_main_do_event(event);
}

void OSRWindow_Linux::forwardToWindow(const GdkEvent* source) {
    if (!offscreen || !gtk_widget_get_realized(offscreen))
        return;
    g_autoptr(GdkEvent) event = gdk_event_copy(source);
    retarget(event, gtk_widget_get_window(offscreen));
    event->key.state = forwardedState(event->key.state, kKeyboardModifiers);
    gtk_main_do_event(event);
}

gboolean OSRWindow_Linux::onShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*,
                                           GdkRectangle* anchor, gpointer data) {
    static_cast<OSRWindow_Linux*>(data)->showPopup(menu, *anchor);
    // Tells WebKit that the menu is taken care of, so it does not open its own.
    return TRUE;
}

void OSRWindow_Linux::showPopup(WebKitOptionMenu* menu, const GdkRectangle& anchor) {
    // Gone before its successor is built; the assignment alone would create the new list while the
    // old one still existed.
    popup.reset();
    popup = std::make_unique<OSRPopupMenu_Linux>(
        menu, anchor, renderer.getViewHeight() / scale, scale,
        [this] {
            // This goes through `popup`, which is set only once the constructor has returned, so
            // it must not run from inside the constructor. The first size is therefore passed on
            // below.
            onPopupSize(popup->getRect());
            invalidateView();
        },
        [this] { closePopup(); });
    onPopupSize(popup->getRect());
}

void OSRWindow_Linux::closePopup() {
    // The list goes first, so the repaint that follows finds none to draw over the view again.
    popup.reset();
    onPopupShow(false);
}

// A point of the GL area over the pop-up in the list's own pixels.
std::pair<int, int> OSRWindow_Linux::popupPoint(int x, int y) const {
    // At scale 2 the point (60, 80) goes in as (120, 160). If it comes back unchanged and the list
    // asked for (100, 140), the result is (20 / 2, 20 / 2), or (10, 10) in the list.
    const auto [askedX, askedY] = OSRInputState::toPopupPosition(renderer, x * scale, y * scale);
    const Rect& asked = renderer.getOriginalPopupRect();
    return {(askedX - asked.x) / scale, (askedY - asked.y) / scale};
}
