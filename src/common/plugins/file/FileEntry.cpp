#include "common/plugins/file/FileEntry.h"

#include <string>

Json::Value makeEntry(bool isDirectory, const std::filesystem::path& path, bool root) {
    if (!path.is_absolute())
        return Json::Value();
    // A file URL with its escapes undone is the path behind "file://".
    const std::string url = "file://" + path.string();
    Json::Value entry;
    entry["isFile"] = !isDirectory;
    // An integer beside the boolean "isFile" on purpose: the host has always sent it so.
    entry["isDirectory"] = isDirectory ? 1 : 0;
    entry["name"] = root ? std::string("/") : path.filename().string();
    entry["fullPath"] = url;
    entry["nativeURL"] = url;
    return entry;
}
