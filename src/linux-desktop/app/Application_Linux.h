#pragma once

#include <memory>

#include <gtk/gtk.h>

#include "common/host/Application.h"

// The application with its one main window: titled with the application name, sized and
// centred from the preferences, pause and resume on focus changes, and a close that goes
// through the browser's close sequence.
class Application_Linux : public Application {
public:
    Application_Linux(std::shared_ptr<Helper::Paths> paths, GtkApplication* gtkApplication);
    ~Application_Linux() override;

    [[noreturn]] void showFatalError(const std::string& text) override;
    std::shared_ptr<Client::RenderHandler> createOSRWindow(NativeWindow* parent,
                                                           OSRBrowserProvider& provider,
                                                           bool transparent) override;
    // Brings the main window to the front, restoring it when minimized.
    void presentWindow();
    // Closes every window as the user would; the main loop ends when the last browser is gone.
    // An open "Application Error" box is answered, so that the process ends.
    void closeAllWindows();
    // Tells the user about a newer release without blocking; it may open the release page.
    void showUpdateAvailable(const std::string& description, const std::string& releasePage);

private:
    static Log::Logger& logger();

    void createMainWindow(GtkApplication* gtkApplication);
    void setIcon(GtkWindow* window);

    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer application);
    static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer application);
    static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer application);

    GtkWidget* fatalErrorBox = nullptr;
};
