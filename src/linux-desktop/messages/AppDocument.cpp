#include "linux-desktop/messages/AppDocument.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace AppDocument {

namespace {

constexpr char kDataType[] = "(tas)";

std::string realPath(const char* path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// The local file a file: URL names, without its query and fragment; empty for anything else.
std::string localFileOf(const char* uri) {
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0)
        return {};
    const std::string address(uri, std::strcspn(uri, "?#"));
    gchar* host = nullptr;
    gchar* file = g_filename_from_uri(address.c_str(), &host, nullptr);
    const bool local = file && (!host || !*host || g_ascii_strcasecmp(host, "localhost") == 0);
    std::string path = local ? std::string(file) : std::string();
    g_free(host);
    g_free(file);
    return path;
}

}  // namespace

Roots canonicalRoots(const std::vector<std::string>& folders) {
    Roots roots;
    for (const std::string& folder : folders) {
        std::string root = realPath(folder.c_str());
        if (!root.empty())
            roots.push_back(root == "/" ? root : root + "/");
    }
    return roots;
}

bool isAppDocument(const char* uri, const Roots& roots) {
    const std::string file = localFileOf(uri);
    if (file.empty())
        return false;
    const std::string resolved = realPath(file.c_str());
    for (const std::string& root : roots) {
        if (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0)
            return true;
    }
    return false;
}

GVariant* initializationData(guint64 mainPageId, const Roots& roots) {
    GVariantBuilder folders;
    g_variant_builder_init(&folders, G_VARIANT_TYPE("as"));
    for (const std::string& root : roots)
        g_variant_builder_add(&folders, "s", root.c_str());
    return g_variant_new(kDataType, mainPageId, &folders);
}

bool readInitializationData(GVariant* data, guint64& mainPageId, Roots& roots) {
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE(kDataType)))
        return false;
    GVariantIter* folders = nullptr;
    g_variant_get(data, "(tas)", &mainPageId, &folders);
    const gchar* folder = nullptr;
    while (g_variant_iter_next(folders, "&s", &folder))
        roots.emplace_back(folder);
    g_variant_iter_free(folders);
    return true;
}

}  // namespace AppDocument
