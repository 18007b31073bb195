/*
 * Carries out the page's download, upload and abort calls. execute registers the transfer's id and
 * posts the setup to the preparing pool, where download or upload checks the arguments. Local
 * copies and data: URLs are finished right there; an HTTP transfer comes back as an object, gets
 * its abort signal and goes to the network loop. aborts is shared between the bridge's calls and
 * links an abort to its transfers, whichever stage they have reached.
 */
#include "common/plugins/filetransfer/FileTransfer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/post.hpp>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/CordovaArgs.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/plugins/file/FileEntry.h"
#include "common/plugins/file/FileSandbox.h"
#include "common/plugins/filetransfer/DataUrl.h"
#include "common/plugins/filetransfer/DownloadTransfer.h"
#include "common/plugins/filetransfer/MultipartForm.h"
#include "common/plugins/filetransfer/UploadTransfer.h"
#include "common/util/HttpSession.h"
#include "common/util/ReplacementFile.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(FileTransfer, "FileTransfer")

static PluginCreatorImpl<FileTransfer> creator("FileTransfer");

namespace {

constexpr size_t kBlockSize = 65536;
// A download may go quiet as long as a receive may wait; an upload as long as a send.
constexpr std::chrono::seconds kReceiveStallLimit{600};
constexpr std::chrono::seconds kSendStallLimit{1800};
// Threads that set transfers up and copy local files: a slow one holds neither the bridge nor
// the bytes of the others.
constexpr unsigned kPreparingThreads = 2;

// The id the page gave a transfer, as text: a string, or an integer in decimal.
std::optional<std::string> transferId(const Json::Value& value) {
    if (value.isString())
        return value.asString();
    // A real number without a fraction counts as integral too, so 7, 7.0 and "7" all name the same
    // transfer. Values beyond the signed 64-bit range take the unsigned branch.
    if (value.isIntegral())
        return value.isInt64() ? std::to_string(value.asInt64()) : std::to_string(value.asUInt64());
    return std::nullopt;
}

// Where a transfer's id stands in its arguments, as the standard plugin puts it.
constexpr Json::ArrayIndex kDownloadIdIndex = 3;
constexpr Json::ArrayIndex kUploadIdIndex = 9;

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

FileHandle openForReading(const fs::path& path) {
    return FileHandle(std::fopen(path.c_str(), "rb"), &std::fclose);
}

std::error_code copyInto(const fs::path& source, Helper::ReplacementFile& file) {
    const FileHandle input = openForReading(source);
    // errno is read straight after the failed open, before another call can change it.
    if (!input)
        return {errno, std::generic_category()};
    if (const auto error = file.open())
        return error;
    std::vector<char> block(kBlockSize);
    while (const size_t got = std::fread(block.data(), 1, block.size(), input.get())) {
        if (const auto error = file.write(block.data(), got))
            return error;
    }
    // fread gives 0 both at the end and on a read error. Without this test a source read only in
    // part would be committed as if it were whole.
    if (std::ferror(input.get()))
        return {EIO, std::generic_category()};
    return file.commit();
}

}  // namespace

FileTransfer::FileTransfer() : preparing(kPreparingThreads) {}

// Transfers still being set up reach the loop, which then aborts them with the rest.
FileTransfer::~FileTransfer() {
    // The posted tasks use this object's sandbox, aborts and network, so they must all have run
    // before any member is destroyed. join waits for the queued ones as well as those already
    // running.
    preparing.join();
}

void FileTransfer::initialize(Application* app) {
    CordovaPlugin::initialize(app);
    sandbox = FileSandbox::of(*app->getPaths());
    Helper::ReplacementFile::removeLeftovers(sandbox.dataDirectory());
}

// `execute` returns at once, so the page's other calls go on meanwhile. Each transfer is set up
// on a preparing thread, which answers it when it cannot start; a started one answers from the
// transfer loop. Either way the call's answers come in their order.
bool FileTransfer::execute(const std::string& action, const Json::Value& args,
                           CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "FileTransfer Requesting action " << action << "\n";
    using Preparation = std::unique_ptr<NetworkTransfer> (FileTransfer::*)(
        const Json::Value&, const std::shared_ptr<CallbackContext>&);
    // A member pointer lets both kinds of transfer share the posting code below; abort and unknown
    // actions return before it.
    Preparation prepare = nullptr;
    std::optional<std::string> id;
    if (action == "download") {
        prepare = &FileTransfer::download;
        id = transferId(CordovaArgs(args).get(kDownloadIdIndex));
    } else if (action == "upload") {
        prepare = &FileTransfer::upload;
        id = transferId(CordovaArgs(args).get(kUploadIdIndex));
    } else if (action == "abort") {
        abort(args, callbackContext);
        return true;
    } else {
        return false;
    }
    // Entered here, in the order of the page's calls: an abort that comes after finds it.
    AbortRegistry::Signal signal = id ? aborts.enter(*id) : nullptr;
    // The task runs after execute has returned, so it takes copies of the arguments and the
    // callback id. The caller's context is held only by reference here, which is why the task
    // makes its own from the id.
    boost::asio::post(preparing, [this, prepare, action, args, signal = std::move(signal),
                                  callbackId = callbackContext.getCallbackId()] {
        const auto context = std::make_shared<CallbackContext>(callbackId, application);
        try {
            // A null transfer means that the call has already been answered, so there is nothing
            // to start.
            if (auto transfer = (this->*prepare)(args, context)) {
                // The signal has to be attached before start, which takes the transfer away. An
                // abort that came during setup has already raised it. It is null when the page
                // gave no usable id.
                transfer->abortOn(signal);
                network.start(std::move(transfer));
            }
        } catch (const std::exception& e) {
            // An exception that left a pool thread would end the process, so it becomes the call's
            // error answer here.
            LOG_ERROR(logger()) << "FileTransfer " << action << " failed: " << e.what();
            context->error("Error in FileTransfer." + action + ": " + e.what());
        }
    });
    return true;
}

// Answers at once, whether a transfer had the id or not; each aborted transfer answers its own
// call with the error object of code 4.
void FileTransfer::abort(const Json::Value& args, CallbackContext& callbackContext) {
    const auto id = transferId(CordovaArgs(args).get(0));
    if (!id) {
        callbackContext.error("abort needs the id of a transfer: a string or an integer");
        return;
    }
    // The signals are raised first, so that the loop finds them when told to end aborted
    // transfers. One still being set up is not in the loop yet and takes its raised signal along
    // when it gets there.
    aborts.abort(*id);
    network.endAborted();
    callbackContext.success();
}

// The target is resolved before the source is looked at, so a bad target is reported first
// whatever the source is. The source's scheme then picks the way: data: and file: are finished
// here and give null, HTTP gives a transfer, and anything else is refused.
std::unique_ptr<NetworkTransfer> FileTransfer::download(
    const Json::Value& args, const std::shared_ptr<CallbackContext>& callbackContext) {
    LOG_FUNCTION();
    const CordovaArgs arguments(args);
    const Ends ends{arguments.getString(0).value_or(""), arguments.getString(1).value_or("")};
    // Only the request uses the trimmed URL; ends keeps the page's own text for the answers.
    const std::string source = withoutFragmentBeforeQuery(ends.source);
    // The error is set in advance, so that a target that is not a string, for which resolve is
    // skipped, fails the test below.
    std::error_code error = CordovaFsError::TypeMismatch;
    ResolvedUrl resolvedTarget;
    if (arguments.get(1).isString())
        resolvedTarget = sandbox.resolve(ends.target, {.forWriting = true}, error);
    if (error) {
        sendFailure(*callbackContext, ends, {FileUnusable});
        return nullptr;
    }
    const fs::path& target = resolvedTarget.path;
    // This looks at the untrimmed URL, because dataUrlBytes cuts the fragment by its own rule:
    // "data:,a#b?c" holds "a", whereas the trimmed form would give "a?c".
    if (boost::algorithm::istarts_with(ends.source, "data:")) {
        download_data_url(ends, target, *callbackContext);
        return nullptr;
    }
    if (boost::algorithm::istarts_with(source, "file:")) {
        LOG_TRACE(logger()) << "open local file: " << source;
        download_local_file(source, target, *callbackContext);
        return nullptr;
    }
    if (!HttpSession::isHttpUrl(source)) {
        sendFailure(*callbackContext, ends, {UrlUnusable});
        return nullptr;
    }
    auto session = std::make_unique<HttpSession>(source, kReceiveStallLimit);
    if (!session->isOpen()) {
        sendFailure(*callbackContext, ends, {ConnectionFailed});
        return nullptr;
    }
    return std::make_unique<DownloadTransfer>(callbackContext, std::move(session), ends, target);
}

void FileTransfer::download_local_file(const std::string& sourceUrl, const fs::path& target,
                                       CallbackContext& callbackContext) {
    LOG_FUNCTION();
    // Here the target is the resolved path, so failures of a local copy name that path and not the
    // page's URL.
    const Ends ends{sourceUrl, target.string()};
    // Outside the sandbox counts as absent, whether there is a file or not.
    std::error_code insideError;
    // Resolved twice to tell two failures apart. The first call does not ask for existence, so its
    // NotFound means outside the sandbox and gives FileUnusable. A file missing inside passes the
    // first call, fails the second and gives UrlUnusable, as a directory does.
    sandbox.resolve(sourceUrl, {}, insideError);
    std::error_code error = insideError;
    ResolvedUrl resolvedSource;
    if (!insideError)
        resolvedSource = sandbox.resolve(sourceUrl, {.mustExist = true}, error);
    if (error || resolvedSource.isDirectory) {
        LOG_TRACE(logger()) << "Could not convert URL to path: " << sourceUrl;
        const bool outside = insideError == CordovaFsError::NotFound;
        sendFailure(callbackContext, ends, {outside ? FileUnusable : UrlUnusable});
        return;
    }
    const fs::path& source = resolvedSource.path;
    std::error_code ignored;
    // Equal paths are the cheap case; equivalent also finds one file under two names, such as a
    // hard link. When the target does not exist yet, it returns false and the copy goes on.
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
    // copyInto commits as its last step, so an error on the way there leaves the commit undone.
    if (const auto error = copyInto(source, file)) {
        LOG_TRACE(logger()) << "Could not move or copy file from " << source.string() << " to "
                            << target.string() << ". Error code: " << error.value();
        sendFailure(callbackContext, ends, {CopyFailed, 0, error.value()});
        return;
    }
    callbackContext.success(makeEntry(false, target, false));
}

// The URL's bytes are written as a download's would be.
void FileTransfer::download_data_url(const Ends& ends, const fs::path& target,
                                     CallbackContext& callbackContext) {
    // Nothing has been written when decoding fails, so a malformed URL leaves the target as it
    // was.
    const auto bytes = dataUrlBytes(ends.source);
    if (!bytes) {
        sendFailure(callbackContext, ends, {UrlUnusable});
        return;
    }
    if (const auto error = Helper::replaceFile(target, *bytes, 0666)) {
        sendFailure(callbackContext, ends, {FileUnusable, 0, error.value()});
        return;
    }
    callbackContext.success(makeEntry(false, target, false));
}

// Checks run from the local side outwards: the source, the options, opening the file, and the
// server's URL last. With several things wrong, the page hears of the first in this order.
std::unique_ptr<NetworkTransfer> FileTransfer::upload(
    const Json::Value& args, const std::shared_ptr<CallbackContext>& callbackContext) {
    LOG_FUNCTION();
    const CordovaArgs arguments(args);
    const Ends ends{arguments.getString(0).value_or(""), arguments.getString(1).value_or("")};
    std::error_code error = CordovaFsError::TypeMismatch;
    ResolvedUrl resolvedSource;
    // As in download, a source that is not a string leaves the preset TypeMismatch standing.
    if (arguments.get(0).isString())
        resolvedSource = sandbox.resolve(ends.source, {.mustExist = true}, error);
    if (error || resolvedSource.isDirectory) {
        sendFailure(*callbackContext, ends, {FileUnusable});
        return nullptr;
    }
    const fs::path& path = resolvedSource.path;
    const auto fileKey = arguments.optString(2, "uploaded_name");
    const auto fileName = arguments.optString(3, "uploaded_file");
    const auto mimeType = arguments.optString(4, "application/octet-stream");
    const Json::Value& params = arguments.get(5);
    // Form fields may be absent, and preamble then writes the file part alone; an array or a plain
    // value is refused.
    if (!fileKey || !fileName || !mimeType || !(params.isNull() || params.isObject())) {
        LOG_TRACE(logger()) << "Upload options of the wrong type";
        sendFailure(*callbackContext, ends, {UrlUnusable});
        return nullptr;
    }

    FileHandle file = openForReading(path);
    std::error_code sizeError;
    // The size is not asked for when the open failed, so errno still holds the reason for the
    // answer below.
    const uint64_t fileSize = file ? fs::file_size(path, sizeError) : 0;
    if (!file || sizeError) {
        sendFailure(*callbackContext, ends,
                    {ConnectionFailed, 0, file ? sizeError.value() : errno});
        return nullptr;
    }
    if (!HttpSession::isHttpUrl(ends.target)) {
        sendFailure(*callbackContext, ends, {UrlUnusable});
        return nullptr;
    }
    auto session = std::make_unique<HttpSession>(ends.target, kSendStallLimit);
    if (!session->isOpen()) {
        sendFailure(*callbackContext, ends, {ConnectionFailed});
        return nullptr;
    }
    // The open file moves into the transfer together with the size measured above.
    return std::make_unique<UploadTransfer>(
        callbackContext, std::move(session), ends, std::move(file), fileSize,
        MultipartForm::preamble(params, *fileKey, *fileName, *mimeType));
}
