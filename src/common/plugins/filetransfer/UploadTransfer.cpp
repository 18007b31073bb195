/*
 * Sends one file as a multipart POST whose body libcurl pulls piece by piece. The constructor
 * fixes the body's size and registers the callbacks; `onRead` then goes through `read` to
 * `readBody`, which serves preamble, file and trailer in turn, while `onAnswer` gathers the
 * server's reply. `finish` comes last and picks the one final result from the abort signal,
 * libcurl's outcome and the HTTP status.
 */
#include "common/plugins/filetransfer/UploadTransfer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/plugins/filetransfer/MultipartForm.h"

namespace {

constexpr long kBlockSize = 65536;

// Advances `sent` by what fits into `room`; once the text is used up it returns 0.
size_t copy(const std::string& text, size_t& sent, char* buffer, size_t room) {
    const size_t taken = std::min(room, text.size() - sent);
    std::memcpy(buffer, text.data() + sent, taken);
    sent += taken;
    return taken;
}

}  // namespace

// The empty "Expect:" keeps libcurl from sending that header and waiting for a "100 Continue".
// libcurl does not copy the header list, so it is a member and lives as long as the transfer.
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
    // `this->` matters: the parameter of the same name has been moved from. A preamble of 300
    // bytes, a file of 1000 and a trailer of 50 would announce 1350.
    bodySize = this->preamble.size() + fileSize + MultipartForm::kTrailer.size();
    CURL* handle = this->session().get();
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
    curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kBlockSize);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &UploadTransfer::onRead);
    curl_easy_setopt(handle, CURLOPT_READDATA, this);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &UploadTransfer::onAnswer);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

void UploadTransfer::finish(CURLcode result) {
    const long status = session().responseCode();
    // Checked first, so that an aborted upload is reported as such whatever libcurl's outcome was.
    if (isAborted()) {
        sendFailure(callbackContext(), ends, {Aborted});
    } else if (result != CURLE_OK) {
        LOG_TRACE(logger()) << "Upload failed: " << session().errorText(result);
        // A failed read reports its errno. A file that ended early leaves `readError` at 0, so
        // libcurl's own code is sent: 42, `CURLE_ABORTED_BY_CALLBACK`.
        sendFailure(callbackContext(), ends,
                    {ConnectionFailed, 0, readError ? readError : long{result}});
    } else if (status != 200) {
        // Only 200 counts as success; a 201 also ends here, with its status and body.
        sendFailure(callbackContext(), ends, {ConnectionFailed, status, 0, std::move(answer)});
    } else {
        Json::Value result(Json::objectValue);
        result["responseCode"] = 200;
        result["response"] = "1";
        result["body"] = std::move(answer);
        result["bytesSent"] = static_cast<Json::UInt64>(fileSize);
        callbackContext().success(result);
    }
}

size_t UploadTransfer::onRead(char* buffer, size_t size, size_t count, void* self) {
    return static_cast<UploadTransfer*>(self)->read(buffer, size * count);
}

// The server's answer is kept as far as `kBodyLimit`; the rest is read and dropped.
size_t UploadTransfer::onAnswer(char* data, size_t size, size_t count, void* self) {
    std::string& answer = static_cast<UploadTransfer*>(self)->answer;
    // The subtraction cannot wrap, as `answer` never grows past the limit. With 1048000 bytes
    // kept, a piece of 1000 adds 576. The full count is returned all the same, since libcurl takes
    // a smaller one for a write error.
    answer.append(data, std::min(size * count, kBodyLimit - answer.size()));
    return size * count;
}

size_t UploadTransfer::read(char* buffer, size_t room) {
    const size_t taken = readBody(buffer, room);
    // `CURL_READFUNC_ABORT` is a large nonzero number and must not be counted as bytes; 0 is the
    // end of the body.
    if (taken > 0 && taken != CURL_READFUNC_ABORT) {
        bodySent += taken;
        sendProgress();
    }
    return taken;
}

// Each call serves a single part, even with room to spare: a preamble of 300 bytes fills 300 of
// 65536, and the file starts with the next call. An empty file goes straight on to the trailer.
size_t UploadTransfer::readBody(char* buffer, size_t room) {
    if (preambleSent < preamble.size())
        return copy(preamble, preambleSent, buffer, room);
    if (fileSent < fileSize)
        return readFile(buffer, room);
    return copy(MultipartForm::kTrailer, trailerSent, buffer, room);
}

// What has been handed to the connection, of the whole body, as a download counts its bytes.
void UploadTransfer::sendProgress() {
    Json::Value progress(Json::objectValue);
    progress["lengthComputable"] = true;
    progress["loaded"] = static_cast<Json::UInt64>(bodySent);
    progress["total"] = static_cast<Json::UInt64>(bodySize);
    auto result = std::make_shared<PluginResult>(PluginResult::Ok, progress);
    // Keeps the page's callback registered for later pieces and the final result.
    result->setKeepCallback(true);
    callbackContext().sendPluginResult(std::move(result));
}

// Never more than the size announced in Content-Length, and never less.
size_t UploadTransfer::readFile(char* buffer, size_t room) {
    // Bytes added to the file after its size was taken are left out.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(room, fileSize - fileSent));
    const size_t got = std::fread(buffer, 1, wanted, file.get());
    if (got == 0) {
        readError = std::ferror(file.get()) ? errno : 0;
        return CURL_READFUNC_ABORT;
    }
    fileSent += got;
    return got;
}
