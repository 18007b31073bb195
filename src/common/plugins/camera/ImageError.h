#pragma once

#include <system_error>

// The status numbers of the Windows imaging library that error texts carry; libvips failures
// are mapped onto them.
enum class ImageError {
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    Win32Error = 7,
    FileNotFound = 10,
    UnknownImageFormat = 13,
};

template <>
struct std::is_error_code_enum<ImageError> : std::true_type {};

std::error_code make_error_code(ImageError error);
