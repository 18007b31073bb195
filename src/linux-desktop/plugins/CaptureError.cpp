/*
 * Gives the capture errors a category of their own, so that a CaptureError converts to a
 * std::error_code with a readable message.
 */
#include "linux-desktop/plugins/CaptureError.h"

#include <string>

namespace {

class CaptureErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "capture"; }

    std::string message(int code) const override {
        switch (static_cast<CaptureError>(code)) {
            case CaptureError::NotStarted:
                return "The camera could not be started";
            case CaptureError::CameraError:
                return "Camera error";
        }
        // Reached by a number that is no enumerator, such as 0.
        return "unknown capture error";
    }
};

}  // namespace

std::error_code make_error_code(CaptureError error) {
    // One shared instance, because error codes compare their categories by address.
    static const CaptureErrorCategory category;
    return {static_cast<int>(error), category};
}
