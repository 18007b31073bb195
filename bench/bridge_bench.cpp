// Results per second through CallbackContext -> queue -> script, with a client that discards
// the scripts.
#include <benchmark/benchmark.h>

#include "common/bridge/CallbackContext.h"
#include "common/host/Application.h"
#include "support/TestSupport.h"

namespace {

Application& application() {
    static testing_support::TestApplication test;
    test.client().discardScripts();
    return test.app();
}

void BM_SmallResults(benchmark::State& state) {
    Application& app = application();
    const std::string id = "File" + std::to_string(state.thread_index());
    for (auto _ : state) {
        CallbackContext context(id, &app);
        context.success("done");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallResults)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
