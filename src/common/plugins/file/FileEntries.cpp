#include "common/plugins/file/FileEntries.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "common/bridge/CallbackContext.h"
#include "common/plugins/file/FileArguments.h"
#include "common/plugins/file/FileEntry.h"
#include "common/plugins/file/PathRules.h"
#include "common/util/FileDescriptor.h"

namespace fs = std::filesystem;
using namespace FileArguments;
using namespace PathRules;

LOG_DEFINE_CLASS_LOGGER(FileEntries, "File")

namespace {

// A missing file answers with the bare number, not its "FileError." text, as pages expect.
constexpr int32_t kFileNotFoundNumber = 1;

std::error_code createEntry(const FileSandbox& sandbox, const fs::path& path, bool directory) {
    if (directory)
        return sandbox.createFolders(path);
    std::error_code error;
    sandbox.openBeneath(path, O_WRONLY | O_CREAT | O_EXCL, error);
    return error;
}

// A missing parent folder is "not found"; anything else the folder refuses.
CordovaFsError creationError(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return CordovaFsError::NotFound;
    return CordovaFsError::InvalidModification;
}

// "application/octetstream" without the hyphen is the type pages have always been told.
std::string mimeTypeOf(const std::string& name) {
    return registeredMimeType(name).value_or("application/octetstream");
}

// A new name is a name, not a piece of URL: its "%" and "#" are characters of the name.
std::string escapedName(const std::string& name) {
    const std::string url = entryUrl("/" + name);
    return url.substr(std::string_view("file:///").size());
}

// The destination is opened with no link followed: a link left there cannot take the bytes out.
std::error_code copyFile(const FileSandbox& sandbox, const fs::path& source,
                         const fs::path& destination) {
    const Helper::FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from)
        return {errno, std::generic_category()};
    std::error_code error;
    const Helper::FileDescriptor to =
        sandbox.openBeneath(destination, O_WRONLY | O_CREAT | O_TRUNC, error);
    std::string chunk;
    while (!error && to) {
        chunk.resize(1 << 16);
        error = Helper::readAll(from.get(), chunk);
        if (error || chunk.empty())
            break;
        error = Helper::writeAll(to.get(), chunk);
    }
    return error;
}

// Links that stay inside are copied as links; one that leads out, or nowhere, is left behind:
// following it could bring content from outside inside, keeping it could lead a write out.
std::error_code copyFolder(const FileSandbox& sandbox, const fs::path& source,
                           const fs::path& destination) {
    std::error_code error = sandbox.createFolders(destination);
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end;
         it.increment(error)) {
        const fs::path target = destination / it->path().lexically_relative(source);
        const fs::file_status status = it->symlink_status(error);
        if (error)
            break;
        if (fs::is_symlink(status)) {
            if (sandbox.linkStaysInside(it->path()))
                fs::copy_symlink(it->path(), target, error);
        } else if (fs::is_directory(status)) {
            error = sandbox.createFolders(target);
        } else if (fs::is_regular_file(status)) {
            error = copyFile(sandbox, it->path(), target);
        }
    }
    return error;
}

std::error_code copyEntry(const FileSandbox& sandbox, const fs::path& source,
                          const fs::path& destination, bool directory) {
    if (!directory)
        return copyFile(sandbox, source, destination);
    std::error_code error = copyFolder(sandbox, source, destination);
    if (error) {
        std::error_code ignored;
        fs::remove_all(destination, ignored);
    }
    return error;
}

// Across file systems a move is a copy and a removal; a failed copy leaves the source untouched.
std::error_code moveEntry(const FileSandbox& sandbox, const fs::path& source,
                          const fs::path& destination, bool directory) {
    std::error_code error;
    fs::rename(source, destination, error);
    if (error != std::errc::cross_device_link)
        return error;
    error = copyEntry(sandbox, source, destination, directory);
    if (!error)
        fs::remove_all(source, error);
    return error;
}

// A directory moved or copied below itself, links followed: copying it there would not end.
bool goesIntoItself(const fs::path& directory, const fs::path& destination) {
    const std::optional<fs::path> realDirectory = resolved(directory);
    const std::optional<fs::path> realDestination = resolved(destination);
    return !realDirectory || !realDestination || liesIn(*realDestination, *realDirectory);
}

}  // namespace

bool FileEntries::getFile(const CordovaArgs& args, CallbackContext& callbackContext) {
    return getFsObject(args, callbackContext, false);
}

bool FileEntries::getDirectory(const CordovaArgs& args, CallbackContext& callbackContext) {
    return getFsObject(args, callbackContext, true);
}

bool FileEntries::moveTo(const CordovaArgs& args, CallbackContext& callbackContext) {
    return moveOrCopyTo(args, callbackContext, true);
}

bool FileEntries::copyTo(const CordovaArgs& args, CallbackContext& callbackContext) {
    return moveOrCopyTo(args, callbackContext, false);
}

bool FileEntries::getFsObject(const CordovaArgs& args, CallbackContext& callbackContext,
                              bool directory) {
    LOG_FUNCTION();
    const std::optional<std::string> directoryUrl = args.getString(0);
    const std::optional<std::string> name = args.getString(1);
    const Json::Value& options = args.get(2);
    const std::optional<bool> create =
        flagOrFalseWhenMissing(options.isObject() ? options["create"] : options);
    const std::optional<bool> exclusive =
        flagOrFalseWhenMissing(options.isObject() ? options["exclusive"] : options);
    if (!directoryUrl || !name || !create || !exclusive) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    const std::optional<ResolvedUrl> directoryEntry =
        resolveOrAnswer(*directoryUrl, {.mustExist = true}, callbackContext);
    if (!directoryEntry)
        return true;
    const std::optional<fs::path> path = namedPath(directoryEntry->path, *name, callbackContext);
    if (!path)
        return true;

    std::error_code error;
    const bool found = fs::exists(fs::status(*path, error));
    if (found && *create && *exclusive) {
        LOG_TRACE(logger()) << "File already exists: " << path->string();
        sendFileError(callbackContext, CordovaFsError::PathExists);
        return true;
    }
    if (!found && !*create) {
        LOG_TRACE(logger()) << "Could not create file: " << path->string();
        callbackContext.error(kFileNotFoundNumber);
        return true;
    }
    if (!found && !sandbox.writable(*path)) {
        sendFileError(callbackContext, CordovaFsError::NoModificationAllowed);
        return true;
    }
    if (!found) {
        if (const std::error_code failure = createEntry(sandbox, *path, directory)) {
            LOG_TRACE(logger()) << "Could not create file: " << path->string() << " "
                                << failure.message();
            sendFileError(callbackContext, creationError(failure));
            return true;
        }
    }
    callbackContext.success(makeEntry(directory, *path, false));
    return true;
}

std::optional<fs::path> FileEntries::namedPath(const fs::path& directoryPath,
                                               const std::string& name,
                                               CallbackContext& callbackContext) const {
    const std::string relative = name.starts_with('/') ? name.substr(1) : name;
    if (relative.starts_with("file:///")) {
        const std::optional<ResolvedUrl> resolved = resolveOrAnswer(relative, {}, callbackContext);
        if (!resolved)
            return std::nullopt;
        if (sandbox.holdsFileSystem(resolved->path)) {
            LOG_TRACE(logger()) << "Path is outside of Cordova file system: "
                                << resolved->path.string();
            sendFileError(callbackContext, CordovaFsError::NoModificationAllowed);
            return std::nullopt;
        }
        return resolved->path;
    }
    // Still absolute after the one leading "/" is dropped, it would leave the directory.
    if (relative.starts_with('/') || hasForbiddenCharacter(relative)) {
        LOG_TRACE(logger()) << "Path is not valid: " << relative;
        sendFileError(callbackContext, CordovaFsError::Encoding);
        return std::nullopt;
    }
    const fs::path path = normalized(directoryPath / relative);
    if (tooLong(path)) {
        LOG_TRACE(logger()) << "Could not append path: " << directoryPath.string();
        sendFileError(callbackContext, CordovaFsError::Encoding);
        return std::nullopt;
    }
    if (!sandbox.contains(path)) {
        sendFileError(callbackContext, CordovaFsError::NotFound);
        return std::nullopt;
    }
    return path;
}

bool FileEntries::getParent(const CordovaArgs& args, CallbackContext& callbackContext) {
    const std::optional<ExistingEntry> entry = existingEntryArgument(args, callbackContext);
    if (!entry)
        return true;
    // The roots and the data directory are their own parents: a parent never leads out.
    const fs::path parent =
        sandbox.isTopFolder(entry->path) ? entry->path : entry->path.parent_path();
    if (parent.empty()) {
        sendFileError(callbackContext, CordovaFsError::NotFound);
        return true;
    }
    callbackContext.success(makeEntry(true, parent, false));
    return true;
}

bool FileEntries::readEntries(const CordovaArgs& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<ExistingEntry> entry = existingEntryArgument(args, callbackContext);
    if (!entry)
        return true;
    std::error_code error;
    if (!fs::is_directory(entry->path, error)) {
        LOG_TRACE(logger()) << "Expecting directory, got file: " << entry->path.string();
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    std::vector<fs::path> children;
    for (fs::directory_iterator it(entry->path, error), end; !error && it != end;
         it.increment(error)) {
        children.push_back(it->path());
    }
    if (error) {
        LOG_TRACE(logger()) << "Could not read directory: " << entry->path.string();
        sendFileError(callbackContext, CordovaFsError::NotReadable);
        return true;
    }
    std::sort(children.begin(), children.end());
    Json::Value entries(Json::arrayValue);
    for (const fs::path& child : children) {
        // Only what the page can reach again through the entry's URL: a link that leads out
        // or a name no URL of ours can carry stays unlisted.
        std::error_code unreached;
        const ResolvedUrl reached =
            sandbox.resolve(entryUrl(child), {.mustExist = true}, unreached);
        if (!unreached && reached.path == child)
            entries.append(makeEntry(reached.isDirectory, child, false));
    }
    callbackContext.success(entries);
    return true;
}

bool FileEntries::getFileMetadata(const CordovaArgs& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<ExistingEntry> entry = existingEntryArgument(args, callbackContext);
    if (!entry)
        return true;
    struct stat status {};
    if (::stat(entry->path.c_str(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        LOG_TRACE(logger()) << "File not found: " << entry->path.string();
        sendFileError(callbackContext, CordovaFsError::NotFound);
        return true;
    }
    const std::string name = entry->path.filename().string();
    Json::Value metadata;
    metadata["name"] = name;
    metadata["fullPath"] = entry->url;
    metadata["type"] = mimeTypeOf(name);
    // Odd on purpose: the text of a JavaScript expression, as pages have always received it.
    metadata["lastModifiedDate"] =
        "new Date(" + std::to_string(static_cast<int64_t>(status.st_mtime) * 1000) + ")";
    metadata["size"] = Json::UInt64(S_ISDIR(status.st_mode) ? 0 : status.st_size);
    callbackContext.success(metadata);
    return true;
}

bool FileEntries::remove(const CordovaArgs& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<ExistingEntry> entry = existingEntryArgument(args, callbackContext);
    if (!entry)
        return true;
    if (sandbox.holdsFileSystem(entry->path) || !sandbox.writable(entry->path)) {
        LOG_TRACE(logger()) << "Path is outside of Cordova file system: " << entry->path.string();
        sendFileError(callbackContext, CordovaFsError::NoModificationAllowed);
        return true;
    }
    std::error_code error;
    fs::remove_all(entry->path, error);
    if (error) {
        LOG_TRACE(logger()) << "Could not delete files: " << entry->path.string() << " error "
                            << error.value();
        sendFileError(callbackContext, CordovaFsError::NotFound);
        return true;
    }
    callbackContext.success();
    return true;
}

bool FileEntries::moveOrCopyTo(const CordovaArgs& args, CallbackContext& callbackContext,
                               bool move) {
    LOG_FUNCTION();
    const std::optional<std::string> sourceUrl = args.getString(0);
    const std::optional<std::string> directoryUrl = args.getString(1);
    const std::optional<std::string> newName = args.getString(2);
    if (!sourceUrl || !directoryUrl || !newName) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    const std::optional<ResolvedUrl> source =
        resolveOrAnswer(*sourceUrl, {.mustExist = true}, callbackContext);
    if (!source)
        return true;
    if (sandbox.holdsFileSystem(source->path) || (move && !sandbox.writable(source->path))) {
        LOG_TRACE(logger()) << "Path is outside of Cordova file system: " << source->path.string();
        sendFileError(callbackContext, CordovaFsError::NoModificationAllowed);
        return true;
    }
    const std::optional<ResolvedUrl> directory =
        resolveOrAnswer(*directoryUrl, {.mustExist = true}, callbackContext);
    if (!directory)
        return true;
    if (!directory->isDirectory) {
        LOG_TRACE(logger()) << "Destination is not a directory: " << directory->path.string();
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    const std::optional<ResolvedUrl> destination = resolveOrAnswer(
        *directoryUrl + "/" + escapedName(*newName), {.forWriting = true}, callbackContext);
    if (!destination)
        return true;
    if (destination->path == source->path) {
        // Kept byte for byte though it reads wrong ("identical", the two paths run together).
        LOG_TRACE(logger()) << "Full path and destination path should be identical: "
                            << source->path.string() << destination->path.string();
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    if (!clearDestination(destination->path, source->isDirectory, callbackContext))
        return true;

    std::error_code error = std::make_error_code(std::errc::invalid_argument);
    if (!source->isDirectory || !goesIntoItself(source->path, destination->path)) {
        error = move ? moveEntry(sandbox, source->path, destination->path, source->isDirectory)
                     : copyEntry(sandbox, source->path, destination->path, source->isDirectory);
    }
    if (error) {
        LOG_TRACE(logger()) << "Could not move or copy file from " << source->path.string()
                            << " to " << destination->path.string()
                            << ". Error code: " << error.value();
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    callbackContext.success(makeEntry(source->isDirectory, destination->path, false));
    return true;
}

bool FileEntries::clearDestination(const fs::path& destination, bool sourceIsDirectory,
                                   CallbackContext& callbackContext) {
    LOG_FUNCTION();
    std::error_code error;
    const fs::file_status status = fs::status(destination, error);
    if (!fs::exists(status))
        return true;
    const bool destinationIsDirectory = fs::is_directory(status);
    if (!sourceIsDirectory && !destinationIsDirectory)
        return true;
    if (sourceIsDirectory && destinationIsDirectory && fs::is_empty(destination, error)) {
        if (fs::remove(destination, error))
            return true;
        LOG_TRACE(logger()) << "Could not remove directory: " << destination.string();
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return false;
    }
    // "Incoreect" as written: log readers search for the text as it stands.
    LOG_TRACE(logger()) << "Incoreect destination: " << destination.string();
    sendFileError(callbackContext, CordovaFsError::InvalidModification);
    return false;
}
