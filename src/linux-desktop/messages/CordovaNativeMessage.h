#pragma once

// What the web process extension sends to the main web view for each `_cordovaNative.exec`
// call: a user message of this name whose parameters are the four texts service, action,
// callbackId and argsJson, each as its UTF-8 bytes with no terminator, so that a NUL in a text
// travels too.
namespace CordovaNativeMessage {

constexpr char kName[] = "cordovaNative.exec";
constexpr char kParameterType[] = "(ayayayay)";

// What the main web view sends its page for each script the host runs there: the script's UTF-8
// bytes, which the extension runs in the main frame while it shows an app document.
constexpr char kScriptName[] = "cordovaNative.script";

}  // namespace CordovaNativeMessage
