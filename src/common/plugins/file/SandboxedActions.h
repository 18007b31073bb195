#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <json/value.h>

#include "common/bridge/CordovaArgs.h"
#include "common/host/Log.h"
#include "common/plugins/file/FileSandbox.h"

class CallbackContext;

// What the File plugin's groups of actions share: the sandbox and the answers to a URL that
// does not resolve in it.
class SandboxedActions {
public:
    explicit SandboxedActions(const FileSandbox& sandbox) : sandbox(sandbox) {}

protected:
    // `url` resolved inside the sandbox; on failure logs, answers the page and gives nothing.
    std::optional<ResolvedUrl> resolveOrAnswer(const std::string& url, ResolveOptions options,
                                               CallbackContext& callbackContext,
                                               bool logFailure = true) const;

    struct ExistingEntry {
        std::string url;
        std::filesystem::path path;
    };
    // The first argument as the URL of an existing entry; a wrong type or a URL that does not
    // resolve is answered here and gives nothing.
    std::optional<ExistingEntry> existingEntryArgument(const CordovaArgs& args,
                                                       CallbackContext& callbackContext) const;

    const FileSandbox& sandbox;

private:
    static Log::Logger& logger();
};
