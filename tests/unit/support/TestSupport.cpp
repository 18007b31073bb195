/*
 * Runs an Application without a browser and lets tests see what it sends to the page.
 * TestApplication lays out a temporary install and data folder, then builds the Application over a
 * FakeClient. Scripts may reach that client from any thread; they are recorded under its mutex,
 * and waiting tests are woken to look at them again. The parse functions turn those scripts back
 * into Delivery values, which is also how a call is known to be finished. Log capture and file
 * helpers stand beside this and do not depend on it.
 */
#include "support/TestSupport.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/trivial.hpp>

#include "common/bridge/PluginManager.h"
#include "common/util/JsonText.h"

namespace fs = std::filesystem;

namespace testing_support {

void FakeClient::executeScript(std::string code) {
    {
        // The lock ends before the notification, so a woken waiter does not run straight into a
        // mutex that is still held.
        std::lock_guard<std::mutex> guard(mutex);
        // Counted even while discarding, so awaitScriptCount keeps working in runs that record
        // nothing.
        ++count;
        if (!discarding)
            recorded.push_back(std::move(code));
    }
    arrived.notify_all();
}

size_t FakeClient::scriptCount() {
    std::lock_guard<std::mutex> guard(mutex);
    return count;
}

// A timeout is not reported; a caller that needs to know must compare scriptCount afterwards.
void FakeClient::awaitScriptCount(size_t expected) {
    std::unique_lock<std::mutex> guard(mutex);
    arrived.wait_for(guard, std::chrono::minutes(5), [&] { return count >= expected; });
}

// The predicate runs on the waiting thread with the mutex held, once before any waiting and again
// after each wake-up. It must not call this client's own methods, which would lock the same mutex
// again. The copy returned is taken under that lock too, so it is the very list the predicate last
// saw.
std::vector<std::string> FakeClient::awaitScripts(
    const std::function<bool(const std::vector<std::string>&)>& ready) {
    std::unique_lock<std::mutex> guard(mutex);
    arrived.wait_for(guard, std::chrono::minutes(5), [&] { return ready(recorded); });
    return recorded;
}

std::vector<std::string> FakeClient::scripts() {
    std::lock_guard<std::mutex> guard(mutex);
    return recorded;
}

// Only the recorded scripts go; the count runs on, so expected counts must include scripts from
// before a clear.
void FakeClient::clear() {
    std::lock_guard<std::mutex> guard(mutex);
    recorded.clear();
}

TempDir::TempDir() {
    std::random_device random;
    for (;;) {
        dir = fs::temp_directory_path() / ("plexaro-test-" + std::to_string(random()));
        // create_directory returns false when the folder already exists, and another number is
        // tried; other errors throw. No two objects can therefore share a folder.
        if (fs::create_directory(dir))
            break;
    }
}

// Uses the overloads that take an error code, because an exception leaving a destructor would end
// the program.
TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so the cleanup can finish.
    for (auto it = fs::recursive_directory_iterator(dir, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // The permissions are added before the iterator moves on, since moving on is what opens
        // this folder to descend into it.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir, ignored);
}

// The texts are inserted without escaping, so names must be valid inside an XML attribute and
// `extra` must be well-formed XML.
std::string widgetWith(const std::vector<std::string>& services, const std::string& extra) {
    std::string xml = "<widget>" + extra;
    for (const std::string& service : services) {
        xml += "<feature name=\"" + service + "\"><param name=\"cef-package\" value=\"" + service +
               "\"/></feature>";
    }
    return xml + "</widget>";
}

// tempRoot is declared first, so the paths can be built from it here, and it is destroyed last,
// after the application that uses the folder. The install folder must exist before config.xml is
// written, as writeFile creates no folders.
TestApplication::TestApplication(const std::string& configXml, const std::string& appDataName)
    : fakeClient(std::make_shared<FakeClient>()),
      testPaths(std::make_shared<TestPaths>(tempRoot / "install", tempRoot / appDataName)) {
    fs::create_directories(tempRoot / "install");
    writeFile(tempRoot / "install" / "config.xml", configXml);
    fs::create_directories(testPaths->getPersistentDir());
    fs::create_directories(testPaths->getTempDir());
    fs::create_directories(testPaths->getDbDir());
    application = std::make_unique<Application>(fakeClient, testPaths);
}

namespace {

// With PLEXARO_FUZZ_SEEDS naming a folder, every call the tests make becomes an input of the bridge
// fuzzer there: the four texts NUL-separated, the data folder written as "{DATA}".
void recordFuzzSeed(const std::vector<std::string>& texts, const std::string& dataDir) {
    // Read once per process; changing the variable after the first call has no effect.
    static const char* const folder = std::getenv("PLEXARO_FUZZ_SEEDS");
    constexpr size_t kLongest = 8192;
    if (!folder)
        return;
    std::string input = texts.front();
    // Adding the NUL as a char keeps it in the string; "\0" as a literal would count as empty
    // text.
    for (size_t i = 1; i < texts.size(); ++i)
        input += '\0' + texts[i];
    // The data folder has a random name in each run. Replacing it makes equal calls give equal
    // texts, and so the same file name below.
    for (size_t at = input.find(dataDir); at != std::string::npos; at = input.find(dataDir, at))
        input.replace(at, dataDir.size(), "{DATA}");
    if (input.size() > kLongest)
        return;
    std::ostringstream name;
    // The name is a hash of the content, so a repeated call rewrites its own file instead of
    // adding another.
    name << std::hex << std::hash<std::string>{}(input);
    fs::create_directories(folder);
    std::ofstream(fs::path(folder) / name.str(), std::ios::binary) << input;
}

}  // namespace

// Returns what was recorded by the time the manager's exec came back; an answer sent later from
// another thread is not in it.
std::vector<std::string> TestApplication::exec(const std::string& service,
                                               const std::string& action,
                                               const std::string& callbackId,
                                               const std::string& argsJson) {
    fakeClient->clear();
    recordFuzzSeed({service, action, callbackId, argsJson}, testPaths->getDataDir().string());
    application->getPluginManager()->exec(service, action, callbackId, argsJson);
    return fakeClient->scripts();
}

std::vector<std::string> TestApplication::execUntilAnswered(const std::string& service,
                                                            const std::string& action,
                                                            const std::string& callbackId,
                                                            const std::string& argsJson) {
    // The returned scripts are ignored because awaitScripts looks at the whole recording,
    // including an answer that came before the wait began.
    exec(service, action, callbackId, argsJson);
    return fakeClient->awaitScripts([&](const std::vector<std::string>& scripts) {
        return hasFinalAnswer(scripts, callbackId);
    });
}

// An answer with keepCallback set is only an interim one, so waiting goes on until one arrives
// without it.
bool hasFinalAnswer(const std::vector<std::string>& scripts, const std::string& callbackId) {
    for (const Delivery& delivery : parseDeliveries(scripts)) {
        if (delivery.callbackId == callbackId && !delivery.keepCallback)
            return true;
    }
    return false;
}

// Text without a delivery call gives an empty list, so unrelated scripts may be mixed in. A call
// that cannot be read throws instead, which also ends a wait whose predicate is parsing.
std::vector<Delivery> parseDeliveries(const std::string& script) {
    static constexpr std::string_view kCall = "_cordovaNative.deliver(";
    const size_t start = script.find(kCall);
    if (start == std::string::npos)
        return {};
    // Searched from the back, because a message text may itself contain these characters.
    const size_t end = script.rfind("]);");
    Json::Value messages;
    // The cut keeps the closing bracket and leaves out the parenthesis. For
    // "_cordovaNative.deliver([]);" the prefix takes 23 characters and end is 24, so the length is
    // 24 + 1 - 0 - 23 = 2, which is "[]".
    if (end == std::string::npos || end < start ||
        !Helper::parseJson(script.substr(start + kCall.size(), end + 1 - start - kCall.size()),
                           messages) ||
        !messages.isArray()) {
        throw std::runtime_error("delivery: not one call with a JSON array: " + script);
    }
    std::vector<Delivery> deliveries;
    for (const Json::Value& message : messages) {
        // A message is [callbackId, success, status, [value], keepCallback]. The type checks come
        // before the indexing, which jsoncpp allows only on arrays.
        if (!message.isArray() || message.size() != 5 || !message[3].isArray() ||
            message[3].size() != 1)
            throw std::runtime_error("delivery: malformed message in " + script);
        deliveries.push_back(Delivery{message[0].asString(), message[1].asBool(),
                                      message[2].asInt(), message[3][0], message[4].asBool()});
    }
    return deliveries;
}

std::vector<Delivery> parseDeliveries(const std::vector<std::string>& scripts) {
    std::vector<Delivery> all;
    for (const auto& script : scripts) {
        auto deliveries = parseDeliveries(script);
        all.insert(all.end(), deliveries.begin(), deliveries.end());
    }
    return all;
}

namespace {

class CaptureBackend : public boost::log::sinks::basic_formatted_sink_backend<char> {
public:
    void consume(const boost::log::record_view&, const std::string& line) {
        // The sink serialises its own calls to consume, but LogCapture::lines reads from outside
        // the sink, so the list needs this mutex as well.
        std::lock_guard<std::mutex> guard(mutex);
        lines.push_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

using CaptureSink = boost::log::sinks::synchronous_sink<CaptureBackend>;

}  // namespace

// Defined here so that TestSupport.h needs no Boost.Log sink headers. The backend is declared
// before the sink, whose initialiser uses it.
struct LogCapture::Impl {
    boost::shared_ptr<CaptureBackend> backend = boost::make_shared<CaptureBackend>();
    boost::shared_ptr<CaptureSink> sink = boost::make_shared<CaptureSink>(backend);
};

LogCapture::LogCapture() : impl(std::make_unique<Impl>()) {
    namespace expr = boost::log::expressions;
    impl->sink->set_formatter(
        expr::stream << "[" << expr::attr<boost::log::trivial::severity_level>("Severity") << "]["
                     << expr::attr<std::string>("Channel") << "] " << expr::smessage);
    // The logging core is shared by the process, so records from all threads are captured, and
    // captures that overlap in time each get their own copy.
    boost::log::core::get()->add_sink(impl->sink);
}

LogCapture::~LogCapture() {
    // The core holds a shared pointer to the sink and would go on feeding it after this object is
    // gone.
    boost::log::core::get()->remove_sink(impl->sink);
}

std::vector<std::string> LogCapture::lines() {
    std::lock_guard<std::mutex> guard(impl->backend->mutex);
    return impl->backend->lines;
}

// The fragment must lie within one record, but it may cover the severity and channel prefix.
bool LogCapture::contains(const std::string& fragment) {
    for (const auto& line : lines()) {
        if (line.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

// Binary mode returns the bytes unchanged; a file that cannot be opened throws rather than reading
// as empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return std::move(content).str();
}

// Replaces existing content; the parent folder must already exist.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    out << content;
}

}  // namespace testing_support
