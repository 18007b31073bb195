#pragma once

#include <memory>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/host/Client.h"
#include "common/host/Log.h"
#include "linux-desktop/messages/AppDocument.h"

class Application;
class Browser_Linux;
class OSRWindow_Linux;

// The WebKitGTK side of the client: web views for the main browser and its pop-ups, their
// life-span signals, the keyboard shortcuts and full screen.
class Client_Linux : public Client {
public:
    // The engine settings of the main browser; its pop-ups share them. The caller owns them.
    static WebKitSettings* createSettings(bool developerTools);

    explicit Client_Linux(Application* application);

    void runOnUiThread(std::function<void()> task) override;
    void createBrowser(const std::string& url) override;
    void showDevTools(Browser& browser) override;
    void toggleFullscreen(Browser_Linux& browser);
    // The main browser is to be rendered off screen and shown by `window`.
    void renderOffScreen(std::weak_ptr<OSRWindow_Linux> window) { osrWindow = std::move(window); }

protected:
    struct ViewContext;

    // A client whose browsers live on the UI thread `uiThread`, made on any thread.
    Client_Linux(Application* application, std::thread::id uiThread);

    void quitMessageLoop() override;
    // A web context keeping its cache and the pages' storage in `directory`, with the host's
    // downloads. The caller owns it.
    static WebKitWebContext* createWebContext(const std::string& directory);
    // Gives `view` this client's handlers and counts it among its browsers.
    ViewContext* watch(WebKitWebView* view, bool popup);
    // Keys typed there are the page's.
    virtual bool isEditableFocused(const Browser_Linux& browser) const;

    Application* application;

private:
    static Log::Logger& logger();

    AppDocument::Roots appRoots() const;
    bool developerToolsAllowed() const;
    WebKitWebView* createPopup(WebKitWebView* opener);
    void openDetached(WebKitWebView* opener, const char* uri);
    bool onKeyPress(Browser_Linux& browser, const GdkEventKey& event);
    void closeWindowOf(Browser_Linux& browser);

    static GtkWidget* onCreate(WebKitWebView* opener, WebKitNavigationAction*, gpointer context);
    static void onReadyToShow(WebKitWebView* view, gpointer context);
    static void onClose(WebKitWebView* view, gpointer context);
    static void onUriChanged(WebKitWebView* view, GParamSpec*, gpointer context);
    static void onDestroy(GtkWidget* view, gpointer context);
    static gboolean onKeyPressEvent(GtkWidget*, GdkEventKey* event, gpointer context);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
    static gboolean onEditableFocus(WebKitWebView*, WebKitUserMessage* message, gpointer context);

    std::thread::id uiThread;
    std::weak_ptr<OSRWindow_Linux> osrWindow;
};
