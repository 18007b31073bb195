#include "linux-desktop/engine/Client_Linux.h"

#include <cstring>
#include <exception>

#include "common/host/Application.h"
#include "common/host/Paths.h"
#include "common/host/ProcessParameters.h"
#include "linux-desktop/engine/Browser_Linux.h"
#include "linux-desktop/engine/CordovaNativeBinding.h"
#include "linux-desktop/messages/EditableFocusMessage.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(Client_Linux, "Client_Linux")

namespace {

constexpr unsigned kKeyF5 = 116, kKeyF11 = 122, kKeyI = 73, kKeyP = 80, kKeyR = 82;

unsigned windowsKeyCode(guint keyval) {
    const guint upper = gdk_keyval_to_upper(keyval);
    if ((upper >= 'A' && upper <= 'Z') || (upper >= '0' && upper <= '9'))
        return upper;
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
        return 112 + (keyval - GDK_KEY_F1);
    return 0;
}

unsigned keyFlags(guint state) {
    unsigned flags = 0;
    if (state & GDK_LOCK_MASK)
        flags |= Client_Linux::CapsLock;
    if (state & GDK_SHIFT_MASK)
        flags |= Client_Linux::Shift;
    if (state & GDK_CONTROL_MASK)
        flags |= Client_Linux::Control;
    if (state & GDK_MOD1_MASK)
        flags |= Client_Linux::Alt;
    return flags;
}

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

Client_Linux::Shortcut Client_Linux::shortcutFor(unsigned keyCode, unsigned flags) {
    const bool control = flags & Control, shift = flags & Shift;
    if (keyCode == kKeyF5 && flags == 0)
        return Shortcut::Reload;
    if (keyCode == kKeyF11 && flags == 0)
        return Shortcut::ToggleFullscreen;
    if (keyCode == kKeyP && control)
        return Shortcut::Print;
    if ((keyCode == kKeyR || keyCode == kKeyF5) && control)
        return Shortcut::ReloadIgnoringCache;
    if (keyCode == kKeyF5 && shift && !control)
        return Shortcut::ReloadIgnoringCache;
    if (keyCode == kKeyI && shift && control)
        return Shortcut::DevTools;
    return Shortcut::None;
}

Client_Linux::Client_Linux(Application* application)
    : application(application), uiThread(std::this_thread::get_id()) {}

void Client_Linux::runOnUiThread(std::function<void()> task) {
    if (std::this_thread::get_id() == uiThread) {
        task();
        return;
    }
    // An idle source rather than g_main_context_invoke: between two iterations of the main loop
    // the invoke could acquire the context and run the task on the calling thread.
    using Task = std::function<void()>;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            guarded("UI task", *static_cast<Task*>(data));
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

WebKitSettings* Client_Linux::createSettings() {
    return webkit_settings_new_with_settings(
        "allow-file-access-from-file-urls", TRUE, "allow-universal-access-from-file-urls", TRUE,
        "javascript-can-open-windows-automatically", TRUE, "enable-developer-extras",
        ProcessParameters::remoteDebuggingPort > 0, nullptr);
}

void Client_Linux::createBrowser(const std::string& url) {
    WebKitSettings* settings = createSettings();
    WebKitUserContentManager* contentManager = webkit_user_content_manager_new();
    WebKitWebContext* webContext = createWebContext();
    auto* view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webContext, "settings",
                                     settings, "user-content-manager", contentManager, nullptr));
    g_object_unref(webContext);
    g_object_unref(settings);
    g_object_unref(contentManager);

    watch(view, false);
    Application* app = application;
    CordovaNativeBinding::install(
        view, CordovaNativeBinding::extensionDirectory(application->getPaths()->getInstallDir()),
        appRoots(), [app](CordovaNativeBinding::ExecCall call) {
            app->execFromPage(std::move(call[0]), std::move(call[1]), std::move(call[2]),
                              std::move(call[3]));
        });
    auto* window = static_cast<GtkWindow*>(application->getMainWindow());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_grab_focus(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, url.c_str());
    // Shown once the page is requested, so that the web process starts while the window maps.
    gtk_widget_show(GTK_WIDGET(window));
}

// The engine keeps its cache and the pages' storage in the host's cache directory; pop-ups share
// the context through their opener.
WebKitWebContext* Client_Linux::createWebContext() {
    const std::string directory = application->getPaths()->getCacheDir().string();
    WebKitWebsiteDataManager* dataManager =
        webkit_website_data_manager_new("base-data-directory", directory.c_str(),
                                        "base-cache-directory", directory.c_str(), nullptr);
    WebKitWebContext* webContext = webkit_web_context_new_with_website_data_manager(dataManager);
    g_object_unref(dataManager);
    g_signal_connect(webContext, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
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
    g_signal_connect(view, "key-press-event", G_CALLBACK(onKeyPressEvent), context);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), context);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), context);
    g_signal_connect(view, "authenticate", G_CALLBACK(onAuthenticate), context);

    if (!popup) {
        g_signal_connect(view, "user-message-received", G_CALLBACK(onEditableFocus), context);
    }
    onAfterCreated(context->browser);
    return context;
}

// The www the app is served from and the data folder: the documents that may use the bridge.
AppDocument::Roots Client_Linux::appRoots() const {
    const fs::path& webRoot = application->getWebRoot();
    std::vector<std::string> folders{application->getPaths()->getDataDir().string()};
    if (!webRoot.empty())
        folders.push_back(webRoot.string());
    return AppDocument::canonicalRoots(folders);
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
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const bool blank = !uri || !*uri || std::strcmp(uri, "about:blank") == 0;
    if (blank || AppDocument::isAppDocument(uri, context->client->appRoots()))
        return GTK_WIDGET(context->client->createPopup(opener));
    context->client->openDetached(opener, uri);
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
    if (!view || browser.editableFocused)
        return false;
    const unsigned flags = keyFlags(event.state);
    const unsigned keyCode = windowsKeyCode(event.keyval);
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "OnKeyEvent, type=0 modifiers=" << flags
                        << " windows_key_code=" << keyCode;
    switch (shortcutFor(keyCode, flags)) {
        case Shortcut::Reload:
            webkit_web_view_reload(view);
            return true;
        case Shortcut::ReloadIgnoringCache:
            webkit_web_view_reload_bypass_cache(view);
            return true;
        case Shortcut::ToggleFullscreen:
            toggleFullscreen(browser);
            return true;
        case Shortcut::DevTools:
            showDevTools(browser);
            return true;
        case Shortcut::Print: {
            WebKitPrintOperation* print = webkit_print_operation_new(view);
            webkit_print_operation_run_dialog(print, browser.getWindow());
            g_object_unref(print);
            return true;
        }
        case Shortcut::None:
            return false;
    }
    return false;
}

void Client_Linux::showDevTools(Browser& browser) {
    Client::showDevTools(browser);
    WebKitWebView* view = static_cast<Browser_Linux&>(browser).getView();
    if (!view)
        return;
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    webkit_web_inspector_show(webkit_web_view_get_inspector(view));
}

void Client_Linux::toggleFullscreen(Browser_Linux& browser) {
    GtkWindow* window = browser.getWindow();
    if (!window)
        return;
    if (!browser.fullscreen) {
        browser.wasMaximized = gtk_window_is_maximized(window);
        if (browser.wasMaximized)
            gtk_window_unmaximize(window);
        browser.fullscreen = true;
        gtk_window_fullscreen(window);
    } else {
        browser.fullscreen = false;
        gtk_window_unfullscreen(window);
        if (browser.wasMaximized)
            gtk_window_maximize(window);
    }
}

gboolean Client_Linux::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                     WebKitHitTestResult*, gpointer) {
    std::vector<MenuItem> items;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        items.push_back({menuCommand(webkit_context_menu_item_get_stock_action(entry)),
                         bool(webkit_context_menu_item_is_separator(entry)), entry});
    }
    trimContextMenu(items);
    for (const MenuItem& item : items)
        g_object_ref(item.handle);
    webkit_context_menu_remove_all(menu);
    for (const MenuItem& item : items) {
        webkit_context_menu_append(menu, WEBKIT_CONTEXT_MENU_ITEM(item.handle));
        g_object_unref(item.handle);
    }
    return items.empty();
}

// Alert and confirm as native dialogs, answered when the user closes them; prompts and the
// leave-page question stay with the engine.
gboolean Client_Linux::onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
        return FALSE;
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* box = gtk_message_dialog_new(
        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), "");
    webkit_script_dialog_ref(dialog);
    g_signal_connect(
        box, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
            auto* dialog = static_cast<WebKitScriptDialog*>(data);
            if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
                webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
            }
            webkit_script_dialog_close(dialog);
            webkit_script_dialog_unref(dialog);
            gtk_widget_destroy(GTK_WIDGET(box));
        }),
        dialog);
    gtk_widget_show(box);
    return TRUE;
}

// The host supplies no credentials and shows no prompt.
gboolean Client_Linux::onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                      gpointer) {
    LOG_FUNCTION();
    LOG_INFO(logger()) << "Authentication request cancelled";
    webkit_authentication_request_cancel(request);
    return TRUE;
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

// The user picks the place in a save dialog; a finished download is left where it was saved,
// never opened or run.
void Client_Linux::onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    LOG_FUNCTION();
    LOG_DEBUG(logger()) << "Download Started";
    g_signal_connect(
        download, "decide-destination",
        G_CALLBACK(+[](WebKitDownload* download, gchar* suggestedName, gpointer) {
            WebKitWebView* view = webkit_download_get_web_view(download);
            GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
            GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
                nullptr, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), suggestedName);
            g_signal_connect(chooser, "response", G_CALLBACK(onSaveChosen), g_object_ref(download));
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
            return TRUE;
        }),
        nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), nullptr);
}

void Client_Linux::onSaveChosen(GtkNativeDialog* chooser, gint response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, file);
        g_free(file);
    } else {
        webkit_download_cancel(download);
    }
    g_object_unref(download);
    g_object_unref(chooser);
}

void Client_Linux::onDownloadFinished(WebKitDownload* download, gpointer) {
    LOG_FUNCTION();
    const char* destination = webkit_download_get_destination(download);
    LOG_DEBUG(logger()) << "Download Updated";
    LOG_INFO(logger()) << "Download saved to " << (destination ? destination : "");
}

void Client_Linux::quitMessageLoop() {
    g_application_quit(g_application_get_default());
}
