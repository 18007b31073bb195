/*
 * Exercises UpdateChecker from the outside: real HTTPS transfers against a local python3 server,
 * direct calls to the version comparison, and a connection that never gets a reply. FixtureServer
 * has to exist before a check starts, since its constructor both yields the port for the URL and
 * points curl at the test CA through the process environment. runCheck turns the callback
 * interface into a blocking call, so the table-driven cases can compare the returned release and
 * the captured log text.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/host/UpdateChecker.h"
#include "support/TestSupport.h"

using namespace testing_support;

extern char** environ;

namespace {

// python3's http.server on 127.0.0.1 serving the appcast fixtures over TLS, on a port it picks
// itself, with a test CA this process is pointed at.
constexpr char kServer[] = R"PY(
import functools, http.server, ssl, sys
sys.path.insert(0, sys.argv[1])
from transfer_server import make_certificates
ca, cert, key = make_certificates(sys.argv[3])
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[2])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("Serving HTTPS on 127.0.0.1 port %d" % server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Owns the python3 child for the length of one test. The constructor returns only after the child
// has announced its port, so a URL from url() can be used at once.
class FixtureServer {
public:
    FixtureServer() {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the pipe's write end, which is how the port printed by the
        // script gets back here. The script flushes that line because Python buffers output to a
        // pipe.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string fixtures = PLEXARO_FIXTURES_DIR;
        const std::string directory = fixtures + "/appcast";
        setenv("CURL_CA_BUNDLE", (certificates.path() / "ca.pem").c_str(), 1);
        // With -c, Python puts "-c" itself in sys.argv[0], so the fixtures root is argv[1], the
        // served directory argv[2] and the certificate directory argv[3].
        const char* argv[] = {"python3",
                              "-c",
                              kServer,
                              fixtures.c_str(),
                              directory.c_str(),
                              certificates.path().c_str(),
                              nullptr};
        const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr,
                                         const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end before reading. Otherwise a child that dies
        // without printing would never produce end of file, and readPort would block forever.
        close(out[1]);
        if (spawned != 0)
            throw std::runtime_error("python3 did not start");
        port = readPort(out[0]);
        close(out[0]);
    }
    ~FixtureServer() {
        unsetenv("CURL_CA_BUNDLE");
        kill(pid, SIGTERM);
        // Reaps the child so no zombie stays behind. Members are destroyed after this body, so the
        // certificate directory outlives the server using it.
        waitpid(pid, nullptr, 0);
    }

    std::string url(const std::string& file) const {
        return "https://127.0.0.1:" + std::to_string(port) + "/" + file;
    }

private:
    // http.server announces "Serving HTTP on 127.0.0.1 port N (...)" once it listens.
    static int readPort(int fd) {
        std::string line;
        char c;
        // Stops at the newline or at end of file, so a child that exits early leaves a partial or
        // empty line, which the check below turns into an exception.
        while (read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        const size_t at = line.find(" port ");
        if (at == std::string::npos)
            throw std::runtime_error("http.server said: " + line);
        // Skips the six characters of " port "; stoi then stops at the first non-digit, so "port
        // 40123 (x)" gives 40123.
        return std::stoi(line.substr(at + 6));
    }

    TempDir certificates;
    pid_t pid = 0;
    int port = 0;
};

// Blocks until the callback delivers, so it relies on the checker calling back exactly once even
// when a check fails or is skipped: no call would hang here, and a second would make set_value
// throw. The promise is declared before the checker and so outlives it.
std::optional<UpdateChecker::Release> runCheck(const std::string& url, const std::string& version) {
    std::promise<std::optional<UpdateChecker::Release>> result;
    UpdateChecker checker(url, version);
    checker.start(
        [&](const std::optional<UpdateChecker::Release>& newer) { result.set_value(newer); });
    return result.get_future().get();
}

}  // namespace

TEST(UpdateChecker, ReportsOnlyAReleaseNewerThanTheWidgetVersion) {
    FixtureServer server;
    // An empty describe means no release may be reported; logged then tells apart the reasons,
    // such as up to date, malformed feed or skipped check.
    struct Case {
        const char* feed;
        const char* current;
        std::optional<std::string> describe;
        const char* logged;
    };
    const Case cases[] = {
        // The highest version wins, wherever its item stands.
        {"attribute-form.xml", "2.0.9",
         "newer version 2.1.0 available at https://example.org/releases/2.1.0",
         "[info][UpdateChecker] newer version 2.1.0 available at "
         "https://example.org/releases/2.1.0"},
        {"attribute-form.xml", "2.1.0", std::nullopt,
         "[info][UpdateChecker] Version 2.1.0 is up to date"},
        {"attribute-form.xml", "2.1", std::nullopt, "is up to date"},
        {"attribute-form.xml", "10.0", std::nullopt, "is up to date"},
        // 1.10 is above 1.9.7; the Windows build and the non-numeric one are passed over; a
        // link that is no web address gives way to the channel's.
        {"element-form.xml", "1.9.9",
         "newer version 1.10 available at https://example.org/field-survey", "newer version 1.10"},
        {"element-form.xml", "1.10.0", std::nullopt, "is up to date"},
        {"broken.xml", "1.0", std::nullopt,
         "[warning][UpdateChecker] The appcast is not well-formed XML"},
        {"absent.xml", "1.0", std::nullopt, "[warning][UpdateChecker] Update check failed: "},
        {"attribute-form.xml", "", std::nullopt,
         "[warning][UpdateChecker] Update check skipped: the application version '' is not a "
         "dotted number"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps a line logged by an earlier one from satisfying this
        // one.
        LogCapture log;
        const std::optional<UpdateChecker::Release> newer = runCheck(server.url(c.feed), c.current);
        const std::string where = std::string(c.feed) + " against " + c.current;
        // Has to be an ASSERT: it guarantees that describe holds a value when it is dereferenced
        // below.
        ASSERT_EQ(newer.has_value(), c.describe.has_value()) << where;
        if (newer) {
            EXPECT_EQ(newer->describe(), *c.describe) << where;
        }
        EXPECT_TRUE(log.contains(c.logged)) << where;
    }
    // An answer anyone on the way could have written is not asked for.
    LogCapture log;
    std::string plain = server.url("attribute-form.xml");
    // Swaps the five characters of "https" for "http", leaving host, port and path unchanged, so
    // only the scheme can cause the refusal.
    plain.replace(0, 5, "http");
    EXPECT_FALSE(runCheck(plain, "2.0.9"));
    EXPECT_TRUE(log.contains("[warning][UpdateChecker] Update check skipped: the appcast "));
}

TEST(UpdateChecker, ComparesDottedNumbersComponentByComponent) {
    struct Case {
        const char* left;
        const char* right;
        // 1 when left is higher, 0 when equal, -1 when lower, and empty when the left text is not
        // a dotted number.
        std::optional<int> order;
    };
    // Missing components count as zero and leading zeros are ignored. 18446744073709551616 is
    // 2^64, one more than a 64-bit unsigned integer holds, so components must not be narrowed to
    // that type. Only the first entry names Case, which is enough to deduce the list's type.
    for (const Case& c : {Case{"1.10", "1.9", 1},
                          {"1.2", "1.2.0", 0},
                          {"1.02", "1.2", 0},
                          {"0.9", "1", -1},
                          {"2", "10", -1},
                          {"18446744073709551616", "18446744073709551615", 1},
                          {"1.2.0.1", "1.2", 1},
                          {"", "1", std::nullopt},
                          {"1..2", "1", std::nullopt},
                          {"1.2-beta", "1", std::nullopt},
                          {"v1", "1", std::nullopt},
                          {"1.", "1", std::nullopt},
                          {" 1", "1", std::nullopt}}) {
        EXPECT_EQ(UpdateChecker::compareVersions(c.left, c.right), c.order)
            << c.left << " vs " << c.right;
    }
}

// A check stuck on a server that never answers must not hold up the program's exit.
TEST(UpdateChecker, DestroyingTheCheckerCancelsAStalledTransfer) {
    // Nothing ever calls accept: the kernel completes the TCP connection from the listen backlog,
    // so the client connects and then waits for a TLS reply that never comes.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    // The zeroed sin_port asked bind for any free port; this reads back the one chosen.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    LogCapture log;
    bool answered = false;
    {
        UpdateChecker checker(
            "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/appcast.xml", "1.0");
        checker.start([&](const std::optional<UpdateChecker::Release>&) { answered = true; });
        // Gives the transfer time to connect and stall before the closing brace destroys the
        // checker. The listener is still open at that point, so the logged failure comes from the
        // cancellation and not from a closed socket.
        usleep(300 * 1000);
    }
    close(listener);
    // Cancelling must end the check without a callback; the flag is read only after the checker is
    // gone.
    EXPECT_FALSE(answered);
    EXPECT_TRUE(log.contains("[warning][UpdateChecker] Update check failed: "))
        << "the transfer was aborted";
}
