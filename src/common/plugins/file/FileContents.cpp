#include "common/plugins/file/FileContents.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/bridge/CallbackContext.h"
#include "common/plugins/file/FileArguments.h"
#include "common/plugins/file/FileEntry.h"
#include "common/util/Base64.h"
#include "common/util/TextUtil.h"

namespace fs = std::filesystem;
using namespace FileArguments;

LOG_DEFINE_CLASS_LOGGER(FileContents, "File")

namespace {

// A read is answered as one text message; 4 GiB and more is refused.
constexpr uint64_t kLargestReadableFile = 0xFFFFFFFFull;

// The bytes up to the first zero byte: what a page receives of a file as text.
std::string asText(std::string bytes) {
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    return bytes;
}

// A read's start or end: a number counts as Blob.slice counts it (from the end when negative,
// kept within the file); anything else is `otherwise`.
uint64_t slicePosition(const Json::Value& value, uint64_t size, uint64_t otherwise) {
    if (!value.isNumeric())
        return otherwise;
    const int64_t position = saturatedInteger(value).value_or(0);
    const auto signedSize = static_cast<int64_t>(size);
    if (position < 0)
        return static_cast<uint64_t>(std::max<int64_t>(signedSize + position, 0));
    return static_cast<uint64_t>(std::min(position, signedSize));
}

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// `bytes` were read from `start` on, up to three bytes past the part asked for (`length`).
// The part then begins and ends on whole UTF-8 characters: the bytes of a character cut at its
// start belong to the part before, those cut at its end are taken along, so that parts read one
// after another join into the whole text.
void keepWholeCharacters(std::string& bytes, uint64_t start, size_t length) {
    size_t end = std::min(length, bytes.size());
    while (end < bytes.size() && isContinuationByte(bytes[end]))
        ++end;
    bytes.resize(end);
    size_t cut = 0;
    while (start > 0 && cut < std::min<size_t>(3, bytes.size()) && isContinuationByte(bytes[cut]))
        ++cut;
    bytes.erase(0, cut);
}

// Every byte as the character of the same number, U+0000 to U+00FF, in UTF-8.
std::string latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

}  // namespace

bool FileContents::write(const CordovaArgs& args, CallbackContext& callbackContext) {
    return writeFrom(WriteArguments::of(args), callbackContext);
}

bool FileContents::writeFrom(const WriteArguments& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    if (!args.url || !args.data || !args.isBinary) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    const std::optional<ResolvedUrl> target =
        resolveOrAnswer(*args.url, {.forWriting = true}, callbackContext);
    if (!target)
        return true;
    const int64_t position = args.position;
    const std::string bytes =
        *args.isBinary ? Helper::decodeBase64(*args.data) : std::string(*args.data);

    std::error_code openError;
    const Helper::FileDescriptor fd =
        sandbox.openBeneath(target->path, O_WRONLY | O_CREAT, openError);
    if (!fd) {
        LOG_TRACE(logger()) << "Could not create file: " << target->path.string();
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    // "read" for a failed seek, as the log has always said.
    if (::lseek(fd.get(), position, SEEK_SET) < 0) {
        LOG_TRACE(logger()) << "Could not read file: " << target->path.string();
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    if (Helper::writeAll(fd.get(), bytes)) {
        LOG_TRACE(logger()) << "Could not write file: " << target->path.string();
        sendFileError(callbackContext, CordovaFsError::Abort);
        return true;
    }
    callbackContext.success(static_cast<int32_t>(bytes.size()));
    return true;
}

bool FileContents::readAsText(const CordovaArgs& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<std::string> encoding = args.getString(1);
    if (!encoding) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    std::optional<FilePart> part = readPart(args, 2, callbackContext, ReadUnit::Characters);
    if (!part)
        return true;
    // Checked only once the file is read, as it always was.
    if (!Helper::equalsIgnoringAsciiCase(*encoding, "UTF-8")) {
        LOG_TRACE(logger()) << "Incorrect encoding: " << part->path.string();
        sendFileError(callbackContext, CordovaFsError::Abort);
        return true;
    }
    callbackContext.success(asText(std::move(part->bytes)));
    return true;
}

// With an encoding, the text of "readAsText" as it always was; with numbers, the bytes.
bool FileContents::readAsArrayBuffer(const CordovaArgs& args, CallbackContext& callbackContext) {
    const Json::Value& second = args.get(1);
    if (second.isString())
        return readAsText(args, callbackContext);
    if (!second.isNull() && !second.isNumeric()) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    LOG_FUNCTION();
    const std::optional<FilePart> part = readPart(args, 1, callbackContext);
    if (part)
        callbackContext.success(Helper::encodeBase64(part->bytes));
    return true;
}

bool FileContents::readAsDataURL(const CordovaArgs& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<FilePart> part = readPart(args, 1, callbackContext);
    if (!part)
        return true;
    const std::string type =
        registeredMimeType(part->path.filename().string()).value_or("application/octet-stream");
    callbackContext.success("data:" + type + ";base64," + Helper::encodeBase64(part->bytes));
    return true;
}

bool FileContents::readAsBinaryString(const CordovaArgs& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<FilePart> part = readPart(args, 1, callbackContext);
    if (part)
        callbackContext.success(latin1ToUtf8(part->bytes));
    return true;
}

bool FileContents::truncate(const CordovaArgs& args, CallbackContext& callbackContext) {
    const std::optional<std::string> url = args.getString(0);
    const std::optional<int64_t> size = saturatedInteger(args.get(1));
    if (!url || !size) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    // Truncating writes no log lines.
    const std::optional<ResolvedUrl> target =
        resolveOrAnswer(*url, {.mustExist = true, .forWriting = true}, callbackContext, false);
    if (!target)
        return true;
    if (target->isDirectory) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    std::error_code openError;
    const Helper::FileDescriptor fd = sandbox.openBeneath(target->path, O_WRONLY, openError);
    if (!fd || ::ftruncate(fd.get(), *size) != 0) {
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    // The low 32 bits of the size: the answer is a 32-bit number.
    callbackContext.success(static_cast<int32_t>(*size));
    return true;
}

std::optional<FileContents::ReadableFile> FileContents::openReadable(
    const std::string& url, CallbackContext& callbackContext) const {
    const std::optional<ResolvedUrl> source =
        resolveOrAnswer(url, {.mustExist = true}, callbackContext);
    if (!source)
        return std::nullopt;
    if (source->isDirectory) {
        LOG_TRACE(logger()) << "Expecting file, got directory: " << source->path.string();
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return std::nullopt;
    }
    Helper::FileDescriptor fd(::open(source->path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // "create" for a failed open, as the log has always said.
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        LOG_TRACE(logger()) << "Could not create file: " << source->path.string();
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return std::nullopt;
    }
    if (static_cast<uint64_t>(status.st_size) > kLargestReadableFile) {
        LOG_TRACE(logger()) << "Incorrect file size: " << source->path.string();
        sendFileError(callbackContext, CordovaFsError::Abort);
        return std::nullopt;
    }
    return ReadableFile{source->path, std::move(fd), static_cast<uint64_t>(status.st_size)};
}

std::optional<FileContents::FilePart> FileContents::readPart(const CordovaArgs& args,
                                                             Json::ArrayIndex rangeIndex,
                                                             CallbackContext& callbackContext,
                                                             ReadUnit unit) const {
    const std::optional<std::string> url = args.getString(0);
    if (!url) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return std::nullopt;
    }
    std::optional<ReadableFile> file = openReadable(*url, callbackContext);
    if (!file)
        return std::nullopt;
    const uint64_t start = slicePosition(args.get(rangeIndex), file->size, 0);
    const uint64_t end = slicePosition(args.get(rangeIndex + 1), file->size, file->size);
    const auto length = static_cast<size_t>(end > start ? end - start : 0);
    const bool characters = unit == ReadUnit::Characters && length > 0 && length < file->size;
    const size_t toRead = characters ? std::min<uint64_t>(length + 3, file->size - start) : length;
    FilePart part{file->path, std::string(toRead, '\0')};
    if (::lseek(file->fd.get(), static_cast<off_t>(start), SEEK_SET) < 0 ||
        Helper::readAll(file->fd.get(), part.bytes)) {
        sendFileError(callbackContext, CordovaFsError::Abort);
        return std::nullopt;
    }
    if (characters)
        keepWholeCharacters(part.bytes, start, length);
    return part;
}
