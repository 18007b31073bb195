#include "common/plugins/file/CordovaFsError.h"

#include <string>

#include "common/bridge/CallbackContext.h"

namespace {

class FileErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "FileError"; }

    std::string message(int code) const override {
        static constexpr const char* kTexts[] = {"FileError.NOT_FOUND_ERR",
                                                 "FileError.SECURITY_ERR",
                                                 "FileError.ABORT_ERR",
                                                 "FileError.NOT_READABLE_ERR",
                                                 "FileError.ENCODING_ERR",
                                                 "FileError.NO_MODIFICATION_ALLOWED_ERR",
                                                 "FileError.INVALID_STATE_ERR",
                                                 "FileError.SYNTAX_ERR",
                                                 "FileError.INVALID_MODIFICATION_ERR",
                                                 "FileError.QUOTA_EXCEEDED_ERR",
                                                 "FileError.TYPE_MISMATCH_ERR",
                                                 "FileError.PATH_EXISTS_ERR"};
        if (code < 1 || code > 12)
            return "FileError.TYPE_MISMATCH_ERR";
        return kTexts[code - 1];
    }
};

}  // namespace

std::error_code make_error_code(CordovaFsError error) {
    static const FileErrorCategory category;
    return {static_cast<int>(error), category};
}

void sendFileError(CallbackContext& callbackContext, std::error_code error) {
    callbackContext.error(error.message());
}
