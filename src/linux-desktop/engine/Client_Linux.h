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

// The WebKitGTK side of the client: web views for the main browser and its pop-ups, their
// life-span signals, the keyboard shortcuts and full screen.
class Client_Linux : public Client {
public:
    // The engine settings of the main browser; its pop-ups share them.
    static WebKitSettings* createSettings();

    explicit Client_Linux(Application* application);

    void runOnUiThread(std::function<void()> task) override;
    void createBrowser(const std::string& url) override;
    void showDevTools(Browser& browser) override;
    void toggleFullscreen(Browser_Linux& browser);

protected:
    void quitMessageLoop() override;

private:
    struct ViewContext;

    static Log::Logger& logger();

    WebKitWebContext* createWebContext();
    AppDocument::Roots appRoots() const;
    WebKitWebView* createPopup(WebKitWebView* opener);
    void openDetached(WebKitWebView* opener, const char* uri);
    ViewContext* watch(WebKitWebView* view, bool popup);
    bool onKeyPress(Browser_Linux& browser, const GdkEventKey& event);
    void closeWindowOf(Browser_Linux& browser);

    static GtkWidget* onCreate(WebKitWebView* opener, WebKitNavigationAction*, gpointer context);
    static void onReadyToShow(WebKitWebView* view, gpointer context);
    static void onClose(WebKitWebView* view, gpointer context);
    static void onDestroy(GtkWidget* view, gpointer context);
    static gboolean onKeyPressEvent(GtkWidget*, GdkEventKey* event, gpointer context);
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
    static gboolean onEditableFocus(WebKitWebView*, WebKitUserMessage* message, gpointer context);

    Application* application;
    std::thread::id uiThread;
};
