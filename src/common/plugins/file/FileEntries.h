#pragma once

#include <filesystem>

#include <json/value.h>

#include "common/plugins/file/SandboxedActions.h"

// The actions on files and directories as entries: find or make, parent, listing, metadata,
// remove, move and copy.
class FileEntries : public SandboxedActions {
public:
    using SandboxedActions::SandboxedActions;

    bool getFile(const CordovaArgs& args, CallbackContext& callbackContext);
    bool getDirectory(const CordovaArgs& args, CallbackContext& callbackContext);
    bool getParent(const CordovaArgs& args, CallbackContext& callbackContext);
    bool readEntries(const CordovaArgs& args, CallbackContext& callbackContext);
    bool getFileMetadata(const CordovaArgs& args, CallbackContext& callbackContext);
    bool remove(const CordovaArgs& args, CallbackContext& callbackContext);
    bool moveTo(const CordovaArgs& args, CallbackContext& callbackContext);
    bool copyTo(const CordovaArgs& args, CallbackContext& callbackContext);

private:
    static Log::Logger& logger();

    bool getFsObject(const CordovaArgs& args, CallbackContext& callbackContext, bool directory);
    // The path of `name` in `directoryPath`, or of `name` as a file URL; answers when there is
    // none.
    std::optional<std::filesystem::path> namedPath(const std::filesystem::path& directoryPath,
                                                   const std::string& name,
                                                   CallbackContext& callbackContext) const;
    bool moveOrCopyTo(const CordovaArgs& args, CallbackContext& callbackContext, bool move);
    // Makes room for a moved or copied entry where that is allowed; otherwise answers the page.
    bool clearDestination(const std::filesystem::path& destination, bool sourceIsDirectory,
                          CallbackContext& callbackContext);
};
