#pragma once

#include <memory>

class Browser;

// Where an off-screen window finds the browser it shows and feeds input to.
class OSRBrowserProvider {
public:
    virtual ~OSRBrowserProvider() = default;
    // The current browser, null before it exists and after it closed.
    virtual std::shared_ptr<Browser> getBrowser() const = 0;
};
