#include "common/plugins/file/File.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/host/Paths.h"
#include "common/ports/FileUrl.h"
#include "common/ports/MimeTypes.h"
#include "common/util/Base64.h"
#include "common/util/JsonText.h"
#include "common/util/TextUtil.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(File, "File")
LOG_DEFINE_MODULE_LOGGER(staticLogger, "File_Static")

static PluginCreatorImpl<File> creator("File");

namespace {

constexpr int32_t kFileNotFoundNumber = 1;
constexpr uint64_t kLargestReadableFile = 0xFFFFFFFFull;

// ----- Arguments -----------------------------------------------------------------------------

std::optional<std::string> textArgument(const Json::Value& args, Json::ArrayIndex index) {
    const Json::Value& value = Helper::argumentAt(args, index);
    if (!value.isString())
        return std::nullopt;
    return value.asString();
}

// Numbers (reals cut towards zero, out-of-range values saturated) and booleans as 64-bit integers.
std::optional<int64_t> integerOf(const Json::Value& value) {
    if (value.isBool())
        return value.asBool() ? 1 : 0;
    if (value.isInt64())
        return value.asInt64();
    if (value.isUInt64())
        return INT64_MAX;
    if (!value.isDouble())
        return std::nullopt;
    const double number = std::trunc(value.asDouble());
    if (number >= 0x1p63)
        return INT64_MAX;
    if (number < -0x1p63)
        return INT64_MIN;
    return static_cast<int64_t>(number);
}

// A string is read as a decimal number up to its first other character; null and the like are 0.
int64_t positionOf(const Json::Value& value) {
    if (value.isString())
        return std::strtoll(value.asCString(), nullptr, 10);
    return integerOf(value).value_or(0);
}

// A missing member is false; anything but a boolean is no flag at all.
std::optional<bool> flagOf(const Json::Value& value) {
    if (value.isNull())
        return false;
    if (!value.isBool())
        return std::nullopt;
    return value.asBool();
}

std::string_view textOf(const Json::Value& value) {
    const char* begin = nullptr;
    const char* end = nullptr;
    return value.getString(&begin, &end) ? std::string_view(begin, end - begin)
                                         : std::string_view();
}

// ----- Data ----------------------------------------------------------------------------------

// The text up to its first zero byte, with the Unicode separators the page cannot take blanked.
std::string textBytes(std::string_view text) {
    std::string bytes(text.substr(0, text.find('\0')));
    Helper::blankUnicodeSeparators(bytes);
    return bytes;
}

std::string mimeTypeOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return "application/octetstream";
    return Helper::mimeTypeForExtension(name.substr(dot)).value_or("application/octetstream");
}

// ----- Files ---------------------------------------------------------------------------------

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    explicit operator bool() const { return fd >= 0; }
    int get() const { return fd; }

private:
    int fd;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Reads until `bytes` is full or the file ends; `bytes` keeps what was read.
bool readAll(int fd, std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return true;
}

bool createEmptyFile(const fs::path& path, std::error_code& error) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd)
        error.assign(errno, std::generic_category());
    return static_cast<bool>(fd);
}

// A missing parent folder is "not found"; anything else the folder refuses.
CordovaFsError creationError(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        return CordovaFsError::NotFound;
    }
    return CordovaFsError::InvalidModification;
}

std::error_code copyEntry(const fs::path& source, const fs::path& destination, bool directory) {
    std::error_code error;
    if (!directory) {
        fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error);
        return error;
    }
    // Links are copied as links: following them could bring content from outside inside.
    fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
             error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(destination, ignored);
    }
    return error;
}

// Across file systems a move is a copy and a removal; a failed copy leaves the source untouched.
std::error_code moveEntry(const fs::path& source, const fs::path& destination, bool directory) {
    std::error_code error;
    fs::rename(source, destination, error);
    if (error != std::errc::cross_device_link)
        return error;
    error = copyEntry(source, destination, directory);
    if (!error)
        fs::remove_all(source, error);
    return error;
}

// ----- Paths ---------------------------------------------------------------------------------

bool hasForbiddenCharacter(std::string_view path) {
    return path.find_first_of(std::string_view("<>:\"|?*\\\0", 9)) != std::string_view::npos;
}

// Longer than the system takes, as a whole or in one of its names.
bool tooLong(const fs::path& path) {
    if (path.native().size() >= PATH_MAX)
        return true;
    for (const fs::path& name : path) {
        if (name.native().size() > NAME_MAX)
            return true;
    }
    return false;
}

// "." and ".." resolved, no trailing separator.
fs::path normalized(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path())
        normal = normal.parent_path();
    return normal;
}

bool liesIn(const fs::path& path, const fs::path& folder) {
    const std::string& inner = path.native();
    const std::string& outer = folder.native();
    return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

// Symbolic links of the existing part resolved, so that a link cannot lead out.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(path, error);
    if (error)
        return std::nullopt;
    return normalized(real);
}

// A directory moved or copied below itself, links followed: copying it there would not end.
bool goesIntoItself(const fs::path& directory, const fs::path& destination) {
    const std::optional<fs::path> realDirectory = resolved(directory);
    const std::optional<fs::path> realDestination = resolved(destination);
    return !realDirectory || !realDestination || liesIn(*realDestination, *realDirectory);
}

bool insideSandbox(const fs::path& path, const File::Roots& roots) {
    const std::optional<fs::path> real = resolved(path);
    if (real) {
        for (const fs::path* root : {&roots.temporary, &roots.persistent, &roots.data}) {
            const std::optional<fs::path> realRoot = resolved(*root);
            if (realRoot && liesIn(*real, *realRoot))
                return true;
        }
    }
    LOG_FUNCTION();
    LOG_TRACE(staticLogger()) << "Path is outside of the Cordova file system " << path.string();
    return false;
}

}  // namespace

// ----- Roots, URLs, entries, errors ----------------------------------------------------------

File::Roots File::Roots::of(Helper::Paths& paths) {
    return {normalized(paths.getTempDir()), normalized(paths.getPersistentDir()),
            normalized(paths.getDataDir())};
}

// Taking one of these away would take a file system with it.
bool File::Roots::holdsFileSystem(const fs::path& path) const {
    return liesIn(temporary, path) || liesIn(persistent, path);
}

CordovaFsError File::path_from_uri(const std::string& url, fs::path& path, bool checkExists,
                                   bool* isDirectory, bool checkInside, const Roots& roots) {
    LOG_FUNCTION();
    const std::optional<std::string> converted = Helper::pathFromFileUrl(url);
    if (!converted || tooLong(*converted)) {
        LOG_TRACE(staticLogger()) << "Error converting URL to Path, URL " << url;
        return CordovaFsError::Encoding;
    }
    if (hasForbiddenCharacter(*converted)) {
        LOG_TRACE(staticLogger()) << "Path is not valid " << *converted;
        return CordovaFsError::Encoding;
    }
    const fs::path candidate = normalized(*converted);
    if (checkInside && !insideSandbox(candidate, roots))
        return CordovaFsError::NotFound;
    if (checkExists) {
        std::error_code error;
        const fs::file_status status = fs::status(candidate, error);
        if (!fs::exists(status))
            return CordovaFsError::NotFound;
        if (isDirectory)
            *isDirectory = fs::is_directory(status);
    }
    path = candidate;
    return CordovaFsError::None;
}

Json::Value File::make_entry(bool isDirectory, const fs::path& path, bool root) {
    if (!path.is_absolute())
        return Json::Value();
    // A file URL with its escapes undone is the path behind "file://".
    const std::string url = "file://" + path.string();
    Json::Value entry;
    entry["isFile"] = !isDirectory;
    entry["isDirectory"] = isDirectory ? 1 : 0;
    entry["name"] = root ? std::string("/") : path.filename().string();
    entry["fullPath"] = url;
    entry["nativeURL"] = url;
    return entry;
}

const char* File::errorText(CordovaFsError code) {
    static constexpr const char* kTexts[] = {"FileError.NOT_FOUND_ERR",
                                             "FileError.SECURITY_ERR",
                                             "FileError.ABORT_ERR",
                                             "FileError.NOT_READABLE_ERR",
                                             "FileError.ENCODING_ERR",
                                             "FileError.NO_MODIFICATION_ALLOWED_ERR",
                                             "FileError.INVALID_STATE_ERR",
                                             "FileError.SYNTAX_ERR",
                                             "FileError.INVALID_MODIFICATION_ERR",
                                             "FileError.QUOTA_EXCEEDED_ERR",
                                             "FileError.TYPE_MISMATCH_ERR",
                                             "FileError.PATH_EXISTS_ERR"};
    const auto number = static_cast<int32_t>(code);
    if (number < 1 || number > 12)
        return "FileError.TYPE_MISMATCH_ERR";
    return kTexts[number - 1];
}

void File::send_file_error(CallbackContext& callbackContext, CordovaFsError code) {
    callbackContext.error(errorText(code));
}

// ----- The plugin ----------------------------------------------------------------------------

void File::initialize(Application* app) {
    CordovaPlugin::initialize(app);
    roots = Roots::of(*app->getPaths());
}

bool File::execute(const std::string& action, const Json::Value& args,
                   CallbackContext& callbackContext) {
    using Operation = std::function<bool(File&, const Json::Value&, CallbackContext&)>;
    using namespace std::placeholders;
    static const std::map<std::string, Operation> kActions = {
        {"requestFileSystem", &File::request_file_system},
        {"resolveLocalFileSystemURI", &File::resolve_file_system_uri},
        {"requestAllPaths", &File::request_all_paths},
        {"requestAllFileSystems", &File::request_all_file_systems},
        {"getFile", std::bind(&File::get_fs_object, _1, _2, _3, false)},
        {"getDirectory", std::bind(&File::get_fs_object, _1, _2, _3, true)},
        {"getParent", &File::get_parent},
        {"getFileMetadata", &File::get_file_metadata},
        {"remove", &File::remove},
        {"removeRecursively", &File::remove},
        {"moveTo", std::bind(&File::move_or_copy_to, _1, _2, _3, true)},
        {"copyTo", std::bind(&File::move_or_copy_to, _1, _2, _3, false)},
        {"write", &File::write},
        {"readAsText", &File::read_file},
        {"readAsArrayBuffer", &File::read_file},
        {"truncate", &File::truncate},
    };
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "File Requesting action " << action << "\n";
    const auto found = kActions.find(action);
    if (found == kActions.end())
        return false;
    try {
        return found->second(*this, args, callbackContext);
    } catch (const std::exception& e) {
        LOG_ERROR(logger()) << "File action " << action << " failed: " << e.what();
        send_file_error(callbackContext, CordovaFsError::Abort);
        return true;
    }
}

bool File::convertUrl(const std::string& url, fs::path& path, bool checkExists, bool* isDirectory,
                      CallbackContext& callbackContext, bool logFailure) {
    const CordovaFsError code = path_from_uri(url, path, checkExists, isDirectory, true, roots);
    if (code == CordovaFsError::None)
        return true;
    if (logFailure) {
        LOG_FUNCTION();
        LOG_TRACE(logger()) << "Could not convert URL to path: " << url;
    }
    send_file_error(callbackContext, code);
    return false;
}

std::optional<std::pair<std::string, fs::path>> File::existingEntryArgument(
    const Json::Value& args, CallbackContext& callbackContext) {
    const std::optional<std::string> url = textArgument(args, 0);
    if (!url) {
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return std::nullopt;
    }
    fs::path path;
    if (!convertUrl(*url, path, true, nullptr, callbackContext))
        return std::nullopt;
    return std::pair{*url, path};
}

// ----- File systems --------------------------------------------------------------------------

bool File::request_file_system(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<int64_t> type = integerOf(Helper::argumentAt(args, 0));
    const std::optional<int64_t> size = integerOf(Helper::argumentAt(args, 1));
    if (!type || !size) {
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    const bool temporary = *type == 0;
    const fs::path& root = temporary ? roots.temporary : roots.persistent;
    std::error_code error;
    const fs::space_info space = fs::space(root, error);
    if (!error && static_cast<uint64_t>(*size) > space.available) {
        LOG_TRACE(logger()) << "No space available on disk ";
        send_file_error(callbackContext, CordovaFsError::QuotaExceeded);
        return true;
    }
    Json::Value entry = make_entry(true, root, true);
    if (entry.isNull())
        return false;
    Json::Value fileSystem;
    fileSystem["name"] = temporary ? "temporary" : "persistent";
    fileSystem["root"] = std::move(entry);
    callbackContext.success(fileSystem);
    return true;
}

bool File::resolve_file_system_uri(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<std::string> url = textArgument(args, 0);
    if (!url) {
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    LOG_TRACE(logger()) << "Resolving file system URI start for URI: " << *url;
    fs::path path;
    bool isDirectory = false;
    if (!convertUrl(*url, path, true, &isDirectory, callbackContext))
        return true;
    Json::Value entry = make_entry(isDirectory, path, false);
    if (entry.isNull())
        return false;
    callbackContext.success(entry);
    return true;
}

bool File::request_all_paths(const Json::Value&, CallbackContext& callbackContext) {
    const std::optional<std::string> url = Helper::fileUrlFromPath(roots.data.string());
    if (!url)
        return false;
    Json::Value paths;
    paths["applicationDirectory"] = *url + "/";
    paths["applicationStorageDirectory"] = *url + "/fs/";
    paths["dataDirectory"] = *url + "/";
    paths["cacheDirectory"] = *url + "/cache/";
    callbackContext.success(paths);
    return true;
}

bool File::request_all_file_systems(const Json::Value&, CallbackContext& callbackContext) {
    Json::Value fileSystems(Json::arrayValue);
    fileSystems.append(make_entry(true, roots.temporary, true));
    fileSystems.append(make_entry(true, roots.persistent, true));
    callbackContext.success(fileSystems);
    return true;
}

// ----- Entries -------------------------------------------------------------------------------

bool File::get_fs_object(const Json::Value& args, CallbackContext& callbackContext,
                         bool directory) {
    LOG_FUNCTION();
    const std::optional<std::string> directoryUrl = textArgument(args, 0);
    std::optional<std::string> name = textArgument(args, 1);
    const Json::Value& options = Helper::argumentAt(args, 2);
    const std::optional<bool> create = flagOf(options.isObject() ? options["create"] : options);
    const std::optional<bool> exclusive =
        flagOf(options.isObject() ? options["exclusive"] : options);
    if (!directoryUrl || !name || !create || !exclusive) {
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    fs::path directoryPath;
    if (!convertUrl(*directoryUrl, directoryPath, true, nullptr, callbackContext))
        return true;

    if (name->starts_with('/'))
        name->erase(0, 1);
    fs::path path;
    if (!name->starts_with("file:///")) {
        // Still absolute after the one leading "/" is dropped, it would leave the directory.
        if (name->starts_with('/') || hasForbiddenCharacter(*name)) {
            LOG_TRACE(logger()) << "Path is not valid: " << *name;
            send_file_error(callbackContext, CordovaFsError::Encoding);
            return true;
        }
        path = normalized(directoryPath / *name);
        if (tooLong(path)) {
            LOG_TRACE(logger()) << "Could not append path: " << directoryPath.string();
            send_file_error(callbackContext, CordovaFsError::Encoding);
            return true;
        }
        if (!insideSandbox(path, roots)) {
            send_file_error(callbackContext, CordovaFsError::NotFound);
            return true;
        }
    } else {
        if (!convertUrl(*name, path, false, nullptr, callbackContext))
            return true;
        if (roots.holdsFileSystem(path)) {
            LOG_TRACE(logger()) << "Path is outside of Cordova file system: " << path.string();
            send_file_error(callbackContext, CordovaFsError::NoModificationAllowed);
            return true;
        }
    }

    std::error_code error;
    const bool found = fs::exists(fs::status(path, error));
    if (found && *create && *exclusive) {
        LOG_TRACE(logger()) << "File already exists: " << path.string();
        send_file_error(callbackContext, CordovaFsError::PathExists);
        return true;
    }
    if (!found && !*create) {
        LOG_TRACE(logger()) << "Could not create file: " << path.string();
        callbackContext.error(kFileNotFoundNumber);
        return true;
    }
    if (!found) {
        error.clear();
        if (directory)
            fs::create_directories(path, error);
        else
            createEmptyFile(path, error);
        if (error) {
            LOG_TRACE(logger()) << "Could not create file: " << path.string() << " "
                                << error.message();
            send_file_error(callbackContext, creationError(error));
            return true;
        }
    }
    callbackContext.success(make_entry(directory, path, false));
    return true;
}

bool File::get_parent(const Json::Value& args, CallbackContext& callbackContext) {
    const auto entry = existingEntryArgument(args, callbackContext);
    if (!entry)
        return true;
    const auto& [url, path] = *entry;
    // The roots and the data directory are their own parents: a parent never leads out.
    const bool top = path == roots.temporary || path == roots.persistent || path == roots.data;
    const fs::path parent = top ? path : path.parent_path();
    if (parent.empty()) {
        send_file_error(callbackContext, CordovaFsError::NotFound);
        return true;
    }
    callbackContext.success(make_entry(true, parent, false));
    return true;
}

bool File::get_file_metadata(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const auto entry = existingEntryArgument(args, callbackContext);
    if (!entry)
        return true;
    const auto& [url, path] = *entry;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        LOG_TRACE(logger()) << "File not found: " << path.string();
        send_file_error(callbackContext, CordovaFsError::NotFound);
        return true;
    }
    const std::string name = path.filename().string();
    Json::Value metadata;
    metadata["name"] = name;
    metadata["fullPath"] = url;
    metadata["type"] = mimeTypeOf(name);
    metadata["lastModifiedDate"] =
        "new Date(" + std::to_string(static_cast<int64_t>(status.st_mtime) * 1000) + ")";
    metadata["size"] = Json::UInt64(S_ISDIR(status.st_mode) ? 0 : status.st_size);
    callbackContext.success(metadata);
    return true;
}

bool File::remove(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const auto entry = existingEntryArgument(args, callbackContext);
    if (!entry)
        return true;
    const auto& [url, path] = *entry;
    if (roots.holdsFileSystem(path)) {
        LOG_TRACE(logger()) << "Path is outside of Cordova file system: " << path.string();
        send_file_error(callbackContext, CordovaFsError::NoModificationAllowed);
        return true;
    }
    std::error_code error;
    fs::remove_all(path, error);
    if (error) {
        LOG_TRACE(logger()) << "Could not delete files: " << path.string() << " error "
                            << error.value();
        send_file_error(callbackContext, CordovaFsError::NotFound);
        return true;
    }
    callbackContext.success();
    return true;
}

bool File::move_or_copy_to(const Json::Value& args, CallbackContext& callbackContext, bool move) {
    LOG_FUNCTION();
    const std::optional<std::string> sourceUrl = textArgument(args, 0);
    const std::optional<std::string> directoryUrl = textArgument(args, 1);
    const std::optional<std::string> newName = textArgument(args, 2);
    if (!sourceUrl || !directoryUrl || !newName) {
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    fs::path source;
    bool sourceIsDirectory = false;
    if (!convertUrl(*sourceUrl, source, true, &sourceIsDirectory, callbackContext))
        return true;
    if (roots.holdsFileSystem(source)) {
        LOG_TRACE(logger()) << "Path is outside of Cordova file system: " << source.string();
        send_file_error(callbackContext, CordovaFsError::NoModificationAllowed);
        return true;
    }
    fs::path directory;
    bool isDirectory = false;
    if (!convertUrl(*directoryUrl, directory, true, &isDirectory, callbackContext))
        return true;
    if (!isDirectory) {
        LOG_TRACE(logger()) << "Destination is not a directory: " << directory.string();
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    fs::path destination;
    if (!convertUrl(*directoryUrl + "/" + *newName, destination, false, nullptr, callbackContext)) {
        return true;
    }
    if (destination == source) {
        LOG_TRACE(logger()) << "Full path and destination path should be identical: "
                            << source.string() << destination.string();
        send_file_error(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    if (!clearDestination(destination, sourceIsDirectory, callbackContext))
        return true;

    std::error_code error = std::make_error_code(std::errc::invalid_argument);
    if (!sourceIsDirectory || !goesIntoItself(source, destination)) {
        error = move ? moveEntry(source, destination, sourceIsDirectory)
                     : copyEntry(source, destination, sourceIsDirectory);
    }
    if (error) {
        LOG_TRACE(logger()) << "Could not move or copy file from " << source.string() << " to "
                            << destination.string() << ". Error code: " << error.value();
        send_file_error(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    callbackContext.success(make_entry(sourceIsDirectory, destination, false));
    return true;
}

bool File::clearDestination(const fs::path& destination, bool sourceIsDirectory,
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
        send_file_error(callbackContext, CordovaFsError::InvalidModification);
        return false;
    }
    LOG_TRACE(logger()) << "Incoreect destination: " << destination.string();
    send_file_error(callbackContext, CordovaFsError::InvalidModification);
    return false;
}

// ----- Contents ------------------------------------------------------------------------------

bool File::write(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<std::string> url = textArgument(args, 0);
    const Json::Value& data = Helper::argumentAt(args, 1);
    const std::optional<bool> isBinary = flagOf(Helper::argumentAt(args, 3));
    if (!url || !data.isString() || !isBinary) {
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    fs::path path;
    if (!convertUrl(*url, path, false, nullptr, callbackContext))
        return true;
    const int64_t position = positionOf(Helper::argumentAt(args, 2));
    const std::string bytes =
        *isBinary ? Helper::decodeBase64(textOf(data)) : textBytes(textOf(data));

    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) {
        LOG_TRACE(logger()) << "Could not create file: " << path.string();
        send_file_error(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    if (::lseek(fd.get(), position, SEEK_SET) < 0) {
        LOG_TRACE(logger()) << "Could not read file: " << path.string();
        send_file_error(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    if (!writeAll(fd.get(), bytes)) {
        LOG_TRACE(logger()) << "Could not write file: " << path.string();
        send_file_error(callbackContext, CordovaFsError::Abort);
        return true;
    }
    callbackContext.success(static_cast<int32_t>(bytes.size()));
    return true;
}

bool File::read_file(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<std::string> url = textArgument(args, 0);
    const std::optional<std::string> encoding = textArgument(args, 1);
    if (!url || !encoding) {
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    fs::path path;
    bool isDirectory = false;
    if (!convertUrl(*url, path, true, &isDirectory, callbackContext))
        return true;
    if (isDirectory) {
        LOG_TRACE(logger()) << "Expecting file, got directory: " << path.string();
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        LOG_TRACE(logger()) << "Could not create file: " << path.string();
        send_file_error(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    if (static_cast<uint64_t>(status.st_size) > kLargestReadableFile) {
        LOG_TRACE(logger()) << "Incorrect file size: " << path.string();
        send_file_error(callbackContext, CordovaFsError::Abort);
        return true;
    }
    std::string content(static_cast<size_t>(status.st_size), '\0');
    if (!readAll(fd.get(), content)) {
        send_file_error(callbackContext, CordovaFsError::Abort);
        return true;
    }
    if (!Helper::equalsIgnoringAsciiCase(*encoding, "UTF-8")) {
        LOG_TRACE(logger()) << "Incorrect encoding: " << path.string();
        send_file_error(callbackContext, CordovaFsError::Abort);
        return true;
    }
    content.resize(std::min(content.size(), content.find('\0')));
    callbackContext.success(content);
    return true;
}

bool File::truncate(const Json::Value& args, CallbackContext& callbackContext) {
    const std::optional<std::string> url = textArgument(args, 0);
    const std::optional<int64_t> size = integerOf(Helper::argumentAt(args, 1));
    if (!url || !size) {
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    fs::path path;
    bool isDirectory = false;
    if (!convertUrl(*url, path, true, &isDirectory, callbackContext, false))
        return true;
    if (isDirectory) {
        send_file_error(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd || ::ftruncate(fd.get(), *size) != 0) {
        send_file_error(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    callbackContext.success(static_cast<int32_t>(*size));
    return true;
}
