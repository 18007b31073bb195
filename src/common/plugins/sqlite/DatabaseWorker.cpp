/*
 * Counts a call as pending from before it is queued until it has returned.
 */
#include "common/plugins/sqlite/DatabaseWorker.h"

void DatabaseWorker::post(std::function<void()> call) {
    ++pending;
    thread.post([this, call = std::move(call)] {
        call();
        --pending;
    });
}
