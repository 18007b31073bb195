#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <json/value.h>

#include "common/plugins/file/FileArguments.h"
#include "common/plugins/file/SandboxedActions.h"
#include "common/util/FileDescriptor.h"

// The actions on the bytes of a file: write, the reads, truncate.
class FileContents : public SandboxedActions {
public:
    using SandboxedActions::SandboxedActions;

    bool write(const CordovaArgs& args, CallbackContext& callbackContext);
    bool writeFrom(const FileArguments::WriteArguments& args, CallbackContext& callbackContext);
    bool readAsText(const CordovaArgs& args, CallbackContext& callbackContext);
    bool readAsArrayBuffer(const CordovaArgs& args, CallbackContext& callbackContext);
    bool readAsDataURL(const CordovaArgs& args, CallbackContext& callbackContext);
    bool readAsBinaryString(const CordovaArgs& args, CallbackContext& callbackContext);
    bool truncate(const CordovaArgs& args, CallbackContext& callbackContext);

private:
    static Log::Logger& logger();

    // A file open for reading, with its size.
    struct ReadableFile {
        std::filesystem::path path;
        Helper::FileDescriptor fd;
        uint64_t size;
    };
    // The file `url` names, open for reading and small enough to be answered as one message;
    // otherwise the page is answered and there is none.
    std::optional<ReadableFile> openReadable(const std::string& url,
                                             CallbackContext& callbackContext) const;
    struct FilePart {
        std::filesystem::path path;
        std::string bytes;
    };
    enum class ReadUnit { Bytes, Characters };
    // The bytes of the file that the URL (the first argument) names, from the start to the end
    // given at `rangeIndex` and after it, in whole UTF-8 characters when asked; answers the
    // page when they cannot be read.
    std::optional<FilePart> readPart(const CordovaArgs& args, Json::ArrayIndex rangeIndex,
                                     CallbackContext& callbackContext,
                                     ReadUnit unit = ReadUnit::Bytes) const;
};
