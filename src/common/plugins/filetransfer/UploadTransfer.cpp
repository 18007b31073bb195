#include "common/plugins/filetransfer/UploadTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/plugins/filetransfer/MultipartForm.h"

namespace {

constexpr long kBlockSize = 65536;

size_t discardResponse(char*, size_t size, size_t count, void*) {
    return size * count;
}

size_t copy(const std::string& text, size_t& sent, char* buffer, size_t room) {
    const size_t taken = std::min(room, text.size() - sent);
    std::memcpy(buffer, text.data() + sent, taken);
    sent += taken;
    return taken;
}

}  // namespace

UploadTransfer::UploadTransfer(std::shared_ptr<CallbackContext> context,
                               std::unique_ptr<HttpSession> session, Ends ends, FileHandle file,
                               uint64_t fileSize, std::string preamble)
    : NetworkTransfer("upload", std::move(context), std::move(session)),
      ends(std::move(ends)),
      file(std::move(file)),
      fileSize(fileSize),
      preamble(std::move(preamble)),
      headers(curl_slist_append(
                  curl_slist_append(nullptr, MultipartForm::kContentTypeHeader.c_str()), "Expect:"),
              &curl_slist_free_all) {
    if (!headers)
        throw std::bad_alloc();
    const uint64_t bodySize = this->preamble.size() + fileSize + MultipartForm::kTrailer.size();
    CURL* handle = this->session().get();
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
    curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kBlockSize);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &UploadTransfer::onRead);
    curl_easy_setopt(handle, CURLOPT_READDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &discardResponse);
}

void UploadTransfer::finish(CURLcode result) {
    const long status = session().responseCode();
    if (result != CURLE_OK) {
        LOG_TRACE(logger()) << "Upload failed: " << session().errorText(result);
        sendFailure(callbackContext(), ends,
                    {ConnectionFailed, 0, readError ? readError : long{result}});
    } else if (status != 200) {
        sendFailure(callbackContext(), ends, {ConnectionFailed, status});
    } else {
        Json::Value answer(Json::objectValue);
        answer["responseCode"] = 200;
        answer["response"] = "1";
        answer["bytesSent"] = static_cast<Json::UInt64>(fileSize);
        callbackContext().success(answer);
    }
}

size_t UploadTransfer::onRead(char* buffer, size_t size, size_t count, void* self) {
    return static_cast<UploadTransfer*>(self)->read(buffer, size * count);
}

size_t UploadTransfer::read(char* buffer, size_t room) {
    if (preambleSent < preamble.size())
        return copy(preamble, preambleSent, buffer, room);
    if (fileSent < fileSize)
        return readFile(buffer, room);
    return copy(MultipartForm::kTrailer, trailerSent, buffer, room);
}

// Never more than the size announced in Content-Length, and never less.
size_t UploadTransfer::readFile(char* buffer, size_t room) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(room, fileSize - fileSent));
    const size_t got = std::fread(buffer, 1, wanted, file.get());
    if (got == 0) {
        readError = std::ferror(file.get()) ? errno : 0;
        return CURL_READFUNC_ABORT;
    }
    fileSent += got;
    return got;
}
