#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <json/value.h>

#include "common/plugins/file/FileArguments.h"
#include "common/plugins/file/SandboxedActions.h"
#include "common/util/FileDescriptor.h"

// The actions on the bytes of a file: write, read, truncate.
class FileContents : public SandboxedActions {
public:
    using SandboxedActions::SandboxedActions;

    bool write(const Json::Value& args, CallbackContext& callbackContext);
    bool writeFrom(const FileArguments::WriteArguments& args, CallbackContext& callbackContext);
    bool readAsText(const Json::Value& args, CallbackContext& callbackContext);
    bool truncate(const Json::Value& args, CallbackContext& callbackContext);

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
    // All of the file's bytes; answers the page when they cannot be read.
    static std::optional<std::string> readWhole(ReadableFile& file,
                                                CallbackContext& callbackContext);
};
