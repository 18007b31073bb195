#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/bridge/CordovaArgs.h"
#include "common/bridge/CordovaPlugin.h"
#include "common/host/Log.h"
#include "common/ports/BrowserWindow.h"

// Opens pages in the desktop's browser ("_system") or in a window of the host's own, tells the
// page of that window's navigations, loads and closing, and runs scripts and styles there.
class InAppBrowser : public CordovaPlugin, public BrowserWindowEvents {
public:
    ~InAppBrowser() override;

    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& callbackContext) override;

    void onAddressChange(const std::string& url) override;
    void onLoadStop(const std::string& url) override;
    void onLoadError(const std::string& url, int code, const std::string& message) override;
    void onBeforeClose() override;

private:
    static Log::Logger& logger();

    void open(const CordovaArgs& args, CallbackContext& callbackContext);
    void openInSystem(const std::string& url);
    void openInWindow(const std::string& url, const std::string& openCallbackId);
    void close();
    using Injection = void (BrowserWindow::*)(const std::string&, BrowserWindow::ScriptDone);
    void inject(Injection injection, const CordovaArgs& args, CallbackContext& callbackContext);
    void showWindow(bool visible);
    std::shared_ptr<BrowserWindow> current();
    void sendEvent(const Json::Value& event);

    std::mutex mutex;
    std::shared_ptr<BrowserWindow> client;
    std::string callbackId;
};
