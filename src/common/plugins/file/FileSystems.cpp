/*
 * Answers the page's questions about which file systems and folders exist, and turns a file URL
 * into an entry. The roots and the data directory come from the sandbox, and a URL from the page
 * is checked there before an entry is made of it. A method returns true once the page has its
 * answer, be it a result or an error, and false when no entry or URL could be made, with nothing
 * sent.
 */
#include "common/plugins/file/FileSystems.h"

#include <cstdint>
#include <system_error>

#include "common/bridge/CallbackContext.h"
#include "common/plugins/file/FileArguments.h"
#include "common/plugins/file/FileEntry.h"
#include "common/ports/FileUrl.h"

namespace fs = std::filesystem;
using namespace FileArguments;

LOG_DEFINE_CLASS_LOGGER(FileSystems, "File")

bool FileSystems::requestFileSystem(const CordovaArgs& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<int64_t> type = saturatedInteger(args.get(0));
    const std::optional<int64_t> size = saturatedInteger(args.get(1));
    if (!type || !size) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    // Any number but 0, such as 1 or 7, selects the persistent file system.
    const bool temporary = *type == 0;
    const fs::path& root = temporary ? sandbox.temporaryRoot() : sandbox.persistentRoot();
    std::error_code error;
    // With 1000 bytes available, a size of 1000 passes and 1001 fails. Nothing is reserved, and if
    // the space cannot be read the request goes on.
    const fs::space_info space = fs::space(root, error);
    // A negative size is a very large request, as unsigned, and fails.
    if (!error && static_cast<uint64_t>(*size) > space.available) {
        LOG_TRACE(logger()) << "No space available on disk ";
        sendFileError(callbackContext, CordovaFsError::QuotaExceeded);
        return true;
    }
    Json::Value entry = makeEntry(true, root, true);
    if (entry.isNull())
        return false;
    Json::Value fileSystem;
    fileSystem["name"] = temporary ? "temporary" : "persistent";
    fileSystem["root"] = std::move(entry);
    callbackContext.success(fileSystem);
    return true;
}

bool FileSystems::resolveFileSystemUri(const CordovaArgs& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<std::string> url = args.getString(0);
    if (!url) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    LOG_TRACE(logger()) << "Resolving file system URI start for URI: " << *url;
    const std::optional<ResolvedUrl> resolved =
        resolveOrAnswer(*url, {.mustExist = true}, callbackContext);
    // The page has already been sent the error, so a second answer must not follow.
    if (!resolved)
        return true;
    // Not marked as a root, so even a root's URL gives an entry with the folder's own name instead
    // of "/".
    Json::Value entry = makeEntry(resolved->isDirectory, resolved->path, false);
    if (entry.isNull())
        return false;
    callbackContext.success(entry);
    return true;
}

bool FileSystems::requestAllPaths(const CordovaArgs&, CallbackContext& callbackContext) {
    const std::optional<std::string> url =
        Helper::fileUrlFromPath(sandbox.dataDirectory().string());
    if (!url)
        return false;
    // The application and its data share one folder: both names lead to the data directory.
    Json::Value paths;
    paths["applicationDirectory"] = *url + "/";
    paths["applicationStorageDirectory"] = *url + "/fs/";
    paths["dataDirectory"] = *url + "/";
    paths["cacheDirectory"] = *url + "/cache/";
    callbackContext.success(paths);
    return true;
}

bool FileSystems::requestAllFileSystems(const CordovaArgs&, CallbackContext& callbackContext) {
    Json::Value fileSystems(Json::arrayValue);
    // Temporary comes first, and a root without an entry would leave a null in its place.
    fileSystems.append(makeEntry(true, sandbox.temporaryRoot(), true));
    fileSystems.append(makeEntry(true, sandbox.persistentRoot(), true));
    callbackContext.success(fileSystems);
    return true;
}
