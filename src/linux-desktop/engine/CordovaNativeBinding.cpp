#include "linux-desktop/engine/CordovaNativeBinding.h"

#include <cstring>
#include <deque>

#include "linux-desktop/glib/GObjectPtr.h"
#include "linux-desktop/messages/CordovaNativeMessage.h"

namespace CordovaNativeBinding {

namespace {

constexpr char kReceiverKey[] = "plexaro-cordova-native-receiver";

struct Receiver {
    Receiver(AppDocument::Roots roots, ExecHandler handler)
        : roots(std::move(roots)), handler(std::move(handler)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    AppDocument::Roots roots;
    ExecHandler handler;
    bool showsAppDocument = false;
    // The page's call messages that wait for a script as their reply, oldest first.
    std::deque<GObjectPtr<WebKitUserMessage>> unanswered;
};

// Taken when a document is committed: a later history change or a navigation that never commits
// (a download, say) leaves the document where it is. The calls of the document before it are let
// go, as its web process may be gone.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* receiver = static_cast<Receiver*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        receiver->showsAppDocument =
            AppDocument::isAppDocument(webkit_web_view_get_uri(view), receiver->roots);
        receiver->unanswered.clear();
    }
}

// A message that arrives while the view shows an outside document reaches no plugin, whichever
// frame sent it.
gboolean onMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    const char* name = webkit_user_message_get_name(message);
    const bool awaitsScript = std::strcmp(name, CordovaNativeMessage::kAwaitingName) == 0;
    if (!awaitsScript && std::strcmp(name, CordovaNativeMessage::kName) != 0)
        return FALSE;
    auto* receiver = static_cast<Receiver*>(data);
    ExecCall call;
    if (receiver->showsAppDocument && readCall(webkit_user_message_get_parameters(message), call)) {
        if (awaitsScript)
            receiver->unanswered.push_back(retainObject(message));
        receiver->handler(std::move(call));
    }
    return TRUE;
}

void deleteReceiver(gpointer data, GClosure*) {
    delete static_cast<Receiver*>(data);
}

}  // namespace

std::filesystem::path extensionDirectory(const std::filesystem::path& installDir) {
    return installDir / "webextensions";
}

bool answerCall(WebKitWebView* view, WebKitUserMessage* script) {
    auto* receiver = static_cast<Receiver*>(g_object_get_data(G_OBJECT(view), kReceiverKey));
    if (!receiver || receiver->unanswered.empty())
        return false;
    const GObjectPtr<WebKitUserMessage> call = std::move(receiver->unanswered.front());
    receiver->unanswered.pop_front();
    webkit_user_message_send_reply(call.get(), script);
    return true;
}

bool readCall(GVariant* parameters, ExecCall& call) {
    if (!parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(CordovaNativeMessage::kParameterType))) {
        return false;
    }
    for (gsize i = 0; i < call.size(); ++i) {
        g_autoptr(GVariant) item = g_variant_get_child_value(parameters, i);
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(item, &size, 1));
        call[i].assign(bytes, size);
    }
    return true;
}

// The extension learns the page it binds from the context's initialization data, which every
// web process of the context receives, including those made for later cross-site loads.
void install(WebKitWebView* view, const std::filesystem::path& directory,
             const AppDocument::Roots& roots, ExecHandler handler) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_set_web_extensions_directory(context, directory.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, AppDocument::initializationData(webkit_web_view_get_page_id(view), roots));
    auto* receiver = new Receiver(roots, std::move(handler));
    g_object_set_data(G_OBJECT(view), kReceiverKey, receiver);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), receiver);
    g_signal_connect_data(view, "user-message-received", G_CALLBACK(onMessage), receiver,
                          deleteReceiver, GConnectFlags(0));
}

}  // namespace CordovaNativeBinding
