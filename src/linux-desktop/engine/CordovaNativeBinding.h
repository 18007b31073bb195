#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "linux-desktop/messages/AppDocument.h"

// `_cordovaNative` for the main browser: a read-only object with a read-only `exec`, bound at
// document start in the frames of one web view's page that show the app's own documents, and in
// no other page, by the web process extension. Its calls come back as user messages to that view
// only, and are taken only while the view shows an app document, so pop-ups, outside frames and
// outside pages reach no plugin.
namespace CordovaNativeBinding {

using ExecCall = std::array<std::string, 4>;  // service, action, callbackId, argsJson
using ExecHandler = std::function<void(ExecCall)>;

// The folder beside the program that holds the extension.
std::filesystem::path extensionDirectory(const std::filesystem::path& installDir);

// Binds `view`'s page, which must not have loaded anything yet, through the extension in
// `directory`, for the documents inside `roots`; `handler` gets each well-formed call, in order,
// on the UI thread.
void install(WebKitWebView* view, const std::filesystem::path& directory,
             const AppDocument::Roots& roots, ExecHandler handler);

// Sends `script`, a script message for the page, as the reply to the oldest call of the view's
// page that waits for one; false, leaving `script` as it is, when none waits. Scripts sent this
// way and as messages of their own reach the page in the order they were sent.
bool answerCall(WebKitWebView* view, WebKitUserMessage* script);

// The call a message's parameters stand for, when they are exactly four strings.
bool readCall(GVariant* parameters, ExecCall& call);

}  // namespace CordovaNativeBinding
