/*
 * Sets up one libcurl easy handle completely in the constructor, then runs it and reads back its
 * results. If libcurl gives no handle, the constructor stops early and `isOpen` is false. The
 * progress callback ties the transfer to `HostEnding`, whichever thread drives it.
 */
#include "common/util/HttpSession.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/ports/DesktopProxy.h"
#include "common/util/HostEnding.h"

namespace {

constexpr long kConnectTimeoutMs = 600'000;
constexpr long kMaxRedirects = 30;

// libcurl calls this at least once a second, also while no byte moves.
int abortWhenAsked(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Any value but 0 makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    return HostEnding::isEnding() ? 1 : 0;
}

void useProxyOf(CURL* handle, const std::string& url) {
    if (const auto proxy = Helper::desktopProxyFor(url)) {
        // libcurl copies string options, so `proxy` may go at the end of the block.
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy->c_str());
    }
}

void useTrustStore(CURL* handle) {
    const char* bundle = std::getenv("CURL_CA_BUNDLE");
    if (bundle && bundle[0])
        curl_easy_setopt(handle, CURLOPT_CAINFO, bundle);
}

}  // namespace

void HttpSession::initializeLibrary() {
    static std::once_flag once;
    // Sessions may start on several threads at once; the later ones wait here until the set-up is
    // done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpSession::HttpSession(const std::string& url, std::chrono::seconds stallLimit) {
    initializeLibrary();
    handle = curl_easy_init();
    if (!handle)
        return;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // libcurl writes through this pointer during the transfer; the class cannot be copied, so the
    // buffer stays where it is.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl from using signals for its timeouts, which does not work with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Never a kept-alive connection of an earlier transfer, which the server may close under it.
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Cordova");
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    // Less than 1 byte per second for `stallLimit` seconds ends the transfer; a limit of 0 turns
    // the check off.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallLimit.count()));
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &abortWhenAsked);
    // libcurl calls the progress function only while NOPROGRESS is 0.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    useProxyOf(handle, url);
    useTrustStore(handle);
}

bool HttpSession::isHttpUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    char* scheme = nullptr;
    // With no flags set, a text without a scheme is refused rather than given a guessed one.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return false;
    }
    const std::string name = scheme;
    curl_free(scheme);
    return name == "http" || name == "https";
}

HttpSession::~HttpSession() {
    if (handle)
        curl_easy_cleanup(handle);
}

CURLcode HttpSession::perform() {
    // Otherwise `errorText` could return the text of an earlier transfer.
    errorBuffer[0] = '\0';
    return curl_easy_perform(handle);
}

std::string HttpSession::errorText(CURLcode code) const {
    return errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
}

long HttpSession::responseCode() const {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

int64_t HttpSession::contentLength() const {
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length;
}

bool HttpSession::isContentEncoded() const {
    curl_header* header = nullptr;
    // Index 0 of request -1 is the first such header of the last answer, so those of redirects do
    // not count.
    if (curl_easy_header(handle, "Content-Encoding", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return false;
    }
    // "identity" means no encoding, so Content-Length then counts the body itself.
    return std::string_view(header->value) != "identity";
}

int64_t HttpSession::bodyBytesReceived() const {
    curl_off_t received = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
    return received;
}
