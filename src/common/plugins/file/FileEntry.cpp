#include "common/plugins/file/FileEntry.h"

#include "common/ports/MimeTypes.h"

std::string entryUrl(const std::filesystem::path& path) {
    // Blanks and other characters stay as they are, as pages have always been shown them; only
    // an escape sign and a fragment sign would be read as something else.
    std::string url = "file://";
    for (const char c : path.native()) {
        if (c == '%')
            url += "%25";
        else if (c == '#')
            url += "%23";
        else
            url += c;
    }
    return url;
}

Json::Value makeEntry(bool isDirectory, const std::filesystem::path& path, bool root) {
    if (!path.is_absolute())
        return Json::Value();
    const std::string url = entryUrl(path);
    Json::Value entry;
    entry["isFile"] = !isDirectory;
    // An integer beside the boolean "isFile" on purpose: the host has always sent it so.
    entry["isDirectory"] = isDirectory ? 1 : 0;
    entry["name"] = root ? std::string("/") : path.filename().string();
    entry["fullPath"] = url;
    entry["nativeURL"] = url;
    return entry;
}

std::optional<std::string> registeredMimeType(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    return Helper::mimeTypeForExtension(name.substr(dot));
}
