#pragma once

// What the web process extension sends to the main web view for each `_cordovaNative.exec`
// call: a user message of this name whose parameters are the four texts service, action,
// callbackId and argsJson, each as its UTF-8 bytes with no terminator, so that a NUL in a text
// travels too.
namespace CordovaNativeMessage {

constexpr char kName[] = "cordovaNative.exec";
constexpr char kParameterType[] = "(ayayayay)";

}  // namespace CordovaNativeMessage
