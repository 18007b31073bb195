/*
 * Keeps weak references to abort flags by transfer id, under one mutex. Since the transfer owns
 * its flag, an entry whose flag has expired belongs to an ended transfer, and both abort and
 * enter's occasional sweep drop such entries.
 */
#include "common/plugins/filetransfer/AbortRegistry.h"

#include <iterator>

AbortRegistry::Signal AbortRegistry::enter(const std::string& id) {
    auto signal = std::make_shared<std::atomic<bool>>(false);
    const std::lock_guard<std::mutex> guard(mutex);
    // Ended transfers are forgotten whenever the registry has doubled since the last time.
    if (signals.size() >= 2 * sizeAfterForgetting + 16)
        forgetEnded();
    signals.emplace(id, signal);
    return signal;
}

void AbortRegistry::abort(const std::string& id) {
    const std::lock_guard<std::mutex> guard(mutex);
    const auto [first, last] = signals.equal_range(id);
    for (auto it = first; it != last;) {
        if (const Signal signal = it->second.lock()) {
            signal->store(true);
            ++it;
        } else {
            it = signals.erase(it);
        }
    }
}

void AbortRegistry::forgetEnded() {
    for (auto it = signals.begin(); it != signals.end();)
        it = it->second.expired() ? signals.erase(it) : std::next(it);
    // With 10 survivors, the next sweep comes once 36 entries are held.
    sizeAfterForgetting = signals.size();
}
