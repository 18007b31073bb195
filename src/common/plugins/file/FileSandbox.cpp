#include "common/plugins/file/FileSandbox.h"

#include <optional>
#include <system_error>
#include <utility>

#include "common/host/Log.h"
#include "common/host/Paths.h"
#include "common/plugins/file/PathRules.h"
#include "common/ports/FileUrl.h"

namespace fs = std::filesystem;
using namespace PathRules;

LOG_DEFINE_MODULE_LOGGER(staticLogger, "File_Static")

FileSandbox::FileSandbox(fs::path temporary, fs::path persistent, fs::path data, fs::path databases)
    : temporary(std::move(temporary)),
      persistent(std::move(persistent)),
      data(std::move(data)),
      databases(std::move(databases)) {}

FileSandbox FileSandbox::of(Helper::Paths& paths) {
    return {normalized(paths.getTempDir()), normalized(paths.getPersistentDir()),
            normalized(paths.getDataDir()), normalized(paths.getDbDir())};
}

bool FileSandbox::contains(const fs::path& path) const {
    const std::optional<fs::path> real = resolved(path);
    const std::optional<fs::path> realDatabases = resolved(databases);
    if (real && realDatabases && !liesIn(*real, *realDatabases)) {
        for (const fs::path* root : {&temporary, &persistent, &data}) {
            const std::optional<fs::path> realRoot = resolved(*root);
            if (realRoot && liesIn(*real, *realRoot))
                return true;
        }
    }
    LOG_FUNCTION();
    LOG_TRACE(staticLogger()) << "Path is outside of the Cordova file system " << path.string();
    return false;
}

bool FileSandbox::holdsFileSystem(const fs::path& path) const {
    return liesIn(temporary, path) || liesIn(persistent, path);
}

bool FileSandbox::isTopFolder(const fs::path& path) const {
    return path == temporary || path == persistent || path == data;
}

ResolvedUrl FileSandbox::resolve(const std::string& url, ResolveOptions options) const {
    LOG_FUNCTION();
    const std::optional<std::string> converted = Helper::pathFromFileUrl(url);
    if (!converted || tooLong(*converted)) {
        LOG_TRACE(staticLogger()) << "Error converting URL to Path, URL " << url;
        return {.error = CordovaFsError::Encoding};
    }
    if (hasForbiddenCharacter(*converted)) {
        LOG_TRACE(staticLogger()) << "Path is not valid " << *converted;
        return {.error = CordovaFsError::Encoding};
    }
    ResolvedUrl result{.path = normalized(*converted)};
    if (!contains(result.path))
        return {.error = CordovaFsError::NotFound};
    if (options.mustExist) {
        std::error_code error;
        const fs::file_status status = fs::status(result.path, error);
        if (!fs::exists(status))
            return {.error = CordovaFsError::NotFound};
        result.isDirectory = fs::is_directory(status);
    }
    return result;
}
