/*
 * Holds the camera folder and one pending picture call for the process, behind one mutex.
 * Beginning a call arms it; the photo or the end of the capture, whichever comes first, marks it
 * answered.
 */
#include "common/plugins/camera/CameraState.h"

CameraState& CameraState::instance() {
    static CameraState state;
    return state;
}

void CameraState::setCameraDir(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> guard(mutex);
    // Appending an empty path adds the trailing separator that callers rely on to append a file
    // name.
    directory = (folder / "").string();
}

std::string CameraState::cameraDir() const {
    std::lock_guard<std::mutex> guard(mutex);
    return directory;
}

std::string CameraState::cameraDirUrl() const {
    return "file://" + cameraDir();
}

std::optional<CameraState::PictureCall> CameraState::beginPictureCall(PictureCall call) {
    std::lock_guard<std::mutex> guard(mutex);
    std::optional<PictureCall> replaced;
    if (!answered)
        replaced = pending;
    pending = std::move(call);
    answered = false;
    return replaced;
}

std::optional<CameraState::PictureCall> CameraState::answerWithPhoto() {
    std::lock_guard<std::mutex> guard(mutex);
    // The call stays in `pending`, so a further photo gets the same call again.
    answered = true;
    return pending;
}

std::optional<CameraState::PictureCall> CameraState::takeUnanswered() {
    std::lock_guard<std::mutex> guard(mutex);
    if (answered)
        return std::nullopt;
    answered = true;
    return pending;
}
