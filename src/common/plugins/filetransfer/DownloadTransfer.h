#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "common/plugins/filetransfer/NetworkTransfer.h"
#include "common/plugins/filetransfer/TransferFailure.h"
#include "common/util/ReplacementFile.h"

// A download into the sandbox: the answer's body goes to the target in blocks of 64 KiB, with a
// progress result after each block when the length is known; the target changes only when all of
// it has come. Its last result is the target's entry or the error object; an aborted one leaves
// no part behind.
class DownloadTransfer : public NetworkTransfer {
public:
    DownloadTransfer(std::shared_ptr<CallbackContext> context, std::unique_ptr<HttpSession> session,
                     Ends ends, std::filesystem::path target);

protected:
    void finish(CURLcode result) override;

private:
    static size_t onData(char* data, size_t size, size_t count, void* self);
    size_t receive(const char* data, size_t size);
    size_t keepFailedAnswer(const char* data, size_t size);
    bool start();
    bool flush();
    // Writes what is left and puts the target in place.
    bool commit();
    bool succeeded(std::error_code error);
    void sendProgress();

    Ends ends;
    std::filesystem::path target;
    Helper::ReplacementFile file;
    // Made with the first byte: a transfer that waits holds no block.
    std::vector<char> block;
    size_t filled = 0;
    int64_t written = 0;
    int64_t total = -1;
    bool encoded = false;
    bool started = false;
    std::optional<Failure> failed;
};
