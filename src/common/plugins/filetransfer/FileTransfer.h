#pragma once

#include <filesystem>
#include <string>

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"
#include "common/plugins/file/FileSandbox.h"
#include "common/plugins/filetransfer/TransferThreads.h"

// Downloads a file over HTTP(S) (or copies a local one) into the web app's sandbox, and uploads
// a sandboxed file to a server as a multipart/form-data POST. Each runs on a thread of its own; a
// download reports its progress on the way.
class FileTransfer : public CordovaPlugin {
public:
    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;
    void initialize(Application* app) override;

private:
    static Log::Logger& logger();

    void download(const Json::Value& args, CallbackContext& callbackContext);
    void download_local_file(const std::string& sourceUrl, const std::filesystem::path& target,
                             CallbackContext& callbackContext);
    void upload(const Json::Value& args, CallbackContext& callbackContext);

    // Set before the first transfer and only read by them.
    FileSandbox sandbox;
    // Declared last, so destroyed first: it waits for the transfers while all they use is there.
    TransferThreads transfers;
};
