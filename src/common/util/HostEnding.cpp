#include "common/util/HostEnding.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> endings{0};
std::mutex mutex;
std::list<std::function<void()>> interruptions;

}  // namespace

HostEnding::HostEnding() {
    ++endings;
    const std::lock_guard<std::mutex> guard(mutex);
    for (const auto& interrupt : interruptions)
        interrupt();
}

HostEnding::~HostEnding() {
    --endings;
}

bool HostEnding::isEnding() {
    return endings.load() > 0;
}

HostEnding::Interruption::Interruption(std::function<void()> interrupt) {
    const std::lock_guard<std::mutex> guard(mutex);
    position = interruptions.insert(interruptions.end(), std::move(interrupt));
    if (isEnding())
        (*position)();
}

HostEnding::Interruption::~Interruption() {
    const std::lock_guard<std::mutex> guard(mutex);
    interruptions.erase(position);
}
