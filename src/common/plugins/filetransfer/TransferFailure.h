#pragma once

#include <cstddef>
#include <string>

class CallbackContext;

// Apache Cordova's FileTransferError classes; 0 for a failed local copy.
enum FailureClass : int {
    CopyFailed = 0,
    FileUnusable = 1,
    UrlUnusable = 2,
    ConnectionFailed = 3,
    Aborted = 4
};

// How much of a server's answer a result carries as its "body".
constexpr std::size_t kBodyLimit = 1 << 20;

struct Failure {
    FailureClass code;
    long httpStatus = 0;
    // The libcurl error number of a failed transfer, or the errno of a failed file operation.
    long systemCode = 0;
    // The server's answer to a failed status, up to `kBodyLimit` bytes.
    std::string body = {};
};

// What the error object names as "source" and "target".
struct Ends {
    std::string source;
    std::string target;
};

// Ends the call with the error object of `failure`.
void sendFailure(CallbackContext& callbackContext, const Ends& ends, const Failure& failure);
