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
#include "common/util/Base64.h"
#include "common/util/JsonText.h"
#include "common/util/TextUtil.h"

namespace fs = std::filesystem;
using namespace FileArguments;

LOG_DEFINE_CLASS_LOGGER(FileContents, "File")

namespace {

// A read is answered as one text message; 4 GiB and more is refused.
constexpr uint64_t kLargestReadableFile = 0xFFFFFFFFull;

// A string is read as a decimal number up to its first other character; null and the like are 0.
int64_t writePosition(const Json::Value& value) {
    if (value.isString())
        return std::strtoll(value.asCString(), nullptr, 10);
    return saturatedInteger(value).value_or(0);
}

// All of a JSON string's bytes, zero bytes included.
std::string_view stringBytes(const Json::Value& value) {
    const char* begin = nullptr;
    const char* end = nullptr;
    return value.getString(&begin, &end) ? std::string_view(begin, end - begin)
                                         : std::string_view();
}

// The text up to its first zero byte, with the Unicode separators the page cannot take blanked.
std::string textBytes(std::string_view text) {
    std::string bytes(text.substr(0, text.find('\0')));
    Helper::blankUnicodeSeparators(bytes);
    return bytes;
}

// The bytes up to the first zero byte: what a page receives of a file as text.
std::string asText(std::string bytes) {
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    return bytes;
}

}  // namespace

bool FileContents::write(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<std::string> url = stringAt(args, 0);
    const Json::Value& data = Helper::argumentAt(args, 1);
    const std::optional<bool> isBinary = flagOrFalseWhenMissing(Helper::argumentAt(args, 3));
    if (!url || !data.isString() || !isBinary) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    const ResolvedUrl target = resolveOrAnswer(*url, {}, callbackContext);
    if (!target)
        return true;
    const int64_t position = writePosition(Helper::argumentAt(args, 2));
    const std::string bytes =
        *isBinary ? Helper::decodeBase64(stringBytes(data)) : textBytes(stringBytes(data));

    const Helper::FileDescriptor fd(
        ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) {
        LOG_TRACE(logger()) << "Could not create file: " << target.path.string();
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    // "read" for a failed seek, as the log has always said.
    if (::lseek(fd.get(), position, SEEK_SET) < 0) {
        LOG_TRACE(logger()) << "Could not read file: " << target.path.string();
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return true;
    }
    if (Helper::writeAll(fd.get(), bytes)) {
        LOG_TRACE(logger()) << "Could not write file: " << target.path.string();
        sendFileError(callbackContext, CordovaFsError::Abort);
        return true;
    }
    callbackContext.success(static_cast<int32_t>(bytes.size()));
    return true;
}

// "readAsArrayBuffer" too: both answer the whole file as text.
bool FileContents::readAsText(const Json::Value& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<std::string> url = stringAt(args, 0);
    const std::optional<std::string> encoding = stringAt(args, 1);
    if (!url || !encoding) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    std::optional<ReadableFile> file = openReadable(*url, callbackContext);
    if (!file)
        return true;
    std::optional<std::string> content = readWhole(*file, callbackContext);
    if (!content)
        return true;
    // Checked only once the file is read, as it always was.
    if (!Helper::equalsIgnoringAsciiCase(*encoding, "UTF-8")) {
        LOG_TRACE(logger()) << "Incorrect encoding: " << file->path.string();
        sendFileError(callbackContext, CordovaFsError::Abort);
        return true;
    }
    callbackContext.success(asText(std::move(*content)));
    return true;
}

bool FileContents::truncate(const Json::Value& args, CallbackContext& callbackContext) {
    const std::optional<std::string> url = stringAt(args, 0);
    const std::optional<int64_t> size = saturatedInteger(Helper::argumentAt(args, 1));
    if (!url || !size) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    // Truncating writes no log lines.
    const ResolvedUrl target = resolveOrAnswer(*url, {.mustExist = true}, callbackContext, false);
    if (!target)
        return true;
    if (target.isDirectory) {
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return true;
    }
    const Helper::FileDescriptor fd(::open(target.path.c_str(), O_WRONLY | O_CLOEXEC));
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
    const ResolvedUrl source = resolveOrAnswer(url, {.mustExist = true}, callbackContext);
    if (!source)
        return std::nullopt;
    if (source.isDirectory) {
        LOG_TRACE(logger()) << "Expecting file, got directory: " << source.path.string();
        sendFileError(callbackContext, CordovaFsError::TypeMismatch);
        return std::nullopt;
    }
    Helper::FileDescriptor fd(::open(source.path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // "create" for a failed open, as the log has always said.
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        LOG_TRACE(logger()) << "Could not create file: " << source.path.string();
        sendFileError(callbackContext, CordovaFsError::InvalidModification);
        return std::nullopt;
    }
    if (static_cast<uint64_t>(status.st_size) > kLargestReadableFile) {
        LOG_TRACE(logger()) << "Incorrect file size: " << source.path.string();
        sendFileError(callbackContext, CordovaFsError::Abort);
        return std::nullopt;
    }
    return ReadableFile{source.path, std::move(fd), static_cast<uint64_t>(status.st_size)};
}

std::optional<std::string> FileContents::readWhole(ReadableFile& file,
                                                   CallbackContext& callbackContext) {
    std::string content(static_cast<size_t>(file.size), '\0');
    if (Helper::readAll(file.fd.get(), content)) {
        sendFileError(callbackContext, CordovaFsError::Abort);
        return std::nullopt;
    }
    return content;
}
