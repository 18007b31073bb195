#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"
#include "common/ports/BrowserWindow.h"

// Opens pages in the desktop's browser ("_system") or in a window of the host's own, and tells
// the page of that window's navigations and of its closing.
class InAppBrowser : public CordovaPlugin, public BrowserWindowEvents {
public:
    ~InAppBrowser() override;

    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;

    void onAddressChange(const std::string& url) override;
    void onBeforeClose() override;

private:
    static Log::Logger& logger();

    void open(const Json::Value& args, CallbackContext& callbackContext);
    void openInSystem(const std::string& url);
    void openInWindow(const std::string& url, const std::string& openCallbackId);
    void close();
    void sendEvent(const Json::Value& event);

    std::mutex mutex;
    std::shared_ptr<BrowserWindow> client;
    std::string callbackId;
};
