#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The transfers the page named by an id, from their call to their end: an abort reaches one
// still being set up as well as one whose bytes move. Several transfers may share an id; an
// abort stops them all.
class AbortRegistry {
public:
    using Signal = std::shared_ptr<std::atomic<bool>>;

    // The signal of one more transfer named `id`, raised by `abort`; the transfer holds it, and
    // the registry forgets it once the transfer is gone.
    Signal enter(const std::string& id);
    // Raises the signal of every transfer named `id` that is still there.
    void abort(const std::string& id);

private:
    void forgetEnded();

    std::mutex mutex;
    std::multimap<std::string, std::weak_ptr<std::atomic<bool>>> signals;  // under `mutex`
    std::size_t sizeAfterForgetting = 0;                                   // under `mutex`
};
