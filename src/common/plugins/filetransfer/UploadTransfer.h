#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/plugins/filetransfer/NetworkTransfer.h"
#include "common/plugins/filetransfer/TransferFailure.h"

using FileHandle = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// A multipart/form-data POST of a sandboxed file: the preamble, the file's bytes as they are read,
// the trailer, with a progress result for each piece handed over. Its last result is the upload
// result or the error object, either with the server's answer as its "body".
class UploadTransfer : public NetworkTransfer {
public:
    UploadTransfer(std::shared_ptr<CallbackContext> context, std::unique_ptr<HttpSession> session,
                   Ends ends, FileHandle file, uint64_t fileSize, std::string preamble);

protected:
    void finish(CURLcode result) override;

private:
    static size_t onRead(char* buffer, size_t size, size_t count, void* self);
    static size_t onAnswer(char* data, size_t size, size_t count, void* self);
    size_t read(char* buffer, size_t room);
    size_t readBody(char* buffer, size_t room);
    void sendProgress();
    size_t readFile(char* buffer, size_t room);

    Ends ends;
    FileHandle file;
    uint64_t fileSize;
    uint64_t bodySize = 0;
    uint64_t bodySent = 0;
    std::string preamble;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers;
    size_t preambleSent = 0;
    uint64_t fileSent = 0;
    size_t trailerSent = 0;
    // The errno of a failed read; 0 when there was none (or the file ended before its size).
    long readError = 0;
    std::string answer;
};
