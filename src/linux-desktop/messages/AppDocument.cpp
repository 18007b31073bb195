/*
 * Decides which URLs count as the application's own documents and which files may be loaded,
 * measured against a set of roots. makeRoots resolves the folders and reduces the start URL to its
 * origin; the two checks bring a URL into the same form and compare. The last two functions pack
 * the roots and a page id into a GVariant and read them back, so their type strings must change
 * together.
 */
#include "linux-desktop/messages/AppDocument.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace AppDocument {

namespace {

constexpr char kDataType[] = "(tassas)";

// Resolves links and ".." and needs the path to exist; a missing one gives an empty string, which
// lies below no folder.
std::string realPath(const char* path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// The local file a file: URL names, without its query and fragment; empty for anything else.
std::string localFileOf(const char* uri) {
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0)
        return {};
    const std::string address(uri, std::strcspn(uri, "?#"));
    g_autofree gchar* host = nullptr;
    g_autofree gchar* file = g_filename_from_uri(address.c_str(), &host, nullptr);
    const bool local = file && (!host || !*host || g_ascii_strcasecmp(host, "localhost") == 0);
    return local ? std::string(file) : std::string();
}

// "scheme://host:port" of an http: or https: URL, the port always written; empty otherwise.
std::string originOf(const char* uri) {
    g_autoptr(GUri) parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed)
        return {};
    const std::string scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    std::string origin;
    if ((scheme == "http" || scheme == "https") && host && *host) {
        g_autofree gchar* lowerHost = g_ascii_strdown(host, -1);
        const int port = g_uri_get_port(parsed);
        origin = scheme + "://" + lowerHost + ":" +
                 std::to_string(port > 0           ? port
                                : scheme == "http" ? 80
                                                   : 443);
    }
    return origin;
}

std::vector<std::string> realFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> real;
    for (const std::string& folder : folders) {
        std::string root = realPath(folder.c_str());
        // The closing slash keeps "/srv/app" from matching "/srv/app2/x". Folders that cannot be
        // resolved are left out.
        if (!root.empty())
            real.push_back(root == "/" ? root : root + "/");
    }
    return real;
}

bool liesBelowOne(const std::string& path, const std::vector<std::string>& folders) {
    for (const std::string& root : folders) {
        // The path must be longer than the root, so the folder itself does not count. Both sides
        // have to be resolved already, as this only compares text.
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0)
            return true;
    }
    return false;
}

// Returns a floating reference, which the "@as" in initializationData takes over.
GVariant* folderArray(const std::vector<std::string>& folders) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& folder : folders)
        g_variant_builder_add(&builder, "s", folder.c_str());
    return g_variant_builder_end(&builder);
}

void readFolders(GVariantIter* iterator, std::vector<std::string>& folders) {
    const gchar* folder = nullptr;
    // "&s" only borrows the text from the variant, so it is copied into the vector. Folders are
    // added to what the vector already holds.
    while (g_variant_iter_next(iterator, "&s", &folder))
        folders.emplace_back(folder);
}

}  // namespace

Roots makeRoots(const std::vector<std::string>& folders, const std::vector<std::string>& readable,
                const std::string& startUrl) {
    return {realFolders(folders), originOf(startUrl.c_str()), realFolders(readable)};
}

bool isAppDocument(const char* uri, const Roots& roots) {
    // originOf is empty for anything but http and https, so without the check for an empty root
    // origin, such URLs would match it.
    if (!roots.origin.empty() && originOf(uri) == roots.origin)
        return true;
    const std::string file = localFileOf(uri);
    return !file.empty() && liesBelowOne(realPath(file.c_str()), roots.folders);
}

bool mayLoad(const char* uri, const Roots& roots) {
    // Only file URLs are restricted here; a null or any other URL passes.
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0)
        return true;
    const std::string file = localFileOf(uri);
    if (file.empty())
        return false;
    const std::string resolved = realPath(file.c_str());
    // The readable folders count for loading only; isAppDocument does not consult them, so a file
    // there can be loaded without being an app document.
    return liesBelowOne(resolved, roots.folders) || liesBelowOne(resolved, roots.readable);
}

GVariant* initializationData(guint64 mainPageId, const Roots& roots) {
    return g_variant_new("(t@ass@as)", mainPageId, folderArray(roots.folders), roots.origin.c_str(),
                         folderArray(roots.readable));
}

bool readInitializationData(GVariant* data, guint64& mainPageId, Roots& roots) {
    // g_variant_get needs data of the matching type, so anything else is turned away before the
    // outputs are touched.
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(kDataType)))
        return false;
    g_autoptr(GVariantIter) folders = nullptr;
    g_autoptr(GVariantIter) readable = nullptr;
    const gchar* origin = nullptr;
    g_variant_get(data, "(tas&sas)", &mainPageId, &folders, &origin, &readable);
    roots.origin = origin;
    readFolders(folders, roots.folders);
    readFolders(readable, roots.readable);
    return true;
}

}  // namespace AppDocument
