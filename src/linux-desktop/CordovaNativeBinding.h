#pragma once

#include <array>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

// `_cordovaNative` for the main browser: a read-only object with a read-only `exec`, defined at
// document start in every frame, that posts its four texts to a script message handler.
namespace CordovaNativeBinding {

using ExecCall = std::array<std::string, 4>;  // service, action, callbackId, argsJson
using ExecHandler = std::function<void(ExecCall)>;

// Adds the binding to `manager`; `handler` gets each well-formed call, in order, on the UI thread.
void install(WebKitUserContentManager* manager, ExecHandler handler);

// The call a raw channel message stands for, when it is an array of exactly four strings.
bool readCall(JSCValue* message, ExecCall& call);

}  // namespace CordovaNativeBinding
