#include "common/plugins/camera/ImageError.h"

#include <string>

namespace {

class ImageErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "image"; }

    std::string message(int code) const override {
        switch (static_cast<ImageError>(code)) {
            case ImageError::GenericError:
                return "GenericError";
            case ImageError::InvalidParameter:
                return "InvalidParameter";
            case ImageError::OutOfMemory:
                return "OutOfMemory";
            case ImageError::Win32Error:
                return "Win32Error";
            case ImageError::FileNotFound:
                return "FileNotFound";
            case ImageError::UnknownImageFormat:
                return "UnknownImageFormat";
        }
        return "unknown image error";
    }
};

}  // namespace

std::error_code make_error_code(ImageError error) {
    static const ImageErrorCategory category;
    return {static_cast<int>(error), category};
}
