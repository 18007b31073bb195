#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <json/value.h>

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"

class CallbackContext;
namespace Helper {
class Paths;
}

// The W3C File API's error numbers; the page receives their "FileError." texts.
enum class CordovaFsError : int32_t {
    None = 0,
    NotFound = 1,
    Security = 2,
    Abort = 3,
    NotReadable = 4,
    Encoding = 5,
    NoModificationAllowed = 6,
    InvalidState = 7,
    Syntax = 8,
    InvalidModification = 9,
    QuotaExceeded = 10,
    TypeMismatch = 11,
    PathExists = 12,
};

// The web app's own file systems, "temporary" and "persistent", inside the user's data
// directory; no URL or path from the page reaches outside that directory.
class File : public CordovaPlugin {
public:
    // The folders a page may reach: the two file-system roots and the data directory holding them.
    struct Roots {
        std::filesystem::path temporary;
        std::filesystem::path persistent;
        std::filesystem::path data;

        static Roots of(Helper::Paths& paths);
        // A root or a folder holding one.
        bool holdsFileSystem(const std::filesystem::path& path) const;
    };

    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;
    void initialize(Application* app) override;

    // Converts a file URL to a local path and, as asked, tests that it lies inside `roots` and
    // that it exists (then `isDirectory`, when given, tells what it is).
    static CordovaFsError path_from_uri(const std::string& url, std::filesystem::path& path,
                                        bool checkExists, bool* isDirectory, bool checkInside,
                                        const Roots& roots);

    // The entry object of `path`; a root is named "/". Null when no URL can be made for it.
    static Json::Value make_entry(bool isDirectory, const std::filesystem::path& path, bool root);

    // "FileError.NOT_FOUND_ERR" and its kin; "FileError.TYPE_MISMATCH_ERR" for an unknown code.
    static const char* errorText(CordovaFsError code);
    static void send_file_error(CallbackContext& callbackContext, CordovaFsError code);

private:
    static Log::Logger& logger();

    bool request_file_system(const Json::Value& args, CallbackContext& callbackContext);
    bool resolve_file_system_uri(const Json::Value& args, CallbackContext& callbackContext);
    bool request_all_paths(const Json::Value& args, CallbackContext& callbackContext);
    bool request_all_file_systems(const Json::Value& args, CallbackContext& callbackContext);

    bool get_fs_object(const Json::Value& args, CallbackContext& callbackContext, bool directory);
    bool get_parent(const Json::Value& args, CallbackContext& callbackContext);
    bool get_file_metadata(const Json::Value& args, CallbackContext& callbackContext);
    bool remove(const Json::Value& args, CallbackContext& callbackContext);
    bool move_or_copy_to(const Json::Value& args, CallbackContext& callbackContext, bool move);
    // Makes room for a moved or copied entry where that is allowed; otherwise answers the page.
    bool clearDestination(const std::filesystem::path& destination, bool sourceIsDirectory,
                          CallbackContext& callbackContext);

    bool write(const Json::Value& args, CallbackContext& callbackContext);
    bool read_file(const Json::Value& args, CallbackContext& callbackContext);
    bool truncate(const Json::Value& args, CallbackContext& callbackContext);

    // `path_from_uri` inside the sandbox; on failure logs, answers the page and returns false.
    bool convertUrl(const std::string& url, std::filesystem::path& path, bool checkExists,
                    bool* isDirectory, CallbackContext& callbackContext, bool logFailure = true);
    // The first argument as the URL of an existing entry, with its path; a wrong type or a URL
    // that does not convert is answered here and gives nothing.
    std::optional<std::pair<std::string, std::filesystem::path>> existingEntryArgument(
        const Json::Value& args, CallbackContext& callbackContext);

    Roots roots;
};
