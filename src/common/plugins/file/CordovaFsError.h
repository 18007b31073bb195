#pragma once

#include <cstdint>

class CallbackContext;

// The W3C File API's error numbers; the page receives their "FileError." texts.
enum class CordovaFsError : int32_t {
    None = 0,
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

// "FileError.NOT_FOUND_ERR" and its kin; "FileError.TYPE_MISMATCH_ERR" for an unknown code.
const char* fileErrorText(CordovaFsError code);

// Answers the page with the code's text.
void sendFileError(CallbackContext& callbackContext, CordovaFsError code);
