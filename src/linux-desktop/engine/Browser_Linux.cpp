#include "linux-desktop/engine/Browser_Linux.h"

#include <atomic>
#include <cstring>

#include "linux-desktop/messages/CordovaNativeMessage.h"

namespace {
std::atomic<int32_t> lastIdentifier{0};
}

Browser_Linux::Browser_Linux(WebKitWebView* view, bool popup)
    : view(WEBKIT_WEB_VIEW(g_object_ref(view))), identifier(++lastIdentifier), popup(popup) {}

Browser_Linux::~Browser_Linux() {
    g_object_unref(view);
}

// WebKit drops a script that is not valid UTF-8 as a whole, and the page never gets its answer;
// bytes of another encoding in a result (a database text, a file read as text) show as U+FFFD.
// A bound view's scripts travel to its page as a message, which costs the web process less than
// an evaluation request, and which the extension runs only in an app document.
void Browser_Linux::executeJavaScript(const std::string& code) {
    if (destroyed)
        return;
    const gssize length = gssize(code.size());
    gchar* repaired = g_utf8_validate(code.data(), length, nullptr)
                          ? nullptr
                          : g_utf8_make_valid(code.data(), length);
    const char* script = repaired ? repaired : code.data();
    const gsize size = repaired ? std::strlen(repaired) : code.size();
    if (!bound) {
        webkit_web_view_evaluate_javascript(view, script, gssize(size), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    } else {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, script, size, 1);
        webkit_web_view_send_message_to_page(
            view, webkit_user_message_new(CordovaNativeMessage::kScriptName, bytes), nullptr,
            nullptr, nullptr);
    }
    g_free(repaired);
}

void Browser_Linux::closeBrowser() {
    if (!destroyed)
        webkit_web_view_try_close(view);
}

bool Browser_Linux::isWindowless() const {
    return !destroyed && GTK_IS_OFFSCREEN_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

GtkWindow* Browser_Linux::getWindow() const {
    return destroyed ? nullptr : windowShowing(GTK_WIDGET(view));
}

// An off-screen window cannot be a dialog's parent; the widget that draws it is attached to it.
GtkWindow* Browser_Linux::windowShowing(GtkWidget* widget) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    if (GTK_IS_OFFSCREEN_WINDOW(toplevel)) {
        GtkWidget* drawnBy = gtk_window_get_attached_to(GTK_WINDOW(toplevel));
        toplevel = drawnBy ? gtk_widget_get_toplevel(drawnBy) : nullptr;
    }
    return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}
