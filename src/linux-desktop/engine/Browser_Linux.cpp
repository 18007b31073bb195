#include "linux-desktop/engine/Browser_Linux.h"

#include <atomic>

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/util/FileDescriptor.h"
#include "linux-desktop/engine/CordovaNativeBinding.h"
#include "linux-desktop/messages/CordovaNativeMessage.h"

namespace {

std::atomic<int32_t> lastIdentifier{0};

// The script's own buffer, freed when WebKit has sent the message: a large answer is not copied
// on its way to the web process.
GBytes* takeBytes(std::string code) {
    auto* owned = new std::string(std::move(code));
    return g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        owned);
}

// A large script is written once into a sealed memory file that the web process maps, rather
// than copied into the message and then into the shared memory WebKit sends a large message in.
int sealedFileHolding(const std::string& code) {
    const int fd = memfd_create("cordova-script", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (Helper::writeAll(fd, code) ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

WebKitUserMessage* scriptMessage(std::string code) {
    if (code.size() >= CordovaNativeMessage::kScriptFileSize) {
        const int fd = sealedFileHolding(code);
        if (fd >= 0) {
            g_autoptr(GUnixFDList) files = g_unix_fd_list_new_from_array(&fd, 1);
            return webkit_user_message_new_with_fd_list(CordovaNativeMessage::kScriptName,
                                                        g_variant_new_handle(0), files);
        }
    }
    g_autoptr(GBytes) bytes = takeBytes(std::move(code));
    GVariant* script = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
    return webkit_user_message_new(CordovaNativeMessage::kScriptName, script);
}

}  // namespace

Browser_Linux::Browser_Linux(WebKitWebView* view, bool popup)
    : view(retainObject(view)), identifier(++lastIdentifier), popup(popup) {}

// WebKit drops a script that is not valid UTF-8 as a whole, and the page never gets its answer;
// bytes of another encoding in a result (a database text, a file read as text) show as U+FFFD.
// A bound view's scripts travel to its page as a message, which costs the web process less than
// an evaluation request, and which the extension runs only in an app document; as the reply to a
// call the page is waiting on when there is one, which is cheaper still.
void Browser_Linux::executeJavaScript(std::string code) {
    if (destroyed)
        return;
    if (!g_utf8_validate(code.data(), gssize(code.size()), nullptr)) {
        g_autofree gchar* repaired = g_utf8_make_valid(code.data(), gssize(code.size()));
        code.assign(repaired);
    }
    if (!bound) {
        webkit_web_view_evaluate_javascript(view.get(), code.data(), gssize(code.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return;
    }
    WebKitUserMessage* script = scriptMessage(std::move(code));
    if (!CordovaNativeBinding::answerCall(view.get(), script))
        webkit_web_view_send_message_to_page(view.get(), script, nullptr, nullptr, nullptr);
}

void Browser_Linux::closeBrowser() {
    if (!destroyed)
        webkit_web_view_try_close(view.get());
}

bool Browser_Linux::isWindowless() const {
    return !destroyed && GTK_IS_OFFSCREEN_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view.get())));
}

GtkWindow* Browser_Linux::getWindow() const {
    return destroyed ? nullptr : windowShowing(GTK_WIDGET(view.get()));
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
