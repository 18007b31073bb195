/*
 * Opens a separate top-level window with its own web view and lets its owner control it from other
 * threads. Calls such as executeScript() and show() are posted to the UI thread, where
 * withWindow() looks up the view and window, which may be gone by then. Load, address and closing
 * events travel the other way, to the owner, under a lock that detach() also takes. The window
 * holds a shared reference to the client, while queued tasks hold their own. A script in an
 * isolated world reports whether an editable element has the focus.
 */
#include "linux-desktop/engine/InAppBrowserClient.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/host/Application.h"
#include "common/host/Paths.h"
#include "common/util/JsonText.h"
#include "linux-desktop/engine/Browser_Linux.h"
#include "linux-desktop/messages/EditableFocusMessage.h"

namespace {

constexpr int kDefaultWidth = 1024, kDefaultHeight = 768;

// Styles are added from a world of the host's own, where the page's scripts change nothing.
constexpr char kStyleWorld[] = "plexaro-in-app-styles";

// The page's own scripts see neither the listener nor its handler, in a world of their own.
constexpr char kFocusWorld[] = "plexaro-editable-focus";
constexpr char kFocusHandler[] = "editableFocus";
// The shared listener, posting to the handler, and the focus the page already has.
std::string focusListenerScript() {
    // The shared listener is called with report as its argument, and the function it returns is
    // kept as editable. The last statement applies that to the element focused now, since no focus
    // change would announce it.
    return std::string(R"JS((function () {
  function report(value) { window.webkit.messageHandlers.editableFocus.postMessage(value); }
  var editable = )JS") +
           kEditableFocusListener + R"JS((report);
  report(editable(document.activeElement));
})();)JS";
}

// The default size, kept inside the work area of a small screen.
void setDefaultSize(GtkWindow* window) {
    int width = kDefaultWidth, height = kDefaultHeight;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display may name no primary monitor; its first one then stands in.
    if (!monitor && display)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        // At most nine tenths of the work area: one of 1024 by 600 gives 921 by 540, while a large
        // one leaves 1024 by 768.
        width = std::min(width, area.width * 9 / 10);
        height = std::min(height, area.height * 9 / 10);
    }
    gtk_window_set_default_size(window, width, height);
}

}  // namespace

std::shared_ptr<InAppBrowserClient> InAppBrowserClient::open(Application* application,
                                                             std::thread::id uiThread,
                                                             const std::string& url,
                                                             BrowserWindowEvents& owner) {
    // The window cannot be made in the constructor: createBrowser() calls shared_from_this(),
    // which needs a shared_ptr that already owns the client.
    auto client = std::make_shared<InAppBrowserClient>(application, uiThread, &owner);
    client->runOnUiThread([client, url] { client->createBrowser(url); });
    return client;
}

InAppBrowserClient::InAppBrowserClient(Application* application, std::thread::id uiThread,
                                       BrowserWindowEvents* owner)
    : Client_Linux(application, uiThread), owner(owner) {}

// Every in-app window shares one context for the life of the program: two contexts would run
// two network processes over the same cookie and storage files.
WebKitWebContext* InAppBrowserClient::sharedWebContext() {
    // Initialized once, with the cache directory of the first client's application, and never
    // released; later calls return the same context.
    static WebKitWebContext* const shared =
        createWebContext((application->getPaths()->getCacheDir() / "InAppBrowser").string());
    return shared;
}

// The window holds its client for as long as it exists, whoever else lets it go.
void InAppBrowserClient::createBrowser(const std::string& url) {
    // The local references to the settings and the content manager are dropped on return; the view
    // holds its own.
    g_autoptr(WebKitSettings) settings = webkit_settings_new();
    g_autoptr(WebKitUserContentManager) contentManager = focusReportingContent();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              sharedWebContext(), "settings", settings,
                                              "user-content-manager", contentManager, nullptr));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    setDefaultSize(GTK_WINDOW(window));
    // The handlers below get a bare pointer to the client and rely on this reference to keep it
    // valid. Its deleter may destroy the client if nobody else holds it.
    g_object_set_data_full(
        G_OBJECT(window), "plexaro-client",
        new std::shared_ptr<InAppBrowserClient>(shared_from_this()),
        [](gpointer client) { delete static_cast<std::shared_ptr<InAppBrowserClient>*>(client); });
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), this);
    // Both properties lead to the same handler, because the address serves as the title until the
    // page has one.
    for (const char* property : {"notify::title", "notify::uri"})
        g_signal_connect(view, property, G_CALLBACK(onTitleSource), window);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    watch(view, false);
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
}

void InAppBrowserClient::close() {
    // The captured pointer keeps the client alive until the task runs. Once the browser is gone,
    // closing again does nothing.
    runOnUiThread([client = shared_from_this()] {
        if (std::shared_ptr<Browser> browser = client->getBrowser())
            browser->closeBrowser();
    });
}

void InAppBrowserClient::detach() {
    // Reports to the owner run under this same lock, so after this returns none is running and
    // none will start, and the owner may go away. It must not be called from inside such a report,
    // as the mutex is not recursive.
    std::lock_guard<std::mutex> guard(ownerLock);
    owner = nullptr;
}

// The task runs even when the window has closed, with both arguments null, so that evaluate() can
// still give its caller an answer. Each task has to check for null.
void InAppBrowserClient::withWindow(std::function<void(WebKitWebView*, GtkWindow*)> task) {
    runOnUiThread([client = shared_from_this(), task = std::move(task)] {
        std::shared_ptr<Browser> browser = client->getBrowser();
        auto* linuxBrowser = static_cast<Browser_Linux*>(browser.get());
        WebKitWebView* view = linuxBrowser ? linuxBrowser->getView() : nullptr;
        task(view, view ? linuxBrowser->getWindow() : nullptr);
    });
}

// `world` is kept as a bare pointer until the UI thread runs the task, so it must be null or a
// string that lives as long as the program, like the constants above.
void InAppBrowserClient::evaluate(std::string code, const char* world, ScriptDone done) {
    withWindow([code = std::move(code), world, done = std::move(done)](WebKitWebView* view,
                                                                       GtkWindow*) {
        if (!view) {
            done({false, "The in-app window has closed"});
            return;
        }
        // The heap copy of the callback passes to onScriptDone(), which frees it. The explicit
        // length spares WebKit from looking for a terminating zero.
        webkit_web_view_evaluate_javascript(view, code.c_str(), gssize(code.size()), world, nullptr,
                                            nullptr, onScriptDone, new ScriptDone(done));
    });
}

void InAppBrowserClient::executeScript(const std::string& code, ScriptDone done) {
    evaluate(code, nullptr, std::move(done));
}

void InAppBrowserClient::insertCSS(const std::string& css, ScriptDone done) {
    // Quoting the CSS as a JSON string keeps quotes and line breaks in it from ending the script's
    // literal. A document without a head gets the style on its root element. The function returns
    // nothing, so a success is answered with "null".
    evaluate(
        "(function (css) { var style = document.createElement('style');"
        " style.textContent = css;"
        " (document.head || document.documentElement).appendChild(style); })(" +
            Helper::quoteJsonString(css) + ")",
        kStyleWorld, std::move(done));
}

void InAppBrowserClient::show() {
    withWindow([](WebKitWebView*, GtkWindow* window) {
        if (window)
            gtk_window_present(window);
    });
}

void InAppBrowserClient::hide() {
    withWindow([](WebKitWebView*, GtkWindow* window) {
        if (window)
            gtk_widget_hide(GTK_WIDGET(window));
    });
}

// A value JSON cannot hold (a function, a cycle) is no value.
void InAppBrowserClient::onScriptDone(GObject* view, GAsyncResult* result, gpointer done) {
    // Takes the callback over from evaluate(), so it is freed on both the failure and the success
    // path.
    const std::unique_ptr<ScriptDone> answer(static_cast<ScriptDone*>(done));
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        (*answer)({false, error ? error->message : "The script failed"});
        return;
    }
    // The answer is JSON text: a script yielding the string a answers "a" with its quotes, and
    // undefined becomes null.
    g_autofree gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    // Serializing a cycle raises an exception in the page's context; clearing it keeps it from
    // lingering there after the call.
    jsc_context_clear_exception(jsc_value_get_context(value));
    (*answer)({true, json ? json : "null"});
}

// The lock is held while the report runs, so the owner cannot be detached halfway through. After
// detach() the report is dropped.
void InAppBrowserClient::reportLoad(std::function<void(BrowserWindowEvents&)> report) {
    std::lock_guard<std::mutex> guard(ownerLock);
    if (owner)
        report(*owner);
}

void InAppBrowserClient::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event,
                                       gpointer client) {
    // WebKit also finishes a load that failed, so the owner then gets onLoadError() followed by
    // onLoadStop().
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<InAppBrowserClient*>(client)->reportLoad(
        [url = std::string(uri ? uri : "")](BrowserWindowEvents& owner) { owner.onLoadStop(url); });
}

// A load another one replaced was not a failure. The engine's error page is shown all the same.
gboolean InAppBrowserClient::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                                          GError* error, gpointer client) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return FALSE;
    static_cast<InAppBrowserClient*>(client)->reportLoad(
        [url = std::string(uri ? uri : ""), code = error->code,
         message = std::string(error->message)](BrowserWindowEvents& owner) {
            owner.onLoadError(url, code, message);
        });
    return FALSE;
}

// Pop-ups opened from the window are not the window.
void InAppBrowserClient::onAddressChange(const Browser& browser, const std::string& url) {
    std::lock_guard<std::mutex> guard(ownerLock);
    if (owner && !browser.isPopup())
        owner->onAddressChange(url);
}

// The client's own bookkeeping goes on, but its last browser never ends the application.
void InAppBrowserClient::onBeforeClose(const Browser& browser) {
    Client_Linux::onBeforeClose(browser);
    // Locked only after the base class is done, so nothing it calls runs while the owner's lock is
    // held.
    std::lock_guard<std::mutex> guard(ownerLock);
    if (owner && !browser.isPopup())
        owner->onBeforeClose();
}

// No extension runs in these pages: a listener of the window's own reports each focus change.
WebKitUserContentManager* InAppBrowserClient::focusReportingContent() {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    g_autoptr(WebKitUserScript) listener = webkit_user_script_new_for_world(
        focusListenerScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kFocusWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, listener);
    // Registered in the same world as the script; from another world the script would not find the
    // handler.
    webkit_user_content_manager_register_script_message_handler_in_world(manager, kFocusHandler,
                                                                         kFocusWorld);
    // The signal's detail is the handler's name, so only its messages arrive here. The weak
    // pointer neither prolongs the client's life nor dangles if the manager outlives it, and the
    // last function frees it with the connection.
    g_signal_connect_data(
        manager, (std::string("script-message-received::") + kFocusHandler).c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            // Anything but a boolean counts as no editable focus.
            JSCValue* value = webkit_javascript_result_get_js_value(result);
            if (const auto client = static_cast<std::weak_ptr<InAppBrowserClient>*>(data)->lock())
                client->editableFocused =
                    jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        }),
        new std::weak_ptr<InAppBrowserClient>(weak_from_this()),
        [](gpointer data, GClosure*) {
            delete static_cast<std::weak_ptr<InAppBrowserClient>*>(data);
        },
        GConnectFlags(0));
    return manager;
}

bool InAppBrowserClient::isEditableFocused(const Browser_Linux&) const {
    return editableFocused;
}

// The result tells GTK whether to go on: TRUE stops it from destroying the window, FALSE lets it.
gboolean InAppBrowserClient::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer client) {
    return static_cast<InAppBrowserClient*>(client)->closeBrowserFirst();
}

// The page's title, or its address while it has none.
void InAppBrowserClient::onTitleSource(WebKitWebView* view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(view);
    // Both a null and an empty title fall back to the address, which can itself be null before the
    // first load.
    if (!title || !*title)
        title = webkit_web_view_get_uri(view);
    gtk_window_set_title(GTK_WINDOW(window), title ? title : "");
}
