#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"
#include "common/plugins/file/FileSandbox.h"
#include "common/plugins/filetransfer/AbortRegistry.h"
#include "common/plugins/filetransfer/NetworkTransfer.h"
#include "common/plugins/filetransfer/TransferFailure.h"
#include "common/plugins/filetransfer/TransferLoop.h"

// Downloads a file over HTTP(S) (or copies a local one) into the web app's sandbox, and uploads
// a sandboxed file to a server as a multipart/form-data POST. Both report their progress on the
// way, and the page may abort them by the id it gave them. The page's other calls go on meanwhile:
// transfers are set up by a few threads of their own, and all their bytes move on one more.
class FileTransfer : public CordovaPlugin {
public:
    FileTransfer();
    ~FileTransfer() override;

    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;
    void initialize(Application* app) override;

private:
    static Log::Logger& logger();

    // Each answers the call itself, or hands back the transfer that will.
    std::unique_ptr<NetworkTransfer> download(
        const Json::Value& args, const std::shared_ptr<CallbackContext>& callbackContext);
    void download_local_file(const std::string& sourceUrl, const std::filesystem::path& target,
                             CallbackContext& callbackContext);
    void download_data_url(const Ends& ends, const std::filesystem::path& target,
                           CallbackContext& callbackContext);
    std::unique_ptr<NetworkTransfer> upload(
        const Json::Value& args, const std::shared_ptr<CallbackContext>& callbackContext);
    void abort(const Json::Value& args, CallbackContext& callbackContext);

    // Set before the first transfer and only read by them.
    FileSandbox sandbox;
    AbortRegistry aborts;
    // The destructor waits for the preparing threads first; then this aborts what still runs.
    TransferLoop network;
    boost::asio::thread_pool preparing;
};
