#pragma once

#include <functional>
#include <list>

// The host's end as long work sees it. While a `HostEnding` lives, `isEnding` is true and every
// registered interruption has run: nothing may keep the process waiting for a server that stopped
// answering or a query that does not end.
class HostEnding {
public:
    HostEnding();
    ~HostEnding();
    HostEnding(const HostEnding&) = delete;
    HostEnding& operator=(const HostEnding&) = delete;

    static bool isEnding();

    // Runs `interrupt` on the ending thread when the host begins to end (at once when it already
    // has), for as long as it lives; never after its destructor has returned.
    class Interruption {
    public:
        explicit Interruption(std::function<void()> interrupt);
        ~Interruption();
        Interruption(const Interruption&) = delete;
        Interruption& operator=(const Interruption&) = delete;

    private:
        std::list<std::function<void()>>::iterator position;
    };
};
