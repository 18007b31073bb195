#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <curl/curl.h>

// One libcurl transfer set up the way the host talks HTTP(S), on a connection of its own: the
// agent "Cordova", long connect and stall limits, redirects followed, the desktop's proxy, and
// server certificates checked against the system's trust store (or the bundle named by the
// CURL_CA_BUNDLE variable, as the curl tool does). While the host ends (`HostEnding`) every
// transfer fails within about a second. Transfers run it on a libcurl multi handle; a single
// check may `perform` it on its own thread.
class HttpSession {
public:
    // `stallLimit`: how long the transfer may move no byte before it fails.
    HttpSession(const std::string& url, std::chrono::seconds stallLimit);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // libcurl's global set-up, once per process; before any other libcurl call.
    static void initializeLibrary();

    // True for an absolute http or https URL libcurl can parse.
    static bool isHttpUrl(const std::string& url);

    bool isOpen() const { return handle != nullptr; }
    CURL* get() const { return handle; }

    CURLcode perform();
    // The text libcurl gave for the last failure.
    std::string errorText(CURLcode code) const;
    // The status of the final answer, 0 before one has arrived.
    long responseCode() const;
    // The answer's Content-Length, or -1 when it has none.
    int64_t contentLength() const;
    // True when the answer's body is content-encoded (gzip, deflate): libcurl decodes it, and
    // Content-Length counts the encoded bytes.
    bool isContentEncoded() const;
    // The body bytes received so far, as they came (before decoding).
    int64_t bodyBytesReceived() const;

private:
    CURL* handle = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};
