/*
 * Keeps a process-wide count of living `HostEnding` objects and a locked list of callbacks to run
 * when one is made. A count, not a flag, keeps `isEnding` true until the last of several
 * overlapping endings is gone.
 */
#include "common/util/HostEnding.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> endings{0};

struct Registry {
    std::mutex mutex;
    std::list<std::function<void()>> interruptions;
};

// Never destroyed: static objects of other files may still hold interruptions at exit.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

}  // namespace

HostEnding::HostEnding() {
    // Counted before the lock is taken: a callback registered meanwhile either is in the list
    // below or sees `isEnding` and runs at once. It may do both, so it must bear being run twice.
    ++endings;
    Registry& all = registry();
    const std::lock_guard<std::mutex> guard(all.mutex);
    // Callbacks run under the mutex, so one that creates or destroys an `Interruption` would
    // deadlock.
    for (const auto& interrupt : all.interruptions)
        interrupt();
}

HostEnding::~HostEnding() {
    --endings;
}

bool HostEnding::isEnding() {
    return endings.load() > 0;
}

HostEnding::Interruption::Interruption(std::function<void()> interrupt) {
    Registry& all = registry();
    const std::lock_guard<std::mutex> guard(all.mutex);
    position = all.interruptions.insert(all.interruptions.end(), std::move(interrupt));
    if (isEnding())
        (*position)();
}

HostEnding::Interruption::~Interruption() {
    Registry& all = registry();
    // Waits for callbacks that are running, so what they use may be freed afterwards.
    const std::lock_guard<std::mutex> guard(all.mutex);
    all.interruptions.erase(position);
}
