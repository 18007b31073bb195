#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/host/Client.h"
#include "common/host/Log.h"
#include "common/osr/ClientOSRenderer.h"
#include "common/osr/OSRInputState.h"

class OSRBrowserProvider;
class OSRPopupMenu_Linux;

// Shows a browser that renders off screen: its web view lives in a GtkOffscreenWindow, whose
// damage brings the changed pixels to a ClientOSRenderer drawing into a GtkGLArea that fills
// the parent window. The GL area's mouse, wheel, key and focus events go on to the view; a
// shift-drag turns the drawn view instead. UI thread only.
class OSRWindow_Linux : public Client::RenderHandler {
public:
    using Rect = ClientOSRenderer::Rect;

    // GDK hands out core-profile contexts, which have no fixed-function GL, unless asked for
    // legacy ones before it starts.
    static void requestCompatibilityContexts();

    // The window keeps itself while its GL area exists.
    static std::shared_ptr<OSRWindow_Linux> create(GtkWindow* parent, OSRBrowserProvider& provider,
                                                   bool transparent);
    ~OSRWindow_Linux() override;
    OSRWindow_Linux(const OSRWindow_Linux&) = delete;
    OSRWindow_Linux& operator=(const OSRWindow_Linux&) = delete;

    // Where the browser's web view is to be added.
    GtkContainer* getViewContainer() const { return GTK_CONTAINER(offscreen); }

    void onPopupShow(bool show) override;
    void onPopupSize(const Rect& rect) override;
    void onPaint(ClientOSRenderer::ElementType type, const std::vector<Rect>& dirtyRects,
                 const void* buffer, int width, int height) override;
    void disableGL() override;

private:
    static Log::Logger& logger();

    OSRWindow_Linux(OSRBrowserProvider& provider, bool transparent);
    void createWidgets(GtkWindow* parent);
    void embedOffscreen();
    void watchView(GtkWidget* view);
    WebKitWebView* currentView() const;
    OSRInputState::DoubleClickLimits doubleClickLimits() const;

    void paintView();
    static void copyRects(cairo_surface_t* from, cairo_surface_t* to,
                          const std::vector<Rect>& rects);
    void invalidateView();
    void requestRender();

    void onButtonPress(GdkEventButton* event);
    void onButtonRelease(GdkEventButton* event);
    void onMotion(GdkEventMotion* event);
    void onScroll(GdkEventScroll* event);
    void onKey(GdkEventKey* event);
    void onFocus(bool in);
    void forwardToView(const GdkEvent* source, GdkEventType type, double x, double y);
    void forwardToWindow(const GdkEvent* source);
    void showPopup(WebKitOptionMenu* menu, const GdkRectangle& anchor);
    void closePopup();
    std::pair<int, int> popupPoint(int x, int y) const;

    static gboolean onDamage(GtkWidget*, GdkEventExpose* event, gpointer window);
    static gboolean onRender(GtkGLArea* area, GdkGLContext*, gpointer window);
    static void onResize(GtkGLArea*, gint width, gint height, gpointer window);
    static gboolean onEvent(GtkWidget*, GdkEvent* event, gpointer window);
    static gboolean onShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*,
                                     GdkRectangle* anchor, gpointer window);

    ClientOSRenderer renderer;
    OSRBrowserProvider& provider;
    OSRInputState input;
    GtkWidget* glArea = nullptr;
    GtkWidget* offscreen = nullptr;
    // The view's pixels as last uploaded, and the frame it is compared with.
    cairo_surface_t* viewFrame = nullptr;
    cairo_surface_t* nextFrame = nullptr;
    // What the view reported damaged, and what is to be uploaded whether it changed or not.
    std::vector<Rect> pendingDamage;
    std::vector<Rect> pendingRedraw;
    std::unique_ptr<OSRPopupMenu_Linux> popup;
    bool paintingPopup = false;
    // Device pixels per pixel of the view, as its surface last had it.
    int scale = 1;
    uint64_t framesDrawn = 0;
    std::shared_ptr<OSRWindow_Linux> self;
};
