#include "EditableFocusTracker.h"

#include "linux-desktop/messages/EditableFocusMessage.h"

namespace EditableFocusTracker {

namespace {

WebKitScriptWorld* trackerWorld() {
    static WebKitScriptWorld* world = webkit_script_world_new();
    return world;
}

void report(gboolean editable, gpointer send) {
    (*static_cast<const Send*>(send))(
        webkit_user_message_new(EditableFocusMessage::kName, g_variant_new_boolean(editable)));
}

}  // namespace

void install(WebKitFrame* frame, Send send) {
    // A new document in the main frame has no field with the focus, whatever the last one had.
    if (webkit_frame_is_main_frame(frame))
        report(FALSE, &send);
    g_autoptr(JSCContext) context =
        webkit_frame_get_js_context_for_script_world(frame, trackerWorld());
    // The reporter keeps its own copy of `send` for as long as the frame's document lives.
    g_autoptr(JSCValue) reporter = jsc_value_new_function(
        context, "report", G_CALLBACK(report), new Send(std::move(send)),
        [](gpointer owned) { delete static_cast<Send*>(owned); }, G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
    g_autoptr(JSCValue) listener = jsc_context_evaluate(context, kEditableFocusListener, -1);
    g_autoptr(JSCValue) result =
        jsc_value_function_call(listener, JSC_TYPE_VALUE, reporter, G_TYPE_NONE);
}

}  // namespace EditableFocusTracker
