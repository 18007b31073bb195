#pragma once

#include <webkit2/webkit2.h>

#include "common/host/Browser.h"
#include "linux-desktop/glib/GObjectPtr.h"

// A WebKitGTK web view as the host's browser. UI thread only.
class Browser_Linux : public Browser {
public:
    Browser_Linux(WebKitWebView* view, bool popup);
    Browser_Linux(const Browser_Linux&) = delete;
    Browser_Linux& operator=(const Browser_Linux&) = delete;

    int32_t getIdentifier() const override { return identifier; }
    bool isPopup() const override { return popup; }
    bool isWindowless() const override;
    void executeJavaScript(std::string code) override;
    void closeBrowser() override;

    // Null once the view is destroyed; scripts and requests for it are dropped from then on.
    WebKitWebView* getView() const { return destroyed ? nullptr : view.get(); }
    // The window the user sees the view in; for a view rendered off screen, the window that
    // shows it.
    GtkWindow* getWindow() const;
    // The window the user sees `widget` in, null while it is in none.
    static GtkWindow* windowShowing(GtkWidget* widget);
    void markDestroyed() { destroyed = true; }
    // The view has `_cordovaNative`, whose extension runs the scripts for its page.
    void markBound() { bound = true; }

    // Whether the keyboard focus is on an editable field of the page, as the main page reports it.
    bool editableFocused = false;

private:
    GObjectPtr<WebKitWebView> view;
    int32_t identifier;
    bool popup;
    bool destroyed = false;
    bool bound = false;
};
