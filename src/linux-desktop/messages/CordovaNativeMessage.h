#pragma once

// What the web process extension sends to the main web view for each `_cordovaNative.exec`
// call: a user message of this name whose parameters are the four texts service, action,
// callbackId and argsJson, each as its UTF-8 bytes with no terminator, so that a NUL in a text
// travels too.
namespace CordovaNativeMessage {

constexpr char kName[] = "cordovaNative.exec";
// The same call, sent while no other call of the page waits for a reply: the view may send its
// next script as this message's reply.
constexpr char kAwaitingName[] = "cordovaNative.execAwaitingScript";
constexpr char kParameterType[] = "(ayayayay)";

// What the main web view sends its page for each script the host runs there: the script's UTF-8
// bytes, which the extension runs in the main frame while it shows an app document. A script of
// kScriptFileSize bytes or more comes instead as a handle to the message's one file, a sealed
// memory file holding exactly those bytes. Such a message also comes as the reply to a call's
// message; scripts reach the page in the order the view sent them, either way.
constexpr char kScriptName[] = "cordovaNative.script";
constexpr unsigned long kScriptFileSize = 64 * 1024;

}  // namespace CordovaNativeMessage
