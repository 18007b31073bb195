#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/bridge/BridgeThread.h"
#include "common/bridge/NativeToJsMessageQueue.h"
#include "common/bridge/PluginResult.h"
#include "common/host/Client.h"
#include "common/host/Log.h"
#include "common/ports/BrowserWindow.h"
#include "common/ports/NativeWindow.h"

class Config;
class OSRBrowserProvider;
class PluginManager;
namespace Helper {
class Paths;
}

// The hub of the host: what plugins reach through the pointer given to `initialize`. It also
// brings the web application up: data folders, the private copy of the web app, the start URL
// and the main browser.
class Application {
public:
    Application(std::shared_ptr<Client> client, std::shared_ptr<Helper::Paths> paths);
    virtual ~Application();

    const std::shared_ptr<Helper::Paths>& getPaths() const { return paths; }
    const std::shared_ptr<Config>& getConfig() const { return config; }
    const std::shared_ptr<PluginManager>& getPluginManager() const { return pluginManager; }
    const std::shared_ptr<Client>& getClient() const { return client; }
    const std::string& getStartUrl() const { return startUrl; }
    // The www folder the start page is served from; empty for a start page on a server.
    const std::filesystem::path& getWebRoot() const { return webRoot; }
    // The platform's main window, null until it exists.
    NativeWindow* getMainWindow() const { return mainWindow; }

    // Hands a result to the page's callback; any thread, no send-once rule.
    void sendPluginResult(PluginResultPtr result, const std::string& callbackId);

    // A `_cordovaNative.exec` call of the page; it runs on the bridge thread, in arrival order.
    void execFromPage(std::string service, std::string action, std::string callbackId,
                      std::string argsJson);
    // Passes a launch URL that reached the running program to the page.
    void handleOpenURL(const std::string& url);

    // The platform's way of opening a browser window beside the main one; set before any plugin
    // runs.
    void setBrowserWindowOpener(BrowserWindowOpener opener) {
        browserWindowOpener = std::move(opener);
    }
    // Null when the platform opens no windows.
    std::shared_ptr<BrowserWindow> openBrowserWindow(const std::string& url,
                                                     BrowserWindowEvents& events);

    // Engine settings the configuration asks for, before any browser exists.
    void onBeforeCommandLineProcessing();
    // Deploys the web application, works out the start URL and creates the main browser.
    void onContextInitialized();

    void InitializeAppData();
    // Whether the installed web app must be copied again; deletes an outdated or incomplete copy.
    bool updateRequired();
    bool deleteOldFiles(const std::filesystem::path& directory);
    void MoveWebAppToAppData();

    // The window that shows the main browser when it renders off screen, a child of `parent`;
    // none where the platform cannot render off screen.
    virtual std::shared_ptr<Client::RenderHandler> createOSRWindow(NativeWindow* parent,
                                                                   OSRBrowserProvider& provider,
                                                                   bool transparent);

    // Lets the page's calls still queued finish, transfers and SQL statements abort, and ends
    // the bridge thread.
    // `serveUiThread` runs on the calling UI thread meanwhile, for calls that wait on it.
    void stopBridge(const std::function<void()>& serveUiThread);

    virtual void onPause();
    virtual void onResume();
    // Tells the user and ends the process with exit code 1.
    [[noreturn]] virtual void showFatalError(const std::string& text);

protected:
    static Log::Logger& logger();

    std::shared_ptr<Client> client;
    std::shared_ptr<Config> config;
    std::shared_ptr<PluginManager> pluginManager;
    std::string startUrl;
    std::filesystem::path webRoot;
    NativeToJsMessageQueue queue;
    std::shared_ptr<Helper::Paths> paths;
    int32_t windowWidth = 800;
    int32_t windowHeight = 600;
    int32_t minWidth = 0;
    int32_t minHeight = 0;
    NativeWindow* mainWindow = nullptr;

private:
    void checkConfig();
    void checkStartPage(const std::filesystem::path& www, const std::string& src);
    std::filesystem::path webAppRoot();
    [[noreturn]] void fail(const std::string& text);

    BrowserWindowOpener browserWindowOpener;
    BridgeThread bridge;
};
