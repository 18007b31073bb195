/*
 * Gives page scripts an `exec` function and carries its calls to a native handler. `install` adds
 * the script and opens the channel; a posted array arrives in `onMessage`, is checked and copied
 * by `readCall`, and goes to the handler by move. A message of another shape is dropped without an
 * answer.
 */
#include "linux-desktop/CordovaNativeBinding.h"

#include <memory>

namespace CordovaNativeBinding {

namespace {

// The script and the signal name in `install` spell this name out too; all three must agree.
constexpr char kChannel[] = "cordovaNative";

// Captures the channel before any page script runs; a fifth leading argument is dropped and
// calls with fewer than four are ignored. A pop-up runs this script too (WebKit gives it its
// opener's user content) and gets no binding.
constexpr char kBindingScript[] = R"JS((function () {
  if (window.top.opener) return;
  var channel = window.webkit.messageHandlers.cordovaNative;
  var post = channel.postMessage.bind(channel);
  var cordovaNative = {};
  Object.defineProperty(cordovaNative, 'exec', {
    value: function () {
      var count = arguments.length;
      if (count < 4) return;
      var first = count > 4 ? 1 : 0;
      post([String(arguments[first]), String(arguments[first + 1]),
            String(arguments[first + 2]), String(arguments[first + 3])]);
    }
  });
  Object.freeze(cordovaNative);
  Object.defineProperty(window, '_cordovaNative', { value: cordovaNative });
})();)JS";

void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    ExecCall call;
    if (readCall(webkit_javascript_result_get_js_value(result), call)) (*static_cast<ExecHandler*>(data))(std::move(call));
}

// GLib calls this when the signal connection goes, so the handler lives exactly as long as that.
void deleteHandler(gpointer data, GClosure*) { delete static_cast<ExecHandler*>(data); }

}  // namespace

// The script posts four strings, but page code can also post to the channel directly, so the shape
// is checked here. After a false return `call` may be partly filled.
bool readCall(JSCValue* message, ExecCall& call) {
    if (!jsc_value_is_array(message)) return false;
    JSCValue* length = jsc_value_object_get_property(message, "length");
    const bool four = jsc_value_is_number(length) && jsc_value_to_double(length) == 4;
    // Property getters return a new reference, so each is released before any return.
    g_object_unref(length);
    if (!four) return false;
    for (guint i = 0; i < call.size(); ++i) {
        JSCValue* item = jsc_value_object_get_property_at_index(message, i);
        const bool text = jsc_value_is_string(item);
        if (text) {
            char* value = jsc_value_to_string(item);
            // Copies the text, since `value` is a separate allocation freed next.
            call[i] = value;
            g_free(value);
        }
        g_object_unref(item);
        if (!text) return false;
    }
    return true;
}

void install(WebKitUserContentManager* manager, ExecHandler handler) {
    WebKitUserScript* script = webkit_user_script_new(
        kBindingScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference to the script.
    webkit_user_script_unref(script);
    // Connected before the channel is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect_data(manager, "script-message-received::cordovaNative", G_CALLBACK(onMessage),
                          new ExecHandler(std::move(handler)), deleteHandler, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler(manager, kChannel);
}

}  // namespace CordovaNativeBinding
