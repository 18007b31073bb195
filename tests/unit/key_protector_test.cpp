// Sealing the database key: which master key seals it, and that it only opens the same way.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "linux-desktop/keys/KeyError.h"
#include "linux-desktop/keys/KeyProtector_Linux.h"
#include "linux-desktop/keys/MasterKeyFile.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// A master key store that answers or not, as the test says.
class FakeSource : public MasterKeySource {
public:
    explicit FakeSource(char fill) : fill(fill) {}
    // Availability is checked first, so a source that does not answer fails even when it holds a
    // key. A key is made only if the caller asks for it and none is stored; later loads return the
    // same one.
    std::error_code load(bool create, std::string& masterKey, std::string& detail) override {
        if (!answers) {
            detail = "not answering";
            return KeyError::KeyringNotAnswering;
        }
        if (stored.empty() && create)
            stored.assign(keySize, fill);
        masterKey = stored;
        if (stored.empty()) {
            detail = "no key";
            return KeyError::KeyringEmpty;
        }
        return {};
    }
    std::string describe() const override { return "the fake"; }

    bool answers = true;
    // Empty means that no key was ever made, which tests use to see whether a source was asked to
    // create one.
    std::string stored;

private:
    char fill;
};

const std::string secret = "ABCDEFGHabcdefgh";
// The explicit length of 9 takes in the terminating zero byte after the eight characters.
const std::string associated("Plx8Ent!", 9);

class Sealing : public ::testing::Test {
protected:
    // The sources move into the protector, so these raw pointers are good only while it lives.
    // Another call points them at the new protector's sources.
    KeyProtector_Linux protector(bool requireKeyring) {
        auto keyringSource = std::make_unique<FakeSource>('k');
        auto fileSource = std::make_unique<FakeSource>('f');
        keyring = keyringSource.get();
        file = fileSource.get();
        return KeyProtector_Linux(std::move(keyringSource), std::move(fileSource), requireKeyring);
    }
    // An error code converts to true on failure, so EXPECT_FALSE here expects the sealing to
    // succeed.
    std::string sealWith(KeyProtector& p) {
        std::string sealed;
        std::string problem;
        EXPECT_FALSE(p.seal(secret, associated, sealed, problem)) << problem;
        return sealed;
    }
    bool opens(KeyProtector& p, const std::string& sealed, const std::string& data = associated) {
        std::string opened;
        std::string problem;
        return !p.unseal(sealed, data, opened, problem) && opened == secret;
    }

    FakeSource* keyring = nullptr;
    FakeSource* file = nullptr;
};

}  // namespace

// The first byte of the sealed form names the source that sealed it. With the keyring silent,
// opening fails instead of trying the file.
TEST_F(Sealing, KeyringSealsWhenItAnswersAndOnlyTheKeyringOpens) {
    auto p = protector(false);
    const std::string sealed = sealWith(p);
    EXPECT_EQ(sealed[0], 'K');
    EXPECT_EQ(sealed.find(secret), std::string::npos);
    EXPECT_TRUE(opens(p, sealed));
    EXPECT_TRUE(file->stored.empty());
    keyring->answers = false;
    EXPECT_FALSE(opens(p, sealed));
}

TEST_F(Sealing, FallbackSealsWithoutAKeyringAndStaysTheWayItOpens) {
    auto p = protector(false);
    keyring->answers = false;
    LogCapture log;
    const std::string sealed = sealWith(p);
    EXPECT_EQ(sealed[0], 'F');
    EXPECT_TRUE(log.contains("[warning][KeyProtector_Linux] No desktop keyring (not answering)"));
    // The keyring is back, yet the leading 'F' still sends opening to the file, and no keyring key
    // is made along the way.
    keyring->answers = true;
    EXPECT_TRUE(opens(p, sealed));
    EXPECT_TRUE(keyring->stored.empty());
}

TEST_F(Sealing, RequiredKeyringRefusesTheFallbackBothWays) {
    auto lenient = protector(false);
    keyring->answers = false;
    const std::string sealedByFile = sealWith(lenient);

    auto strict = protector(true);
    // Set again because the pointer now refers to the strict protector's own keyring, which starts
    // out answering.
    keyring->answers = false;
    std::string sealed;
    std::string problem;
    EXPECT_EQ(strict.seal(secret, associated, sealed, problem), KeyError::KeyringRequired);
    EXPECT_EQ(problem, "the desktop keyring is required but not answering");
    EXPECT_TRUE(file->stored.empty());
    // The same key that sealed the data is put in place, so the refusal cannot be blamed on a
    // missing key.
    file->stored = std::string(MasterKeySource::keySize, 'f');
    EXPECT_FALSE(opens(strict, sealedByFile));
}

// Tries a changed bit after the marker, an unknown marker, a cut-off form, other associated data
// and a different master key, one at a time.
TEST_F(Sealing, DamagedOrForeignSealedFormsDoNotOpen) {
    auto p = protector(false);
    const std::string sealed = sealWith(p);
    std::string flipped = sealed;
    flipped[5] ^= 1;
    std::string unknown = sealed;
    unknown[0] = 'X';
    for (const std::string& bad : {flipped, unknown, sealed.substr(0, 20), std::string()}) {
        EXPECT_FALSE(opens(p, bad));
    }
    EXPECT_FALSE(opens(p, sealed, "other ad"));
    keyring->stored.assign(MasterKeySource::keySize, 'z');  // another user's master key
    EXPECT_FALSE(opens(p, sealed));
}

TEST(MasterKeyFile, IsMadeOnceOwnerOnlyAndRefusedWhenDamaged) {
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    MasterKeyFile source;
    std::string first;
    std::string problem;
    // Without permission to create, a missing file is an error.
    EXPECT_TRUE(source.load(false, first, problem));
    ASSERT_FALSE(source.load(true, first, problem)) << problem;
    EXPECT_EQ(first.size(), MasterKeySource::keySize);

    const auto path = config / "PlexaroDesktop" / "database-master.key";
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::string again;
    // A new object has nothing in memory, so an equal key must have come from the file.
    ASSERT_FALSE(MasterKeyFile().load(true, again, problem));
    EXPECT_EQ(again, first);

    // One byte too many makes the file damaged. It must be left untouched even though creation is
    // allowed, because a fresh key could not open what the old one sealed.
    writeFile(path, first + "x");
    EXPECT_EQ(MasterKeyFile().load(true, again, problem), KeyError::MasterKeyFileDamaged);
    EXPECT_EQ(problem, "the master-key file is damaged");
    EXPECT_EQ(readFile(path), first + "x");
}
