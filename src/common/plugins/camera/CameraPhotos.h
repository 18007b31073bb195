#pragma once

#include <string>

#include "common/host/Log.h"
#include "common/plugins/camera/CameraState.h"
#include "common/ports/CaptureSource.h"

// Turns the frames the user takes into JPEG files in the camera folder and answers the pending
// camera call: with the photo's URL, or with an error when no photo came.
class CameraPhotos : public CaptureListener {
public:
    bool photoTaken(const RgbFrame& frame) override;
    void captureEnded(const std::string& failure) override;

    // Answers a call that got no photo: with `failure`, or as cancelled when that is empty.
    static void answerUnanswered(const CameraState::PictureCall& call, const std::string& failure);

    // "%d%02d%02d-%02d%02d%02d.jpg" of the local time now.
    static std::string photoFileName();

private:
    static Log::Logger& logger();
};
