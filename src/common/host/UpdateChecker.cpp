/*
 * Looks in a Sparkle appcast for a release newer than the running version. A worker thread runs
 * the check: it validates the version and the address, downloads the feed into memory, picks the
 * highest release for this platform and compares it with the current one. The handler is called on
 * that worker thread, with no release if there is nothing newer or the check could not be done.
 * The destructor and the worker share the cancelled flag, which stops a transfer and suppresses
 * the handler.
 */
#include "common/host/UpdateChecker.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <curl/curl.h>
#include <boost/algorithm/string/trim.hpp>
#include <pugixml.hpp>

#include "common/util/HostEnding.h"
#include "common/util/HttpSession.h"

LOG_DEFINE_CLASS_LOGGER(UpdateChecker, "UpdateChecker")

namespace {

constexpr const char* sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";
constexpr size_t maxFeedBytes = 4 * 1024 * 1024;
constexpr std::chrono::seconds kStallLimit{60};

// What the libcurl callbacks get as their user pointer. It refers to the checker's own flag, so a
// cancellation is seen during the transfer.
struct Transfer {
    std::string body;
    const std::atomic<bool>& cancelled;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Checked before appending, so the body never grows past 4 MiB; a feed of exactly that size is
    // still accepted.
    if (transfer.body.size() + bytes > maxFeedBytes)
        return 0;  // aborts the transfer
    transfer.body.append(data, bytes);
    return bytes;
}

int abortWhenCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Any result other than zero makes libcurl abort the transfer.
    return static_cast<Transfer*>(user)->cancelled.load() || HostEnding::isEnding() ? 1 : 0;
}

// The answer opens a dialog that leads to a download: nobody on the way may forge it.
bool isHttpsUrl(const std::string& url) {
    // The scheme is compared without regard to case, so "HTTPS:" passes too.
    return HttpSession::isHttpUrl(url) && url.size() > 6 &&
           curl_strnequal(url.c_str(), "https:", 6) != 0;
}

// The components of a dotted numeric version with their leading zeros removed (so that zero is
// empty), or nullopt for any other text.
std::optional<std::vector<std::string_view>> versionComponents(std::string_view version) {
    // "1.02.0" gives "1", "2" and an empty text, while "1..2", "1." and an empty version give
    // nullopt. The parts are views into the caller's text, which must outlive them.
    std::vector<std::string_view> components;
    for (size_t start = 0;;) {
        const size_t dot = std::min(version.find('.', start), version.size());
        std::string_view component = version.substr(start, dot - start);
        if (component.empty() || !std::all_of(component.begin(), component.end(),
                                              [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // For "000" the search finds nothing and returns npos; std::min turns that into the full
        // length, leaving the part empty.
        component.remove_prefix(std::min(component.find_first_not_of('0'), component.size()));
        components.push_back(component);
        if (dot == version.size())
            return components;
        start = dot + 1;
    }
}

// Compares two numbers written without leading zeros.
int compareNumbers(std::string_view left, std::string_view right) {
    // Without leading zeros the longer number is the larger, so 10 beats 9; at equal length text
    // order is numeric order. Nothing is converted to an integer, so long numbers cannot overflow.
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return left.compare(right) < 0 ? -1 : (left == right ? 0 : 1);
}

// The prefix ("sparkle:" as a rule) the feed binds to Sparkle's namespace.
std::string sparklePrefix(const pugi::xml_node& root) {
    for (const pugi::xml_attribute& attribute : root.attributes()) {
        const std::string_view name = attribute.name();
        // Dropping the six characters of "xmlns:" leaves the prefix: a root with xmlns:sp bound to
        // the namespace gives "sp:".
        if (name.starts_with("xmlns:") && std::string_view(attribute.value()) == sparkleNamespace)
            return std::string(name.substr(6)) + ":";
    }
    return "sparkle:";
}

std::string releasePage(const pugi::xml_node& item, const pugi::xml_node& channel) {
    // In order of preference: the item's own link, the channel's link, then the download itself.
    // Absent ones read as empty text and are passed over.
    for (const char* candidate :
         {item.child("link").text().get(), channel.child("link").text().get(),
          item.child("enclosure").attribute("url").value()}) {
        const std::string address = boost::algorithm::trim_copy(std::string(candidate));
        if (HttpSession::isHttpUrl(address))
            return address;
    }
    return {};
}

}  // namespace

std::string UpdateChecker::Release::describe() const {
    std::string text = "newer version " + version + " available";
    if (!releasePage.empty())
        text += " at " + releasePage;
    return text;
}

UpdateChecker::UpdateChecker(std::string appcastUrl, std::string currentVersion)
    : appcastUrl(std::move(appcastUrl)), currentVersion(std::move(currentVersion)) {}

UpdateChecker::~UpdateChecker() {
    // Set before joining, so that a running transfer can stop early. The join is needed because
    // the thread uses this object's members.
    cancelled = true;
    if (worker.joinable())
        worker.join();
}

void UpdateChecker::start(Handler handler) {
    LOG_FUNCTION();
    // A thread stays joinable after its function has returned, so a later call is turned away here
    // as well. Assigning over a joinable std::thread would end the process.
    if (worker.joinable()) {
        LOG_WARNING(logger()) << "An update check is already running";
        return;
    }
    worker = std::thread([this, handler = std::move(handler)] {
        try {
            const std::optional<Release> newer = check();
            // A cancelled check also returns no release, so the flag is read again to keep the
            // handler from being called during destruction.
            if (!cancelled)
                handler(newer);
        } catch (const std::exception& e) {
            // An exception leaving a thread's function would terminate the process; those thrown
            // by the handler end here too.
            LOG_ERROR(logger()) << "Update check failed: " << e.what();
        }
    });
}

std::optional<UpdateChecker::Release> UpdateChecker::check() {
    LOG_FUNCTION();
    // Comparing the version with itself fails only if it cannot be parsed, as with "1.2-beta".
    if (!compareVersions(currentVersion, currentVersion)) {
        LOG_WARNING(logger()) << "Update check skipped: the application version '" << currentVersion
                              << "' is not a dotted number";
        return std::nullopt;
    }
    if (!isHttpsUrl(appcastUrl)) {
        LOG_WARNING(logger()) << "Update check skipped: the appcast " << appcastUrl
                              << " is not an https address";
        return std::nullopt;
    }
    const std::optional<std::string> feed = fetchFeed();
    if (!feed)
        return std::nullopt;
    std::optional<Release> newest = newestRelease(*feed);
    if (!newest) {
        LOG_WARNING(logger()) << "The appcast " << appcastUrl << " offers no release";
        return std::nullopt;
    }
    // Both versions are known to parse by now, the current one from the test above and the other
    // from newestRelease, so the result can be dereferenced.
    if (*compareVersions(newest->version, currentVersion) <= 0) {
        LOG_INFO(logger()) << "Version " << currentVersion << " is up to date";
        return std::nullopt;
    }
    LOG_INFO(logger()) << newest->describe();
    return newest;
}

std::optional<std::string> UpdateChecker::fetchFeed() {
    LOG_FUNCTION();
    HttpSession session(appcastUrl, kStallLimit);
    if (!session.isOpen()) {
        LOG_ERROR(logger()) << "Update check failed: libcurl could not start";
        return std::nullopt;
    }
    Transfer transfer{{}, cancelled};
    CURL* handle = session.get();
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    // Redirects are held to https as well; otherwise a first https answer could lead to a plain
    // http feed.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    // Turns HTTP statuses of 400 and above into errors, so that an error page is not parsed as a
    // feed.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "PlexaroDesktop");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
    // The transfer is a local object, so it must stay alive until perform returns.
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = session.perform();
    if (code != CURLE_OK) {
        LOG_WARNING(logger()) << "Update check failed: " << appcastUrl << ": "
                              << session.errorText(code);
        return std::nullopt;
    }
    // The explicit move avoids a copy: a member of a local object is not moved by a plain return.
    return std::move(transfer.body);
}

std::optional<UpdateChecker::Release> UpdateChecker::newestRelease(const std::string& feed) {
    LOG_FUNCTION();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(feed.c_str());
    if (!parsed) {
        LOG_WARNING(logger()) << "The appcast is not well-formed XML: " << parsed.description();
        return std::nullopt;
    }
    const pugi::xml_node root = document.document_element();
    const std::string prefix = sparklePrefix(root);
    const pugi::xml_node channel = root.child("channel");

    std::optional<Release> newest;
    for (const pugi::xml_node& item : channel.children("item")) {
        const pugi::xml_node enclosure = item.child("enclosure");
        const std::string_view os = enclosure.attribute((prefix + "os").c_str()).value();
        // An enclosure without the os attribute counts as fit for every platform.
        if (!os.empty() && os != "linux")
            continue;
        // The enclosure's attribute wins; the item's child element of the same name is read only
        // when that attribute is absent.
        const char* version = enclosure.attribute((prefix + "version").c_str())
                                  .as_string(item.child((prefix + "version").c_str()).text().get());
        const std::string trimmed = boost::algorithm::trim_copy(std::string(version));
        // The first candidate is compared with itself, which only tests that it parses.
        const std::optional<int> order =
            newest ? compareVersions(trimmed, newest->version) : compareVersions(trimmed, trimmed);
        // An equal version does not replace the one found earlier: from 1.2, 1.10 and 1.10.0 in
        // that order, 1.10 is kept.
        if (!order || (newest && *order <= 0))
            continue;
        newest = Release{trimmed, releasePage(item, channel)};
    }
    return newest;
}

std::optional<int> UpdateChecker::compareVersions(std::string_view left, std::string_view right) {
    const auto leftComponents = versionComponents(left);
    const auto rightComponents = versionComponents(right);
    if (!leftComponents || !rightComponents)
        return std::nullopt;
    const size_t count = std::max(leftComponents->size(), rightComponents->size());
    for (size_t i = 0; i < count; ++i) {
        // A missing part counts as empty, which is also how zero is stored, so "1.2" equals
        // "1.2.0".
        const std::string_view a = i < leftComponents->size() ? (*leftComponents)[i] : "";
        const std::string_view b = i < rightComponents->size() ? (*rightComponents)[i] : "";
        if (const int order = compareNumbers(a, b); order != 0)
            return order;
    }
    return 0;
}
