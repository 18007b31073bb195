#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

class Application;

// The camera state of the process, whatever the number of plugin instances: the camera folder
// and the camera call that the capture window answers.
class CameraState {
public:
    // A takePicture call with the camera, waiting for its photo.
    struct PictureCall {
        Application* cameraApplication = nullptr;
        std::string pendingCallbackId;
        int targetWidth = 0;
        int targetHeight = 0;
    };

    static CameraState& instance();

    void setCameraDir(const std::filesystem::path& directory);
    // The camera folder, with a trailing "/".
    std::string cameraDir() const;
    // Its "file://" URL, without escapes, as the File plugin's entries give them.
    std::string cameraDirUrl() const;

    // Makes `call` the pending one; gives back the call it replaces when that one was never
    // answered.
    std::optional<PictureCall> beginPictureCall(PictureCall call);
    // The pending call, to answer with a photo; it counts as answered from now on.
    std::optional<PictureCall> answerWithPhoto();
    // The pending call when it was never answered; it counts as answered from now on.
    std::optional<PictureCall> takeUnanswered();

private:
    mutable std::mutex mutex;
    std::string directory;
    std::optional<PictureCall> pending;
    bool answered = true;
};
