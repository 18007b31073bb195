// The web process side of `_cordovaNative` and of the editable-focus tracking. WebKit runs a
// pop-up in its opener's web process and with its opener's user content, so both are set up here,
// where each frame's page and document are known: only the page of the main web view (its id
// comes from the UI process) gets them, the binding only in the app's own documents, and what
// they report travels as user messages that reach that view alone.
#include <cstring>
#include <memory>
#include <string>

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include "EditableFocusTracker.h"
#include "linux-desktop/glib/GObjectPtr.h"
#include "linux-desktop/messages/AppDocument.h"
#include "linux-desktop/messages/CordovaNativeMessage.h"

namespace {

constexpr int kArgumentCount = 4;

// What the extension knows of the main view; the extension object owns it.
struct ExtensionState {
    ExtensionState() { g_weak_ref_init(&mainFrame, nullptr); }
    ~ExtensionState() { g_weak_ref_clear(&mainFrame); }
    ExtensionState(const ExtensionState&) = delete;
    ExtensionState& operator=(const ExtensionState&) = delete;

    WebKitWebExtension* extension = nullptr;
    guint64 mainPageId = 0;
    AppDocument::Roots appRoots;
    // The main view's main frame, as its window objects are cleared; its page owns it.
    GWeakRef mainFrame;
    // A world of the extension's own, where the page's scripts cannot change what `document` says.
    GObjectPtr<WebKitScriptWorld> ownWorld{webkit_script_world_new()};
    std::string lastDocument;
    bool lastDocumentIsApp = false;
    // The host sends its next script as the reply to the call's own message when one waits,
    // which saves the web process a message of its own. One call at a time waits: every reply
    // costs the web process a task, and a burst of calls is answered in a few scripts.
    bool callAwaitsScript = false;
};

void sendToMainView(ExtensionState& state, WebKitUserMessage* message,
                    GAsyncReadyCallback onReply = nullptr) {
    WebKitWebPage* page = webkit_web_extension_get_page(state.extension, state.mainPageId);
    if (!page) {
        g_autoptr(WebKitUserMessage) unsent = WEBKIT_USER_MESSAGE(g_object_ref_sink(message));
        return;
    }
    webkit_web_page_send_message_to_view(page, message, nullptr, onReply, &state);
}

void runHostScript(ExtensionState& state, WebKitUserMessage* message);

void runReply(GObject* page, GAsyncResult* result, gpointer data) {
    auto& state = *static_cast<ExtensionState*>(data);
    state.callAwaitsScript = false;
    g_autoptr(WebKitUserMessage) reply =
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, nullptr);
    if (reply &&
        std::strcmp(webkit_user_message_get_name(reply), CordovaNativeMessage::kScriptName) == 0)
        runHostScript(state, reply);
}

// Valid UTF-8 apart from any NUL, which a page's string may hold.
bool isUtf8(GBytes* text) {
    gsize size = 0;
    const auto* at = static_cast<const gchar*>(g_bytes_get_data(text, &size));
    const gchar* const stop = at + size;
    const gchar* end = nullptr;
    while (!g_utf8_validate_len(at, stop - at, &end)) {
        if (*end != '\0')
            return false;
        at = end + 1;
    }
    return true;
}

// A fifth leading argument is dropped and calls with fewer than four are ignored; the page's
// runtime passes strings only, so anything else is dropped as well.
void exec(GPtrArray* arguments, gpointer data) {
    if (arguments->len < kArgumentCount)
        return;
    const guint first = arguments->len > kArgumentCount ? 1 : 0;
    // Dropped with what it holds unless all four texts are well formed.
    g_auto(GVariantBuilder) texts =
        G_VARIANT_BUILDER_INIT(G_VARIANT_TYPE(CordovaNativeMessage::kParameterType));
    for (int i = 0; i < kArgumentCount; ++i) {
        auto* value = static_cast<JSCValue*>(g_ptr_array_index(arguments, first + i));
        if (!jsc_value_is_string(value))
            return;
        g_autoptr(GBytes) text = jsc_value_to_string_as_bytes(value);
        if (!isUtf8(text))
            return;
        g_variant_builder_add_value(
            &texts, g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE));
    }
    auto& state = *static_cast<ExtensionState*>(data);
    GVariant* parameters = g_variant_builder_end(&texts);
    if (state.callAwaitsScript) {
        sendToMainView(state, webkit_user_message_new(CordovaNativeMessage::kName, parameters));
        return;
    }
    state.callAwaitsScript = true;
    sendToMainView(state, webkit_user_message_new(CordovaNativeMessage::kAwaitingName, parameters),
                   runReply);
}

// The host's answers, each [callbackId, success, status, args, keepCallback], oldest first. Each
// callback runs even when one before it throws, and the last exception thrown leaves at the end,
// as it would from nested try/finally blocks.
constexpr char kDeliver[] = R"((function deliver(messages) {
  var thrown = false, exception;
  for (var i = 0; i < messages.length; ++i) {
    var m = messages[i];
    try {
      cordova.callbackFromNative(m[0], m[1], m[2], m[3], m[4]);
    } catch (e) {
      thrown = true;
      exception = e;
    }
  }
  if (thrown) throw exception;
}))";

// A read-only, frozen object with a read-only `exec` and `deliver`, set on the window as a
// read-only property before any script of the frame runs.
void bindCordovaNative(ExtensionState& state, WebKitScriptWorld* world, WebKitFrame* frame) {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
    g_autoptr(JSCValue) function = jsc_value_new_function_variadic(
        context, "exec", G_CALLBACK(exec), &state, nullptr, G_TYPE_NONE);
    g_autoptr(JSCValue) deliver = jsc_context_evaluate(context, kDeliver, -1);
    g_autoptr(JSCValue) object = jsc_value_new_object(context, nullptr, nullptr);
    jsc_value_object_define_property_data(object, "exec", JSCValuePropertyFlags(0), function);
    jsc_value_object_define_property_data(object, "deliver", JSCValuePropertyFlags(0), deliver);
    g_autoptr(JSCValue) objectClass = jsc_context_get_value(context, "Object");
    g_autoptr(JSCValue) frozen =
        jsc_value_object_invoke_method(objectClass, "freeze", JSC_TYPE_VALUE, object, G_TYPE_NONE);
    g_autoptr(JSCValue) window = jsc_context_get_global_object(context);
    jsc_value_object_define_property_data(window, "_cordovaNative", JSCValuePropertyFlags(0),
                                          object);
}

// The address of the nearest document up the frame's parents that was loaded rather than written
// ("about:" documents take their origin from the frame that made them), while every frame on the
// way is an unsandboxed one the document above may reach; empty otherwise.
constexpr char kWritingDocument[] = R"((function () {
  var w = window;
  try {
    while (w !== w.parent) {
      var element = w.frameElement;
      if (!element || element.hasAttribute('sandbox')) return '';
      var url = w.parent.document.URL;
      if (url.lastIndexOf('about:', 0) !== 0) return url;
      w = w.parent;
    }
  } catch (e) {}
  return '';
})())";

// A frame's document that an app document wrote (srcdoc, or about:blank filled by script) has
// that document's origin, so it could reach the binding through its parent anyway.
bool isWrittenByAppDocument(const ExtensionState& state, WebKitFrame* frame) {
    const char* uri = webkit_frame_get_uri(frame);
    if (webkit_frame_is_main_frame(frame) || (uri && std::strncmp(uri, "about:", 6) != 0))
        return false;
    g_autoptr(JSCContext) context =
        webkit_frame_get_js_context_for_script_world(frame, state.ownWorld.get());
    g_autoptr(JSCValue) address = jsc_context_evaluate(context, kWritingDocument, -1);
    g_autofree gchar* writer =
        jsc_value_is_string(address) ? jsc_value_to_string(address) : nullptr;
    return writer && AppDocument::isAppDocument(writer, state.appRoots);
}

void prepareFrame(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                  gpointer data) {
    auto& state = *static_cast<ExtensionState*>(data);
    if (webkit_web_page_get_id(page) != state.mainPageId)
        return;
    if (webkit_frame_is_main_frame(frame))
        g_weak_ref_set(&state.mainFrame, frame);
    // An outside document, in a frame or after a navigation, gets no binding at all.
    if (AppDocument::isAppDocument(webkit_frame_get_uri(frame), state.appRoots) ||
        isWrittenByAppDocument(state, frame))
        bindCordovaNative(state, world, frame);
    EditableFocusTracker::install(
        frame, [&state](WebKitUserMessage* message) { sendToMainView(state, message); });
}

// The address of the document the main frame shows now: a navigation that has not committed (or
// never will, as a download) has not replaced it, and one restored from the back-forward cache
// has. Asked often, answered from the last address while it stays the same.
bool mainFrameShowsApp(ExtensionState& state, WebKitFrame* mainFrame) {
    g_autoptr(JSCContext) context =
        webkit_frame_get_js_context_for_script_world(mainFrame, state.ownWorld.get());
    g_autoptr(JSCValue) address = jsc_context_evaluate(context, "document.URL", -1);
    g_autofree gchar* uri = jsc_value_is_string(address) ? jsc_value_to_string(address) : nullptr;
    if (!uri || state.lastDocument != uri) {
        state.lastDocument = uri ? uri : "";
        state.lastDocumentIsApp = AppDocument::isAppDocument(uri, state.appRoots);
    }
    return state.lastDocumentIsApp;
}

void evaluateInMainFrame(WebKitFrame* mainFrame, const char* script, gsize size) {
    g_autoptr(JSCContext) context = webkit_frame_get_js_context(mainFrame);
    g_autoptr(JSCValue) result = jsc_context_evaluate(context, script, gssize(size));
    jsc_context_clear_exception(context);
}

// A large script, mapped from the memory file the host wrote it into.
void evaluateFile(WebKitFrame* mainFrame, WebKitUserMessage* message, GVariant* handle) {
    GUnixFDList* files = webkit_user_message_get_fd_list(message);
    const int fd = files ? g_unix_fd_list_get(files, g_variant_get_handle(handle), nullptr) : -1;
    if (fd < 0)
        return;
    struct stat file = {};
    void* script = fstat(fd, &file) == 0 && file.st_size > 0
                       ? mmap(nullptr, size_t(file.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
                       : MAP_FAILED;
    close(fd);
    if (script == MAP_FAILED)
        return;
    evaluateInMainFrame(mainFrame, static_cast<const char*>(script), gsize(file.st_size));
    munmap(script, size_t(file.st_size));
}

// The host's scripts for the page, run in the main frame as long as it shows an app document, so
// that no answer reaches a page from outside.
void runHostScript(ExtensionState& state, WebKitUserMessage* message) {
    g_autoptr(WebKitFrame) mainFrame = WEBKIT_FRAME(g_weak_ref_get(&state.mainFrame));
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!mainFrame || !parameters || !mainFrameShowsApp(state, mainFrame))
        return;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        const auto* script =
            static_cast<const char*>(g_variant_get_fixed_array(parameters, &size, 1));
        evaluateInMainFrame(mainFrame, script, size);
    } else if (g_variant_is_of_type(parameters, G_VARIANT_TYPE_HANDLE)) {
        evaluateFile(mainFrame, message, parameters);
    }
}

gboolean runScript(WebKitWebPage*, WebKitUserMessage* message, gpointer data) {
    if (std::strcmp(webkit_user_message_get_name(message), CordovaNativeMessage::kScriptName) != 0)
        return FALSE;
    runHostScript(*static_cast<ExtensionState*>(data), message);
    return TRUE;
}

// Universal access lets a page's XHR read any file the user can: the engine loads local files
// of the app and of its file systems only.
gboolean refuseOutsideFile(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*,
                           gpointer state) {
    return !AppDocument::mayLoad(webkit_uri_request_get_uri(request),
                                 static_cast<const ExtensionState*>(state)->appRoots);
}

void watchPage(WebKitWebExtension*, WebKitWebPage* page, gpointer data) {
    auto* state = static_cast<ExtensionState*>(data);
    g_signal_connect(page, "send-request", G_CALLBACK(refuseOutsideFile), state);
    if (webkit_web_page_get_id(page) == state->mainPageId)
        g_signal_connect(page, "user-message-received", G_CALLBACK(runScript), state);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* webExtension, const GVariant* userData) {
    auto* data = const_cast<GVariant*>(userData);
    auto state = std::make_unique<ExtensionState>();
    if (!AppDocument::readInitializationData(data, state->mainPageId, state->appRoots))
        return;
    state->extension = webExtension;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(prepareFrame), state.get());
    g_signal_connect(webExtension, "page-created", G_CALLBACK(watchPage), state.get());
    g_object_set_data_full(G_OBJECT(webExtension), "plexaro-state", state.release(),
                           [](gpointer owned) { delete static_cast<ExtensionState*>(owned); });
}
