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
// life-span signals, keyboard shortcuts, full screen, downloads and the page's dialogs.
class Client_Linux : public Client {
public:
    // Modifier flags of a key event, as the shortcut table reads them.
    enum KeyFlag : unsigned { CapsLock = 1, Shift = 2, Control = 4, Alt = 8 };
    enum class Shortcut { None, Reload, ToggleFullscreen, Print, ReloadIgnoringCache, DevTools };

    // The action of a raw key-down outside editable fields; `keyCode` is the Windows virtual
    // key code.
    static Shortcut shortcutFor(unsigned keyCode, unsigned flags);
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
    static gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer);
    static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer);
    static gboolean onEditableFocus(WebKitWebView*, WebKitUserMessage* message, gpointer context);
    static void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);
    static void onSaveChosen(GtkNativeDialog* chooser, gint response, gpointer download);
    static void onDownloadFinished(WebKitDownload* download, gpointer);

    Application* application;
    std::thread::id uiThread;
};
