/*
 * Drives the File plugin inside a test application and checks both its answers and the bytes left
 * on disk. The fixture's helpers turn arguments into JSON text, run the action through test.exec
 * and parse the deliveries that come back: status 1 is success, 9 an error, 7 an action the plugin
 * does not take. The fixture gives a test its own application object, and plants files beside the
 * data directory that must stay out of reach. Towards the end, tests also use FileSandbox,
 * makeEntry and the plugin object directly, without the exec path.
 */
#include <sys/stat.h>
#include <utime.h>

#include <map>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "common/bridge/CallbackContext.h"
#include "common/bridge/PluginManager.h"
#include "common/host/Application.h"
#include "common/host/Paths.h"
#include "common/plugins/file/File.h"
#include "common/plugins/file/FileEntry.h"
#include "common/ports/FileUrl.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kWidget = widgetWith({"File"});

std::string url(const fs::path& path) {
    return "file://" + path.string();
}

// Writes the file, making its folders first.
void put(const fs::path& path, const std::string& content) {
    // Folders that exist already are no error here, so put can be called repeatedly for the same
    // folder.
    fs::create_directories(path.parent_path());
    writeFile(path, content);
}

// A failed parse is not reported, which the last test relies on when it passes broken text through
// here.
Json::Value json(const std::string& text) {
    Json::Value value;
    Helper::parseJson(text, value);
    return value;
}

// A user whose data folder holds a blank, the data directory with its file systems, and
// folders outside it that no call may reach.
class FileTest : public ::testing::Test {
protected:
    // The sibling's path is the data directory's path with "Old" added, so it begins with the same
    // text. A check that compared prefixes without regard to the path separator would take it for
    // a part of the data directory. Both outside folders get a real file, so a refusal cannot be
    // explained by the file being absent.
    FileTest()
        : test(kWidget, "some user"),
          data(test.paths().getDataDir()),
          persistent(test.paths().getPersistentDir()),
          temporary(test.paths().getTempDir()),
          outside(test.root() / "outside"),
          sibling(data.string() + "Old") {
        put(outside / "secret.txt", "secret");
        put(sibling / "secret.txt", "secret");
    }

    // The arguments are written out as compact JSON, so a call passes through the argument parsing
    // as text and not as a ready value. The result holds the deliveries in order, and tests that
    // expect one check the count themselves or use answer().
    std::vector<Delivery> call(const std::string& action, const Json::Value& args) {
        return parseDeliveries(test.exec("File", action, "F1", Helper::writeCompactJson(args)));
    }

    // The single result of the call.
    Delivery answer(const std::string& action, const Json::Value& args) {
        // EXPECT lets the test go on after a wrong count, so an empty list is turned into a
        // default Delivery instead of calling front() on it.
        const std::vector<Delivery> deliveries = call(action, args);
        EXPECT_EQ(deliveries.size(), 1u) << action << " " << Helper::writeCompactJson(args);
        return deliveries.empty() ? Delivery{} : deliveries.front();
    }

    // The error text of a call that must fail.
    std::string errorOf(const std::string& action, const Json::Value& args) {
        // Anything other than status 9 becomes "(no error)", which matches no error text, so an
        // unexpected success shows up as a readable mismatch. The count of deliveries is not
        // checked here.
        const std::vector<Delivery> deliveries = call(action, args);
        if (deliveries.empty() || deliveries.front().status != 9)
            return "(no error)";
        return deliveries.front().message.asString();
    }

    // Starts from an explicit array value, so an empty list is written as [] and not as null.
    static Json::Value args(std::initializer_list<Json::Value> values) {
        Json::Value array(Json::arrayValue);
        for (const Json::Value& value : values)
            array.append(value);
        return array;
    }

    // The types matter as well as the values, since jsoncpp compares both: isFile is a boolean,
    // but isDirectory is the number 0 or 1. fullPath and nativeURL carry the same unescaped URL.
    static Json::Value entry(bool isDirectory, const fs::path& path, const std::string& name) {
        Json::Value expected;
        expected["isFile"] = !isDirectory;
        expected["isDirectory"] = isDirectory ? 1 : 0;
        expected["name"] = name;
        expected["fullPath"] = url(path);
        expected["nativeURL"] = url(path);
        return expected;
    }

    // Every file below `folder` with its content.
    static std::map<std::string, std::string> snapshot(const fs::path& folder) {
        // Folders are recorded as "<dir>", so a newly made empty folder changes the snapshot just
        // as a new file does.
        std::map<std::string, std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(folder)) {
            files[item.path().string()] = item.is_regular_file() ? readFile(item.path()) : "<dir>";
        }
        return files;
    }

    // Has to stay declared before the paths: members are initialised in the order of declaration,
    // and the paths are asked from this object.
    TestApplication test;
    fs::path data, persistent, temporary, outside, sibling;
};

}  // namespace

// ----- File systems and URLs -----------------------------------------------------------------

TEST_F(FileTest, RequestFileSystemChoosesTemporaryOnlyForTypeZero) {
    // Type 7 is answered like type 1, so an unknown number falls to the persistent file system.
    // The root entry is named "/" and not after its folder.
    for (const auto& [type, name, root] :
         {std::tuple{0, "temporary", temporary}, std::tuple{1, "persistent", persistent},
          std::tuple{7, "persistent", persistent}}) {
        const Delivery result = answer("requestFileSystem", args({type, 0}));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.message["name"].asString(), name);
        EXPECT_EQ(result.message["root"], entry(true, root, "/")) << type;
    }
}

TEST_F(FileTest, RequestFileSystemRefusesMoreThanTheFreeSpace) {
    // 1 << 62 bytes is about 4.6 exabytes, more than a test machine has free. A negative size is
    // refused with the same error.
    const Json::Value tooBig = Json::UInt64(1) << 62;
    for (const Json::Value& size : {tooBig, Json::Value(-1)}) {
        EXPECT_EQ(errorOf("requestFileSystem", args({1, size})), "FileError.QUOTA_EXCEEDED_ERR");
    }
}

TEST_F(FileTest, RequestAllPathsAndFileSystems) {
    const Delivery paths = answer("requestAllPaths", args({}));
    // Here the answers are escaped: the blank of "some user" appears as %20. That differs from
    // entries, whose URLs stay unescaped. The directories also end in a slash.
    const std::string escaped = *Helper::fileUrlFromPath(data.string());
    EXPECT_NE(escaped.find("some%20user"), std::string::npos);
    EXPECT_EQ(paths.message["applicationDirectory"].asString(), escaped + "/");
    EXPECT_EQ(paths.message["dataDirectory"].asString(), escaped + "/");
    EXPECT_EQ(paths.message["applicationStorageDirectory"].asString(), escaped + "/fs/");
    EXPECT_EQ(paths.message["cacheDirectory"].asString(), escaped + "/cache/");

    const Delivery systems = answer("requestAllFileSystems", args({}));
    // Stops the test on a wrong count, since the next lines index both elements. The temporary
    // file system comes first, matching its type number 0.
    ASSERT_EQ(systems.message.size(), 2u);
    EXPECT_EQ(systems.message[0], entry(true, temporary, "/"));
    EXPECT_EQ(systems.message[1], entry(true, persistent, "/"));
}

TEST_F(FileTest, ResolveGivesEntriesWithTheUnescapedUrl) {
    put(persistent / "my notes.txt", "x");
    fs::create_directories(persistent / "sub dir");
    const std::string escapedRoot = *Helper::fileUrlFromPath(persistent.string());
    // Escaped and plain URLs, a closing slash and dot segments lead to the same entry:
    // "/sub%20dir/./../sub%20dir" comes back as "sub dir" with a clean, unescaped URL. The last
    // row shows that "fs", the folder above the file systems, can be resolved too.
    const std::vector<std::tuple<std::string, Json::Value>> cases = {
        {escapedRoot + "/my%20notes.txt",
         entry(false, persistent / "my notes.txt", "my notes.txt")},
        {url(persistent / "my notes.txt"),
         entry(false, persistent / "my notes.txt", "my notes.txt")},
        {escapedRoot + "/sub%20dir", entry(true, persistent / "sub dir", "sub dir")},
        {escapedRoot + "/sub%20dir/", entry(true, persistent / "sub dir", "sub dir")},
        {escapedRoot + "/sub%20dir/./../sub%20dir", entry(true, persistent / "sub dir", "sub dir")},
        {url(data / "fs"), entry(true, data / "fs", "fs")},
    };
    for (const auto& [resolved, expected] : cases) {
        const Delivery result = answer("resolveLocalFileSystemURI", args({resolved}));
        EXPECT_EQ(result.status, 1) << resolved;
        EXPECT_EQ(result.message, expected) << resolved;
    }
}

// Names with the signs a URL reads specially: every URL an entry carries leads back to it, and
// the escaped form of today keeps working.
TEST_F(FileTest, EntryUrlsRoundTripForEveryName) {
    Json::Value create;
    create["create"] = true;
    fs::create_directories(persistent / "to");
    // Some names look like escapes but are meant literally. The unescaped URL of "x%20y.txt" ends
    // in just that, and a resolver that simply decoded it would look for "x y.txt". The name "#%#
    // %.txt" mixes a fragment sign, bare percent signs and a blank.
    for (const std::string name :
         {"a#b.txt", "100%.txt", "50%25.txt", "my notes.txt", "x%20y.txt", "#%# %.txt"}) {
        const Delivery made = answer("getFile", args({url(persistent), name, create}));
        ASSERT_EQ(made.status, 1) << name;
        const std::string entryUrl = made.message["nativeURL"].asString();
        EXPECT_EQ(made.message["name"], name);
        EXPECT_EQ(answer("resolveLocalFileSystemURI", args({entryUrl})).message, made.message)
            << entryUrl;
        // In the escaped form the percent sign itself is encoded, so "x%20y.txt" becomes
        // "x%2520y.txt" and has to decode once, not twice.
        const std::string escaped = *Helper::fileUrlFromPath((persistent / name).string());
        EXPECT_EQ(answer("resolveLocalFileSystemURI", args({escaped})).message, made.message)
            << escaped;

        // From here the URL from the plugin's own answer is passed on to the other actions, as a
        // page would do. The arguments after the URL are the data, the position and whether the
        // data is Base64.
        EXPECT_EQ(answer("write", args({entryUrl, "text of " + name, 0, false})).status, 1);
        EXPECT_EQ(readFile(persistent / name), "text of " + name);
        EXPECT_EQ(answer("readAsText", args({entryUrl, "UTF-8"})).message, "text of " + name);
        EXPECT_EQ(answer("getFileMetadata", args({entryUrl})).message["name"], name);
        EXPECT_EQ(answer("getParent", args({entryUrl})).message["name"], "persistent");
        // copyTo and moveTo take the source, the destination folder and the new name. The copy
        // leaves the source in place, which the move below needs.
        const Delivery copied = answer("copyTo", args({entryUrl, url(persistent / "to"), name}));
        EXPECT_EQ(copied.message["name"], name) << name;
        EXPECT_EQ(readFile(persistent / "to" / name), "text of " + name);
        const Delivery moved = answer("moveTo", args({entryUrl, url(persistent), "moved " + name}));
        EXPECT_EQ(moved.message["name"], "moved " + name);
        EXPECT_TRUE(fs::exists(persistent / ("moved " + name))) << name;
        // Removes the entry by the URL that the move returned, which shows that the answer of
        // moveTo can be used further and leaves the folder ready for the next name.
        EXPECT_EQ(answer("remove", args({moved.message["nativeURL"]})).status, 1);
        EXPECT_FALSE(fs::exists(persistent / ("moved " + name)));
    }
}

TEST_F(FileTest, ReadEntriesListsWhatTheirUrlsReach) {
    put(persistent / "list" / "c.txt", "c");
    put(persistent / "list" / "a#1.txt", "a");
    put(persistent / "list" / "100%.txt", "p");
    fs::create_directories(persistent / "list" / "b dir");
    // The link and the file "odd?name" are left out of the listing: the link leads outside the
    // data directory, and a name with "?" is refused as a URL. Listing them would hand the page
    // entries that it could not resolve.
    fs::create_symlink(outside, persistent / "list" / "link out");
    put(persistent / "list" / "odd?name", "x");

    const Delivery listed = answer("readEntries", args({url(persistent / "list") + "/"}));
    ASSERT_EQ(listed.status, 1);
    std::vector<std::string> names;
    for (const Json::Value& child : listed.message) {
        names.push_back(child["name"].asString());
        // A listed child has to equal the entry that its own URL resolves to, field by field.
        EXPECT_EQ(answer("resolveLocalFileSystemURI", args({child["nativeURL"]})).message, child);
    }
    // The files were made in another order, so this also checks the sorting: by byte value "1"
    // comes before the letters, and "a#1.txt" before "b dir".
    EXPECT_EQ(names, (std::vector<std::string>{"100%.txt", "a#1.txt", "b dir", "c.txt"}));
    EXPECT_EQ(listed.message[2], entry(true, persistent / "list" / "b dir", "b dir"));
    // An empty folder answers an empty array, not null; a file or a missing folder is an error.
    EXPECT_EQ(answer("readEntries", args({url(persistent / "list" / "b dir")})).message,
              Json::Value(Json::arrayValue));
    EXPECT_EQ(errorOf("readEntries", args({url(persistent / "list" / "c.txt")})),
              "FileError.TYPE_MISMATCH_ERR");
    EXPECT_EQ(errorOf("readEntries", args({url(persistent / "none")})), "FileError.NOT_FOUND_ERR");
}

TEST_F(FileTest, ConversionFailuresAreLoggedWithTheirTexts) {
    // Created before the calls so that it catches their messages. The traces and the error codes
    // are checked side by side.
    LogCapture log;
    // "*" is not allowed in a path, so the conversion fails before the disk matters. It is traced
    // twice, under "File_Static" with the path and under "File" with the URL.
    EXPECT_EQ(errorOf("resolveLocalFileSystemURI", args({url(persistent / "a*b")})),
              "FileError.ENCODING_ERR");
    EXPECT_TRUE(
        log.contains("[trace][File_Static] Path is not valid " + (persistent / "a*b").string()));
    EXPECT_TRUE(
        log.contains("[trace][File] Could not convert URL to path: " + url(persistent / "a*b")));
    EXPECT_EQ(errorOf("resolveLocalFileSystemURI", args({"http://127.0.0.1/x"})),
              "FileError.ENCODING_ERR");
    EXPECT_TRUE(
        log.contains("[trace][File_Static] Error converting URL to Path, URL http://127.0.0.1/x"));
    // A well-formed path that does not exist is a different case: NOT_FOUND_ERR instead of
    // ENCODING_ERR.
    EXPECT_EQ(errorOf("resolveLocalFileSystemURI", args({url(persistent / "missing")})),
              "FileError.NOT_FOUND_ERR");
}

// No URL or name from the page reaches outside the data directory, whatever the action.
TEST_F(FileTest, EscapeCorpusIsRefusedByEveryAction) {
    // By its text a path through this link lies inside the persistent folder; the way out shows
    // only once the link is followed.
    fs::create_symlink(outside, persistent / "link");
    // A real folder for the moveTo row below, so that the refusal there comes from the destination
    // and not from a missing source.
    fs::create_directories(data / "archive");
    const std::string root = url(persistent);
    const std::string escapedData = *Helper::fileUrlFromPath(data.string());
    // This name alone is PATH_MAX characters long, so with the root in front of it the path is
    // over the limit.
    const std::string longName(PATH_MAX, 'a');
    // Two kinds of refusal. A URL that gives a valid path outside the sandbox answers
    // NOT_FOUND_ERR, the same as for a missing file, so the page does not learn what exists there.
    // A URL that gives no acceptable path answers ENCODING_ERR: an encoded slash, a backslash, a
    // zero byte, too great a length, another scheme or another host. The row with the raw zero
    // byte states its length, 34, because the literal would otherwise end at the zero.
    const std::vector<std::tuple<std::string, std::string>> urls = {
        {root + "/../../../outside/secret.txt", "FileError.NOT_FOUND_ERR"},
        {root + "/%2e%2e/%2e%2e/%2E%2E/outside/secret.txt", "FileError.NOT_FOUND_ERR"},
        {root + "/..%2F..%2F..%2Foutside%2Fsecret.txt", "FileError.ENCODING_ERR"},
        {"file:///" + (outside / "secret.txt").string(), "FileError.NOT_FOUND_ERR"},
        {escapedData + "//..//..//outside//secret.txt", "FileError.NOT_FOUND_ERR"},
        {url(outside / "secret.txt"), "FileError.NOT_FOUND_ERR"},
        {url(outside), "FileError.NOT_FOUND_ERR"},
        {"file:///etc/passwd", "FileError.NOT_FOUND_ERR"},
        {url(sibling / "secret.txt"), "FileError.NOT_FOUND_ERR"},
        {url(persistent / "link" / "secret.txt"), "FileError.NOT_FOUND_ERR"},
        {url(persistent / "link"), "FileError.NOT_FOUND_ERR"},
        {url(persistent / "link" / ".." / "link" / "new.txt"), "FileError.NOT_FOUND_ERR"},
        {root + "/a%00b", "FileError.ENCODING_ERR"},
        {root + std::string("/a\0/../../../../outside/secret.txt", 34), "FileError.ENCODING_ERR"},
        {root + "/" + longName, "FileError.ENCODING_ERR"},
        {"http://127.0.0.1/outside/secret.txt", "FileError.ENCODING_ERR"},
        {"file://otherhost" + persistent.string() + "/x.txt", "FileError.ENCODING_ERR"},
        {root + "/..\\..\\..\\outside\\secret.txt", "FileError.ENCODING_ERR"},
        {root + "/..%5C..%5C..%5Coutside%5Csecret.txt", "FileError.ENCODING_ERR"},
    };
    // Taken before the calls and compared at the end, because an action could answer with an error
    // and still have changed something on disk.
    const std::map<std::string, std::string> outsideBefore = snapshot(outside);
    const std::map<std::string, std::string> siblingBefore = snapshot(sibling);
    const Json::Value create = [] {
        Json::Value options;
        options["create"] = true;
        return options;
    }();
    for (const auto& [escape, expected] : urls) {
        // The URL is tried in the places where a page can supply one: as the source for the reads,
        // writes and lookups, as the name for getDirectory and as the destination for moveTo.
        const std::vector<std::tuple<std::string, Json::Value>> calls = {
            {"resolveLocalFileSystemURI", args({escape})},
            {"readAsText", args({escape, "UTF-8"})},
            {"readAsArrayBuffer", args({escape, 0, 1})},
            {"readAsDataURL", args({escape})},
            {"readAsBinaryString", args({escape, 0})},
            {"readEntries", args({escape})},
            {"write", args({escape, "changed", 0, false})},
            {"truncate", args({escape, 0})},
            {"getFileMetadata", args({escape})},
            {"getParent", args({escape})},
            {"remove", args({escape})},
            {"getFile", args({escape, "new.txt", create})},
            {"getDirectory", args({root, escape, create})},
            {"copyTo", args({escape, root, "copy"})},
            {"moveTo", args({url(data / "archive"), escape, "archive"})},
        };
        for (const auto& [action, callArgs] : calls) {
            if (action == "getDirectory" && !escape.starts_with("file:///"))
                continue;
            EXPECT_EQ(errorOf(action, callArgs), expected) << action << " " << escape;
        }
    }
    // The same rules for names given relative to a root. A single dot-dot chain or the link gives
    // NOT_FOUND_ERR; two leading slashes, backslashes, a zero byte or too great a length give
    // ENCODING_ERR. The create option is set, so a name that got through would leave a new file or
    // folder in the snapshot.
    const std::vector<std::tuple<std::string, std::string>> names = {
        {"../../../outside/new.txt", "FileError.NOT_FOUND_ERR"},
        {"../../../some user/PlexaroDesktopOld/new.txt", "FileError.NOT_FOUND_ERR"},
        {"link/new.txt", "FileError.NOT_FOUND_ERR"},
        {"//" + outside.string() + "/new.txt", "FileError.ENCODING_ERR"},
        {"..\\..\\..\\outside\\new.txt", "FileError.ENCODING_ERR"},
        {std::string("a\0b", 3), "FileError.ENCODING_ERR"},
        {longName, "FileError.ENCODING_ERR"},
    };
    for (const auto& [name, expected] : names) {
        EXPECT_EQ(errorOf("getFile", args({root, name, create})), expected) << name;
        EXPECT_EQ(errorOf("getDirectory", args({root, name, create})), expected) << name;
    }
    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_EQ(snapshot(sibling), siblingBefore);
    // The corpus includes removes and moves, so the database folder is checked to be still there.
    EXPECT_TRUE(fs::exists(data / "db"));
}

TEST_F(FileTest, UnknownActionIsNotTaken) {
    const std::vector<Delivery> result = call("setMetadata", args({url(persistent)}));
    ASSERT_EQ(result.size(), 1u);
    // An unknown action is told apart from a failed one: status 7, not 9.
    EXPECT_EQ(result[0].status, 7);
}

TEST_F(FileTest, ArgumentsOfTheWrongTypeAnswerTypeMismatch) {
    const std::string file = url(persistent / "a.txt");
    // The file exists, so the calls that name it can fail only on their other arguments, and its
    // content shows whether something was written first.
    put(persistent / "a.txt", "abc");
    // A missing argument counts as one of the wrong type, as in "readAsText" without an encoding.
    // Types are not converted here: the text "2" is no size for truncate, and 1 is no boolean for
    // "create". The second resolve row passes an object where the array of arguments belongs.
    const std::vector<std::tuple<std::string, Json::Value>> calls = {
        {"requestFileSystem", args({"persistent", 0})},
        {"requestFileSystem", args({1, "big"})},
        {"resolveLocalFileSystemURI", args({5})},
        {"resolveLocalFileSystemURI", Json::Value(Json::objectValue)},
        {"getFile", args({url(persistent), 5})},
        {"getFile", args({url(persistent), "a.txt", "create"})},
        {"getDirectory", args({url(persistent), "d", json(R"({"create":1})")})},
        {"getParent", args({Json::Value(Json::arrayValue)})},
        {"getFileMetadata", args({true})},
        {"remove", args({1.5})},
        {"moveTo", args({file, url(persistent), 3})},
        {"copyTo", args({file, Json::Value(), "b.txt"})},
        {"write", args({file, 42, 0, false})},
        {"write", args({file, "x", 0, "yes"})},
        {"readAsText", args({file})},
        {"readAsArrayBuffer", args({file, true})},
        {"readAsDataURL", args({3})},
        {"readAsBinaryString", args({Json::Value()})},
        {"readEntries", args({false})},
        {"truncate", args({file, "2"})},
    };
    for (const auto& [action, callArgs] : calls) {
        EXPECT_EQ(errorOf(action, callArgs), "FileError.TYPE_MISMATCH_ERR")
            << action << " " << Helper::writeCompactJson(callArgs);
    }
    // The refusals come before any effect: the file keeps its content and the folder "d" is not
    // made.
    EXPECT_EQ(readFile(persistent / "a.txt"), "abc");
    EXPECT_FALSE(fs::exists(persistent / "d"));
}

// ----- Entries -------------------------------------------------------------------------------

TEST_F(FileTest, GetFileAndGetDirectoryLookUpAndCreate) {
    Json::Value create;
    create["create"] = true;
    // Copies the options first, so "exclusive" is set together with "create".
    Json::Value exclusive = create;
    exclusive["exclusive"] = true;
    const std::string root = url(persistent);

    const Delivery made = answer("getFile", args({root, "notes.txt", create}));
    EXPECT_EQ(made.message, entry(false, persistent / "notes.txt", "notes.txt"));
    EXPECT_EQ(readFile(persistent / "notes.txt"), "");
    // A single leading slash in a name counts from the given root, not from the top of the
    // machine's file system. The next line passes a whole URL as the name and reaches the same
    // file.
    EXPECT_EQ(answer("getFile", args({root, "/notes.txt"})).message, made.message);
    EXPECT_EQ(answer("getFile", args({root, url(persistent / "notes.txt")})).message, made.message);
    // getDirectory makes the missing folders on the way, a and b as well as c. getFile does not,
    // as the row "no/such/folder/x.txt" below shows.
    EXPECT_EQ(answer("getDirectory", args({root, "a/b/c", create})).message,
              entry(true, persistent / "a" / "b" / "c", "c"));
    EXPECT_TRUE(fs::is_directory(persistent / "a" / "b" / "c"));

    // A lookup without "create" that finds nothing answers status 9 with the number 1, not with a
    // "FileError." text, so it is checked here and not through errorOf.
    const Delivery missing = answer("getFile", args({root, "missing.txt"}));
    EXPECT_EQ(missing.status, 9);
    EXPECT_EQ(missing.message, Json::Value(1));

    // "exclusive" turns an existing file into PATH_EXISTS_ERR. Names that resolve to the data
    // directory or to the root of a file system are refused as not modifiable, with or without a
    // closing slash. 300 characters exceed the 255 bytes that Linux file systems usually allow for
    // one name, hence ENCODING_ERR.
    const std::vector<std::tuple<std::string, Json::Value, std::string>> failures = {
        {"notes.txt", exclusive, "FileError.PATH_EXISTS_ERR"},
        {"//notes.txt", Json::Value(), "FileError.ENCODING_ERR"},
        {"x:y", create, "FileError.ENCODING_ERR"},
        {"what?", create, "FileError.ENCODING_ERR"},
        {"../../../x", create, "FileError.NOT_FOUND_ERR"},
        {url(persistent), create, "FileError.NO_MODIFICATION_ALLOWED_ERR"},
        {url(temporary) + "/", create, "FileError.NO_MODIFICATION_ALLOWED_ERR"},
        {url(data), create, "FileError.NO_MODIFICATION_ALLOWED_ERR"},
        {"no/such/folder/x.txt", create, "FileError.NOT_FOUND_ERR"},
        {"notes.txt/x.txt", create, "FileError.NOT_FOUND_ERR"},
        {std::string(300, 'n'), create, "FileError.ENCODING_ERR"},
    };
    for (const auto& [name, options, expected] : failures) {
        EXPECT_EQ(errorOf("getFile", args({root, name, options})), expected) << name;
    }
}

TEST_F(FileTest, GetParentStaysInsideTheSandbox) {
    fs::create_directories(persistent / "a" / "b");
    // A folder below a root answers the folder above it, but the two file system roots and the
    // data directory answer themselves, so walking upwards comes to a stop there. The entry is
    // named after its folder, not "/".
    const std::vector<std::tuple<fs::path, fs::path>> cases = {
        {persistent / "a" / "b", persistent / "a"},
        {persistent / "a", persistent},
        {persistent, persistent},
        {temporary, temporary},
        {data, data},
    };
    for (const auto& [child, parent] : cases) {
        EXPECT_EQ(answer("getParent", args({url(child)})).message,
                  entry(true, parent, parent.filename().string()))
            << child;
    }
}

TEST_F(FileTest, GetFileMetadataReportsTypeTimeAndSize) {
    // The type follows the extension without regard to case. An unknown or missing one gives
    // "application/octetstream", without the hyphen that readAsDataURL uses in the same situation.
    const std::vector<std::tuple<std::string, std::string>> files = {
        {"report.pdf", "application/pdf"},
        {"Photo.JPG", "image/jpeg"},
        {"data.xyz", "application/octetstream"},
        {"README", "application/octetstream"},
    };
    for (const auto& [name, type] : files) {
        const fs::path path = persistent / name;
        put(path, "12345");
        // Sets the access and modification times to a fixed second. The answer counts in
        // milliseconds and comes as text, so 1483228800 becomes "new Date(1483228800000)".
        const utimbuf times{1483228800, 1483228800};
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
        const Delivery result = answer("getFileMetadata", args({url(path)}));
        EXPECT_EQ(result.message["name"].asString(), name);
        EXPECT_EQ(result.message["fullPath"].asString(), url(path));
        EXPECT_EQ(result.message["type"].asString(), type);
        EXPECT_EQ(result.message["lastModifiedDate"].asString(), "new Date(1483228800000)");
        EXPECT_EQ(result.message["size"].asUInt64(), 5u);
    }
    fs::create_directories(persistent / "folder");
    // A folder reports size 0, whatever its size on disk.
    EXPECT_EQ(answer("getFileMetadata", args({url(persistent / "folder")})).message["size"], 0);
    EXPECT_EQ(answer("getFileMetadata", args({url(persistent / "gone.txt")})).message.asString(),
              "FileError.NOT_FOUND_ERR");
}

TEST_F(FileTest, RemoveDeletesEntriesButNoFileSystem) {
    put(persistent / "tree" / "sub" / "x.txt", "x");
    put(persistent / "single.txt", "x");
    // The targets are crossed on purpose: "remove" gets a folder with content and
    // "removeRecursively" a single file, which shows that both actions delete either kind.
    for (const char* action : {"remove", "removeRecursively"}) {
        const fs::path target =
            std::string(action) == "remove" ? persistent / "tree" : persistent / "single.txt";
        EXPECT_EQ(answer(action, args({url(target)})).message.asString(), "OK");
        EXPECT_FALSE(fs::exists(target));
    }
    // The roots, the data directory and "fs" are refused even with a closing slash, and the
    // folders must still exist afterwards.
    for (const fs::path& root : {temporary, persistent, data, data / "fs"}) {
        EXPECT_EQ(answer("remove", args({url(root) + "/"})).message.asString(),
                  "FileError.NO_MODIFICATION_ALLOWED_ERR")
            << root;
        EXPECT_TRUE(fs::is_directory(root));
    }
}

TEST_F(FileTest, MoveAndCopyFollowTheDestinationRules) {
    const std::string root = url(persistent);
    put(persistent / "a.txt", "new");
    put(persistent / "dest" / "a.txt", "old");
    put(persistent / "dir" / "inner.txt", "inner");
    put(persistent / "full" / "keep.txt", "keep");
    fs::create_directories(persistent / "empty");
    // A second path to "dir" that stays inside the sandbox. It serves the row below where a folder
    // would be copied into itself without the two paths looking alike.
    fs::create_directory_symlink(persistent / "dir", persistent / "alias");

    // A file copied onto an existing file replaces it, so "old" becomes "new" while the source
    // stays.
    EXPECT_EQ(answer("copyTo", args({root + "/a.txt", root + "/dest", "a.txt"})).message,
              entry(false, persistent / "dest" / "a.txt", "a.txt"));
    EXPECT_EQ(readFile(persistent / "dest" / "a.txt"), "new");
    EXPECT_EQ(readFile(persistent / "a.txt"), "new");

    EXPECT_EQ(answer("copyTo", args({root + "/dir", root, "dir copy"})).message,
              entry(true, persistent / "dir copy", "dir copy"));
    EXPECT_EQ(readFile(persistent / "dir copy" / "inner.txt"), "inner");

    // A folder may take the place of an existing folder as long as that one is empty; compare the
    // row with "full" below. The closing slash on the destination makes no difference.
    EXPECT_EQ(answer("moveTo", args({root + "/dir copy", root + "/", "empty"})).message,
              entry(true, persistent / "empty", "empty"));
    EXPECT_EQ(readFile(persistent / "empty" / "inner.txt"), "inner");
    EXPECT_FALSE(fs::exists(persistent / "dir copy"));

    LogCapture log;
    // In order: a folder onto one with content, a file onto a folder, a folder onto a file, a file
    // onto itself, and a folder into itself, by copy, by move and through the link. Then a
    // destination that is a file and not a folder, which is a type mismatch, and last a source
    // that is a root or the data directory.
    const std::vector<std::tuple<std::string, Json::Value, std::string>> refused = {
        {"moveTo", args({root + "/dir", root, "full"}), "FileError.INVALID_MODIFICATION_ERR"},
        {"moveTo", args({root + "/a.txt", root, "dir"}), "FileError.INVALID_MODIFICATION_ERR"},
        {"copyTo", args({root + "/dir", root, "a.txt"}), "FileError.INVALID_MODIFICATION_ERR"},
        {"moveTo", args({root + "/a.txt", root, "a.txt"}), "FileError.INVALID_MODIFICATION_ERR"},
        {"copyTo", args({root + "/dir", root + "/dir", "again"}),
         "FileError.INVALID_MODIFICATION_ERR"},
        {"moveTo", args({root + "/dir", root + "/dir", "again"}),
         "FileError.INVALID_MODIFICATION_ERR"},
        {"copyTo", args({root + "/dir", root + "/alias", "again"}),
         "FileError.INVALID_MODIFICATION_ERR"},
        {"moveTo", args({root + "/a.txt", root + "/a.txt", "b.txt"}),
         "FileError.TYPE_MISMATCH_ERR"},
        {"moveTo", args({root, url(temporary), "p"}), "FileError.NO_MODIFICATION_ALLOWED_ERR"},
        {"copyTo", args({url(data), url(temporary), "all"}),
         "FileError.NO_MODIFICATION_ALLOWED_ERR"},
    };
    for (const auto& [action, callArgs, expected] : refused) {
        EXPECT_EQ(errorOf(action, callArgs), expected) << Helper::writeCompactJson(callArgs);
    }
    // Compared as the plugin writes it, spelling included, so a change to the message in the
    // plugin needs the same change here.
    EXPECT_TRUE(
        log.contains("[trace][File] Incoreect destination: " + (persistent / "full").string()));
    // After the refusals nothing has been moved, replaced or half copied.
    EXPECT_EQ(readFile(persistent / "full" / "keep.txt"), "keep");
    EXPECT_EQ(readFile(persistent / "dir" / "inner.txt"), "inner");
    EXPECT_FALSE(fs::exists(persistent / "dir" / "again"));
    EXPECT_EQ(readFile(persistent / "a.txt"), "new");
}

// ----- Contents ------------------------------------------------------------------------------

TEST_F(FileTest, WriteTextAndBase64AtAPosition) {
    struct Case {
        // Empty means that the file does not exist yet, so the write has to create it.
        std::string before;
        // As Base64, decoding keeps what it has at the first foreign sign. "AAECA!AAAA" gives
        // three bytes from "AAEC", and the lone "A" before "!" is too little for another. A line
        // break stops it too, leading blanks stop it at once with 0 bytes, and "AA=CAAEC" ends at
        // "=" with one byte.
        Json::Value data;
        // Read leniently, by contrast with the strict types elsewhere: "10" counts as 10, " +1z"
        // as 1, 2.9 as 2, true as 1 and an object as 0. A position past the end fills the gap with
        // zeros: "ab" with "x" at 10 gives 11 bytes.
        Json::Value position;
        // Null counts as false, so the data is written as text.
        Json::Value isBinary;
        int32_t answered;
        // The whole file afterwards. A write replaces bytes in place and does not cut off the
        // rest: "xy" at 1 turns "abcdef" into "axydef".
        std::string after;
    };
    const std::vector<Case> cases = {
        {"", "abc", 0, false, 3, "abc"},
        {"abcdef", "xy", 1, Json::Value(), 2, "axydef"},
        {"", "a\u2028b\u202Ec", 0, false, 9, "a\u2028b\u202Ec"},
        {"", std::string("ab\0cd", 5), 0, false, 5, std::string("ab\0cd", 5)},
        {"", "AAEC", 0, true, 3, std::string("\0\1\2", 3)},
        {"", "AAE=", 0, true, 2, std::string("\0\1", 2)},
        {"", "AAECA!AAAA", 0, true, 3, std::string("\0\1\2", 3)},
        {"", "A", 0, true, 0, ""},
        {"", "    AAEC", 0, true, 0, ""},
        {"", "AAEC\nAAEC", 0, true, 3, std::string("\0\1\2", 3)},
        {"", "AA=CAAEC", 0, true, 1, std::string("\0", 1)},
        {"ab", "x", "10", false, 1, std::string("ab\0\0\0\0\0\0\0\0x", 11)},
        {"abc", "x", " +1z", false, 1, "axc"},
        {"abc", "x", 2.9, false, 1, "abx"},
        {"abc", "x", true, false, 1, "axc"},
        {"abc", "x", Json::Value(Json::objectValue), false, 1, "xbc"},
    };
    for (const Case& c : cases) {
        const fs::path path = persistent / "w.txt";
        // The path is reused, so a longer file from the previous case would otherwise leave its
        // tail behind.
        fs::remove(path);
        if (!c.before.empty())
            put(path, c.before);
        const Delivery result = answer("write", args({url(path), c.data, c.position, c.isBinary}));
        EXPECT_EQ(result.status, 1) << c.data.asString();
        EXPECT_EQ(result.message, c.answered) << c.data.asString();
        EXPECT_EQ(readFile(path), c.after) << c.data.asString();
    }
}

TEST_F(FileTest, WriteFailuresNameTheirCause) {
    LogCapture log;
    fs::create_directories(persistent / "folder");
    // A negative position is refused and logged as "Could not read file", while a path that is a
    // folder is logged as "Could not create file". The page sees the same error code for both.
    EXPECT_EQ(errorOf("write", args({url(persistent / "w.txt"), "x", -1, false})),
              "FileError.INVALID_MODIFICATION_ERR");
    EXPECT_TRUE(
        log.contains("[trace][File] Could not read file: " + (persistent / "w.txt").string()));
    EXPECT_EQ(errorOf("write", args({url(persistent / "folder"), "x", 0, false})),
              "FileError.INVALID_MODIFICATION_ERR");
    EXPECT_TRUE(
        log.contains("[trace][File] Could not create file: " + (persistent / "folder").string()));
    // The parent folder is missing, and write does not make it.
    EXPECT_EQ(errorOf("write", args({url(persistent / "no" / "w.txt"), "x", 0, false})),
              "FileError.INVALID_MODIFICATION_ERR");
}

TEST_F(FileTest, ReadGivesTheWholeFileAsUtf8Text) {
    const fs::path path = persistent / "r.txt";
    // Holds a two-byte character, quotes and a line break, all of which must come through the
    // delivered text unchanged.
    put(path, "h\xC3\xA9llo \"w\"\n");
    put(persistent / "nul.bin", std::string("a\0b", 3));
    fs::create_directories(persistent / "folder");
    // The encoding's name is accepted in either case. With an encoding as its second argument
    // "readAsArrayBuffer" answers text, not Base64. Text ends at the first zero byte, so the three
    // bytes of "nul.bin" come back as "a".
    const std::vector<std::tuple<std::string, Json::Value, Json::Value>> cases = {
        {"readAsText", args({url(path), "UTF-8"}), "h\xC3\xA9llo \"w\"\n"},
        {"readAsText", args({url(path), "utf-8"}), "h\xC3\xA9llo \"w\"\n"},
        {"readAsArrayBuffer", args({url(path), "UTF-8"}), "h\xC3\xA9llo \"w\"\n"},
        {"readAsText", args({url(persistent / "nul.bin"), "UTF-8"}), "a"},
    };
    for (const auto& [action, callArgs, expected] : cases) {
        const Delivery result = answer(action, callArgs);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.message, expected) << Helper::writeCompactJson(callArgs);
    }
    LogCapture log;
    EXPECT_EQ(errorOf("readAsText", args({url(path), "ISO-8859-1"})), "FileError.ABORT_ERR");
    EXPECT_TRUE(log.contains("[trace][File] Incorrect encoding: " + path.string()));
    EXPECT_EQ(errorOf("readAsText", args({url(persistent / "folder"), "UTF-8"})),
              "FileError.TYPE_MISMATCH_ERR");
    EXPECT_EQ(errorOf("readAsText", args({url(persistent / "none"), "UTF-8"})),
              "FileError.NOT_FOUND_ERR");
}

// The standard reads: bytes as Base64, a data URL, a binary string; every read takes numeric
// start and end as Blob.slice does, and ignores anything else in their place.
TEST_F(FileTest, ReadsHonourNumericStartAndEnd) {
    const std::string bytes = url(persistent / "bytes.zzq");
    const std::string note = url(persistent / "note.txt");
    // The literal is split because "ab" are hex digits and would otherwise be read as part of the
    // \xFF escape. The length 5 is needed because the first byte is zero.
    put(persistent / "bytes.zzq", std::string("\0\x01\xFF"
                                              "ab",
                                              5));
    put(persistent / "note.txt", "hello");
    const std::string chars = url(persistent / "chars.txt");
    // Eight bytes: "a" at 0, a two-byte character at 1, "b" at 3, a three-byte character at 4 and
    // "c" at 7. The part from 2 to 5 starts inside the first of them and skips its rest, then ends
    // inside the second and takes it whole.
    put(persistent / "chars.txt",
        "a\xC3\xB1"
        "b\xE2\x82\xAC"
        "c");
    // For the bytes 00 01 FF 61 62: a negative number counts from the end, an end of 99 is cut to
    // the size, and a start after the end gives nothing. Fractions are cut towards zero, so 1.9
    // and -1.5 mean 1 to 4, the bytes 01 FF 61. The binary string turns byte FF into the character
    // U+00FF, which is C3 BF in UTF-8. A start given as the text "1" is ignored, so "hel" begins
    // at 0.
    const std::vector<std::tuple<std::string, Json::Value, std::string>> cases = {
        {"readAsArrayBuffer", args({bytes}), "AAH/YWI="},
        {"readAsArrayBuffer", args({bytes, 1, 3}), "Af8="},
        {"readAsArrayBuffer", args({bytes, -2}), "YWI="},
        {"readAsArrayBuffer", args({bytes, 0, 99}), "AAH/YWI="},
        {"readAsArrayBuffer", args({bytes, 4, 2}), ""},
        {"readAsArrayBuffer", args({bytes, 1.9, -1.5}), "Af9h"},
        {"readAsBinaryString", args({bytes, 0, 3}), std::string("\0\x01\xC3\xBF", 4)},
        {"readAsDataURL", args({note}), "data:text/plain;base64,aGVsbG8="},
        {"readAsDataURL", args({bytes, 3, 5}), "data:application/octet-stream;base64,YWI="},
        {"readAsText", args({note, "UTF-8", 1, 3}), "el"},
        // Parts one after another join into the whole text: a character cut by an end is taken
        // along, and left out by the start of the next part.
        {"readAsText", args({chars, "UTF-8", 0, 2}), "a\xC3\xB1"},
        {"readAsText", args({chars, "UTF-8", 2, 5}), "b\xE2\x82\xAC"},
        {"readAsText", args({chars, "UTF-8", 5, 8}), "c"},
        {"readAsText", args({note, "UTF-8", "1", 3}), "hel"},
        {"readAsArrayBuffer", args({note, "UTF-8", 1}), "ello"},
        {"readAsArrayBuffer", args({note, "UTF-8", Json::Value(), 2}), "he"},
    };
    for (const auto& [action, callArgs, expected] : cases) {
        const Delivery result = answer(action, callArgs);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.message.asString(), expected)
            << action << " " << Helper::writeCompactJson(callArgs);
    }
    fs::create_directories(persistent / "folder");
    EXPECT_EQ(errorOf("readAsDataURL", args({url(persistent / "folder")})),
              "FileError.TYPE_MISMATCH_ERR");
    EXPECT_EQ(errorOf("readAsBinaryString", args({url(persistent / "none")})),
              "FileError.NOT_FOUND_ERR");
    EXPECT_EQ(errorOf("readAsArrayBuffer", args({url(persistent / "none"), 0, 1})),
              "FileError.NOT_FOUND_ERR");
}

// Larger than one part of the Base64 encoder: the parts join into one text.
TEST_F(FileTest, ReadAsArrayBufferOfALargeFileIsOneBase64Text) {
    // 3 MiB divides evenly by 3, so the 5 extra bytes leave a remainder of 2 and the text ends
    // with one "=". The pattern below repeats after 251 bytes, so a part that is lost or out of
    // place changes the result.
    std::string bytes((3 << 20) + 5, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    put(persistent / "large.bin", bytes);
    // Base64 makes 4 characters from 3 bytes or a begun group, here 4194312, and one more place is
    // for the closing zero that EVP_EncodeBlock writes. The resize then cuts the text to the
    // returned length.
    std::string expected((bytes.size() + 2) / 3 * 4 + 1, '\0');
    expected.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                    reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size())));
    EXPECT_EQ(answer("readAsArrayBuffer", args({url(persistent / "large.bin")})).message.asString(),
              expected);
}

TEST_F(FileTest, TruncateShortensOrLengthens) {
    const fs::path path = persistent / "t.txt";
    // The rounds build on each other and must keep their order: the file is written only in the
    // first, then goes from 10 bytes to 4, to 6 with two zeros added, and to 0.
    for (const auto& [size, after] :
         {std::tuple{4, std::string("0123")}, std::tuple{6, std::string("0123\0\0", 6)},
          std::tuple{0, std::string()}}) {
        if (size == 4)
            put(path, "0123456789");
        const Delivery result = answer("truncate", args({url(path), size}));
        EXPECT_EQ(result.message, size);
        EXPECT_EQ(readFile(path), after);
    }
    fs::create_directories(persistent / "folder");
    // truncate does not create a missing file, unlike write.
    EXPECT_EQ(errorOf("truncate", args({url(persistent / "none"), 1})), "FileError.NOT_FOUND_ERR");
    EXPECT_EQ(errorOf("truncate", args({url(persistent / "folder"), 1})),
              "FileError.TYPE_MISMATCH_ERR");
    EXPECT_EQ(errorOf("truncate", args({url(path), -1})), "FileError.INVALID_MODIFICATION_ERR");
}

// ----- The API other plugins use ----------------------------------------------------------

TEST_F(FileTest, SandboxResolvesUrlsForOtherPlugins) {
    const FileSandbox sandbox = FileSandbox::of(test.paths());
    put(temporary / "x y.txt", "x");
    std::error_code error;
    // The result comes back as a value and the failure through the error code, so a caller has to
    // look at the code before it uses the path.
    const ResolvedUrl inside =
        sandbox.resolve(url(temporary / "x y.txt"), {.mustExist = true}, error);
    EXPECT_FALSE(error);
    EXPECT_EQ(inside.path, temporary / "x y.txt");
    EXPECT_FALSE(inside.isDirectory);
    // The file exists, and existence is not asked for in the options, yet the answer is NotFound:
    // lying outside is reported as if nothing were there.
    sandbox.resolve(url(outside / "secret.txt"), {}, error);
    EXPECT_EQ(error, CordovaFsError::NotFound);
    EXPECT_TRUE(sandbox.contains(temporary / "x y.txt"));
    EXPECT_FALSE(sandbox.contains(outside / "secret.txt"));
}

// The databases and their key lie in the data directory, but no page reaches them, not even
// through a link the page could not have made itself.
TEST_F(FileTest, DatabaseFolderIsOutsideTheSandbox) {
    const FileSandbox sandbox = FileSandbox::of(test.paths());
    const fs::path databases = test.paths().getDbDir();
    // Made through the file system directly, so the refusals below concern a file that really
    // exists.
    put(databases / "db_access.bin", "sealed key");
    fs::create_directory_symlink(databases, persistent / "linked");
    // The folder, the file in it and both again by way of the link: contains() has to follow the
    // link to its target to refuse the last two.
    for (const fs::path& path : {databases, databases / "db_access.bin", persistent / "linked",
                                 persistent / "linked" / "db_access.bin"}) {
        EXPECT_FALSE(sandbox.contains(path)) << path;
        EXPECT_EQ(errorOf("readAsText", args({url(path), "UTF-8"})), "FileError.NOT_FOUND_ERR")
            << path;
    }
    // The name only begins like the folder "db", so it has to count as inside. The comparison goes
    // by whole path parts, and the file need not exist.
    EXPECT_TRUE(sandbox.contains(test.paths().getDataDir() / "db-notes.txt"));
    // makeEntry gives null for a path that is not absolute.
    EXPECT_TRUE(makeEntry(false, "relative/x", false).isNull());
    // A number outside the known errors still gets a text, that of the type mismatch.
    EXPECT_EQ(make_error_code(static_cast<CordovaFsError>(99)).message(),
              "FileError.TYPE_MISMATCH_ERR");
    EXPECT_EQ(make_error_code(CordovaFsError::PathExists).message(), "FileError.PATH_EXISTS_ERR");
}

// "write" is read by simdjson where it can, by jsoncpp otherwise: both give the same answer and
// the same bytes on disk, for every type of each argument.
TEST_F(FileTest, WriteAnswersAlikeThroughBothArgumentReaders) {
    const std::string file = url(persistent / "both.txt");
    const std::string cases[] = {
        "[\"" + file + "\", \"plain \\u2028 text\\u0000cut\", 0, false]",
        "[\"" + file + "\", \"QUJD\", 0, true]",
        "[\"" + file + "\", \"QUJD==x\", \"2xyz\", true]",
        "[\"" + file + "\", \"abc\", 1.9, null]",
        "[\"" + file + "\", \"abc\", true]",
        "[\"" + file + "\", \"abc\", 18446744073709551615, false]",
        "[\"" + file + "\", \"abc\", -1e300, false]",
        "[\"" + file + "\", \"abc\", [1], false]",
        "[\"" + file + "\", \"abc\", 0, \"yes\"]",
        "[\"" + file + "\", 42, 0, false]",
        "[\"" + file + "\"]",
        "[7, \"abc\"]",
        "{\"0\": \"" + file + "\"}",
        "[\"" + file + "\", \"abc\", 0, false] trailing",
        "[\"" + file + "\", \"\xff\", 0, false]",
    };
    const auto plugin = test.app().getPluginManager()->getPlugin("File");
    for (const std::string& text : cases) {
        // The file is removed before both runs, so the bytes compared come from that run alone;
        // "(none)" stands for a write that made no file.
        fs::remove(persistent / "both.txt");
        const std::vector<std::string> fast = test.exec("File", "write", "F1", text);
        const std::string fastBytes =
            fs::exists(persistent / "both.txt") ? readFile(persistent / "both.txt") : "(none)";
        fs::remove(persistent / "both.txt");
        // Drops the scripts of the first run, so that the comparison below sees those of the
        // second only.
        test.client().clear();
        {
            // The callback id has to be the same "F1" as in the exec call, so that the scripts of
            // both runs can be compared as text.
            CallbackContext callbackContext("F1", &test.app());
            // The action counts as taken even when its arguments are bad: execute returns true and
            // the error goes out through the callback.
            EXPECT_TRUE(plugin->execute("write", json(text), callbackContext));
        }
        const std::string treeBytes =
            fs::exists(persistent / "both.txt") ? readFile(persistent / "both.txt") : "(none)";
        EXPECT_EQ(fast, test.client().scripts()) << text;
        EXPECT_EQ(fastBytes, treeBytes) << text;
    }
}
