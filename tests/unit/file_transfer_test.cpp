#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <json/writer.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/bridge/PluginManager.h"
#include "common/host/Application.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"
#include "support/TransferServer.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kWidget = widgetWith({"File", "FileTransfer"});

std::string fileUrl(const fs::path& path) {
    return "file://" + path.string();
}

Json::Value json(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Helper::parseJson(text, value)) << text;
    return value;
}

std::vector<std::string> folderListing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class FileTransferTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<TransferServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    fs::path persistent() { return test.paths().getPersistentDir(); }

    std::vector<Delivery> call(const std::string& action, const Json::Value& args) {
        return parseDeliveries(test.execUntilAnswered("FileTransfer", action, "FileTransfer1",
                                                      Helper::writeCompactJson(args)));
    }

    std::vector<Delivery> download(const std::string& source, const std::string& targetUrl) {
        Json::Value args(Json::arrayValue);
        args.append(source);
        args.append(targetUrl);
        return call("download", args);
    }

    // The one final error object of a call that sent nothing else.
    static Json::Value onlyError(const std::vector<Delivery>& deliveries) {
        EXPECT_EQ(deliveries.size(), 1u);
        if (deliveries.empty())
            return {};
        EXPECT_EQ(deliveries[0].status, 9);
        EXPECT_FALSE(deliveries[0].keepCallback);
        return deliveries[0].message;
    }

    // With the server's answer as "body" when it answered with a status.
    static Json::Value errorObject(int code, const std::string& source, const std::string& target,
                                   int httpStatus = 0, int systemCode = 0,
                                   const std::string& body = "status page") {
        Json::Value error;
        error["code"] = code;
        error["source"] = source;
        error["target"] = target;
        error["http_status"] = httpStatus;
        error["system_code"] = systemCode;
        if (httpStatus != 0)
            error["body"] = body;
        return error;
    }

    static Delivery onlyResult(const std::vector<Delivery>& deliveries) {
        EXPECT_EQ(deliveries.size(), 1u);
        return deliveries.empty() ? Delivery{} : deliveries[0];
    }

    // The final result, after which only keep-callback progress may have come, never past
    // its total.
    static Delivery finalResult(const std::vector<Delivery>& deliveries) {
        EXPECT_FALSE(deliveries.empty());
        if (deliveries.empty())
            return {};
        for (size_t i = 0; i + 1 < deliveries.size(); ++i) {
            EXPECT_TRUE(deliveries[i].keepCallback);
            EXPECT_LE(deliveries[i].message["loaded"].asInt64(),
                      deliveries[i].message["total"].asInt64());
        }
        EXPECT_FALSE(deliveries.back().keepCallback);
        return deliveries.back();
    }

    static std::unique_ptr<TransferServer> server;
    TestApplication test{kWidget};
};

std::unique_ptr<TransferServer> FileTransferTest::server;

TEST_F(FileTransferTest, DownloadReportsProgressPerFullBlockThenAnswersTheEntry) {
    const fs::path target = persistent() / "forms" / "new" / "data.bin";
    const auto deliveries = download(server->http("/bytes/150000"), fileUrl(target));

    ASSERT_EQ(deliveries.size(), 4u);
    const int loaded[] = {65536, 131072, 150000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(deliveries[i].status, 1);
        EXPECT_TRUE(deliveries[i].keepCallback);
        EXPECT_EQ(deliveries[i].message, json("{\"lengthComputable\":true,\"loaded\":" +
                                              std::to_string(loaded[i]) + ",\"total\":150000}"));
    }
    EXPECT_EQ(deliveries[3].status, 1);
    EXPECT_FALSE(deliveries[3].keepCallback);
    EXPECT_EQ(deliveries[3].message,
              json("{\"isFile\":true,\"isDirectory\":0,\"name\":\"data.bin\",\"fullPath\":\"" +
                   fileUrl(target) + "\",\"nativeURL\":\"" + fileUrl(target) + "\"}"));
    EXPECT_EQ(readFile(target), patternBytes(150000));
    EXPECT_EQ(folderListing(target.parent_path()), std::vector<std::string>{"data.bin"});
}

TEST_F(FileTransferTest, DownloadWithoutContentLengthAnswersOnlyTheEntry) {
    const fs::path target = persistent() / "stream.bin";
    const auto deliveries = download(server->http("/nolength/200000"), fileUrl(target));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].status, 1);
    EXPECT_EQ(deliveries[0].message["name"], "stream.bin");
    EXPECT_EQ(readFile(target), patternBytes(200000));
}

TEST_F(FileTransferTest, DownloadStoresWhatTheServerMeant) {
    struct Case {
        std::string source;
        std::string content;
    };
    const std::string text = [] {
        std::string repeated;
        for (int i = 0; i < 1000; ++i)
            repeated += "decoded text\n";
        return repeated;
    }();
    const Case cases[] = {
        {server->http("/gzip"), text},
        // TLS on a port of its own; the fragment before the query is not part of the request.
        {server->https("/a#frag?x=1"), "/a?x=1"},
        {server->http("/redirect/bytes/10"), patternBytes(10)},
        {server->http("/bytes/0"), ""},
    };
    for (const Case& c : cases) {
        const fs::path target = persistent() / "out.txt";
        const Delivery result = finalResult(download(c.source, fileUrl(target)));
        EXPECT_EQ(result.status, 1) << c.source << " " << result.message;
        EXPECT_EQ(readFile(target), c.content) << c.source;
    }
}

TEST_F(FileTransferTest, FailedDownloadLeavesTheTargetAsItWas) {
    struct Case {
        std::string path;
        int httpStatus;
        int systemCode;
    };
    const Case cases[] = {
        {"/status/404", 404, 0},
        {"/status/500", 500, 0},
        {"/truncated/300000", 0, 18},  // CURLE_PARTIAL_FILE
    };
    for (const Case& c : cases) {
        const fs::path fresh = persistent() / "fresh.bin";
        const Delivery result = finalResult(download(server->http(c.path), fileUrl(fresh)));
        EXPECT_EQ(result.status, 9);
        EXPECT_EQ(result.message,
                  errorObject(3, server->http(c.path), fileUrl(fresh), c.httpStatus, c.systemCode));
        EXPECT_FALSE(fs::exists(fresh)) << c.path;

        const fs::path existing = persistent() / "existing.bin";
        writeFile(existing, "the form the user filled in");
        EXPECT_EQ(finalResult(download(server->http(c.path), fileUrl(existing))).status, 9);
        EXPECT_EQ(readFile(existing), "the form the user filled in") << c.path;
        EXPECT_EQ(folderListing(persistent()), std::vector<std::string>{"existing.bin"});
    }
}

TEST_F(FileTransferTest, UnusableSourcesAnswerCodeTwoAndDataUrlsAreWritten) {
    const std::string target = fileUrl(persistent() / "note.txt");
    for (const std::string source : {"httpssss://exa mple.com", "ftp://127.0.0.1/x", "data:text"})
        EXPECT_EQ(onlyError(download(source, target)), errorObject(2, source, target)) << source;
    EXPECT_FALSE(fs::exists(persistent() / "note.txt"));

    struct Case {
        std::string source;
        std::string content;
    };
    const Case cases[] = {
        {"data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==", "Hello, World!"},
        {"data:,A%20brief%20note#end", "A brief note"},
        {"data:text/plain;charset=utf-8,Gr%C3%BC%C3%9Fe",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"data:application/octet-stream;BASE64,AAEC%2F%2B8%3D", std::string("\0\1\2\xFF\xEF", 5)},
        {"data:,", ""},
    };
    for (const Case& c : cases) {
        const auto deliveries = download(c.source, target);
        ASSERT_EQ(deliveries.size(), 1u) << c.source;
        EXPECT_EQ(deliveries[0].status, 1) << c.source << " " << deliveries[0].message;
        EXPECT_EQ(deliveries[0].message["name"], "note.txt");
        EXPECT_EQ(readFile(persistent() / "note.txt"), c.content) << c.source;
    }
    EXPECT_EQ(folderListing(persistent()), std::vector<std::string>{"note.txt"});
}

TEST_F(FileTransferTest, StatusAnswersCarryTheServerBody) {
    const std::string target = fileUrl(persistent() / "page.html");
    const std::string unchanged = server->http("/status/304");
    EXPECT_EQ(finalResult(download(unchanged, target)).message,
              errorObject(3, unchanged, target, 304, 0, ""));
    const std::string refused = server->http("/auth");
    EXPECT_EQ(finalResult(download(refused, target)).message,
              errorObject(3, refused, target, 401, 0, "who are you"));
    EXPECT_FALSE(fs::exists(persistent() / "page.html"));
}

// Sent as Basic authentication, and never written to the log, whatever the outcome.
TEST_F(FileTransferTest, CredentialsInTheUrlAreSentAndNotLogged) {
    LogCapture log;
    const std::string port = std::to_string(server->httpsPort());
    const std::string granted = "https://field:s3cret@127.0.0.1:" + port + "/auth";
    const fs::path target = persistent() / "whoami.txt";
    EXPECT_EQ(finalResult(download(granted, fileUrl(target))).status, 1);
    EXPECT_EQ(readFile(target), "field:s3cret");
    const std::string closed = "http://field:s3cret@127.0.0.1:1/auth";
    EXPECT_EQ(finalResult(download(closed, fileUrl(target))).message["code"], 3);
    EXPECT_TRUE(log.contains("Download failed"));
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

TEST_F(FileTransferTest, ServerCertificateIsCheckedAgainstTheTrustStore) {
    const std::string bundle = server->caBundle();
    unsetenv("CURL_CA_BUNDLE");
    const fs::path target = persistent() / "secure.txt";
    const Json::Value error = onlyError(download(server->https("/a"), fileUrl(target)));
    setenv("CURL_CA_BUNDLE", bundle.c_str(), 1);
    EXPECT_EQ(error["code"], 3);
    EXPECT_EQ(error["system_code"], 60);  // CURLE_PEER_FAILED_VERIFICATION
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(FileTransferTest, DownloadTargetMustBeAFileUrlInsideTheSandbox) {
    const std::string source = server->http("/bytes/10");
    const std::string outside = fileUrl(test.root().path() / "elsewhere.bin");
    EXPECT_EQ(onlyError(download(source, outside)), errorObject(1, source, outside));
    EXPECT_FALSE(fs::exists(test.root().path() / "elsewhere.bin"));

    const std::string climbing = fileUrl(persistent() / ".." / ".." / ".." / "up.bin");
    EXPECT_EQ(onlyError(download(source, climbing))["code"], 1);
    EXPECT_EQ(onlyError(download(source, server->http("/x")))["code"], 1);
    EXPECT_EQ(onlyError(download(source, fileUrl(persistent())))["system_code"], EISDIR);

    Json::Value wrongType = json("[\"" + source + "\", 42]");
    EXPECT_EQ(onlyError(call("download", wrongType)), errorObject(1, source, ""));
    EXPECT_EQ(onlyError(call("download", json("{}")))["code"], 1);
}

TEST_F(FileTransferTest, DownloadOfAFileUrlCopiesTheLocalFile) {
    const fs::path source = test.paths().getTempDir() / "shipped form.xml";
    writeFile(source, "<form/>");
    const fs::path target = persistent() / "copied" / "form.xml";
    const auto deliveries = download(fileUrl(source), fileUrl(target));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].status, 1);
    EXPECT_EQ(deliveries[0].message["fullPath"], fileUrl(target));
    EXPECT_EQ(readFile(target), "<form/>");
}

// Each refusal is one answer: code 1 for a source outside the sandbox (the databases' folder
// included, and whether it exists or not), code 2 for the other faults of a local copy.
TEST_F(FileTransferTest, RefusedLocalCopyAnswersOnce) {
    const fs::path inside = persistent() / "a.txt";
    writeFile(inside, "keep");
    fs::create_directories(persistent() / "folder");
    const fs::path key = test.paths().getDbDir() / "db_access.bin";
    writeFile(key, "sealed");
    fs::create_symlink("/etc/passwd", persistent() / "passwd");
    struct Case {
        std::string source;
        fs::path target;
        int code;
    };
    const Case cases[] = {
        {fileUrl(inside), inside, 2},                                          // the same file
        {fileUrl(inside), persistent() / "folder", 2},                         // onto a directory
        {fileUrl(persistent() / "missing.txt"), persistent() / "b", 2},        // no such source
        {fileUrl(persistent() / "folder"), persistent() / "c", 2},             // not a file
        {"file:///etc/passwd", persistent() / "d", 1},                         // outside
        {fileUrl(persistent() / "passwd"), persistent() / "e", 1},             // linked outside
        {fileUrl(key), persistent() / "f", 1},                                 // the database key
        {fileUrl(test.root().path() / "missing.txt"), persistent() / "g", 1},  // outside, absent
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onlyError(download(c.source, fileUrl(c.target))),
                  errorObject(c.code, c.source, c.target.string()))
            << c.source;
    }
    EXPECT_EQ(folderListing(persistent()).size(), 3u);  // a.txt, folder and the link
    EXPECT_EQ(readFile(inside), "keep");
}

class FileTransferUploadTest : public FileTransferTest {
protected:
    std::vector<Delivery> upload(const fs::path& file, const std::string& serverUrl,
                                 const Json::Value& options) {
        Json::Value args(Json::arrayValue);
        args.append(fileUrl(file));
        args.append(serverUrl);
        for (const auto& option : options)
            args.append(option);
        return call("upload", args);
    }

    Json::Value recordedHeaders() {
        return json(readFile(server->folder() / "upload.headers.json"));
    }
    std::string recordedBody() { return readFile(server->folder() / "upload.body"); }
};

TEST_F(FileTransferUploadTest, BodyIsTheMultipartFormWithFieldsInKeyOrderAndDefaultNames) {
    const fs::path file = persistent() / "photo.jpg";
    writeFile(file, "0123456789");
    const auto deliveries = upload(file, server->http("/upload"),
                                   json("[null, null, null, {\"a\":\"1\",\"n\":5,\"b\":true,"
                                        "\"z\":null}]"));
    const Delivery result = finalResult(deliveries);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, json("{\"bytesSent\":10,\"response\":\"1\",\"body\":\"stored\","
                                   "\"responseCode\":200}"));

    const std::string dashes28 = "----------------------------";
    const std::string expected =
        dashes28 + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + dashes28 +
        "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntrue\r\n" + dashes28 +
        "\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n5\r\n" + dashes28 +
        "\r\nContent-Disposition: form-data; name=\"uploaded_name\"; filename=\"uploaded_file\""
        "\r\nContent-Type: application/octet-stream\r\n\r\n0123456789\r\n" +
        dashes28 + "--\r\n";
    EXPECT_EQ(recordedBody(), expected);
    // Progress counts the whole body as it is handed over, up to all of it.
    ASSERT_GE(deliveries.size(), 2u);
    const Json::Value& last = deliveries[deliveries.size() - 2].message;
    EXPECT_EQ(last,
              json("{\"lengthComputable\":true,\"loaded\":" + std::to_string(expected.size()) +
                   ",\"total\":" + std::to_string(expected.size()) + "}"));
    const Json::Value headers = recordedHeaders();
    EXPECT_EQ(headers["content-length"], std::to_string(expected.size()));
    EXPECT_EQ(headers["content-type"], "multipart/form-data; boundary=--------------------------");
    EXPECT_EQ(headers["user-agent"], "Cordova");
    EXPECT_FALSE(headers.isMember("expect"));
    EXPECT_FALSE(headers.isMember("authorization"));
}

TEST_F(FileTransferUploadTest, HttpsWithCredentialsFromTheUrlAndNamedFilePart) {
    const fs::path file = persistent() / "notes.txt";
    writeFile(file, "hello");
    const std::string url =
        "https://field:s3cret@127.0.0.1:" + std::to_string(server->httpsPort()) + "/upload?form=7";
    const Delivery result = finalResult(
        upload(file, url, json("[\"attachment\", \"notes.txt\", \"text/plain\", {\"lat\":47.3}]")));
    EXPECT_EQ(result.status, 1) << result.message;
    EXPECT_EQ(recordedHeaders()["authorization"], "Basic ZmllbGQ6czNjcmV0");
    const std::string body = recordedBody();
    EXPECT_NE(body.find("name=\"lat\"\r\n\r\n47.3\r\n"), std::string::npos) << body;
    EXPECT_NE(body.find("name=\"attachment\"; filename=\"notes.txt\"\r\nContent-Type: "
                        "text/plain\r\n\r\nhello\r\n"),
              std::string::npos)
        << body;
}

TEST_F(FileTransferUploadTest, FailuresAnswerTheirClass) {
    const fs::path file = persistent() / "f.bin";
    writeFile(file, "x");
    fs::create_directories(persistent() / "dir");
    const fs::path outside = test.root().path() / "outside.bin";
    writeFile(outside, "x");
    struct Case {
        fs::path file;
        std::string server;
        Json::Value options;
        int code;
        int httpStatus;
    };
    const Case cases[] = {
        {file, server->http("/status/500"), json("[]"), 3, 500},
        {file, server->http("/status/404"), json("[]"), 3, 404},
        {outside, server->http("/upload"), json("[]"), 1, 0},
        {persistent() / "dir", server->http("/upload"), json("[]"), 1, 0},
        {persistent() / "missing.bin", server->http("/upload"), json("[]"), 1, 0},
        {file, "ftp://127.0.0.1/upload", json("[]"), 2, 0},
        {file, "not a url", json("[]"), 2, 0},
        {file, server->http("/upload"), json("[7]"), 2, 0},
        {file, server->http("/upload"), json("[null, null, null, [1]]"), 2, 0},
    };
    for (const Case& c : cases) {
        const Delivery error = finalResult(upload(c.file, c.server, c.options));
        EXPECT_EQ(error.status, 9);
        EXPECT_EQ(error.message, errorObject(c.code, fileUrl(c.file), c.server, c.httpStatus))
            << c.file << " " << c.server << " " << c.options;
    }
    // Nothing listens on port 1.
    const std::string closed = "http://127.0.0.1:1/upload";
    const Json::Value refused = finalResult(upload(file, closed, json("[]"))).message;
    EXPECT_EQ(refused["code"], 3);
    EXPECT_EQ(refused["system_code"], 7);  // CURLE_COULDNT_CONNECT
}

TEST_F(FileTransferTest, OtherActionsAreInvalid) {
    const auto deliveries = call("pause", json("[]"));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].status, 7);
}

}  // namespace

namespace {

TEST_F(FileTransferTest, DownloadGoesThroughTheConfiguredProxy) {
    setenv("http_proxy", server->http("").c_str(), 1);
    const fs::path target = persistent() / "proxied.txt";
    const Delivery result =
        finalResult(download("http://forms.example.invalid/a", fileUrl(target)));
    unsetenv("http_proxy");
    EXPECT_EQ(result.status, 1) << result.message;
    // A proxy is asked for the whole URL; the test server answers with what it was asked for.
    EXPECT_EQ(readFile(target), "http://forms.example.invalid/a");
}

}  // namespace

// Takes connections into its backlog and never answers them.
class SilentListener {
public:
    SilentListener() : socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(socket, 64);
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(socket); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

private:
    int socket;
    int port = 0;
};

TEST_F(FileTransferTest, ReleasedPluginAbortsItsStalledTransfersWithAnAnswerEach) {
    const SilentListener silent;
    const std::string target = fileUrl(persistent() / "never.bin");
    const std::string upload = fileUrl(persistent() / "sent.txt");
    writeFile(persistent() / "sent.txt", "observations");
    test.exec("FileTransfer", "download", "Down",
              "[\"" + silent.url("/form") + "\", \"" + target + "\"]");
    test.exec("FileTransfer", "upload", "Up",
              "[\"" + upload + "\", \"" + silent.url("/up") + "\"]");
    const auto& manager = test.app().getPluginManager();
    manager->init();
    manager->init();  // the second init releases the plugins

    std::vector<Delivery> answers = parseDeliveries(test.client().scripts());
    std::erase_if(answers, [](const Delivery& answer) { return answer.keepCallback; });
    ASSERT_EQ(answers.size(), 2u);
    for (const Delivery& answer : answers) {
        const bool down = answer.callbackId == "Down";
        EXPECT_EQ(answer.message, errorObject(3, down ? silent.url("/form") : upload,
                                              down ? target : silent.url("/up"), 0,
                                              42))  // CURLE_ABORTED_BY_CALLBACK
            << answer.callbackId;
    }
    EXPECT_FALSE(fs::exists(persistent() / "never.bin"));
}

// The page names its transfers by an id (after the download's target, or the upload's options);
// an abort ends each running one with that id: its own call answers code 4 once, and a download
// leaves no part behind. The abort itself answers at once, whether it found a transfer or not.
TEST_F(FileTransferTest, AbortEndsTheTransfersWithItsIdOnce) {
    const fs::path file = persistent() / "large.bin";
    writeFile(file, std::string(8 << 20, 'x'));
    const std::string downloadSource = server->http("/stall/10000000");
    const std::string target = fileUrl(persistent() / "partial.bin");
    const std::string stalled = server->http("/stall");
    struct Case {
        std::string action;
        std::string args;
        std::string id;
        Json::Value error;
    };
    const Case cases[] = {
        {"download", "[\"" + downloadSource + "\", \"" + target + "\", false, 7]", "7",
         errorObject(4, downloadSource, target)},
        {"upload",
         "[\"" + fileUrl(file) + "\", \"" + stalled +
             "\", null, null, null, null, false, true, null, \"form-3\"]",
         "\"form-3\"", errorObject(4, fileUrl(file), stalled)},
    };
    const auto& manager = test.app().getPluginManager();
    for (const Case& c : cases) {
        test.exec("FileTransfer", c.action, "Transfer", c.args);
        test.client().awaitScripts([](const std::vector<std::string>& scripts) {
            return !parseDeliveries(scripts).empty();
        });
        manager->exec("FileTransfer", "abort", "Abort", "[" + c.id + "]");
        const auto deliveries = parseDeliveries(test.client().awaitScripts(
            [](const auto& scripts) { return hasFinalAnswer(scripts, "Transfer"); }));
        std::vector<Json::Value> finals;
        for (const Delivery& delivery : deliveries) {
            if (delivery.callbackId == "Abort")
                EXPECT_EQ(delivery.status, 1);
            else if (!delivery.keepCallback)
                finals.push_back(delivery.message);
        }
        EXPECT_EQ(finals, std::vector<Json::Value>{c.error}) << c.action;
    }
    EXPECT_EQ(folderListing(persistent()), std::vector<std::string>{"large.bin"});

    // Ids that name no running transfer, and an abort that names none.
    for (const std::string args : {"[7]", "[\"unknown\"]", "[12345678901234]"})
        EXPECT_EQ(onlyResult(call("abort", json(args))).status, 1) << args;
    for (const std::string args : {"[]", "[null]", "[[7]]"})
        EXPECT_EQ(onlyResult(call("abort", json(args))).status, 9) << args;
}

// Parts of downloads a killed host left go when the next host's File or FileTransfer starts;
// files the page named alike stay.
TEST(TransferLeftovers, PartsOfKilledDownloadsAreRemovedAtTheNextStart) {
    for (const std::string service : {"File", "FileTransfer"}) {
        TestApplication test(kWidget);
        const fs::path persistent = test.paths().getPersistentDir();
        const fs::path leftovers[] = {persistent / "forms" / ".survey.bin.38211093712.part",
                                      test.paths().getTempDir() / ".a.1.part"};
        const fs::path kept[] = {persistent / "notes.part", persistent / ".notes.part",
                                 persistent / ".survey.bin.12x.part"};
        fs::create_directories(persistent / "forms");
        for (const fs::path& file : leftovers)
            writeFile(file, "half");
        for (const fs::path& file : kept)
            writeFile(file, "mine");
        test.exec(service, "no such action", "Leftovers1", "[]");
        for (const fs::path& file : leftovers)
            EXPECT_FALSE(fs::exists(file)) << service << " " << file;
        for (const fs::path& file : kept)
            EXPECT_TRUE(fs::exists(file)) << service << " " << file;
    }
}
