/*
 * Holds a WebKit view by its own reference, so the pointer stays valid after the window is gone;
 * once `destroyed` is set, calls do nothing or return null.
 */
#include "linux-desktop/Browser_Linux.h"

#include <atomic>

namespace {
std::atomic<int32_t> lastIdentifier{0};
}

Browser_Linux::Browser_Linux(WebKitWebView* view, bool popup)
    : view(WEBKIT_WEB_VIEW(g_object_ref(view))), identifier(++lastIdentifier), popup(popup) {}

Browser_Linux::~Browser_Linux() { g_object_unref(view); }

void Browser_Linux::executeJavaScript(const std::string& code) {
    if (destroyed) return;
    // No callback is given, so the script's result and errors are dropped.
    webkit_web_view_evaluate_javascript(view, code.data(), gssize(code.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void Browser_Linux::closeBrowser() {
    if (!destroyed) webkit_web_view_try_close(view);
}

GtkWindow* Browser_Linux::getWindow() const {
    if (destroyed) return nullptr;
    // Returns the view itself when it is in no window, hence the type check.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}
