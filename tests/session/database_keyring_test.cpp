// Runs on a private D-Bus session set up by tests/e2e/test_database_keyring.py: the
// "KeyringSession" cases with an unlocked keyring daemon, the "NoSecretService" cases on a bus
// where no Secret Service can be started.
#include <gtest/gtest.h>

#include "support/DatabaseTestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string requireKeyring = "<preference name=\"RequireKeyring\" value=\"true\"/>";

// A failed ASSERT here ends only this helper, so the calling test still goes on to its own checks.
// The row is written by one plugin instance and read by the next, so the second open has to work
// from what the first left on disk.
void writeAndReadBackAfterRestart(DatabaseHost& host) {
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    host.batch("app.db", json(R"J([
        {"sql": "CREATE TABLE notes(body TEXT)"},
        {"sql": "INSERT INTO notes VALUES (?)", "params": ["kept"]}])J"));
    host.restartPlugin();
    ASSERT_EQ(host.call("open", openArgs("app.db")).status, 1);
    // The qid goes in as the number 1 and comes back as the string "1".
    EXPECT_EQ(
        host.batch("app.db", json(R"J([{"sql": "SELECT body FROM notes", "qid": 1}])J")),
        json(R"J([{"qid": "1", "type": "success", "result": {"rows": [{"body": "kept"}]}}])J"));
}

char sealedBy(DatabaseHost& host) {
    // The file's first byte tells what sealed the key: 'K' for the keyring, 'F' for the master key
    // file. On an empty file, at(0) throws and the test fails.
    return readFile(host.dbDir() / "db_access.bin").at(0);
}

bool masterKeyFileExists(DatabaseHost& host) {
    return fs::exists(host.configHome() / "PlexaroDesktop" / "database-master.key");
}

}  // namespace

TEST(KeyringSession, KeySealedByTheKeyringSurvivesANewPluginInstance) {
    DatabaseHost host("", Keyring::SessionBus);
    LogCapture log;
    writeAndReadBackAfterRestart(host);
    EXPECT_EQ(sealedBy(host), 'K');
    EXPECT_FALSE(masterKeyFileExists(host));
    EXPECT_FALSE(log.contains("No desktop keyring"));
}

TEST(KeyringSession, RequiredKeyringIsUsed) {
    DatabaseHost host(requireKeyring, Keyring::SessionBus);
    writeAndReadBackAfterRestart(host);
    EXPECT_EQ(sealedBy(host), 'K');
}

TEST(NoSecretService, MasterKeyFileIsChosenLoggedAndKeepsTheKey) {
    DatabaseHost host("", Keyring::SessionBus);
    LogCapture log;
    writeAndReadBackAfterRestart(host);
    EXPECT_EQ(sealedBy(host), 'F');
    EXPECT_TRUE(masterKeyFileExists(host));
    EXPECT_TRUE(log.contains("[warning][KeyProtector_Linux] No desktop keyring"));
}

TEST(NoSecretService, RequiredKeyringFailsTheOpenClearly) {
    DatabaseHost host(requireKeyring, Keyring::SessionBus);
    const Delivery answer = host.call("open", openArgs("app.db"));
    EXPECT_EQ(answer.status, 9);
    EXPECT_NE(answer.message.asString().find("the desktop keyring is required"), std::string::npos);
    // Failing the open is not enough: a required keyring also means that no master key file may be
    // left behind as a fallback.
    EXPECT_FALSE(masterKeyFileExists(host));
}
