#pragma once

#include <system_error>

// Why the camera's capture did not start.
enum class CaptureError {
    NotStarted = 1,
    CameraError,
};

template <>
struct std::is_error_code_enum<CaptureError> : std::true_type {};

std::error_code make_error_code(CaptureError error);
