/*
 * Decides which local paths a page may reach, and opens files and makes folders there. A URL
 * passes through `resolve`, which decodes and normalizes it, then asks `contains`, `writable` and
 * the disk in turn. Those checks compare paths with their links followed, while the lexical ones
 * rely on the normalized roots that `of` supplies. A checked path can still change before it is
 * used, so `openBeneath` and `createFolders` walk down from the data directory one folder
 * descriptor at a time.
 */
#include "common/plugins/file/FileSandbox.h"

#include <cerrno>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "common/host/Log.h"
#include "common/host/Paths.h"
#include "common/plugins/file/PathRules.h"
#include "common/ports/FileUrl.h"

namespace fs = std::filesystem;
using namespace PathRules;

LOG_DEFINE_MODULE_LOGGER(staticLogger, "File_Static")

namespace {

// The deployed web app and what its deployment leaves beside it.
constexpr const char* kDeployedFolders[] = {"www", "www.copying", "www.discarded"};

// Call it right after the failing system call, before anything else can overwrite `errno`.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

Helper::FileDescriptor openFolderAt(int folder, const fs::path& name) {
    return Helper::FileDescriptor(
        ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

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
    // Both sides are compared with links followed, so a data directory that lies behind a link
    // still holds its own paths. The databases' folder is ruled out before the roots are tried, as
    // a path in it may also lie in one of them. If the path or that folder cannot be resolved, the
    // answer is no; an unresolvable root is merely skipped.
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

bool FileSandbox::writable(const fs::path& path) const {
    if (!contains(path))
        return false;
    const std::optional<fs::path> real = resolved(path);
    const std::optional<fs::path> realData = resolved(data);
    for (const char* folder : kDeployedFolders) {
        // Anything that cannot be resolved counts as part of the web app, so a failed lookup
        // refuses the write.
        if (!real || !realData || liesIn(*real, *realData / folder)) {
            LOG_FUNCTION();
            LOG_TRACE(staticLogger()) << "Path is part of the web app " << path.string();
            return false;
        }
    }
    return true;
}

// A link that leads nowhere yet could come to lead anywhere.
bool FileSandbox::linkStaysInside(const fs::path& link) const {
    std::error_code error;
    const fs::path target = fs::canonical(link, error);
    return !error && contains(target);
}

Helper::FileDescriptor FileSandbox::openBeneath(const fs::path& path, int flags,
                                                std::error_code& error) const {
    // With data "/d", the path "/d/fs/a" gives "fs/a", "/d" gives "." and "/e" gives "../e"; the
    // last two are refused. Pass a normalized path, since only the first component is compared
    // with "..".
    const fs::path relative = path.lexically_relative(data);
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        error = std::make_error_code(std::errc::permission_denied);
        return Helper::FileDescriptor(-1);
    }
    // The data directory itself may lie behind a link; nothing below it is followed.
    Helper::FileDescriptor folder(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto last = std::prev(relative.end());
    // For "fs/a/b" this opens "fs", then "a" within it; "b" is left for the caller's flags. The
    // first folder that fails to open ends the walk.
    for (auto name = relative.begin(); folder && name != last; ++name)
        folder = openFolderAt(folder.get(), *name);
    Helper::FileDescriptor fd(
        folder ? ::openat(folder.get(), last->c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kFileMode)
               : -1);
    // On success `error` keeps what it held, so callers should judge by the descriptor.
    if (!fd)
        error = lastError();
    return fd;
}

std::error_code FileSandbox::createFolders(const fs::path& path) const {
    const fs::path relative = path.lexically_relative(data);
    // Unlike in `openBeneath`, "." passes: the data directory already exists, so the loop succeeds
    // without creating anything.
    if (relative.empty() || *relative.begin() == "..")
        return std::make_error_code(std::errc::permission_denied);
    Helper::FileDescriptor folder(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (auto name = relative.begin(); folder && name != relative.end(); ++name) {
        // An existing name may also be a file or a link; opening it as a folder below then fails
        // and ends the loop. Folders created before a failure stay.
        if (::mkdirat(folder.get(), name->c_str(), kFolderMode) != 0 && errno != EEXIST)
            return lastError();
        folder = openFolderAt(folder.get(), *name);
    }
    return folder ? std::error_code() : lastError();
}

bool FileSandbox::holdsFileSystem(const fs::path& path) const {
    // The root is the first argument: the question is whether it lies in `path`, not the reverse.
    // With a root "/d/fs/t", the path "/d/fs" holds it.
    return liesIn(temporary, path) || liesIn(persistent, path);
}

bool FileSandbox::isTopFolder(const fs::path& path) const {
    return path == temporary || path == persistent || path == data;
}

ResolvedUrl FileSandbox::resolve(const std::string& url, ResolveOptions options,
                                 std::error_code& error) const {
    LOG_FUNCTION();
    error.clear();
    const std::optional<std::string> converted = Helper::pathFromFileUrl(url);
    if (!converted || tooLong(*converted)) {
        LOG_TRACE(staticLogger()) << "Error converting URL to Path, URL " << url;
        error = CordovaFsError::Encoding;
        return {};
    }
    if (hasForbiddenCharacter(*converted)) {
        LOG_TRACE(staticLogger()) << "Path is not valid " << *converted;
        error = CordovaFsError::Encoding;
        return {};
    }
    ResolvedUrl result{.path = normalized(*converted)};
    // Must come after normalizing. A path outside gets the same error as a missing one.
    if (!contains(result.path)) {
        error = CordovaFsError::NotFound;
        return {};
    }
    if (options.forWriting && !writable(result.path)) {
        error = CordovaFsError::NoModificationAllowed;
        return {};
    }
    if (options.mustExist) {
        std::error_code statusError;
        // The status follows links: a link to a folder counts as a directory, and one that leads
        // nowhere as not found.
        const fs::file_status status = fs::status(result.path, statusError);
        if (!fs::exists(status)) {
            error = CordovaFsError::NotFound;
            return {};
        }
        result.isDirectory = fs::is_directory(status);
    }
    return result;
}
