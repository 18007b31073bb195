#include "common/host/Client.h"

#include <algorithm>

#include "common/host/Browser.h"

LOG_DEFINE_CLASS_LOGGER(Client, "Client")

// The calling thread holds no reference of its own: the last one, which takes the web view with
// it, must go on the UI thread.
void Client::executeScript(std::string code) {
    std::weak_ptr<Browser> target;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!mainBrowser)
            return;
        target = mainBrowser;
    }
    runOnUiThread([target = std::move(target), code = std::move(code)]() mutable {
        if (const std::shared_ptr<Browser> browser = target.lock())
            browser->executeJavaScript(std::move(code));
    });
}

void Client::showDevTools(Browser& browser) {
    LOG_FUNCTION();
    LOG_DEBUG(logger()) << "showDevTools, id=" << browser.getIdentifier();
}

std::shared_ptr<Browser> Client::getBrowser() const {
    std::lock_guard<std::mutex> guard(lock);
    return mainBrowser;
}

bool Client::closeBrowserFirst() {
    if (isClosing())
        return false;
    std::shared_ptr<Browser> browser = getBrowser();
    if (!browser)
        return false;
    browser->closeBrowser();
    return true;
}

bool Client::closeAllBrowsers() {
    std::vector<std::shared_ptr<Browser>> browsers;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (mainBrowser)
            browsers.push_back(mainBrowser);
        browsers.insert(browsers.end(), popupBrowsers.begin(), popupBrowsers.end());
    }
    for (const auto& browser : browsers)
        browser->closeBrowser();
    return !browsers.empty();
}

void Client::trimContextMenu(std::vector<MenuItem>& items) {
    static constexpr int kRemoved[] = {MenuBack,     MenuForward, MenuReload, MenuReloadNoCache,
                                       MenuStopLoad, MenuFind,    MenuPrint,  MenuViewSource};
    std::erase_if(items, [](const MenuItem& item) {
        return std::find(std::begin(kRemoved), std::end(kRemoved), item.commandId) !=
               std::end(kRemoved);
    });
    if (items.size() == 1 && items.front().separator)
        items.clear();
}

bool Client::allowsPopupFrom(const Browser& opener) {
    return !opener.isWindowless();
}

void Client::onAfterCreated(std::shared_ptr<Browser> browser) {
    std::lock_guard<std::mutex> guard(lock);
    if (!mainBrowser) {
        mainBrowserId = browser->getIdentifier();
        mainBrowser = std::move(browser);
    } else if (browser->isPopup()) {
        popupBrowsers.push_back(std::move(browser));
    }
    ++browserCount;
}

void Client::doClose(const Browser& browser) {
    std::lock_guard<std::mutex> guard(lock);
    if (browser.getIdentifier() == mainBrowserId)
        closing = true;
}

void Client::onBeforeClose(const Browser& browser) {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (browser.getIdentifier() == mainBrowserId) {
            mainBrowser.reset();
        } else if (browser.isPopup()) {
            const auto found =
                std::find_if(popupBrowsers.begin(), popupBrowsers.end(),
                             [&](const auto& popup) { return popup.get() == &browser; });
            if (found != popupBrowsers.end())
                popupBrowsers.erase(found);
        }
        last = --browserCount == 0;
    }
    if (last)
        quitMessageLoop();
}
