#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/host/Log.h"
#include "common/osr/ClientOSRenderer.h"
#include "common/osr/OSRBrowserProvider.h"

class Browser;
// A context-menu entry of the engine, opaque to the platform-free host.
struct NativeMenuItem;

// The client of the main browser and its pop-ups: which browsers exist, when the main loop ends,
// and running scripts in the main frame for the rest of the host. The platform adapts its engine
// to it.
class Client : public OSRBrowserProvider {
public:
    // Draws a browser that is rendered off screen and feeds it the user's input.
    class RenderHandler {
    public:
        virtual ~RenderHandler() = default;
        virtual void onPopupShow(bool show) = 0;
        virtual void onPopupSize(const ClientOSRenderer::Rect& rect) = 0;
        virtual void onPaint(ClientOSRenderer::ElementType type,
                             const std::vector<ClientOSRenderer::Rect>& dirtyRects,
                             const void* buffer, int width, int height) = 0;
        // Releases the textures and the GL context.
        virtual void disableGL() = 0;
    };

    // Command ids of the context-menu entries the host removes.
    enum MenuCommand : int {
        MenuBack = 100,
        MenuForward = 101,
        MenuReload = 102,
        MenuReloadNoCache = 103,
        MenuStopLoad = 104,
        MenuFind = 130,
        MenuPrint = 131,
        MenuViewSource = 132,
        MenuOther = -1,
    };
    struct MenuItem {
        int commandId;
        bool separator;
        NativeMenuItem* handle;
    };

    ~Client() override = default;

    // Runs `code` in the main frame of the main browser; callable from any thread. Dropped when
    // the main browser does not exist.
    virtual void executeScript(const std::string& code);
    // Runs `task` on the UI thread: at once when called there, otherwise posted to it.
    virtual void runOnUiThread(std::function<void()> task) = 0;
    // Creates the main browser (asynchronously) with file access from file URLs and universal
    // access from file URLs; other origins keep the same-origin rules.
    virtual void createBrowser(const std::string& url) = 0;
    virtual void showDevTools(Browser& browser);

    std::shared_ptr<Browser> getBrowser() const override;
    bool isClosing() const { return closing; }
    // Asks the main browser to close unless it already does, and answers true: its window then
    // waits for the page. False when the window may go now.
    bool closeBrowserFirst();
    // Asks every browser to close, the main one first, as a desktop logout does; false when
    // there was none.
    bool closeAllBrowsers();

    // Removes the navigation, find, print and view-source entries; leaves no menu at all when
    // only a separator would remain.
    static void trimContextMenu(std::vector<MenuItem>& items);
    // A page rendered off screen opens no pop-up window: nothing could show it.
    static bool allowsPopupFrom(const Browser& opener);

protected:
    // The engine's life-span events, on the UI thread.
    void onAfterCreated(std::shared_ptr<Browser> browser);
    void doClose(const Browser& browser);
    virtual void onBeforeClose(const Browser& browser);
    // The main frame's address changed; ignored unless a client wants it.
    virtual void onAddressChange(const Browser&, const std::string&) {}
    virtual void quitMessageLoop() = 0;

    static Log::Logger& logger();

private:
    std::list<std::shared_ptr<Browser>> popupBrowsers;
    bool closing = false;
    int32_t mainBrowserId = 0;
    std::shared_ptr<Browser> mainBrowser;
    int32_t browserCount = 0;
    mutable std::mutex lock;
};
