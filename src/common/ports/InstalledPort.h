#pragma once

#include <memory>
#include <mutex>

// The one implementation of a port that the platform installs at start-up; none until then (a
// host without a display, the unit tests), and the caller answers without it.
template <typename Port>
class InstalledPort {
public:
    static void install(std::shared_ptr<Port> implementation) {
        std::lock_guard<std::mutex> guard(mutex);
        port = std::move(implementation);
    }
    static std::shared_ptr<Port> get() {
        std::lock_guard<std::mutex> guard(mutex);
        return port;
    }

private:
    static inline std::mutex mutex;
    static inline std::shared_ptr<Port> port;
};
