#include "linux-desktop/engine/Client_Linux.h"

#include <cstring>
#include <exception>

#include "common/host/Application.h"
#include "common/host/Config.h"
#include "common/host/Paths.h"
#include "common/host/ProcessParameters.h"
#include "linux-desktop/engine/Browser_Linux.h"
#include "linux-desktop/engine/CordovaNativeBinding.h"
#include "linux-desktop/engine/Downloads_Linux.h"
#include "linux-desktop/engine/FullScreen_Linux.h"
#include "linux-desktop/engine/KeyShortcuts_Linux.h"
#include "linux-desktop/engine/NativeHandles_Linux.h"
#include "linux-desktop/engine/OSRWindow_Linux.h"
#include "linux-desktop/engine/PageDialogs_Linux.h"
#include "linux-desktop/engine/Rendering_Linux.h"
#include "linux-desktop/glib/GObjectPtr.h"
#include "linux-desktop/messages/EditableFocusMessage.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(Client_Linux, "Client_Linux")

namespace {

int menuCommand(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
            return Client::MenuBack;
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
            return Client::MenuForward;
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
            return Client::MenuStopLoad;
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            return Client::MenuReload;
        default:
            return Client::MenuOther;
    }
}

// Calls from C code must not let an exception through.
template <typename F>
void guarded(const char* what, F&& function) {
    try {
        function();
    } catch (const std::exception& e) {
        g_warning("%s failed: %s", what, e.what());
    }
}

}  // namespace

struct Client_Linux::ViewContext {
    Client_Linux* client;
    std::shared_ptr<Browser_Linux> browser;
};

Client_Linux::Client_Linux(Application* application)
    : Client_Linux(application, std::this_thread::get_id()) {}

Client_Linux::Client_Linux(Application* application, std::thread::id uiThread)
    : application(application), uiThread(uiThread) {}

void Client_Linux::runOnUiThread(std::function<void()> task) {
    if (std::this_thread::get_id() == uiThread) {
        task();
        return;
    }
    // An idle source rather than g_main_context_invoke: between two iterations of the main loop
    // the invoke could acquire the context and run the task on the calling thread.
    using Task = std::function<void()>;
    g_autoptr(GSource) source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            guarded("UI task", *static_cast<Task*>(data));
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
    g_source_attach(source, nullptr);
}

WebKitSettings* Client_Linux::createSettings(bool developerTools) {
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "allow-file-access-from-file-urls", TRUE, "allow-universal-access-from-file-urls", TRUE,
        "javascript-can-open-windows-automatically", TRUE, "enable-developer-extras",
        developerTools, nullptr);
    Rendering_Linux::configure(settings);
    return settings;
}

// End users get no inspector: only the app's developer asks for it, in config.xml.
bool Client_Linux::developerToolsAllowed() const {
    bool developerTools = false;
    application->getConfig()->getPreference("DeveloperTools", developerTools);
    return developerTools || ProcessParameters::developmentMode;
}

void Client_Linux::createBrowser(const std::string& url) {
    g_autoptr(WebKitSettings) settings = createSettings(developerToolsAllowed());
    g_autoptr(WebKitUserContentManager) contentManager = webkit_user_content_manager_new();
    g_autoptr(WebKitWebContext) webContext =
        createWebContext(application->getPaths()->getCacheDir().string());
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, "settings",
                                     settings, "user-content-manager", contentManager, nullptr));

    ViewContext* context = watch(view, false);
    context->browser->markBound();
    Application* app = application;
    CordovaNativeBinding::install(
        view, CordovaNativeBinding::extensionDirectory(application->getPaths()->getInstallDir()),
        appRoots(), [app](CordovaNativeBinding::ExecCall call) {
            app->execFromPage(std::move(call[0]), std::move(call[1]), std::move(call[2]),
                              std::move(call[3]));
        });
    GtkWindow* window = gtkWindowOf(application->getMainWindow());
    const std::shared_ptr<OSRWindow_Linux> offScreen = osrWindow.lock();
    gtk_container_add(offScreen ? offScreen->getViewContainer() : GTK_CONTAINER(window),
                      GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, url.c_str());
    // Shown once the page is requested, so that the web process starts while the window maps.
    gtk_widget_show(GTK_WIDGET(window));
}

// Pop-ups share the context through their opener.
WebKitWebContext* Client_Linux::createWebContext(const std::string& directory) {
    g_autoptr(WebKitWebsiteDataManager) dataManager =
        webkit_website_data_manager_new("base-data-directory", directory.c_str(),
                                        "base-cache-directory", directory.c_str(), nullptr);
    WebKitWebContext* webContext = webkit_web_context_new_with_website_data_manager(dataManager);
    Downloads_Linux::watch(webContext);
    return webContext;
}

// Every browser of this client gets the same handlers; the context lives as long as the view.
Client_Linux::ViewContext* Client_Linux::watch(WebKitWebView* view, bool popup) {
    auto* context = new ViewContext{this, std::make_shared<Browser_Linux>(view, popup)};
    g_signal_connect_data(
        view, "destroy", G_CALLBACK(onDestroy), context,
        [](gpointer data, GClosure*) { delete static_cast<ViewContext*>(data); }, GConnectFlags(0));
    g_signal_connect(view, "create", G_CALLBACK(onCreate), context);
    g_signal_connect(view, "close", G_CALLBACK(onClose), context);
    g_signal_connect(view, "notify::uri", G_CALLBACK(onUriChanged), context);
    g_signal_connect(view, "key-press-event", G_CALLBACK(onKeyPressEvent), context);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), context);
    PageDialogs_Linux::watch(view);
    // A closing inspector leaves the keyboard focus nowhere; the page's shortcuts need it back.
    g_signal_connect_object(webkit_web_view_get_inspector(view), "closed",
                            G_CALLBACK(gtk_widget_grab_focus), view, G_CONNECT_SWAPPED);

    if (!popup) {
        g_signal_connect(view, "user-message-received", G_CALLBACK(onEditableFocus), context);
    }
    onAfterCreated(context->browser);
    return context;
}

// The www the app is served from and the server of a start page on one: the documents that may
// use the bridge. The data folder is not among them: a page could save any document there. Of
// the local files the engine loads those of the app and of its two file systems.
AppDocument::Roots Client_Linux::appRoots() const {
    const fs::path& webRoot = application->getWebRoot();
    std::vector<std::string> folders;
    if (!webRoot.empty())
        folders.push_back(webRoot.string());
    Helper::Paths& paths = *application->getPaths();
    return AppDocument::makeRoots(folders,
                                  {paths.getPersistentDir().string(), paths.getTempDir().string()},
                                  application->getStartUrl());
}

// WebKit runs a pop-up (a related view) with its opener's user content whatever manager it is
// given; neither the bridge nor the focus tracking relies on it.
WebKitWebView* Client_Linux::createPopup(WebKitWebView* opener) {
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                     webkit_web_view_get_settings(opener), nullptr));
    g_signal_connect(view, "ready-to-show", G_CALLBACK(onReadyToShow), watch(view, true));
    return view;
}

// An outside page gets a window of its own with no opener, so it cannot script or navigate the
// app's page; the page's window.open answers null.
void Client_Linux::openDetached(WebKitWebView* opener, const char* uri) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                              webkit_web_view_get_context(opener), "settings",
                                              webkit_web_view_get_settings(opener), nullptr));
    onReadyToShow(view, watch(view, true));
    webkit_web_view_load_uri(view, uri);
}

GtkWidget* Client_Linux::onCreate(WebKitWebView* opener, WebKitNavigationAction* action,
                                  gpointer data) {
    auto* context = static_cast<ViewContext*>(data);
    if (!allowsPopupFrom(*context->browser))
        return nullptr;
    Client_Linux* client = context->client;
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool blank = !uri || !*uri || std::strcmp(uri, "about:blank") == 0;
    // The in-app browser's pages are outside pages already, with no bridge to keep them from.
    const bool appWindows = client->application->getClient().get() == client;
    if (!appWindows || blank || AppDocument::isAppDocument(uri, client->appRoots()))
        return GTK_WIDGET(client->createPopup(opener));
    client->openDetached(opener, uri);
    return nullptr;
}

void Client_Linux::onReadyToShow(WebKitWebView* view, gpointer data) {
    auto* context = static_cast<ViewContext*>(data);
    GdkRectangle geometry{0, 0, 0, 0};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), geometry.width > 0 ? geometry.width : 800,
                                geometry.height > 0 ? geometry.height : 600);
    if (geometry.x || geometry.y)
        gtk_window_move(GTK_WINDOW(window), geometry.x, geometry.y);
    g_object_bind_property(view, "title", window, "title", G_BINDING_DEFAULT);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The page may refuse to close; its close request destroys the window.
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         static_cast<ViewContext*>(data)->browser->closeBrowser();
                         return TRUE;
                     }),
                     context);
    gtk_widget_show_all(window);
}

void Client_Linux::onClose(WebKitWebView*, gpointer data) {
    auto* context = static_cast<ViewContext*>(data);
    context->client->doClose(*context->browser);
    context->client->closeWindowOf(*context->browser);
}

// The main window goes through its own close handling, which now lets it go; a pop-up's window
// is the pop-up's alone.
void Client_Linux::closeWindowOf(Browser_Linux& browser) {
    GtkWindow* window = browser.getWindow();
    if (!browser.isPopup() && window) {
        gtk_window_close(window);
    } else if (window) {
        gtk_widget_destroy(GTK_WIDGET(window));
    } else if (WebKitWebView* view = browser.getView()) {
        gtk_widget_destroy(GTK_WIDGET(view));
    }
}

void Client_Linux::onUriChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* context = static_cast<ViewContext*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    context->client->onAddressChange(*context->browser, uri ? uri : "");
}

void Client_Linux::onDestroy(GtkWidget*, gpointer data) {
    auto* context = static_cast<ViewContext*>(data);
    context->browser->markDestroyed();
    context->client->onBeforeClose(*context->browser);
}

gboolean Client_Linux::onKeyPressEvent(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* context = static_cast<ViewContext*>(data);
    return context->client->onKeyPress(*context->browser, *event);
}

// Keys typed into a field are the page's, and are not even logged.
bool Client_Linux::onKeyPress(Browser_Linux& browser, const GdkEventKey& event) {
    WebKitWebView* view = browser.getView();
    if (!view || isEditableFocused(browser))
        return false;
    const unsigned flags = KeyShortcuts_Linux::keyFlags(event.state);
    const unsigned keyCode = KeyShortcuts_Linux::windowsKeyCode(event.keyval);
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "OnKeyEvent, type=0 modifiers=" << flags
                        << " windows_key_code=" << keyCode;
    switch (KeyShortcuts_Linux::shortcutFor(keyCode, flags)) {
        case KeyShortcuts_Linux::Shortcut::Reload:
            webkit_web_view_reload(view);
            return true;
        case KeyShortcuts_Linux::Shortcut::ReloadIgnoringCache:
            webkit_web_view_reload_bypass_cache(view);
            return true;
        case KeyShortcuts_Linux::Shortcut::ToggleFullscreen:
            toggleFullscreen(browser);
            return true;
        case KeyShortcuts_Linux::Shortcut::DevTools:
            showDevTools(browser);
            return true;
        case KeyShortcuts_Linux::Shortcut::Print: {
            g_autoptr(WebKitPrintOperation) print = webkit_print_operation_new(view);
            webkit_print_operation_run_dialog(print, browser.getWindow());
            return true;
        }
        case KeyShortcuts_Linux::Shortcut::None:
            return false;
    }
    return false;
}

bool Client_Linux::isEditableFocused(const Browser_Linux& browser) const {
    return browser.editableFocused;
}

void Client_Linux::showDevTools(Browser& browser) {
    Client::showDevTools(browser);
    WebKitWebView* view = static_cast<Browser_Linux&>(browser).getView();
    if (!view || !developerToolsAllowed())
        return;
    // In-app windows are made with the engine's default settings.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    webkit_web_inspector_show(webkit_web_view_get_inspector(view));
}

void Client_Linux::toggleFullscreen(Browser_Linux& browser) {
    if (GtkWindow* window = browser.getWindow())
        FullScreen_Linux::toggle(window);
}

gboolean Client_Linux::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                     WebKitHitTestResult*, gpointer) {
    std::vector<MenuItem> items;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        items.push_back({menuCommand(webkit_context_menu_item_get_stock_action(entry)),
                         bool(webkit_context_menu_item_is_separator(entry)),
                         nativeMenuItemOf(entry)});
    }
    trimContextMenu(items);
    // Kept alive while the menu lets go of every item and takes back those it keeps.
    std::vector<GObjectPtr<WebKitContextMenuItem>> kept;
    for (const MenuItem& item : items)
        kept.push_back(retainObject(contextMenuItemOf(item.handle)));
    webkit_context_menu_remove_all(menu);
    for (const auto& item : kept)
        webkit_context_menu_append(menu, item.get());
    return items.empty();
}

// Only the main page's own frames report, through the web process extension.
gboolean Client_Linux::onEditableFocus(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), EditableFocusMessage::kName) != 0) {
        return FALSE;
    }
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(EditableFocusMessage::kParameterType))) {
        static_cast<ViewContext*>(data)->browser->editableFocused =
            g_variant_get_boolean(parameters);
    }
    return TRUE;
}

void Client_Linux::quitMessageLoop() {
    g_application_quit(g_application_get_default());
}
