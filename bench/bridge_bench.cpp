// Results per second through CallbackContext -> queue -> script, with a client that discards
// the scripts.
#include <benchmark/benchmark.h>

#include "common/Application.h"
#include "common/CallbackContext.h"
#include "common/Client.h"
#include "common/Paths.h"

namespace {

class DiscardingClient : public Client {
public:
    void executeScript(const std::string& code) override { benchmark::DoNotOptimize(code.data()); }
    void runOnUiThread(std::function<void()> task) override { task(); }
    void createBrowser(const std::string&) override {}

protected:
    void quitMessageLoop() override {}
};

class NoPaths : public Helper::Paths {
protected:
    std::string getModuleFilePath() override { return "/nonexistent/PlexaroDesktop"; }
    std::string getAppDataFolder() override { return "/nonexistent"; }
};

Application& application() {
    static Application app(std::make_shared<DiscardingClient>(), std::make_shared<NoPaths>());
    return app;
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
