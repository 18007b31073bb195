#pragma once

#include <string>
#include <vector>

#include <glib.h>

// Which documents are the web app's own, for the host and its web process extension alike: a
// file: URL whose file, links resolved, lies inside the www it is served from, and, for an app
// whose start page is on a server, a page of that server's origin. Only such documents of the main
// view reach the plugins. The engine loads local files only from the app's folders and from the
// folders of the page's own files (`readable`).
namespace AppDocument {

struct Roots {
    std::vector<std::string> folders;   // as they are on disk, each ending in '/'
    std::string origin;                 // "scheme://host:port" of a start page on a server
    std::vector<std::string> readable;  // as `folders`: files the page may load, not run as app
};

// The folders as they are on disk, links resolved; a folder that does not exist is left out.
// `startUrl` gives the origin when it is an http: or https: address.
Roots makeRoots(const std::vector<std::string>& folders, const std::vector<std::string>& readable,
                const std::string& startUrl);

bool isAppDocument(const char* uri, const Roots& roots);
// Anything but a file: URL, or a file inside the app's or the readable folders.
bool mayLoad(const char* uri, const Roots& roots);

// What the host hands the extension at start: the main view's page id and the roots.
GVariant* initializationData(guint64 mainPageId, const Roots& roots);
bool readInitializationData(GVariant* data, guint64& mainPageId, Roots& roots);

}  // namespace AppDocument
