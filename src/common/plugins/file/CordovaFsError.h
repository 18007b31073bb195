#pragma once

#include <system_error>

class CallbackContext;

// The W3C File API's error numbers; the page receives their "FileError." texts, the messages of
// their category.
enum class CordovaFsError {
    NotFound = 1,
    Security = 2,
    Abort = 3,
    NotReadable = 4,
    Encoding = 5,
    NoModificationAllowed = 6,
    InvalidState = 7,
    Syntax = 8,
    InvalidModification = 9,
    QuotaExceeded = 10,
    TypeMismatch = 11,
    PathExists = 12,
};

template <>
struct std::is_error_code_enum<CordovaFsError> : std::true_type {};

// Its message is "FileError.NOT_FOUND_ERR" and its kin; "FileError.TYPE_MISMATCH_ERR" for an
// unknown number.
std::error_code make_error_code(CordovaFsError error);

// Answers the page with the error's text.
void sendFileError(CallbackContext& callbackContext, std::error_code error);
