#include "linux-desktop/engine/CordovaNativeBinding.h"

#include <cstring>

#include "linux-desktop/messages/CordovaNativeMessage.h"

namespace CordovaNativeBinding {

namespace {

gboolean onMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), CordovaNativeMessage::kName) != 0) {
        return FALSE;
    }
    ExecCall call;
    if (readCall(webkit_user_message_get_parameters(message), call)) {
        (*static_cast<ExecHandler*>(data))(std::move(call));
    }
    return TRUE;
}

void deleteHandler(gpointer data, GClosure*) {
    delete static_cast<ExecHandler*>(data);
}

}  // namespace

std::filesystem::path extensionDirectory(const std::filesystem::path& installDir) {
    return installDir / "webextensions";
}

bool readCall(GVariant* parameters, ExecCall& call) {
    if (!parameters ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(CordovaNativeMessage::kParameterType))) {
        return false;
    }
    for (gsize i = 0; i < call.size(); ++i) {
        GVariant* item = g_variant_get_child_value(parameters, i);
        call[i] = g_variant_get_string(item, nullptr);
        g_variant_unref(item);
    }
    return true;
}

// The extension learns the page it binds from the context's initialization data, which every
// web process of the context receives, including those made for later cross-site loads.
void install(WebKitWebView* view, const std::filesystem::path& directory, ExecHandler handler) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_set_web_extensions_directory(context, directory.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context, g_variant_new_uint64(webkit_web_view_get_page_id(view)));
    g_signal_connect_data(view, "user-message-received", G_CALLBACK(onMessage),
                          new ExecHandler(std::move(handler)), deleteHandler, GConnectFlags(0));
}

}  // namespace CordovaNativeBinding
