#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

#include "common/plugins/file/CordovaFsError.h"
#include "common/util/FileDescriptor.h"

namespace Helper {
class Paths;
}

// What `FileSandbox::resolve` is to check of the path a URL names.
struct ResolveOptions {
    bool mustExist = false;
    // The page is to change what the path names: the installed app is read-only to it.
    bool forWriting = false;
};

// A file URL turned into a local path.
struct ResolvedUrl {
    std::filesystem::path path{};
    // Known only when `mustExist` was asked for.
    bool isDirectory = false;
};

// The web app's two file systems, "temporary" and "persistent", inside the user's data directory,
// which as a whole is the sandbox: no URL or path from the page reaches outside it. The databases'
// folder is not part of it: its files and their key are the host's alone. The web app deployed
// into the data directory, and the markers of its deployment, the page may read but not change.
class FileSandbox {
public:
    FileSandbox() = default;
    static FileSandbox of(Helper::Paths& paths);

    const std::filesystem::path& temporaryRoot() const { return temporary; }
    const std::filesystem::path& persistentRoot() const { return persistent; }
    const std::filesystem::path& dataDirectory() const { return data; }

    // The path, its symbolic links followed, lies in the sandbox and not in the databases' folder;
    // logs when it does not.
    bool contains(const std::filesystem::path& path) const;
    // Contained, and not part of the deployed web app; logs when it is.
    bool writable(const std::filesystem::path& path) const;
    // A symbolic link whose target exists and, every link followed, lies in the sandbox.
    bool linkStaysInside(const std::filesystem::path& link) const;
    // A root or a folder holding one: taking it away would take a file system with it.
    bool holdsFileSystem(const std::filesystem::path& path) const;
    // A root or the data directory: the top of what a page may climb to.
    bool isTopFolder(const std::filesystem::path& path) const;

    // Converts a file URL to a local path and checks it as `options` ask; `error` is a
    // `CordovaFsError` when it fails.
    ResolvedUrl resolve(const std::string& url, ResolveOptions options,
                        std::error_code& error) const;

    // Opens a path of the sandbox following no link below the data directory: what a link names
    // may change between the check and the open, a link that is there is never written through.
    Helper::FileDescriptor openBeneath(const std::filesystem::path& path, int flags,
                                       std::error_code& error) const;
    // Creates the missing folders of a path of the sandbox, with no link followed.
    std::error_code createFolders(const std::filesystem::path& path) const;

    // What the page creates only the user reads.
    static constexpr mode_t kFileMode = 0600;
    static constexpr mode_t kFolderMode = 0700;

private:
    FileSandbox(std::filesystem::path temporary, std::filesystem::path persistent,
                std::filesystem::path data, std::filesystem::path databases);

    std::filesystem::path temporary;
    std::filesystem::path persistent;
    std::filesystem::path data;
    std::filesystem::path databases;
};
