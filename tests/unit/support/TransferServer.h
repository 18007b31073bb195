#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

#include "support/TestSupport.h"

namespace testing_support {

// The HTTP and HTTPS test server of tests/fixtures/transfer_server.py on 127.0.0.1, with a test
// CA of its own that this process is pointed at (CURL_CA_BUNDLE). Stops with the object.
class TransferServer {
public:
    TransferServer();
    ~TransferServer();
    TransferServer(const TransferServer&) = delete;
    TransferServer& operator=(const TransferServer&) = delete;

    // "http://127.0.0.1:PORT" + path, or the https form on the TLS listener's port.
    std::string http(const std::string& path) const;
    std::string https(const std::string& path) const;
    int httpsPort() const { return securePort; }
    // Where the server keeps the recorded upload ("upload.body", "upload.headers.json").
    const std::filesystem::path& folder() const { return dir.path(); }
    const std::string& caBundle() const { return ca; }

private:
    TempDir dir;
    pid_t pid = -1;
    int stdinPipe = -1;
    int plainPort = 0;
    int securePort = 0;
    std::string ca;
};

// Byte i of the server's /bytes/N answers: i % 256.
std::string patternBytes(size_t size);

}  // namespace testing_support
