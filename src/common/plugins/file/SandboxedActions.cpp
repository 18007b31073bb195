/*
 * Turns a page's URL into a sandbox path or answers the page with the error. existingEntryArgument
 * reads the URL and hands it to resolveOrAnswer, which asks the sandbox. In both, an empty result
 * means that the answer has been sent, so the caller just returns and sends no second one.
 */
#include "common/plugins/file/SandboxedActions.h"

#include "common/plugins/file/FileArguments.h"

LOG_DEFINE_CLASS_LOGGER(SandboxedActions, "File")

std::optional<ResolvedUrl> SandboxedActions::resolveOrAnswer(const std::string& url,
                                                             ResolveOptions options,
                                                             CallbackContext& callbackContext,
                                                             bool logFailure) const {
    std::error_code error;
    ResolvedUrl resolved = sandbox.resolve(url, options, error);
    if (!error)
        return resolved;
    // Without logFailure the trace is left out, but the page still gets its error.
    if (logFailure) {
        LOG_FUNCTION();
        LOG_TRACE(logger()) << "Could not convert URL to path: " << url;
    }
    sendFileError(callbackContext, error);
    return std::nullopt;
}

std::optional<SandboxedActions::ExistingEntry> SandboxedActions::existingEntryArgument(
    const CordovaArgs& args, CallbackContext& callbackContext) const {
    const std::optional<std::string> url = args.getString(0);
    if (!url) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return std::nullopt;
    }
    const std::optional<ResolvedUrl> resolved =
        resolveOrAnswer(*url, {.mustExist = true}, callbackContext);
    if (!resolved)
        return std::nullopt;
    return ExistingEntry{*url, resolved->path};
}
