/*
 * Receives an HTTP body from curl and puts it in the target file. Curl calls onData for each
 * piece; receive gathers the pieces into a block, and flush writes the block out when it is full.
 * finish then commits or discards the file and sends the last answer. An error met on the way is
 * kept in failed, which finish prefers to curl's own result.
 */
#include "common/plugins/filetransfer/DownloadTransfer.h"

#include <algorithm>
#include <cstring>

#include "common/plugins/file/FileEntry.h"

namespace {

constexpr size_t kBlockSize = 65536;

}  // namespace

// The parameters are already moved from in the body, so session and target are reached through
// this. file takes the member target, which is declared before it.
DownloadTransfer::DownloadTransfer(std::shared_ptr<CallbackContext> context,
                                   std::unique_ptr<HttpSession> session, Ends ends,
                                   std::filesystem::path target)
    : NetworkTransfer("download", std::move(context), std::move(session)),
      ends(std::move(ends)),
      target(std::move(target)),
      file(this->target) {
    CURL* handle = this->session().get();
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DownloadTransfer::onData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

void DownloadTransfer::finish(CURLcode result) {
    if (isAborted()) {
        file.discard();
        sendFailure(callbackContext(), ends, {Aborted});
        return;
    }
    // commit may itself set failed, so the tests below look at it again.
    if (!failed && result == CURLE_OK)
        commit();
    // The page may look into the folder as soon as it has the answer.
    if (failed || result != CURLE_OK)
        file.discard();
    if (failed) {
        sendFailure(callbackContext(), ends, *failed);
    } else if (result != CURLE_OK) {
        LOG_TRACE(logger()) << "Download failed: " << session().errorText(result);
        sendFailure(callbackContext(), ends, {ConnectionFailed, 0, result});
    } else {
        callbackContext().success(makeEntry(false, target, false));
    }
}

size_t DownloadTransfer::onData(char* data, size_t size, size_t count, void* self) {
    return static_cast<DownloadTransfer*>(self)->receive(data, size * count);
}

size_t DownloadTransfer::receive(const char* data, size_t size) {
    if (!started)
        start();
    if (failed)
        return keepFailedAnswer(data, size);
    for (size_t left = size; left > 0;) {
        const size_t taken = std::min(left, block.size() - filled);
        std::memcpy(block.data() + filled, data, taken);
        filled += taken;
        data += taken;
        left -= taken;
        // Returning 0 for a piece that holds bytes makes curl end the transfer with a write error;
        // finish reports the file error kept in failed instead.
        if (filled == block.size() && !flush())
            return 0;
    }
    return size;
}

// The answer to a failed status comes with the error, as far as `kBodyLimit`.
size_t DownloadTransfer::keepFailedAnswer(const char* data, size_t size) {
    // A status of 0 marks a file error, which has no server answer worth collecting.
    if (failed->httpStatus == 0)
        return 0;
    const size_t room = kBodyLimit - failed->body.size();
    failed->body.append(data, std::min(size, room));
    // A piece larger than the room left is cut to fit and ends the transfer; the status and the
    // body kept so far are still reported.
    return size <= room ? size : 0;
}

// The first body byte (or the end of an empty answer): the status is known by now.
bool DownloadTransfer::start() {
    started = true;
    const long status = session().responseCode();
    if (status != 200) {
        failed = Failure{ConnectionFailed, status};
        return false;
    }
    total = session().contentLength();
    encoded = session().isContentEncoded();
    block.resize(kBlockSize);
    return succeeded(file.open());
}

bool DownloadTransfer::flush() {
    // A body of 150000 bytes makes two full blocks and leaves 18928 bytes for commit. One of
    // exactly 131072 leaves nothing, so no further progress is sent.
    if (filled == 0)
        return true;
    if (!succeeded(file.write(block.data(), filled)))
        return false;
    written += static_cast<int64_t>(filled);
    filled = 0;
    if (total >= 0)
        sendProgress();
    return true;
}

bool DownloadTransfer::commit() {
    // Curl never calls onData for an empty body, so the status is checked and the file opened
    // here.
    if (!started && !start())
        return false;
    return flush() && succeeded(file.commit());
}

bool DownloadTransfer::succeeded(std::error_code error) {
    if (error)
        failed = Failure{FileUnusable, 0, error.value()};
    return !error;
}

void DownloadTransfer::sendProgress() {
    Json::Value progress(Json::objectValue);
    progress["lengthComputable"] = true;
    // Content-Length counts what came over the wire, so progress does too.
    const int64_t loaded = encoded ? session().bodyBytesReceived() : written;
    progress["loaded"] = static_cast<Json::Int64>(loaded);
    progress["total"] = static_cast<Json::Int64>(total);
    auto result = std::make_shared<PluginResult>(PluginResult::Ok, progress);
    result->setKeepCallback(true);
    callbackContext().sendPluginResult(std::move(result));
}
