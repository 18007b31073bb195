#include "EditableFocusTracker.h"

#include "linux-desktop/messages/EditableFocusMessage.h"

namespace EditableFocusTracker {

namespace {

Send sender = nullptr;

WebKitScriptWorld* trackerWorld() {
    static WebKitScriptWorld* world = webkit_script_world_new();
    return world;
}

void report(gboolean editable, gpointer) {
    sender(webkit_user_message_new(EditableFocusMessage::kName, g_variant_new_boolean(editable)));
}

}  // namespace

void install(WebKitFrame* frame, Send send) {
    sender = send;
    // A new document in the main frame has no field with the focus, whatever the last one had.
    if (webkit_frame_is_main_frame(frame))
        report(FALSE, nullptr);
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, trackerWorld());
    JSCValue* reporter = jsc_value_new_function(context, "report", G_CALLBACK(report), nullptr,
                                                nullptr, G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
    JSCValue* listener = jsc_context_evaluate(context, kEditableFocusListener, -1);
    JSCValue* result = jsc_value_function_call(listener, JSC_TYPE_VALUE, reporter, G_TYPE_NONE);
    g_object_unref(result);
    g_object_unref(listener);
    g_object_unref(reporter);
    g_object_unref(context);
}

}  // namespace EditableFocusTracker
