/*
 * Carries out the camera actions: taking or choosing a picture, and cropping, resizing, rotating
 * or merging image files. execute finds the action in a table and calls its handler, which reads
 * and checks the arguments and reports through the callback context. The image edits are answered
 * before their handler returns, while a chosen file is answered from the chooser's handler and a
 * capture goes through a shared listener and CameraState. initialize empties the camera directory
 * and records it in CameraState, where select_saved_file later looks up the place for its copies.
 */
#include "common/plugins/camera/Camera.h"

#include <memory>
#include <optional>
#include <system_error>

#include <json/writer.h>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/host/Paths.h"
#include "common/plugins/camera/CameraPhotos.h"
#include "common/plugins/camera/CameraState.h"
#include "common/plugins/camera/ImageEditor.h"
#include "common/plugins/file/FileEntry.h"
#include "common/plugins/file/FileSandbox.h"
#include "common/ports/CaptureSource.h"
#include "common/ports/FileUrl.h"
#include "common/ports/ImageFileChooser.h"
#include "common/util/Base64.h"

namespace fs = std::filesystem;

LOG_DEFINE_CLASS_LOGGER(Camera, "Camera")

static PluginCreatorImpl<Camera> creator("Camera");

namespace {

constexpr const char* kCropError = "Crop image error";
constexpr const char* kResizeError = "Resize image error";
constexpr const char* kMergeError = "Merge drawing image error";
constexpr const char* kRotateError = "Rotate image error";

// ----- Arguments -----------------------------------------------------------------------------

// A path, or the file URL of one; null reads as the empty path.
std::optional<fs::path> pathAt(const CordovaArgs& args, Json::ArrayIndex index) {
    std::optional<std::string> text = args.optString(index, "");
    // System calls end a path at a zero byte, so such text could name a different file than the
    // one that was checked.
    if (!text || text->find('\0') != std::string::npos)
        return std::nullopt;
    if (text->rfind("file://", 0) == 0)
        text = Helper::pathFromFileUrl(*text);
    // Only the file URL conversion can have cleared the text since the first test.
    if (!text)
        return std::nullopt;
    return fs::path(*text);
}

// ----- Answers -------------------------------------------------------------------------------

void answer(CallbackContext& callbackContext, const char* errorText, std::error_code error) {
    if (!error) {
        callbackContext.success();
    } else {
        // Only the number of the error is passed on, not its category or message: value 2 with
        // kCropError reads "Crop image error. Status code: 2".
        callbackContext.error(std::string(errorText) +
                              ". Status code: " + std::to_string(error.value()));
    }
}

// The drawing's bytes: the data URL's text after its first comma, or the whole text.
std::string drawingBytes(const std::string& drawing) {
    // The base64 alphabet has no comma, so plain base64 text is never cut;
    // "data:image/png;base64,AAAA" leaves "AAAA".
    const size_t comma = drawing.find(',');
    return Helper::decodeBase64(comma == std::string::npos
                                    ? std::string_view(drawing)
                                    : std::string_view(drawing).substr(comma + 1));
}

std::shared_ptr<CaptureListener> cameraPhotos() {
    // Created on the first capture and then shared by every later one until the program ends, so
    // the listener is the same object whichever call opened the source.
    static auto photos = std::make_shared<CameraPhotos>();
    return photos;
}

}  // namespace

// ----- Actions -------------------------------------------------------------------------------

bool Camera::execute(const std::string& action, const Json::Value& args,
                     CallbackContext& callbackContext) {
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "Camera Requesting action " << action;
    using Handler = bool (Camera::*)(const CordovaArgs&, CallbackContext&);
    // A null traceText means that no extra trace is written here; takePicture writes its own once
    // it knows the source type.
    struct Action {
        const char* name;
        const char* traceText;
        Handler handler;
    };
    static const Action kActions[] = {
        {"takePicture", nullptr, &Camera::takePicture},
        {"cropImage", "Croping a picture", &Camera::CropImage},
        {"mergeDrawing", "merge drawing", &Camera::mergeDrawing},
        {"resizeImage", "Resizing a picture", &Camera::resizeImage},
        {"rotateImage", "Rotation a picture", &Camera::rotateImage},
        {"cleanup", "Removing a camera pictures", &Camera::cleanup},
    };
    for (const Action& entry : kActions) {
        if (action != entry.name)
            continue;
        if (entry.traceText)
            LOG_TRACE(logger()) << entry.traceText;
        // The handler's result becomes that of execute, so a new action needs only a row in the
        // table and a method of this signature.
        return (this->*entry.handler)(CordovaArgs(args), callbackContext);
    }
    return false;
}

void Camera::initialize(Application* app) {
    // cleanCameraDir reads the application member, so the base class is given the application
    // first.
    CordovaPlugin::initialize(app);
    cleanCameraDir();
}

// Gives 1 on success and 0 on failure, which cleanup tests for. Every picture left in the
// directory is deleted, at start-up as well as on request.
int Camera::cleanCameraDir() {
    LOG_FUNCTION();
    const fs::path directory = application->getPaths()->getTempDir() / "camera";
    int result = 1;
    std::error_code error;
    // remove_all reports no error for a directory that does not exist, so a first run goes
    // straight on to creating it.
    fs::remove_all(directory, error);
    if (!error)
        fs::create_directories(directory, error);
    if (error) {
        LOG_TRACE(logger()) << "Failed to create directories for Camera: " << error.message();
        result = 0;
    }
    // Recorded after a failure too, so select_saved_file still builds its target under this path
    // rather than an earlier or empty one.
    CameraState::instance().setCameraDir(directory);
    return result;
}

bool Camera::takePicture(const CordovaArgs& args, CallbackContext& callbackContext) {
    LOG_FUNCTION();
    const std::optional<int> sourceType = args.getInt(2);
    // An empty optional equals no number, so a source type that could not be read fails this test
    // and the next one and ends as unsupported.
    if (sourceType == 1) {
        LOG_TRACE(logger()) << "Taking a picture";
        const std::optional<int> width = args.getInt(3);
        const std::optional<int> height = args.getInt(4);
        const std::shared_ptr<CaptureSource> source = CaptureSource::get();
        if (!width || !height) {
            callbackContext.error("Invalid picture size");
        } else if (!source) {
            callbackContext.error("No camera available");
        } else {
            // The new call is registered before the source is opened, so its callback id and size
            // are in place by the time the listener can be told of a picture. A call that it
            // displaces is answered here, as nothing later would refer to it.
            const auto replaced = CameraState::instance().beginPictureCall(
                {application, callbackContext.getCallbackId(), *width, *height});
            if (replaced)
                CameraPhotos::answerUnanswered(*replaced, "");
            source->open(*application, cameraPhotos());
        }
        return true;
    }
    if (sourceType == 0 || sourceType == 2) {
        LOG_TRACE(logger()) << "Opening saved picture";
        select_saved_file(callbackContext);
        return true;
    }
    LOG_TRACE(logger()) << "Unsupported source type " << Json::StyledWriter().write(args.get(2));
    callbackContext.error("Unsupported source type");
    // Unlike an unknown action, this one has already had its error answer when false is returned.
    return false;
}

void Camera::select_saved_file(CallbackContext& callbackContext) {
    const std::shared_ptr<ImageFileChooser> chooser = ImageFileChooser::get();
    if (!chooser) {
        callbackContext.error("Could not open file");
        return;
    }
    // The handler may run after this method has returned, so it captures the application pointer
    // and the callback id by value, not this plugin or the context reference. The application must
    // outlive the chooser's handler.
    Application* app = application;
    chooser->choose(
        *app, [app, callbackId = callbackContext.getCallbackId()](std::optional<fs::path> chosen) {
            LOG_FUNCTION();
            CallbackContext later(callbackId, app);
            if (!chosen) {
                later.error("No Image Selected");
                return;
            }
            // Only the file name is kept, so a second choice with the same name from another
            // folder replaces the first copy.
            const fs::path target =
                fs::path(CameraState::instance().cameraDir()) / chosen->filename();
            std::error_code error;
            // A picture chosen from the camera directory itself is already the target, and copying
            // a file onto itself would fail. An error that equivalent sets for a target that does
            // not exist yet is cleared by a successful copy_file.
            if (!fs::equivalent(*chosen, target, error))
                fs::copy_file(*chosen, target, fs::copy_options::overwrite_existing, error);
            const Json::Value entry = makeEntry(false, target, false);
            if (error || !entry.isObject()) {
                LOG_TRACE(logger()) << "Error copying file: " << error.message();
                later.error("Could not open file");
                return;
            }
            later.success(entry["fullPath"].asString());
        });
}

bool Camera::CropImage(const CordovaArgs& args, CallbackContext& callbackContext) {
    const auto source = pathAt(args, 0);
    const auto target = pathAt(args, 1);
    const auto x = args.getFloat(2);
    const auto y = args.getFloat(3);
    const auto width = args.getFloat(4);
    const auto height = args.getFloat(5);
    // These tests ask whether a value is there, not whether it is zero, so a crop from 0, 0
    // passes. The numbers' range is not checked here but left to ImageEditor.
    if (!source || !target || !x || !y || !width || !height) {
        answer(callbackContext, kCropError, ImageError::InvalidParameter);
    } else if (!insideDataFolder(*source) || !insideDataFolder(*target)) {
        // The caller sees only a status number for a refused path; the reason goes to the log in
        // insideDataFolder.
        answer(callbackContext, kCropError, ImageError::Win32Error);
    } else {
        answer(callbackContext, kCropError,
               ImageEditor::crop(*source, *target, *x, *y, *width, *height));
    }
    // True also after a failed edit, since the callback has had its answer by then; the result
    // says that the action was handled, not that it worked.
    return true;
}

bool Camera::resizeImage(const CordovaArgs& args, CallbackContext& callbackContext) {
    const auto source = pathAt(args, 0);
    const auto target = pathAt(args, 1);
    // The size is read as unsigned here, whereas mergeDrawing reads signed numbers and converts
    // them.
    const auto width = args.getUnsigned(2);
    const auto height = args.getUnsigned(3);
    if (!source || !target || !width || !height) {
        answer(callbackContext, kResizeError, ImageError::InvalidParameter);
    } else if (!insideDataFolder(*source) || !insideDataFolder(*target)) {
        answer(callbackContext, kResizeError, ImageError::Win32Error);
    } else {
        answer(callbackContext, kResizeError,
               ImageEditor::resize(*source, *target, *width, *height));
    }
    return true;
}

bool Camera::mergeDrawing(const CordovaArgs& args, CallbackContext& callbackContext) {
    const auto photo = pathAt(args, 0);
    const auto drawing = args.optString(1, "");
    const auto target = pathAt(args, 2);
    // A negative maximum reads as a huge unsigned one, and so as the photo's own size.
    const auto maxWidth = args.getInt(3);
    const auto maxHeight = args.getInt(4);
    if (!photo || !drawing || !target || !maxWidth || !maxHeight) {
        answer(callbackContext, kMergeError, ImageError::InvalidParameter);
    } else if (!insideDataFolder(*photo) || !insideDataFolder(*target)) {
        answer(callbackContext, kMergeError, ImageError::Win32Error);
    } else {
        // The casts wrap modulo 2^32, so a maximum of -1 arrives as 4294967295.
        answer(callbackContext, kMergeError,
               ImageEditor::mergeDrawing(*photo, drawingBytes(*drawing), *target,
                                         static_cast<uint32_t>(*maxWidth),
                                         static_cast<uint32_t>(*maxHeight)));
    }
    return true;
}

bool Camera::rotateImage(const CordovaArgs& args, CallbackContext& callbackContext) {
    const auto path = pathAt(args, 0);
    const auto angle = args.getInt(1);
    if (!path || !angle) {
        answer(callbackContext, kRotateError, ImageError::InvalidParameter);
    } else if (*angle != 90 && *angle != -90) {
        callbackContext.error("Unsupported rotation angle");
    } else if (!insideDataFolder(*path)) {
        answer(callbackContext, kRotateError, ImageError::Win32Error);
    } else {
        // Only 90 and -90 get this far, so the flag is true for 90 and false for -90. There is no
        // target argument: the one path is all that rotate is given.
        answer(callbackContext, kRotateError, ImageEditor::rotate(*path, *angle == 90));
    }
    return true;
}

bool Camera::cleanup(const CordovaArgs&, CallbackContext& callbackContext) {
    if (cleanCameraDir() == 1) {
        callbackContext.success();
    } else {
        callbackContext.error("clean camera directory error");
    }
    return true;
}

// The image actions call this for each path before ImageEditor sees it, and a new action that
// takes paths has to do the same. A refusal is logged without the path itself.
bool Camera::insideDataFolder(const fs::path& path) {
    if (FileSandbox::of(*application->getPaths()).contains(path))
        return true;
    LOG_FUNCTION();
    LOG_WARNING(logger()) << "A camera picture outside the data folder was refused";
    return false;
}
