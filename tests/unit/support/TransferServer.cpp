/*
 * Starts a Python server as a child process and tells tests its addresses. The constructor
 * connects two pipes to the child's standard input and output, then blocks until the child prints
 * one line of JSON with its ports and CA file. Those values serve the URL builders and the
 * environment set for this process. The input pipe stays open for the object's lifetime, and the
 * destructor closes it before waiting for the child.
 */
#include "support/TransferServer.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/value.h>

#include "common/util/JsonText.h"

extern char** environ;

namespace testing_support {

namespace {

// Reads byte by byte so that nothing after the newline is consumed. End of file also ends the
// line, so a child that dies early gives a short or empty text.
std::string readLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

}  // namespace

TransferServer::TransferServer() {
    int toServer[2], fromServer[2];
    if (pipe(toServer) != 0 || pipe(fromServer) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
    // The child must not keep the writing end of its own input, or it would never see end of file
    // there.
    posix_spawn_file_actions_addclose(&actions, toServer[1]);
    posix_spawn_file_actions_addclose(&actions, fromServer[0]);
    const std::string script = std::string(PLEXARO_FIXTURES_DIR) + "/transfer_server.py";
    const std::string folder = dir.path().string();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                    const_cast<char*>(folder.c_str()), nullptr};
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toServer[0]);
    // With this copy still open, readLine would wait forever for a child that exited without
    // printing.
    close(fromServer[1]);
    stdinPipe = toServer[1];
    const std::string line = spawned == 0 ? readLine(fromServer[0]) : std::string();
    close(fromServer[0]);
    Json::Value ports;
    // Also covers a failed spawn, which leaves the line empty.
    if (!Helper::parseJson(line, ports) || !ports.isObject()) {
        throw std::runtime_error("transfer server did not start: " + line);
    }
    plainPort = ports["http"].asInt();
    securePort = ports["https"].asInt();
    ca = ports["ca"].asString();
    setenv("CURL_CA_BUNDLE", ca.c_str(), 1);
    // A proxy of the machine must not stand between the tests and their own server.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
}

TransferServer::~TransferServer() {
    // Closing the pipe is the only stop signal given, so it must come before waitpid, which blocks
    // until the child exits.
    if (stdinPipe >= 0)
        close(stdinPipe);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
}

std::string TransferServer::http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plainPort) + path;
}

std::string TransferServer::https(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(securePort) + path;
}

// The values wrap after 255: with size 300, byte 256 is 0 again and the last, byte 299, is 43.
std::string patternBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 256);
    return bytes;
}

}  // namespace testing_support
