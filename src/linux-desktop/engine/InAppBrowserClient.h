#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/ports/BrowserWindow.h"
#include "linux-desktop/engine/Client_Linux.h"

// The client of an in-app browser window: a top-level window of its own whose web view shares
// nothing with the main view (no binding, no message channel, a web context and storage of the
// in-app windows' own, the engine's default settings). It behaves like the main client except that
// it reports address changes and its closing to the plugin that opened it, and that closing it
// never ends the application.
class InAppBrowserClient : public Client_Linux,
                           public BrowserWindow,
                           public std::enable_shared_from_this<InAppBrowserClient> {
public:
    // Any thread: the window opens on the UI thread `uiThread`.
    static std::shared_ptr<InAppBrowserClient> open(Application* application,
                                                    std::thread::id uiThread,
                                                    const std::string& url,
                                                    BrowserWindowEvents& owner);

    InAppBrowserClient(Application* application, std::thread::id uiThread,
                       BrowserWindowEvents* owner);

    // The window and its view; UI thread.
    void createBrowser(const std::string& url) override;
    void close() override;
    void detach() override;
    void executeScript(const std::string& code, ScriptDone done) override;
    void insertCSS(const std::string& css, ScriptDone done) override;
    void show() override;
    void hide() override;

protected:
    void onAddressChange(const Browser& browser, const std::string& url) override;
    void onBeforeClose(const Browser& browser) override;
    void quitMessageLoop() override {}
    bool isEditableFocused(const Browser_Linux& browser) const override;

private:
    WebKitWebContext* sharedWebContext();
    // Runs `code` in the page, in the script world `world` (null: the page's own).
    void evaluate(std::string code, const char* world, ScriptDone done);
    // The window's view and its window on the UI thread, while they exist.
    void withWindow(std::function<void(WebKitWebView*, GtkWindow*)> task);
    void reportLoad(std::function<void(BrowserWindowEvents&)> report);

    static void onScriptDone(GObject* view, GAsyncResult* result, gpointer done);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer client);
    static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer client);

    WebKitUserContentManager* focusReportingContent();
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer client);
    static void onTitleSource(WebKitWebView* view, GParamSpec*, gpointer window);

    std::mutex ownerLock;
    BrowserWindowEvents* owner;
    bool editableFocused = false;
};
