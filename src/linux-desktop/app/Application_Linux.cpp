/*
 * Connects the shared `Application` to GTK: it builds the main window, installs the Linux capture
 * engine, image chooser and browser opener, and shows the update and error boxes. The main
 * window's signals carry `this`, so the destructor cuts them if the window is still there;
 * `mainWindow` turns null when GTK destroys it. A close of the main window goes through the client
 * first, while `closeAllWindows` deals with dialogs before it turns to the browsers.
 */
#include "linux-desktop/app/Application_Linux.h"

#include <thread>

#include "common/host/Client.h"
#include "common/host/Config.h"
#include "common/host/Paths.h"
#include "common/ports/PlatformPorts.h"
#include "linux-desktop/engine/Client_Linux.h"
#include "linux-desktop/engine/InAppBrowserClient.h"
#include "linux-desktop/engine/NativeHandles_Linux.h"
#include "linux-desktop/engine/OSRWindow_Linux.h"
#include "linux-desktop/plugins/CaptureEngine_Linux.h"
#include "linux-desktop/plugins/ImageFileChooser_Linux.h"

LOG_DEFINE_CLASS_LOGGER(Application_Linux, "Application_Linux")

namespace {

// As the window manager's close button does, but at once; a window that does not handle it goes.
void deliverDelete(GtkWidget* window) {
    g_autoptr(GdkEvent) event = gdk_event_new(GDK_DELETE);
    // Takes a reference to the window, which freeing the event gives back.
    g_set_object(&event->any.window, gtk_widget_get_window(window));
    event->any.send_event = TRUE;
    // False means that no handler kept the window. GTK destroys it in that case only for events
    // from its own loop, so it is done here.
    if (!gtk_widget_event(window, event))
        gtk_widget_destroy(window);
}

// A modal window holds the input, and GTK drops a close of the windows below it. The newest go
// first: a dialog opened from a modal window before that window.
void closeModalWindows() {
    // Each window is held while those before it close, which may destroy it.
    g_autolist(GtkWidget) windows = g_list_reverse(gtk_window_list_toplevels());
    // GTK's list holds no references; those taken here are released together with the list.
    for (GList* item = windows; item; item = item->next)
        g_object_ref(item->data);
    for (GList* item = windows; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        // Tested just before each delivery, so a window that went with an earlier one is passed
        // over. An event can only be sent to a realized window.
        if (gtk_window_get_modal(GTK_WINDOW(window)) && gtk_widget_get_visible(window) &&
            gtk_widget_get_realized(window))
            deliverDelete(window);
    }
}

// Screen readers would name the application after the program file, as GTK does.
void nameAccessibleApplication(const std::string& name) {
    AtkObject* root = atk_get_root();
    if (!root)
        return;
    // The object owns the copy of the name and frees it when another call replaces it.
    g_object_set_data_full(G_OBJECT(root), "plexaro-name", g_strdup(name.c_str()), g_free);
    // This replaces the method for the whole class of `root`. A function pointer can capture
    // nothing, so the name is read back from the object.
    ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject* root) -> const gchar* {
        return static_cast<const gchar*>(g_object_get_data(G_OBJECT(root), "plexaro-name"));
    };
}

}  // namespace

// `this` reaches `Client_Linux` before the base is constructed, so that constructor may keep the
// pointer but not use the application.
Application_Linux::Application_Linux(std::shared_ptr<Helper::Paths> paths,
                                     GtkApplication* gtkApplication)
    : Application(std::make_shared<Client_Linux>(this), std::move(paths)) {
    createMainWindow(gtkApplication);
    // The id is taken now, on the constructing thread; inside the lambda it would be that of
    // whichever thread calls.
    setBrowserWindowOpener([this, uiThread = std::this_thread::get_id()](
                               const std::string& url, BrowserWindowEvents& events) {
        return InAppBrowserClient::open(this, uiThread, url, events);
    });
    CaptureSource::install(std::make_shared<CaptureEngine_Linux>());
    ImageFileChooser::install(std::make_shared<ImageFileChooser_Linux>());
}

Application_Linux::~Application_Linux() {
    CaptureSource::install(nullptr);
    ImageFileChooser::install(nullptr);
    // A window that outlives this object would otherwise call into freed memory. Once `mainWindow`
    // is null the window is gone, and its handlers with it.
    if (mainWindow)
        g_signal_handlers_disconnect_by_data(gtkWindowOf(mainWindow), this);
}

void Application_Linux::createMainWindow(GtkApplication* gtkApplication) {
    // The desktop matches windows to launchers by class; a bundle names its program after the app.
    gdk_set_program_class(paths->getProgramName().c_str());
    nameAccessibleApplication(config->getName());
    GtkWidget* window = gtk_application_window_new(gtkApplication);
    gtk_window_set_title(GTK_WINDOW(window), config->getName().c_str());
    setIcon(GTK_WINDOW(window));
    gtk_window_set_default_size(GTK_WINDOW(window), windowWidth, windowHeight);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // One limit is enough: with `minWidth` 400 and `minHeight` 0 the hint holds only the width.
    if (minWidth > 0 || minHeight > 0) {
        GdkGeometry limits{};
        limits.min_width = minWidth;
        limits.min_height = minHeight;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocusIn), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(onFocusOut), this);
    // The plus sign turns the lambda into the plain function pointer that G_CALLBACK casts.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer application) {
                         static_cast<Application_Linux*>(application)->mainWindow = nullptr;
                     }),
                     this);
    mainWindow = nativeWindowOf(GTK_WINDOW(window));
}

void Application_Linux::setIcon(GtkWindow* window) {
    if (config->getIconSrc().empty())
        return;
    const std::string icon = (paths->getInstallDir() / config->getIconSrc()).string();
    g_autoptr(GError) error = nullptr;
    // GTK sets `error` whenever it returns false, so the message can be read. The window then goes
    // without this icon.
    if (!gtk_window_set_icon_from_file(window, icon.c_str(), &error)) {
        LOG_FUNCTION();
        LOG_WARNING(logger()) << "Could not load the window icon " << icon << ": "
                              << error->message;
    }
}

// The first close asks the page; once its browser is closing the window may go.
gboolean Application_Linux::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    const std::shared_ptr<Client>& client = static_cast<Application_Linux*>(data)->getClient();
    // True stops GTK from destroying the window; false, also when there is no client, lets it go.
    return client && client->closeBrowserFirst();
}

gboolean Application_Linux::onFocusIn(GtkWidget*, GdkEvent*, gpointer application) {
    static_cast<Application_Linux*>(application)->onResume();
    // False lets GTK do its own focus handling as well.
    return FALSE;
}

gboolean Application_Linux::onFocusOut(GtkWidget*, GdkEvent*, gpointer application) {
    static_cast<Application_Linux*>(application)->onPause();
    return FALSE;
}

std::shared_ptr<Client::RenderHandler> Application_Linux::createOSRWindow(
    NativeWindow* parent, OSRBrowserProvider& provider, bool transparent) {
    auto window = OSRWindow_Linux::create(gtkWindowOf(parent), provider, transparent);
    // The client and the caller share the same window. The cast holds because the constructor
    // always passes a `Client_Linux`.
    static_cast<Client_Linux&>(*client).renderOffScreen(window);
    return window;
}

void Application_Linux::presentWindow() {
    if (mainWindow)
        gtk_window_present(gtkWindowOf(mainWindow));
}

void Application_Linux::closeAllWindows() {
    // Set only while `showFatalError` waits in `gtk_dialog_run`. The response ends that wait, and
    // `showFatalError` carries on from there, so nothing else is closed here.
    if (fatalErrorBox) {
        gtk_dialog_response(GTK_DIALOG(fatalErrorBox), GTK_RESPONSE_DELETE_EVENT);
        return;
    }
    closeModalWindows();
    // False means that no browser close is under way to wait for, so the application quits at
    // once.
    if (!client->closeAllBrowsers())
        g_application_quit(g_application_get_default());
}

void Application_Linux::showUpdateAvailable(const std::string& description,
                                            const std::string& releasePage) {
    // GTK's own responses are negative, so a positive number cannot clash with them.
    enum { OpenReleasePage = 1 };
    GtkWidget* box = gtk_message_dialog_new(
        gtkWindowOf(mainWindow), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
        "An update of %s is available", config->getName().c_str());
    // Passed through "%s" so that a percent sign in the description is not read as a format.
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", description.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Software Update");
    gtk_dialog_add_buttons(GTK_DIALOG(box), "_Later", GTK_RESPONSE_CLOSE, "_Open release page",
                           OpenReleasePage, nullptr);
    // The box stays open after this method returns, so the handler gets its own copy of the
    // address, freed when the connection goes. Any response, closing the box included, destroys
    // it.
    g_signal_connect_data(
        box, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer page) {
            if (response == OpenReleasePage) {
                if (const std::error_code error =
                        Helper::launchDefaultForUri(static_cast<char*>(page))) {
                    LOG_FUNCTION();
                    LOG_WARNING(logger()) << "Could not open the release page: " << error.message();
                }
            }
            gtk_widget_destroy(GTK_WIDGET(box));
        }),
        g_strdup(releasePage.c_str()), [](gpointer page, GClosure*) { g_free(page); },
        GConnectFlags(0));
    gtk_widget_show(box);
}

void Application_Linux::showFatalError(const std::string& text) {
    LOG_FUNCTION();
    LOG_ERROR(logger()) << "Fatal error: " << text;
    // Without a display no box can be made; the error is then only logged and passed to the base.
    if (gdk_display_get_default()) {
        GtkWidget* box =
            gtk_message_dialog_new(gtkWindowOf(mainWindow), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                   GTK_BUTTONS_OK, "%s", text.c_str());
        gtk_window_set_title(GTK_WINDOW(box), "Application Error");
        // Lets `closeAllWindows`, called from the nested loop of `gtk_dialog_run`, find the box
        // and end it.
        fatalErrorBox = box;
        gtk_dialog_run(GTK_DIALOG(box));
        // Cleared before the box is destroyed, so that `closeAllWindows` cannot respond to a dead
        // widget.
        fatalErrorBox = nullptr;
        gtk_widget_destroy(box);
    }
    // Runs last, once the user has answered the box.
    Application::showFatalError(text);
}
