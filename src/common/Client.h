#pragma once

#include <string>

// The client of the main browser, as the rest of the host sees it.
class Client {
public:
    virtual ~Client() = default;

    // Runs `code` in the main frame of the main browser; callable from any thread. Dropped when
    // the main browser does not exist yet.
    virtual void executeScript(const std::string& code) = 0;
};
