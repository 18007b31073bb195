#include "common/plugins/file/SandboxedActions.h"

#include "common/plugins/file/FileArguments.h"

LOG_DEFINE_CLASS_LOGGER(SandboxedActions, "File")

ResolvedUrl SandboxedActions::resolveOrAnswer(const std::string& url, ResolveOptions options,
                                              CallbackContext& callbackContext,
                                              bool logFailure) const {
    ResolvedUrl resolved = sandbox.resolve(url, options);
    if (resolved)
        return resolved;
    if (logFailure) {
        LOG_FUNCTION();
        LOG_TRACE(logger()) << "Could not convert URL to path: " << url;
    }
    sendFileError(callbackContext, resolved.error);
    return resolved;
}

std::optional<SandboxedActions::ExistingEntry> SandboxedActions::existingEntryArgument(
    const CordovaArgs& args, CallbackContext& callbackContext) const {
    const std::optional<std::string> url = args.getString(0);
    if (!url) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return std::nullopt;
    }
    const ResolvedUrl resolved = resolveOrAnswer(*url, {.mustExist = true}, callbackContext);
    if (!resolved)
        return std::nullopt;
    return ExistingEntry{*url, resolved.path};
}
