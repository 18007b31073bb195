#pragma once

#include <functional>

#include <webkit2/webkit-web-extension.h>

// Follows the keyboard focus in one frame of the main page and reports whether it is on an
// editable field, so that keys typed there are never taken as shortcuts. The listener lives in
// a script world of its own, out of reach of the page's scripts, and heeds only the engine's own
// focus events, never ones a script dispatches.
namespace EditableFocusTracker {

using Send = std::function<void(WebKitUserMessage* message)>;

// Call when `frame`'s window object has been cleared, before any of its scripts run.
void install(WebKitFrame* frame, Send send);

}  // namespace EditableFocusTracker
