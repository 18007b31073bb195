#pragma once

#include <filesystem>
#include <string>

#include "common/bridge/CordovaArgs.h"
#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"

// Photos from the camera or from disk, and the simple editing the web app does on them: crop,
// resize, rotate and drawings over a photo. The pictures it makes live in the camera folder of
// the temporary file system, emptied at every start.
class Camera : public CordovaPlugin {
public:
    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;
    void initialize(Application* app) override;

    // Empties the camera folder; 1 on success, 0 on failure.
    int cleanCameraDir();

private:
    static Log::Logger& logger();

    bool takePicture(const CordovaArgs& args, CallbackContext& callbackContext);
    void select_saved_file(CallbackContext& callbackContext);
    bool CropImage(const CordovaArgs& args, CallbackContext& callbackContext);
    bool resizeImage(const CordovaArgs& args, CallbackContext& callbackContext);
    bool mergeDrawing(const CordovaArgs& args, CallbackContext& callbackContext);
    bool rotateImage(const CordovaArgs& args, CallbackContext& callbackContext);
    bool cleanup(const CordovaArgs& args, CallbackContext& callbackContext);

    // Whether the page may have the camera write `path`: only inside the data folder.
    bool insideDataFolder(const std::filesystem::path& path);
};
