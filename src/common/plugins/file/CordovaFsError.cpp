#include "common/plugins/file/CordovaFsError.h"

#include "common/bridge/CallbackContext.h"

const char* fileErrorText(CordovaFsError code) {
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
    const auto number = static_cast<int32_t>(code);
    if (number < 1 || number > 12)
        return "FileError.TYPE_MISMATCH_ERR";
    return kTexts[number - 1];
}

void sendFileError(CallbackContext& callbackContext, CordovaFsError code) {
    callbackContext.error(fileErrorText(code));
}
