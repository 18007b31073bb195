#include "common/plugins/filetransfer/FileTransfer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/plugins/file/FileEntry.h"
#include "common/plugins/file/FileSandbox.h"
#include "common/plugins/filetransfer/MultipartForm.h"
#include "common/util/HttpSession.h"
#include "common/util/JsonText.h"
#include "common/util/ReplacementFile.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(FileTransfer, "FileTransfer")

static PluginCreatorImpl<FileTransfer> creator("FileTransfer");

namespace {

constexpr size_t kBlockSize = 65536;
// A download may go quiet as long as a receive may wait; an upload as long as a send.
constexpr std::chrono::seconds kReceiveStallLimit{600};
constexpr std::chrono::seconds kSendStallLimit{1800};

// Apache Cordova's FileTransferError classes; 0 for a failed local copy.
enum FailureClass : int { CopyFailed = 0, FileUnusable = 1, UrlUnusable = 2, ConnectionFailed = 3 };

struct Failure {
    FailureClass code;
    long httpStatus = 0;
    // The libcurl error number of a failed transfer, or the errno of a failed file operation.
    long systemCode = 0;
};

// What the error object names as "source" and "target".
struct Ends {
    std::string source;
    std::string target;
};

void sendFailure(CallbackContext& callbackContext, const Ends& ends, const Failure& failure) {
    Json::Value error(Json::objectValue);
    error["code"] = failure.code;
    error["source"] = ends.source;
    error["target"] = ends.target;
    error["http_status"] = static_cast<Json::Int64>(failure.httpStatus);
    error["system_code"] = static_cast<Json::Int64>(failure.systemCode);
    callbackContext.error(error);
}

std::string textOf(const Json::Value& value) {
    return value.isString() ? value.asString() : "";
}

// A string argument, or `fallback` when it is missing or null; nothing for another type.
std::optional<std::string> textOr(const Json::Value& value, const std::string& fallback) {
    if (value.isNull())
        return fallback;
    if (value.isString())
        return value.asString();
    return std::nullopt;
}

// Drops a fragment that stands before the query: "http://h/a#frag?x=1" asks for "/a?x=1".
std::string withoutFragmentBeforeQuery(std::string url) {
    const size_t hash = url.find('#');
    const size_t query = url.find('?');
    if (hash != std::string::npos && query != std::string::npos && hash >= 1 && hash < query &&
        query <= 1999) {
        url.erase(hash, query - hash);
    }
    return url;
}

// Receives the answer's body and writes it to the target in blocks of 64 KiB, reporting progress
// after each block when the length is known. The target changes only when all of it has come.
class DownloadSink {
public:
    DownloadSink(HttpSession& session, const fs::path& target, CallbackContext& callbackContext)
        : session(session), file(target), callbackContext(callbackContext), block(kBlockSize) {}

    static size_t onData(char* data, size_t size, size_t count, void* self) {
        return static_cast<DownloadSink*>(self)->receive(data, size * count);
    }

    // Writes what is left and puts the target in place; false (see `failure`) when that fails.
    bool finish() {
        if (!started && !start())
            return false;
        if (!flush())
            return false;
        return succeeded(file.commit());
    }

    const std::optional<Failure>& failure() const { return failed; }

private:
    size_t receive(const char* data, size_t size) {
        if (!started && !start())
            return 0;
        for (size_t left = size; left > 0;) {
            const size_t taken = std::min(left, block.size() - filled);
            std::memcpy(block.data() + filled, data, taken);
            filled += taken;
            data += taken;
            left -= taken;
            if (filled == block.size() && !flush())
                return 0;
        }
        return size;
    }

    // The first body byte (or the end of an empty answer): the status is known by now.
    bool start() {
        started = true;
        const long status = session.responseCode();
        if (status != 200) {
            failed = Failure{ConnectionFailed, status};
            return false;
        }
        total = session.contentLength();
        encoded = session.isContentEncoded();
        return succeeded(file.open());
    }

    bool flush() {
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

    bool succeeded(std::error_code error) {
        if (error)
            failed = Failure{FileUnusable, 0, error.value()};
        return !error;
    }

    void sendProgress() {
        Json::Value progress(Json::objectValue);
        progress["lengthComputable"] = true;
        // Content-Length counts what came over the wire, so progress does too.
        const int64_t loaded = encoded ? session.bodyBytesReceived() : written;
        progress["loaded"] = static_cast<Json::Int64>(loaded);
        progress["total"] = static_cast<Json::Int64>(total);
        auto result = std::make_shared<PluginResult>(PluginResult::Ok, progress);
        result->setKeepCallback(true);
        callbackContext.sendPluginResult(std::move(result));
    }

    HttpSession& session;
    Helper::ReplacementFile file;
    CallbackContext& callbackContext;
    std::vector<char> block;
    size_t filled = 0;
    int64_t written = 0;
    int64_t total = -1;
    bool encoded = false;
    bool started = false;
    std::optional<Failure> failed;
};

using FileHandle = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

FileHandle openForReading(const fs::path& path) {
    return FileHandle(std::fopen(path.c_str(), "rb"), &std::fclose);
}

// Feeds libcurl the request body: the preamble, the file's bytes, the trailer.
class UploadSource {
public:
    UploadSource(std::string preamble, std::FILE* file, uint64_t fileSize)
        : preamble(std::move(preamble)), file(file), fileSize(fileSize) {}

    uint64_t bodySize() const {
        return preamble.size() + fileSize + MultipartForm::kTrailer.size();
    }
    // The errno of a failed read; 0 when there was none (or the file ended before its size).
    long readError() const { return error; }

    static size_t onRead(char* buffer, size_t size, size_t count, void* self) {
        return static_cast<UploadSource*>(self)->read(buffer, size * count);
    }

private:
    size_t read(char* buffer, size_t room) {
        if (preambleSent < preamble.size())
            return copy(preamble, preambleSent, buffer, room);
        if (fileSent < fileSize)
            return readFile(buffer, room);
        return copy(MultipartForm::kTrailer, trailerSent, buffer, room);
    }

    static size_t copy(const std::string& text, size_t& sent, char* buffer, size_t room) {
        const size_t taken = std::min(room, text.size() - sent);
        std::memcpy(buffer, text.data() + sent, taken);
        sent += taken;
        return taken;
    }

    // Never more than the size announced in Content-Length, and never less.
    size_t readFile(char* buffer, size_t room) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(room, fileSize - fileSent));
        const size_t got = std::fread(buffer, 1, wanted, file);
        if (got == 0) {
            error = std::ferror(file) ? errno : 0;
            return CURL_READFUNC_ABORT;
        }
        fileSent += got;
        return got;
    }

    std::string preamble;
    std::FILE* file;
    uint64_t fileSize;
    size_t preambleSent = 0;
    uint64_t fileSent = 0;
    size_t trailerSent = 0;
    long error = 0;
};

size_t discardResponse(char*, size_t size, size_t count, void*) {
    return size * count;
}

std::error_code copyInto(const fs::path& source, Helper::ReplacementFile& file) {
    const FileHandle input = openForReading(source);
    if (!input)
        return {errno, std::generic_category()};
    if (const auto error = file.open())
        return error;
    std::vector<char> block(kBlockSize);
    while (const size_t got = std::fread(block.data(), 1, block.size(), input.get())) {
        if (const auto error = file.write(block.data(), got))
            return error;
    }
    if (std::ferror(input.get()))
        return {EIO, std::generic_category()};
    return file.commit();
}

}  // namespace

void FileTransfer::initialize(Application* app) {
    CordovaPlugin::initialize(app);
    sandbox = FileSandbox::of(*app->getPaths());
    Helper::ReplacementFile::removeLeftovers(sandbox.dataDirectory());
}

// The call's answers come from the transfer's own thread, in their order; `execute` returns
// at once, so the page's other calls go on meanwhile.
bool FileTransfer::execute(const std::string& action, const Json::Value& args,
                           CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "FileTransfer Requesting action " << action << "\n";
    using Transfer = void (FileTransfer::*)(const Json::Value&, CallbackContext&);
    Transfer transfer = nullptr;
    if (action == "download")
        transfer = &FileTransfer::download;
    else if (action == "upload")
        transfer = &FileTransfer::upload;
    else
        return false;
    transfers.run([this, transfer, action, args, callbackId = callbackContext.getCallbackId()] {
        CallbackContext context(callbackId, application);
        try {
            (this->*transfer)(args, context);
        } catch (const std::exception& e) {
            LOG_ERROR(logger()) << "FileTransfer " << action << " failed: " << e.what();
            context.error("Error in FileTransfer." + action + ": " + e.what());
        }
    });
    return true;
}

void FileTransfer::download(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Ends ends{textOf(Helper::argumentAt(args, 0)), textOf(Helper::argumentAt(args, 1))};
    const std::string source = withoutFragmentBeforeQuery(ends.source);
    ResolvedUrl resolvedTarget{.error = CordovaFsError::TypeMismatch};
    if (Helper::argumentAt(args, 1).isString())
        resolvedTarget = sandbox.resolve(ends.target, {.forWriting = true});
    if (!resolvedTarget) {
        sendFailure(callbackContext, ends, {FileUnusable});
        return;
    }
    const fs::path& target = resolvedTarget.path;
    if (boost::algorithm::istarts_with(source, "file:")) {
        LOG_TRACE(logger()) << "open local file: " << source;
        download_local_file(source, target, callbackContext);
        return;
    }

    HttpSession session(source, kReceiveStallLimit);
    if (!session.isOpen()) {
        sendFailure(callbackContext, ends, {ConnectionFailed});
        return;
    }
    DownloadSink sink(session, target, callbackContext);
    curl_easy_setopt(session.get(), CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(session.get(), CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
    curl_easy_setopt(session.get(), CURLOPT_WRITEFUNCTION, &DownloadSink::onData);
    curl_easy_setopt(session.get(), CURLOPT_WRITEDATA, &sink);
    const CURLcode result = session.perform();
    if (sink.failure()) {
        sendFailure(callbackContext, ends, *sink.failure());
    } else if (result != CURLE_OK) {
        LOG_TRACE(logger()) << "Download failed: " << session.errorText(result);
        sendFailure(callbackContext, ends, {ConnectionFailed, 0, result});
    } else if (!sink.finish()) {
        sendFailure(callbackContext, ends, *sink.failure());
    } else {
        callbackContext.success(makeEntry(false, target, false));
    }
}

void FileTransfer::download_local_file(const std::string& sourceUrl, const fs::path& target,
                                       CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Ends ends{sourceUrl, target.string()};
    // Outside the sandbox counts as absent, whether there is a file or not.
    const ResolvedUrl inside = sandbox.resolve(sourceUrl, {});
    const ResolvedUrl resolvedSource =
        inside ? sandbox.resolve(sourceUrl, {.mustExist = true}) : inside;
    if (!resolvedSource || resolvedSource.isDirectory) {
        LOG_TRACE(logger()) << "Could not convert URL to path: " << sourceUrl;
        const bool outside = inside.error == CordovaFsError::NotFound;
        sendFailure(callbackContext, ends, {outside ? FileUnusable : UrlUnusable});
        return;
    }
    const fs::path& source = resolvedSource.path;
    std::error_code ignored;
    if (source == target || fs::equivalent(source, target, ignored)) {
        LOG_TRACE(logger()) << "Full path and destination path should not be identical: "
                            << source.string() << target.string();
        sendFailure(callbackContext, ends, {UrlUnusable});
        return;
    }
    if (fs::is_directory(target, ignored)) {
        LOG_TRACE(logger()) << "Incoreect destination: " << target.string();
        sendFailure(callbackContext, ends, {UrlUnusable});
        return;
    }
    Helper::ReplacementFile file(target);
    if (const auto error = copyInto(source, file)) {
        LOG_TRACE(logger()) << "Could not move or copy file from " << source.string() << " to "
                            << target.string() << ". Error code: " << error.value();
        sendFailure(callbackContext, ends, {CopyFailed, 0, error.value()});
        return;
    }
    callbackContext.success(makeEntry(false, target, false));
}

void FileTransfer::upload(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const Ends ends{textOf(Helper::argumentAt(args, 0)), textOf(Helper::argumentAt(args, 1))};
    ResolvedUrl resolvedSource{.error = CordovaFsError::TypeMismatch};
    if (Helper::argumentAt(args, 0).isString())
        resolvedSource = sandbox.resolve(ends.source, {.mustExist = true});
    if (!resolvedSource || resolvedSource.isDirectory) {
        sendFailure(callbackContext, ends, {FileUnusable});
        return;
    }
    const fs::path& path = resolvedSource.path;
    const auto fileKey = textOr(Helper::argumentAt(args, 2), "uploaded_name");
    const auto fileName = textOr(Helper::argumentAt(args, 3), "uploaded_file");
    const auto mimeType = textOr(Helper::argumentAt(args, 4), "application/octet-stream");
    const Json::Value& params = Helper::argumentAt(args, 5);
    if (!fileKey || !fileName || !mimeType || !(params.isNull() || params.isObject())) {
        LOG_TRACE(logger()) << "Upload options of the wrong type";
        sendFailure(callbackContext, ends, {UrlUnusable});
        return;
    }

    const FileHandle file = openForReading(path);
    std::error_code sizeError;
    const uint64_t fileSize = file ? fs::file_size(path, sizeError) : 0;
    if (!file || sizeError) {
        sendFailure(callbackContext, ends, {ConnectionFailed, 0, file ? sizeError.value() : errno});
        return;
    }
    if (!HttpSession::isHttpUrl(ends.target)) {
        sendFailure(callbackContext, ends, {UrlUnusable});
        return;
    }
    HttpSession session(ends.target, kSendStallLimit);
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(curl_slist_append(nullptr, MultipartForm::kContentTypeHeader.c_str()),
                          "Expect:"),
        &curl_slist_free_all);
    if (!session.isOpen() || !headers) {
        sendFailure(callbackContext, ends, {ConnectionFailed});
        return;
    }

    UploadSource body(MultipartForm::preamble(params, *fileKey, *fileName, *mimeType), file.get(),
                      fileSize);
    curl_easy_setopt(session.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(session.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(session.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body.bodySize()));
    curl_easy_setopt(session.get(), CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kBlockSize));
    curl_easy_setopt(session.get(), CURLOPT_READFUNCTION, &UploadSource::onRead);
    curl_easy_setopt(session.get(), CURLOPT_READDATA, &body);
    curl_easy_setopt(session.get(), CURLOPT_WRITEFUNCTION, &discardResponse);
    const CURLcode result = session.perform();
    const long status = session.responseCode();
    if (result != CURLE_OK) {
        LOG_TRACE(logger()) << "Upload failed: " << session.errorText(result);
        sendFailure(callbackContext, ends,
                    {ConnectionFailed, 0, body.readError() ? body.readError() : long{result}});
    } else if (status != 200) {
        sendFailure(callbackContext, ends, {ConnectionFailed, status});
    } else {
        Json::Value answer(Json::objectValue);
        answer["responseCode"] = 200;
        answer["response"] = "1";
        answer["bytesSent"] = static_cast<Json::UInt64>(fileSize);
        callbackContext.success(answer);
    }
}
