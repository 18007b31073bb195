#include "common/plugins/file/File.h"

#include <map>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginCreator.h"
#include "common/host/Application.h"
#include "common/util/ReplacementFile.h"

LOG_DEFINE_CLASS_LOGGER(File, "File")

static PluginCreatorImpl<File> creator("File");

bool File::execute(const std::string& action, const Json::Value& args,
                   CallbackContext& callbackContext) {
    using Action = bool (*)(File&, const CordovaArgs&, CallbackContext&);
    static const std::map<std::string, Action> kActions = {
        {"requestFileSystem", run<&File::systems, &FileSystems::requestFileSystem>},
        {"resolveLocalFileSystemURI", run<&File::systems, &FileSystems::resolveFileSystemUri>},
        {"requestAllPaths", run<&File::systems, &FileSystems::requestAllPaths>},
        {"requestAllFileSystems", run<&File::systems, &FileSystems::requestAllFileSystems>},
        {"getFile", run<&File::entries, &FileEntries::getFile>},
        {"getDirectory", run<&File::entries, &FileEntries::getDirectory>},
        {"getParent", run<&File::entries, &FileEntries::getParent>},
        {"readEntries", run<&File::entries, &FileEntries::readEntries>},
        {"getFileMetadata", run<&File::entries, &FileEntries::getFileMetadata>},
        {"remove", run<&File::entries, &FileEntries::remove>},
        {"removeRecursively", run<&File::entries, &FileEntries::remove>},
        {"moveTo", run<&File::entries, &FileEntries::moveTo>},
        {"copyTo", run<&File::entries, &FileEntries::copyTo>},
        {"write", run<&File::contents, &FileContents::write>},
        {"readAsText", run<&File::contents, &FileContents::readAsText>},
        {"readAsArrayBuffer", run<&File::contents, &FileContents::readAsArrayBuffer>},
        {"readAsDataURL", run<&File::contents, &FileContents::readAsDataURL>},
        {"readAsBinaryString", run<&File::contents, &FileContents::readAsBinaryString>},
        {"truncate", run<&File::contents, &FileContents::truncate>},
    };
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "File Requesting action " << action << "\n";
    const auto found = kActions.find(action);
    if (found == kActions.end())
        return false;
    return answeringFaults(action, callbackContext, [&] {
        return found->second(*this, CordovaArgs(args), callbackContext);
    });
}

bool File::executeArgumentText(const std::string& action, const std::string& argsText,
                               CallbackContext& callbackContext) {
    FastDocument document;
    if (action != "write" || !document.parse(argsText))
        return false;
    LOG_FUNCTION();
    LOG_TRACE(logger()) << "File Requesting action " << action << "\n";
    return answeringFaults(action, callbackContext, [&] {
        return contents.writeFrom(FileArguments::WriteArguments::of(document.root()),
                                  callbackContext);
    });
}

template <class Run>
bool File::answeringFaults(const std::string& action, CallbackContext& callbackContext, Run run) {
    try {
        return run();
    } catch (const std::exception& e) {
        LOG_ERROR(logger()) << "File action " << action << " failed: " << e.what();
        sendFileError(callbackContext, CordovaFsError::Abort);
        return true;
    }
}

void File::initialize(Application* app) {
    CordovaPlugin::initialize(app);
    sandbox = FileSandbox::of(*app->getPaths());
    // Its files may be the parts of downloads a killed process left.
    Helper::ReplacementFile::removeLeftovers(sandbox.dataDirectory());
}
