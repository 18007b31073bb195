// The page-facing bridge: registry, dispatch, results and the delivery statements.
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/bridge/BridgeThread.h"
#include "common/bridge/CallbackContext.h"
#include "common/bridge/CordovaArgs.h"
#include "common/bridge/NativeToJsMessageQueue.h"
#include "common/bridge/PluginManager.h"
#include "common/host/Config.h"
#include "common/plugins/sqlite/JsonTextWriter.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Filled by OrderedPlugin::initialize and shared by the whole test process, so a test that
// compares it clears it before it builds its application.
std::vector<std::string> creationOrder;
// Grows with each EchoPlugin built and is not lowered on destruction. A test therefore compares it
// with a value read just before, not with a fixed number.
std::atomic<int> instances{0};

// Answers "echo" with its arguments, "throw" with a C++ exception, "text" with args[0] as text;
// "answerThenDisown" answers and still reports an unknown action.
class EchoPlugin : public CordovaPlugin {
public:
    EchoPlugin() { ++instances; }
    bool execute(const std::string& action, const Json::Value& args,
                 CallbackContext& context) override {
        if (action == "echo") {
            context.success(args);
            return true;
        }
        if (action == "text") {
            // asString() throws when args[0] is an object, so calling this action with [{"a":1}]
            // is how a test gets a JSON conversion error out of execute.
            context.success(args[0].asString());
            return true;
        }
        if (action == "throw")
            throw std::runtime_error("boom");
        if (action == "answerThenDisown") {
            // The error ends the callback, and the false that follows asks the manager for
            // "Invalid action" as well. The page must still see just "refused".
            context.error("refused");
            return false;
        }
        if (action == "progress") {
            for (int i = 0; i < 3; ++i) {
                auto result = std::make_shared<PluginResult>(PluginResult::Ok, i);
                // Without the keep flag the result for 0 would be the final one, and the results
                // for 1 and 2 would be dropped along with everything after them.
                result->setKeepCallback(true);
                context.sendPluginResult(result);
            }
            // This one carries no keep flag, so it closes the callback. The "late" result after it
            // has to be discarded.
            context.success("done");
            context.success("late");
            return true;
        }
        return false;
    }
};

// Taking the name as a template argument gives each name its own class, so a single body can
// record which plugin was started.
template <const char* Name>
class OrderedPlugin : public CordovaPlugin {
public:
    void initialize(Application* app) override {
        CordovaPlugin::initialize(app);
        // Recorded on initialize rather than in the constructor, so the list shows the order in
        // which plugins are started.
        creationOrder.push_back(Name);
    }
    // Disowns whatever action it is given. A call that reached this class instead of EchoPlugin
    // would be answered with "Invalid action".
    bool execute(const std::string&, const Json::Value&, CallbackContext&) override {
        return false;
    }
};

// Template arguments of type const char* may not be string literals, so the names are arrays at
// namespace scope. The same arrays serve as the registered names.
constexpr char kDevice[] = "TestDevice";
constexpr char kSplash[] = "TestSplash";

// Constructing a creator registers it. Objects in one source file are constructed in the order of
// their definitions, so echoCreator takes "TestEcho" before duplicateEcho tries to; moving the
// definitions would change the winner.
PluginCreatorImpl<EchoPlugin> echoCreator("TestEcho");
PluginCreatorImpl<OrderedPlugin<kDevice>> deviceCreator(kDevice);
PluginCreatorImpl<OrderedPlugin<kSplash>> splashCreator(kSplash);
// A second registration of a taken name is ignored.
PluginCreatorImpl<OrderedPlugin<kSplash>> duplicateEcho("TestEcho");

// The class name is derived from the plugin name, so feature("Unregistered") declares
// "Unregistered_Class", the text the log message is later checked for. With onload left at "false"
// the plugin is made on its first use.
std::string feature(const std::string& name, const std::string& onload = "false") {
    return "<feature name=\"" + name + "\"><param name=\"cef-package\" value=\"" + name +
           "_Class\" onload=\"" + onload + "\"/></feature>";
}

std::string widget(const std::string& features) {
    return "<widget>" + features + "</widget>";
}

}  // namespace

TEST(PluginRegistry, FirstRegistrationOfANameWins) {
    TestApplication test(widget(feature("TestEcho")));
    ASSERT_EQ(PluginCreator::findCreator("TestEcho"), &echoCreator);
    EXPECT_EQ(PluginCreator::findCreator("testecho"), nullptr);
    // Asking for an echo proves which class the creator builds: an OrderedPlugin would disown the
    // action and status 7 would come back instead of 1.
    const auto deliveries = parseDeliveries(test.exec("TestEcho", "echo", "E1", "[1]"));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].status, 1);
}

TEST(PluginManager, UndeclaredServiceAnswersClassNotFoundOnce) {
    TestApplication test;
    LogCapture log;
    const auto scripts = test.exec("Nope", "x", "N1", "[]");
    ASSERT_EQ(scripts.size(), 1u);
    // An entry holds the callback id, the success flag, the status number, the list of arguments
    // for the callback and the keep flag, in that order.
    EXPECT_EQ(scripts[0],
              "_cordovaNative.deliver([[\"N1\",false,2,[\"Class not found\"],false]]);");
    EXPECT_TRUE(log.contains("[error][PluginManager] exec() call to unknown plugin: Nope"));
}

TEST(PluginManager, UnknownActionAnswersInvalidActionOnce) {
    TestApplication test(widget(feature("TestEcho")));
    const auto scripts = test.exec("TestEcho", "nope", "E2", "[]");
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], "_cordovaNative.deliver([[\"E2\",false,7,[\"Invalid action\"],false]]);");

    // execute returns false here just as for the unknown action above, but the context has already
    // sent its final answer, so no second delivery may follow.
    const auto answered = parseDeliveries(test.exec("TestEcho", "answerThenDisown", "E3", "[]"));
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].message, "refused");
}

TEST(PluginManager, FeatureWithoutCreatorIsSkippedAndLogged) {
    // The capture has to exist before the application, because the declared features are read
    // while TestApplication is being constructed and the message would otherwise be missed.
    LogCapture log;
    TestApplication test(widget(feature("Unregistered")));
    EXPECT_TRUE(
        log.contains("Plugin 'Unregistered' not registered with classname 'Unregistered_Class'"));
    const auto deliveries = parseDeliveries(test.exec("Unregistered", "x", "U1", "[]"));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].status, 2);
}

TEST(PluginManager, SecondDeclarationKeepsTheFirstWithItsOnload) {
    creationOrder.clear();
    LogCapture log;
    TestApplication test(widget(feature(kDevice, "true") + feature(kDevice, "false")));
    EXPECT_TRUE(log.contains("[error][PluginManager] Plugin 'TestDevice' already added"));
    // Only the first declaration asks for onload. If the second replaced it, init would start
    // nothing and the list would be empty; if both were kept, the name would appear twice.
    test.app().getPluginManager()->init();
    EXPECT_EQ(creationOrder, std::vector<std::string>{kDevice});
}

TEST(PluginManager, OnloadPluginsStartInNameOrderAndInitAgainRecreatesThem) {
    creationOrder.clear();
    // Declared with the splash plugin first, while the expected order has "TestDevice" ahead of
    // "TestSplash", so declaration order cannot pass for name order.
    TestApplication test(
        widget(feature(kSplash, "true") + feature(kDevice, "true") + feature("TestEcho")));
    auto& manager = *test.app().getPluginManager();
    // The list was cleared before the application was built and holds exactly two names after this
    // call, so construction alone does not start the onload plugins.
    manager.init();
    EXPECT_EQ(creationOrder, (std::vector<std::string>{kDevice, kSplash}));

    // TestEcho is not marked onload, so the first getPlugin builds it and raises the count by one,
    // and the second returns the same instance.
    const int before = instances;
    const auto echo = manager.getPlugin("TestEcho");
    EXPECT_EQ(instances, before + 1);
    EXPECT_EQ(manager.getPlugin("TestEcho"), echo);

    const auto splash = manager.getPlugin(kSplash);
    // A second init drops the instances made so far and starts the onload plugins again in the
    // same order, which appends the two names once more.
    manager.init();
    EXPECT_EQ(creationOrder, (std::vector<std::string>{kDevice, kSplash, kDevice, kSplash}));
    EXPECT_NE(manager.getPlugin(kSplash), splash);
    EXPECT_NE(manager.getPlugin("TestEcho"), echo);  // lazily made again, not at init
}

TEST(PluginManager, ArgumentTextThatIsNotJsonReachesThePluginAsNull) {
    TestApplication test(widget(feature("TestEcho")));
    // Unparsable text does not stop the call: execute still runs, with a null value as its
    // arguments, and echo sends that null back as a success.
    const auto deliveries = parseDeliveries(test.exec("TestEcho", "echo", "E3", "not json"));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_TRUE(deliveries[0].message.isNull());
}

TEST(PluginManager, ExceptionFromExecuteBecomesAnErrorResult) {
    TestApplication test(widget(feature("TestEcho")));
    LogCapture log;
    // A JSON conversion error inside the plugin, and a plain exception.
    for (const auto& [action, args] : {std::pair{"text", "[{\"a\":1}]"}, {"throw", "[]"}}) {
        const auto deliveries = parseDeliveries(test.exec("TestEcho", action, "T1", args));
        ASSERT_EQ(deliveries.size(), 1u) << action;
        EXPECT_EQ(deliveries[0].status, 9) << action;
        // The page is told which service and action failed, such as "TestEcho.throw". The
        // exception's own text is looked for in the log below.
        EXPECT_NE(deliveries[0].message.asString().find("TestEcho." + std::string(action)),
                  std::string::npos);
    }
    EXPECT_TRUE(log.contains("boom"));
}

TEST(CallbackContext, KeepCallbackResultsThenOneFinalThenDropped) {
    TestApplication test(widget(feature("TestEcho")));
    LogCapture log;
    const auto scripts = test.exec("TestEcho", "progress", "P1", "[]");
    // Three kept results for 0, 1 and 2 plus the final "done" make four scripts, one per result.
    // The "late" result adds none.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], "_cordovaNative.deliver([[\"P1\",true,1,[0],true]]);");
    EXPECT_EQ(scripts[3], "_cordovaNative.deliver([[\"P1\",true,1,[\"done\"],false]]);");
    // The log gives the size of the dropped result instead of its content: "late" with its two
    // quotes is 6 bytes.
    EXPECT_TRUE(
        log.contains("[warning][CallbackContext] Attempted to send a second callback for ID: P1\n"
                     "Result was: status 1, 6 bytes"));
    EXPECT_FALSE(log.contains("late"));
}

TEST(CallbackContext, MessageKindsEncodeExactly) {
    TestApplication test;
    Application& app = test.app();
    Json::Value object;
    object["k"] = "v";
    // The object's text ends in a newline that stays inside the script, where it is plain white
    // space between tokens. Characters outside ASCII go out as they are, without escapes.
    const std::vector<std::pair<std::function<void(CallbackContext&)>, std::string>> cases = {
        {[](CallbackContext& c) { c.success(); },
         "_cordovaNative.deliver([[\"C\",true,1,[\"OK\"],false]]);"},
        {[](CallbackContext& c) { c.success("say \"hi\""); },
         "_cordovaNative.deliver([[\"C\",true,1,[\"say \\\"hi\\\"\"],false]]);"},
        {[&](CallbackContext& c) { c.success(object); },
         "_cordovaNative.deliver([[\"C\",true,1,[{\"k\":\"v\"}\n],false]]);"},
        {[](CallbackContext& c) { c.error(-5); },
         "_cordovaNative.deliver([[\"C\",false,9,[-5],false]]);"},
        {[](CallbackContext& c) { c.success("Grüße – 日本"); },
         "_cordovaNative.deliver([[\"C\",true,1,[\"Grüße – 日本\"],false]]);"},
    };
    for (const auto& [send, expected] : cases) {
        test.client().clear();
        // A new context is needed in each round, since success() or error() finishes a context and
        // a further result on it would be dropped.
        CallbackContext context("C", &app);
        send(context);
        EXPECT_EQ(test.client().scripts(), std::vector<std::string>{expected});
    }
}

// Whatever a page passes as its callback id stays inside one JSON string.
TEST(NativeToJsMessageQueue, CallbackIdsCannotLeaveTheirString) {
    TestApplication test;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"File12", "File12"},
        {"Grüße日本", "Grüße日本"},
        {"x');alert(1);('", "x');alert(1);('"},
        {"x\"]]);alert(1);([[\"", "x\\\"]]);alert(1);([[\\\""},
        {"back\\slash\\", "back\\\\slash\\\\"},
        {"line\nbreak\r\x7f", "line\\u000abreak\\u000d\\u007f"},
        {"sep\u2028par\u2029", "sep\\u2028par\\u2029"},
        {std::string("nul\0", 4), "nul\\u0000"},
        {"bad\xff\xc0\x80\xed\xa0\x80", "bad\\u00ff\\u00c0\\u0080\\u00ed\\u00a0\\u0080"},
    };
    for (const auto& [id, literal] : cases) {
        test.client().clear();
        CallbackContext(id, &test.app()).success();
        EXPECT_EQ(test.client().scripts(),
                  std::vector<std::string>{"_cordovaNative.deliver([[\"" + literal +
                                           "\",true,1,[\"OK\"],false]]);"});
    }
}

TEST(PluginResult, StringQuotingEscapesEveryControlByte) {
    std::string text;
    // Starts at zero, so the text begins with a NUL byte and also shows that the encoder goes by
    // the string's length.
    for (int c = 0; c < 0x20; ++c)
        text.push_back(char(c));
    text += "\"\\/é";
    const PluginResult result(PluginResult::Ok, text);
    EXPECT_EQ(result.getEncodedMessage(),
              "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000B\\f\\r"
              "\\u000E\\u000F\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018"
              "\\u0019\\u001A\\u001B\\u001C\\u001D\\u001E\\u001F\\\"\\\\/é\"");
    // getMessage() gives back the raw text without quotes or escapes, unlike getEncodedMessage().
    EXPECT_EQ(result.getMessage(), text);
}

// Large answers are written as text directly; the page must get the very bytes the tree would
// have given.
TEST(PluginResult, CompactJsonTextEqualsTheSameTreeByteForByte) {
    // Holds NUL as well as bytes above 0x7f that do not form valid UTF-8, so both writers must
    // also agree on how they treat malformed text.
    std::string everyByte;
    for (int c = 0; c < 256; ++c)
        everyByte.push_back(char(c));
    // Whole numbers such as 1.0, negative zero and very large or small exponents are where two
    // number formatters tend to differ. Infinity has no JSON form, so there the writer must match
    // whatever the tree's writer prints.
    const double reals[] = {0.5,
                            1.0,
                            -0.0,
                            0.1,
                            1e300,
                            1e-7,
                            123456789012345678.0,
                            -2.5e-300,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    const int64_t integers[] = {0, -1, 42, std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max()};

    // From here the tree and the writer are filled in step: each append has its counterpart in the
    // writer, in the same order. A value added to one side alone makes the final comparison fail.
    Json::Value tree(Json::arrayValue);
    JsonTextWriter writer;
    writer.beginArray();
    // Built from a begin and end pointer because the text contains a NUL, at which a plain C
    // string would stop.
    tree.append(Json::Value(everyByte.data(), everyByte.data() + everyByte.size()));
    writer.text(everyByte);
    for (const double real : reals) {
        tree.append(real);
        writer.real(real);
    }
    for (const int64_t integer : integers) {
        tree.append(Json::Int64(integer));
        writer.integer(integer);
    }
    tree.append(Json::Value());
    writer.null();
    tree.append(Json::Value(Json::objectValue));
    writer.beginObject().endObject();
    tree.append(Json::Value(Json::arrayValue));
    writer.beginArray().endArray();
    // append returns a reference to the element inside the tree, so the members set below land in
    // the tree itself and not in a copy.
    Json::Value& object = tree.append(Json::Value(Json::objectValue));
    object[""] = "empty name";
    object["a"]["rows"].append(Json::Value(Json::objectValue))["x\ny"] = 1;
    object["ab"] = Json::Value(Json::arrayValue);
    object["b\xC3\xA9"] = "é";
    // The tree prints its members sorted by name, whereas the writer prints them in call order.
    // The key calls must therefore follow byte order: the empty name, "a", "ab", then "b" with its
    // accented letter.
    writer.beginObject()
        .key("")
        .text("empty name")
        .key("a")
        .beginObject()
        .key("rows")
        .beginArray()
        .beginObject()
        .key("x\ny")
        .integer(1)
        .endObject()
        .endArray()
        .endObject()
        .key("ab")
        .beginArray()
        .endArray()
        .key("b\xC3\xA9")
        .text("é")
        .endObject();
    writer.endArray();

    const PluginResult fromTree(PluginResult::Ok, tree);
    const PluginResult fromText(PluginResult::Ok, PluginResult::CompactJson{writer.take()});
    EXPECT_EQ(fromText.getEncodedMessage(), fromTree.getEncodedMessage());
    EXPECT_EQ(fromText.getMessageType(), PluginResult::Json);
    // A result made from finished text has no separate raw message; its content is reached through
    // getEncodedMessage().
    EXPECT_TRUE(fromText.getMessage().empty());
}

TEST(PluginResult, DefaultMessagesAndUnknownStatus) {
    EXPECT_EQ(PluginResult(PluginResult::NoResult).getEncodedMessage(), "\"No result\"");
    EXPECT_EQ(PluginResult(PluginResult::JsonError).getEncodedMessage(), "\"JSON error\"");
    // A status outside the known range falls back to an empty message, encoded as a pair of
    // quotes.
    EXPECT_EQ(PluginResult(static_cast<PluginResult::Status>(42)).getEncodedMessage(), "\"\"");
}

TEST(NativeToJsMessageQueue, NoResultWithKeepCallbackIsNeverDeliveredAndEmptyIdIsLost) {
    TestApplication test;
    LogCapture log;
    auto keep = std::make_shared<PluginResult>(PluginResult::NoResult);
    // NoResult together with the keep flag has nothing to tell the page, so no script may appear.
    // Without the flag, as for K2 below, it is delivered with status 0 and counts as a success.
    keep->setKeepCallback(true);
    test.app().sendPluginResult(keep, "K1");
    test.app().sendPluginResult(std::make_shared<PluginResult>(PluginResult::Ok), "");
    EXPECT_TRUE(test.client().scripts().empty());
    EXPECT_TRUE(
        log.contains("[error][NativeToJsMessageQueue] Got plugin result with no callbackId"));

    test.app().sendPluginResult(std::make_shared<PluginResult>(PluginResult::NoResult), "K2");
    EXPECT_EQ(test.client().scripts(),
              std::vector<std::string>{
                  "_cordovaNative.deliver([[\"K2\",true,0,[\"No result\"],false]]);"});
}

// A queue whose bridge mode is off until the test has filled it.
class QueueBatching : public ::testing::Test {
protected:
    void fill(const std::vector<std::string>& ids, size_t messageSize = 1) {
        for (const auto& id : ids) {
            queue.enqueueMessage(std::make_shared<JsMessage>(
                std::make_shared<PluginResult>(PluginResult::Ok, std::string(messageSize, 'x')),
                id));
        }
    }
    // Must stay declared before the queue, whose initializer calls test.app(); members are
    // initialized in the order of their declarations.
    TestApplication test;
    NativeToJsMessageQueue queue{&test.app()};
    // With mode 0 an enqueued message stays in the queue, so a test decides itself when to take
    // messages out.
    void SetUp() override { queue.setBridgeMode(0); }
};

TEST_F(QueueBatching, ThreeMessagesLeaveInOneCall) {
    fill({"a", "b", "c"});
    EXPECT_EQ(queue.popMessagesAsScript(),
              "_cordovaNative.deliver([[\"a\",true,1,[\"x\"],false],[\"b\",true,1,[\"x\"],false],"
              "[\"c\",true,1,[\"x\"],false]]);");
    // An empty string is the answer when nothing is queued.
    EXPECT_EQ(queue.popMessagesAsScript(), "");
}

TEST_F(QueueBatching, BatchCutAtTheBoundEndsWithThePollingLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs over 500 MB of messages; the plain build runs it";
#endif
    // Three messages of 200 MB estimated each: two fit under 524288000 bytes, the third waits.
    const size_t big = 200'000'000;
    // By the estimate checked in the JsMessage test, each message counts 1 + 1 + 4 + 1 + 200000000
    // = 200000007. Two make 400000014, below the bound, and a third would bring the sum to
    // 600000021.
    fill({"a", "b", "c"}, big);
    const std::string script = queue.popMessagesAsScript();
    const std::string polling =
        "window.setTimeout(function(){cordova.require('cordova/plugin/cef/"
        "polling').pollOnce();},0);";
    // The 10 extra characters are the 9 of "}finally{" and the closing brace. Polling sits in the
    // finally block so that the page asks for the rest even if a callback throws.
    EXPECT_EQ(script.substr(script.size() - polling.size() - 10), "}finally{" + polling + "}");
    EXPECT_EQ(script.compare(0, 4, "try{"), 0);
    EXPECT_EQ(parseDeliveries(script).size(), 2u);
    // The left-over message leaves alone with the next pop.
    const std::string rest = queue.popMessagesAsScript();
    // The 29 characters reach up to the comma after the id, which shows that the script begins
    // with message c and has no try block.
    EXPECT_EQ(rest.compare(0, 29, "_cordovaNative.deliver([[\"c\","), 0);
    EXPECT_EQ(rest.back(), ';');
}

// A lone answer's script is written around the answer's own text, which only its last owner may
// take: a result someone else still holds keeps its text.
TEST_F(QueueBatching, ALoneAnswerLeavesItsTextToWhoeverStillHoldsIt) {
    // U+2028 and the name "__proto__" are values that a JavaScript literal could treat differently
    // from JSON, so they are worth comparing exactly.
    Json::Value rows(Json::arrayValue);
    rows.append("\u2028");
    rows.append(Json::Value(Json::objectValue))["__proto__"] = 1;
    const std::string expected =
        "_cordovaNative.deliver([[\"L\",true,1,[" + Helper::writeCompactJson(rows) + "\n],true]]);";
    for (const bool held : {false, true}) {
        auto result = std::make_shared<PluginResult>(PluginResult::Ok, rows);
        result->setKeepCallback(true);
        // Copied before the result is queued, because delivery may take the text out of the
        // result.
        const std::string text = result->getEncodedMessage();
        // The conditional yields a new shared pointer: a copy when held, which leaves two owners,
        // and a moved one otherwise. In the second case result is null afterwards, so it may be
        // read only when held is true.
        queue.enqueueMessage(std::make_shared<JsMessage>(held ? result : std::move(result), "L"));
        EXPECT_EQ(queue.popMessagesAsScript(), expected) << held;
        if (held) {
            EXPECT_EQ(result->getEncodedMessage(), text);
        }
    }
}

TEST_F(QueueBatching, SetBridgeModeRejectsUnknownModesAndDrainsOnSwitch) {
    LogCapture log;
    fill({"a"});
    queue.setBridgeMode(2);
    EXPECT_TRUE(log.contains("[error][NativeToJsMessageQueue] Invalid NativeToJsBridgeMode: 2"));
    // The rejected mode leaves mode 0 in force, so message a is still waiting. Switching to mode 1
    // below delivers it at once, without another enqueue.
    EXPECT_TRUE(test.client().scripts().empty());
    queue.setBridgeMode(1);
    EXPECT_TRUE(log.contains("[debug][NativeToJsMessageQueue] Set native->JS mode to 1"));
    EXPECT_EQ(test.client().scripts().size(), 1u);
}

TEST(JsMessage, EstimatedLengthFollowsTheMessageKind) {
    const auto estimate = [](PluginResultPtr result, const std::string& id) {
        return JsMessage(std::move(result), id).estimatedLength();
    };
    // base = digits(status) + len(id) + 4
    EXPECT_EQ(estimate(std::make_shared<PluginResult>(PluginResult::Ok, "abc"), "id"),
              1 + 2 + 4 + 1 + 3);
    // A number counts like text, by its printed length: -12 has 3 characters, and the status
    // contributes one digit.
    EXPECT_EQ(estimate(std::make_shared<PluginResult>(PluginResult::Error, -12), "id"),
              1 + 2 + 4 + 1 + 3);
    Json::Value value(Json::arrayValue);
    value.append(1);
    // The array [1] adds 4 to the base of 7, without the extra 1 counted for text and numbers.
    EXPECT_EQ(estimate(std::make_shared<PluginResult>(PluginResult::Ok, value), "id"),
              1 + 2 + 4 + 4);
}

TEST(NativeToJsMessageQueue, ResultsFromManyThreadsAllArriveOnce) {
    TestApplication test;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run; the
        // application is shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // One context per result, since each success is final. Reusing the id is fine, as
                // the "second callback" check belongs to the context.
                CallbackContext context("T" + std::to_string(t), &test.app());
                context.success(i);
            }
        });
    }
    // Joining first ensures that the scripts are complete when counted, and that no thread still
    // uses the application when it is destroyed.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(parseDeliveries(test.client().scripts()).size(), 2000u);
}

namespace {

// A queued call that waits for the stopping thread (as one waiting for GTK's does) finishes
// because the stopping thread serves while it waits; queued calls still all run, in order.
TEST(BridgeThread, StopServesTheCallingThreadUntilQueuedCallsHaveRun) {
    BridgeThread bridge;
    std::atomic<bool> served{false};
    // A plain vector is enough: the posted calls run on the bridge's thread, and this thread reads
    // it after stop() has returned.
    std::vector<int> ran;
    bridge.post([&] { ran.push_back(1); });
    bridge.post([&] {
        while (!served)
            std::this_thread::yield();
        ran.push_back(2);
    });
    // The second call spins until served is set, and that happens only in this function. If stop()
    // merely waited for the queue, neither side could go on.
    bridge.stop([&] { served = true; });
    // Posted after the stop, so it is not run and 3 must be missing from the list.
    bridge.post([&] { ran.push_back(3); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace

namespace {

template <class T>
std::string shown(const std::optional<T>& read) {
    // The dash keeps "reads nothing" apart from an empty text, which prints as nothing at all:
    // [""] gives "string=" but "int=-".
    if (!read)
        return "-";
    std::ostringstream text;
    text << *read;
    return text.str();
}

// Every getter's reading of one argument, "-" where it reads nothing.
std::string everyReading(const std::string& argsText, Json::ArrayIndex index) {
    Json::Value parsed;
    // When parsing fails, the arguments end up reading just like an empty array, as the "not json"
    // row of the test expects.
    Helper::parseJson(argsText, parsed);
    const CordovaArgs args(parsed);
    return "null=" + std::to_string(args.isNull(index)) +
           " string=" + shown(args.getString(index)) +
           " opt=" + shown(args.optString(index, "fb")) + " int=" + shown(args.getInt(index)) +
           " unsigned=" + shown(args.getUnsigned(index)) + " float=" + shown(args.getFloat(index)) +
           " text=" + shown(args.getText(index));
}

}  // namespace

TEST(CordovaArgs, EachGetterReadsEachKindOfArgument) {
    struct Case {
        const char* args;
        Json::ArrayIndex index;
        const char* readings;
    };
    // A missing, null or non-array argument reads as the fallback, zero or empty text. Strings are
    // not turned into numbers, so "12" has no int reading. Fractions are cut towards zero: -2.75
    // gives int -2 but no unsigned. 4000000000 exceeds the signed 32-bit maximum of 2147483647 and
    // fits only unsigned and float.
    const Case cases[] = {
        {"[]", 0, "null=1 string=- opt=fb int=0 unsigned=0 float=0 text="},
        {"[\"a\"]", 1, "null=1 string=- opt=fb int=0 unsigned=0 float=0 text="},
        {"{\"0\": \"a\"}", 0, "null=1 string=- opt=fb int=0 unsigned=0 float=0 text="},
        {"\"a\"", 0, "null=1 string=- opt=fb int=0 unsigned=0 float=0 text="},
        {"not json", 0, "null=1 string=- opt=fb int=0 unsigned=0 float=0 text="},
        {"[null]", 0, "null=1 string=- opt=fb int=0 unsigned=0 float=0 text="},
        {"[\"\"]", 0, "null=0 string= opt= int=- unsigned=- float=- text="},
        {"[1, \"12\"]", 1, "null=0 string=12 opt=12 int=- unsigned=- float=- text=12"},
        {"[true]", 0, "null=0 string=- opt=- int=1 unsigned=1 float=1 text=true"},
        {"[false]", 0, "null=0 string=- opt=- int=0 unsigned=0 float=0 text=false"},
        {"[-3]", 0, "null=0 string=- opt=- int=-3 unsigned=- float=-3 text=-3"},
        {"[4000000000]", 0,
         "null=0 string=- opt=- int=- unsigned=4000000000 float=4e+09 "
         "text=4000000000"},
        {"[2.75]", 0, "null=0 string=- opt=- int=2 unsigned=2 float=2.75 text=2.75"},
        {"[-2.75]", 0, "null=0 string=- opt=- int=-2 unsigned=- float=-2.75 text=-2.75"},
        {"[1e20]", 0, "null=0 string=- opt=- int=- unsigned=- float=1e+20 text=1e+20"},
        {"[[1]]", 0, "null=0 string=- opt=- int=- unsigned=- float=- text=-"},
        {"[{}]", 0, "null=0 string=- opt=- int=- unsigned=- float=- text=-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(everyReading(c.args, c.index), c.readings) << c.args << " at " << c.index;
}
