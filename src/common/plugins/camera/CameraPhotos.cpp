/*
 * Saves each captured frame as a JPEG named after the local time and settles the web app's waiting
 * picture call. The call lives in the shared CameraState: a photo marks it answered before saving
 * starts, so the end of the capture then finds nothing left to answer. A capture that ends without
 * a photo takes the call and reports an error on it.
 */
#include "common/plugins/camera/CameraPhotos.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "common/bridge/CallbackContext.h"
#include "common/plugins/camera/ImageEditor.h"

LOG_DEFINE_CLASS_LOGGER(CameraPhotos, "CameraPhotos")

namespace {

constexpr const char* kCancelled = "Camera cancelled.";
constexpr const char* kNotSaved = "Could not save the photo";

}  // namespace

bool CameraPhotos::photoTaken(const RgbFrame& frame) {
    LOG_FUNCTION();
    CameraState& state = CameraState::instance();
    const std::string name = photoFileName();
    const std::optional<CameraState::PictureCall> call = state.answerWithPhoto();
    // Negative targets become 0, because the cast to uint64_t would turn -1 into a huge size.
    // Zeros, also used when there is no call, make savePhoto keep the frame's own size.
    const ImageSize target = call ? ImageSize{uint64_t(std::max(call->targetWidth, 0)),
                                              uint64_t(std::max(call->targetHeight, 0))}
                                  : ImageSize{};
    const ImageSize size =
        ImageEditor::keptSize({uint64_t(frame.width), uint64_t(frame.height)}, target);
    const std::error_code error = ImageEditor::savePhoto(frame, size, state.cameraDir() + name);
    if (error)
        LOG_ERROR(logger()) << "Photo not saved, status " << error.value();
    if (!call)
        return !error;
    CallbackContext callbackContext(call->pendingCallbackId, call->cameraApplication);
    if (error) {
        callbackContext.error(kNotSaved);
    } else {
        callbackContext.success(state.cameraDirUrl() + name);
    }
    return !error;
}

void CameraPhotos::captureEnded(const std::string& failure) {
    if (const auto call = CameraState::instance().takeUnanswered())
        answerUnanswered(*call, failure);
}

void CameraPhotos::answerUnanswered(const CameraState::PictureCall& call,
                                    const std::string& failure) {
    CallbackContext(call.pendingCallbackId, call.cameraApplication)
        .error(failure.empty() ? std::string(kCancelled) : failure);
}

std::string CameraPhotos::photoFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 64> name{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024 and 01.
    std::snprintf(name.data(), name.size(), "%d%02d%02d-%02d%02d%02d.jpg", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name.data();
}
