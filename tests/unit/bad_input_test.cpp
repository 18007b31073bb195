// Every action of every service, driven through the dispatcher with arguments a page could send
// by mistake or on purpose. Whatever arrives, the host answers the call once with a clear
// result, creates nothing outside its data directory and keeps the data it holds.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <json/writer.h>  // lets test messages print JSON values

#include "common/host/Paths.h"
#include "common/util/JsonText.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Services named in the test widget. A service used in kActions belongs here too, because this
// list is the only one the widget is built from.
const char* const kServices[] = {"SQLitePlugin", "File",        "FileTransfer", "PlexaroLogger",
                                 "Device",       "LaunchMyApp", "SplashScreen", "Camera"};

std::string widget() {
    return widgetWith(std::vector<std::string>(std::begin(kServices), std::end(kServices)));
}

// How an action may answer a call it cannot carry out.
enum class Answer {
    Once,            // exactly one final result
    NothingOrError,  // PlexaroLogger: its actions answer nothing, only a rejected argument
    NotOffered,      // one final "invalid action": the action is declared but not carried out
};

// One row of kActions and the parameter of EveryAction. The names point at string literals, so
// copies of a row stay valid for the whole run. A row without a third value expects exactly one
// final result.
struct Action {
    const char* service;
    const char* name;
    Answer answer = Answer::Once;
};

// Each row becomes one test of EveryAction, named after its service and action, so a pair may
// appear only once. actionOf looks near misses up here as well: an action must have a row before
// kNearMisses can use it, and the row's Answer decides how its results are judged.
const Action kActions[] = {
    {"SQLitePlugin", "open"},
    {"SQLitePlugin", "delete"},
    {"SQLitePlugin", "executeSqlBatch"},
    {"SQLitePlugin", "executeBatchTransaction"},
    {"SQLitePlugin", "backgroundExecuteSqlBatch", Answer::NotOffered},
    {"SQLitePlugin", "executePragmaStatement"},
    {"SQLitePlugin", "prepareStatement"},
    {"SQLitePlugin", "execStatementsBatch"},
    {"SQLitePlugin", "closeStatement"},
    {"File", "requestFileSystem"},
    {"File", "resolveLocalFileSystemURI"},
    {"File", "requestAllPaths"},
    {"File", "requestAllFileSystems"},
    {"File", "getFile"},
    {"File", "getDirectory"},
    {"File", "getParent"},
    {"File", "getFileMetadata"},
    {"File", "remove"},
    {"File", "removeRecursively"},
    {"File", "moveTo"},
    {"File", "copyTo"},
    {"File", "write"},
    {"File", "readAsText"},
    {"File", "readAsArrayBuffer"},
    {"File", "readAsDataURL"},
    {"File", "readAsBinaryString"},
    {"File", "readEntries"},
    {"File", "truncate"},
    {"FileTransfer", "download"},
    {"FileTransfer", "upload"},
    {"FileTransfer", "abort"},
    {"PlexaroLogger", "debug", Answer::NothingOrError},
    {"PlexaroLogger", "info", Answer::NothingOrError},
    {"PlexaroLogger", "warm", Answer::NothingOrError},
    {"PlexaroLogger", "error", Answer::NothingOrError},
    {"PlexaroLogger", "url", Answer::NothingOrError},
    {"PlexaroLogger", "token", Answer::NothingOrError},
    {"PlexaroLogger", "version", Answer::NothingOrError},
    {"PlexaroLogger", "prepareSendSchedule", Answer::NothingOrError},
    {"Device", "getDeviceInfo"},
    // Without a launch parameter the action is not offered.
    {"LaunchMyApp", "urlStartParam", Answer::NotOffered},
    {"SplashScreen", "show"},
    {"SplashScreen", "hide"},
    {"Camera", "cropImage"},
    {"Camera", "mergeDrawing"},
    {"Camera", "resizeImage"},
    {"Camera", "rotateImage"},
    {"Camera", "cleanup"},
};

// Builds arrays inside one another: nested(3) gives [[[]]]. The text stays well-formed JSON at any
// depth, so it tries the depth a parser or an action can cope with rather than its handling of
// broken syntax.
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Argument texts that no action can make full sense of.
const std::vector<std::string> kMalformed = {
    "",
    "not json",
    "[1,",
    "[\"unterminated]",
    "null",
    "{}",
    "[]",
    "true",
    "0",
    "\"text\"",
    "{\"0\":\"file://PERSISTENT/\"}",
    "[null]",
    "[null,null,null,null,null,null,null,null,null,null,null,null]",
    "[0]",
    "[-0]",
    "[true]",
    "[3.5]",
    "[1e400]",
    "[-1e400]",
    "[18446744073709551616]",
    "[-9223372036854775809]",
    "[1e400,-0,18446744073709551616,-1,2147483648,1e-400]",
    "[\"text\"]",
    "[\"\"]",
    "[\"\\u0000\"]",
    "[\"a\\u0000b\",\"\\u0000\",\"\\u0000\"]",
    "[\"\xff\xfe\",\"\xc3\",\"\xed\xa0\x80\"]",
    "[\"\\ud800\",\"\\udfff\"]",
    "[\"" + std::string(200000, 'x') + "\"]",
    "[{}]",
    "[[]]",
    "[{},{},{},{},{},{},{},{},{},{},{},{}]",
    "[[],[],[],[],[],[],[],[],[],[],[],[]]",
    "[1,2,3,4,5,6,7,8,9,10,11,12]",
    "[true,false,true,false,true,false,true,false,true,false,true,false]",
    "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\",\"k\",\"l\"]",
    "[{\"a\":[[[{\"b\":{}}]]]},[[{}],[null]]]",
    "[" + nested(500) + "]",
    nested(2000),
    // Every member name the actions read, each with a value of the wrong kind.
    "[{\"name\":1,\"path\":{},\"dbargs\":5,\"dbname\":[],\"executes\":\"select 1\","
    "\"statement\":7,\"identifier\":[],\"items\":{},\"create\":\"yes\",\"exclusive\":[],"
    "\"key\":{},\"location\":\"x\",\"iosDatabaseLocation\":9}]",
    "[{\"dbargs\":{\"dbname\":{}},\"executes\":[{}]}]",
};

// Calls that come close to being right for one action. In the texts, REFUSED stands for an
// http://127.0.0.1:port address whose connection is refused at once, ROOT for the folder
// that holds the host's install and data folders, PERSISTENT and TEMPORARY for the roots of the
// two file systems.
struct NearMiss {
    // The service and action must match a row of kActions exactly, letter case included, or
    // actionOf throws.
    const char* service;
    const char* action;
    std::string args;
};

// An unfinished text: the array and its object are still open. A row appends its further members
// and the closing brackets, for example ,"executes":[]}] to make a whole argument list for
// keep.db.
const std::string kKeep = R"j([{"dbargs":{"dbname":"keep.db"})j";
// These file constants carry their own JSON quotes, so they are joined in as whole array elements.
// Adding quotes around them would break the text.
const std::string kKeepFile = "\"file://PERSISTENT/keep.txt\"";
const std::string kScratch = "\"file://PERSISTENT/scratch.txt\"";
const std::string kPersistent = "\"file://PERSISTENT/\"";

// Rows run from top to bottom on one shared host, and some depend on earlier ones. The statement
// "ins" is prepared before the rows that execute it, then closed, and the row after that executes
// it once more to try a closed identifier. Keep such groups in order. The constants above must
// also stay defined before this table, since its rows are built from them when the program starts.
const std::vector<NearMiss> kNearMisses = {
    {"SQLitePlugin", "open", R"j([{"name":"ROOT/outside.db"}])j"},
    {"SQLitePlugin", "open", R"j([{"name":"../../outside.db"}])j"},
    {"SQLitePlugin", "open", R"j([{"name":"..\\..\\outside.db"}])j"},
    {"SQLitePlugin", "open", R"j([{"name":"nul\u0000/../../outside.db"}])j"},
    {"SQLitePlugin", "open", R"j([{"name":"db_access.bin"}])j"},
    {"SQLitePlugin", "open", R"j([{"name":"file:outside.db?mode=rwc"}])j"},
    {"SQLitePlugin", "open", R"j([{"name":"keep.db","key":5,"location":{}}])j"},
    {"SQLitePlugin", "delete", R"j([{"path":"../../install/config.xml"}])j"},
    {"SQLitePlugin", "delete", R"j([{"path":""}])j"},
    {"SQLitePlugin", "delete", R"j([{"path":".."}])j"},
    {"SQLitePlugin", "delete", R"j([{"path":"db_access.bin"}])j"},
    {"SQLitePlugin", "delete", R"j([{"path":"keep.db\u0000.x"}])j"},
    {"SQLitePlugin", "open", R"j([{"name":"keep.db\u0000.x"}])j"},
    {"SQLitePlugin", "executeSqlBatch", kKeep + R"j(,"executes":{}}])j"},
    {"SQLitePlugin", "executeSqlBatch", kKeep + R"j(,"executes":"select 1"}])j"},
    {"SQLitePlugin", "executeSqlBatch", kKeep + R"j(,"executes":[null,1]}])j"},
    {"SQLitePlugin", "executeSqlBatch", kKeep + R"j(,"executes":[{"sql":"select 1"},null]}])j"},
    {"SQLitePlugin", "executeSqlBatch", kKeep + R"j(,"executes":[[],"select 1"]}])j"},
    {"SQLitePlugin", "executeSqlBatch", kKeep + R"j(,"executes":[{"sql":5}]}])j"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + R"j(,"executes":[{"sql":"select ?","params":{}}]}])j"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + R"j(,"executes":[{"sql":"select ?","params":"x"}]}])j"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + R"j(,"executes":[{"sql":"select ?","params":[{}]}]}])j"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep +
         R"j(,"executes":[{"sql":"select ?,?,?","params":[1e400,18446744073709551616,-0]}]}])j"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + R"j(,"executes":[{"sql":"select ?","params":["\u0000\u00ff"]}]}])j"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + ","
             "\"executes\":[{\"sql\":\"select ?\",\"params\":[\"\xff\xfe\"]}]}]"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + ","
             "\"executes\":[{\"sql\":\"select '\xff'\"}]}]"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + R"j(,"executes":[{"sql":"select 1","qid":"one"}]}])j"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + R"j(,"executes":[{"sql":"select 1","qid":1e400}]}])j"},
    {"SQLitePlugin", "executeSqlBatch", kKeep + R"j(,"executes":[{"sql":"select 1","qid":{}}]}])j"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + R"j(,"executes":[{"sql":"select 1","qid":18446744073709551616}]}])j"},
    {"SQLitePlugin", "executeSqlBatch",
     kKeep + R"j(,"executes":[{"sql":"select 1\u0000drop table keep"}]}])j"},
    {"SQLitePlugin", "executeSqlBatch", R"j([{"dbargs":"keep.db","executes":[]}])j"},
    {"SQLitePlugin", "executeSqlBatch", R"j([{"dbargs":{"dbname":5},"executes":[]}])j"},
    {"SQLitePlugin", "executeBatchTransaction", R"j([{"dbargs":[],"executes":[{"sql":[]}]}])j"},
    {"SQLitePlugin", "backgroundExecuteSqlBatch", kKeep + R"j(,"executes":{}}])j"},
    {"SQLitePlugin", "executePragmaStatement", R"j(["keep.db",5])j"},
    {"SQLitePlugin", "executePragmaStatement", R"j(["keep.db","PRAGMA user_version",{}])j"},
    {"SQLitePlugin", "executePragmaStatement", R"j(["keep.db","PRAGMA user_version = ?",[{}]])j"},
    {"SQLitePlugin", "executePragmaStatement",
     R"j(["keep.db","PRAGMA user_version = ?",[1e400]])j"},
    {"SQLitePlugin", "executePragmaStatement", R"j(["keep.db","PRAGMA nonsense(((",[]])j"},
    {"SQLitePlugin", "executePragmaStatement", R"j(["keep.db",""])j"},
    {"SQLitePlugin", "executePragmaStatement", R"j([{"dbname":"keep.db"},"PRAGMA user_version"])j"},
    {"SQLitePlugin", "prepareStatement", kKeep + R"j(,"statement":5,"identifier":{}}])j"},
    {"SQLitePlugin", "prepareStatement",
     kKeep + R"j(,"statement":"not sql","identifier":"bad"}])j"},
    {"SQLitePlugin", "prepareStatement", kKeep + R"j(,"statement":"","identifier":"empty"}])j"},
    {"SQLitePlugin", "prepareStatement",
     kKeep + R"j(,"statement":"insert into scratch values (?)","identifier":"ins"}])j"},
    {"SQLitePlugin", "execStatementsBatch", kKeep + R"j(,"statement":"ins","items":{}}])j"},
    {"SQLitePlugin", "execStatementsBatch", kKeep + R"j(,"statement":"ins","items":[{}]}])j"},
    {"SQLitePlugin", "execStatementsBatch", kKeep + R"j(,"statement":"ins","items":[["x"]]}])j"},
    {"SQLitePlugin", "execStatementsBatch", kKeep + R"j(,"statement":"ins","items":[[{}]]}])j"},
    {"SQLitePlugin", "execStatementsBatch",
     kKeep + R"j(,"statement":"ins","items":[[{"type":5,"value":1}]]}])j"},
    {"SQLitePlugin", "execStatementsBatch",
     kKeep + R"j(,"statement":"ins","items":[[{"type":"integer","value":"x"}]]}])j"},
    {"SQLitePlugin", "execStatementsBatch",
     kKeep + R"j(,"statement":"ins","items":[[{"type":"integer","value":1e400}]]}])j"},
    {"SQLitePlugin", "execStatementsBatch",
     kKeep + R"j(,"statement":"ins","items":[[{"type":"real","value":"x"}]]}])j"},
    {"SQLitePlugin", "execStatementsBatch",
     kKeep + R"j(,"statement":"ins","items":[[{"type":"text","value":{}}]]}])j"},
    {"SQLitePlugin", "execStatementsBatch",
     kKeep + R"j(,"statement":"ins","items":[[{"type":"blob","value":[1,2]}]]}])j"},
    {"SQLitePlugin", "execStatementsBatch",
     kKeep + R"j(,"statement":"ins","items":[[{"type":"boolean","value":"yes"}]]}])j"},
    {"SQLitePlugin", "execStatementsBatch", kKeep + R"j(,"statement":5,"items":[[1]]}])j"},
    {"SQLitePlugin", "execStatementsBatch", kKeep + R"j(,"statement":"ins","items":5}])j"},
    {"SQLitePlugin", "execStatementsBatch", kKeep + R"j(,"statement":"empty","items":[[]]}])j"},
    {"SQLitePlugin", "execStatementsBatch", kKeep + R"j(,"statement":"empty","items":[[1]]}])j"},
    {"SQLitePlugin", "closeStatement", kKeep + R"j(,"identifier":5}])j"},
    {"SQLitePlugin", "closeStatement", kKeep + R"j(,"identifier":"never prepared"}])j"},
    {"SQLitePlugin", "closeStatement", kKeep + R"j(,"identifier":"ins"}])j"},
    {"SQLitePlugin", "execStatementsBatch", kKeep + R"j(,"statement":"ins","items":[[1]]}])j"},

    {"File", "requestFileSystem", "[1e400,-0]"},
    {"File", "requestFileSystem", "[\"1\",\"0\"]"},
    {"File", "requestFileSystem", "[3,0]"},
    {"File", "requestFileSystem", "[-1,18446744073709551616]"},
    {"File", "requestFileSystem", "[1,-1]"},
    {"File", "resolveLocalFileSystemURI", "[5]"},
    {"File", "resolveLocalFileSystemURI", "[\"file:///etc/passwd\"]"},
    {"File", "resolveLocalFileSystemURI", "[\"file://PERSISTENT/../../../install\"]"},
    {"File", "resolveLocalFileSystemURI", "[\"file://PERSISTENT/%00\"]"},
    {"File", "resolveLocalFileSystemURI", "[\"file://PERSISTENT/%ff%fe\"]"},
    {"File", "resolveLocalFileSystemURI", "[\"file://PERSISTENT/%\"]"},
    {"File", "resolveLocalFileSystemURI", "[\"file://\"]"},
    {"File", "resolveLocalFileSystemURI", "[\"file:\"]"},
    {"File", "getFile", "[" + kPersistent + ",5,{\"create\":true}]"},
    {"File", "getFile", "[5,\"made.txt\",{\"create\":true}]"},
    {"File", "getFile", "[" + kPersistent + ",\"made.txt\",{\"create\":\"yes\"}]"},
    {"File", "getFile", "[" + kPersistent + ",\"made.txt\",\"create\"]"},
    {"File", "getFile", "[" + kPersistent + ",\"../../../outside.txt\",{\"create\":true}]"},
    {"File", "getFile", "[" + kPersistent + ",\"ROOT/outside.txt\",{\"create\":true}]"},
    {"File", "getFile",
     "[" + kPersistent + ",\"a\\u0000/../../../../outside.txt\",{\"create\":true}]"},
    {"File", "getFile", "[" + kPersistent + ",\"\",{\"create\":true}]"},
    {"File", "getFile", "[" + kPersistent + ",\".\",{\"create\":true,\"exclusive\":true}]"},
    {"File", "getFile",
     "[" + kPersistent + ",\"" + std::string(5000, 'n') + "\",{\"create\":true}]"},
    {"File", "getDirectory", "[" + kPersistent + ",\"\xff\xfe\",{\"create\":true}]"},
    {"File", "getDirectory", "[\"file://PERSISTENT/keep.txt\",\"sub\",{\"create\":true}]"},
    {"File", "getDirectory", "[" + kPersistent + ",\"..\",{\"create\":true}]"},
    {"File", "getParent", "[[" + kPersistent + "]]"},
    {"File", "getParent", "[" + kPersistent + "]"},
    {"File", "getFileMetadata", "[{\"url\":" + kKeepFile + "}]"},
    {"File", "remove", "[" + kPersistent + "]"},
    {"File", "remove", "[\"file://TEMPORARY/\"]"},
    {"File", "removeRecursively", "[" + kPersistent + "]"},
    {"File", "removeRecursively", "[\"file://TEMPORARY/\"]"},
    {"File", "removeRecursively", "[\"file://PERSISTENT/..\"]"},
    {"File", "removeRecursively", "[\"file://PERSISTENT/%2e%2e/\"]"},
    {"File", "removeRecursively", "[\"file://ROOT\"]"},
    {"File", "moveTo", "[" + kKeepFile + ",5,\"moved.txt\"]"},
    {"File", "moveTo", "[" + kKeepFile + "," + kPersistent + ",{}]"},
    {"File", "moveTo", "[" + kKeepFile + "," + kPersistent + ",\"../../../outside.txt\"]"},
    {"File", "moveTo", "[" + kKeepFile + ",\"file://ROOT\",\"outside.txt\"]"},
    {"File", "moveTo", "[" + kKeepFile + "," + kPersistent + ",\"\"]"},
    {"File", "moveTo", "[" + kPersistent + ",\"file://PERSISTENT/keepdir/\",\"x\"]"},
    {"File", "moveTo", "[\"file://PERSISTENT/keepdir/\"," + kPersistent + ",\"keep.txt\"]"},
    {"File", "copyTo", "[" + kPersistent + ",\"file://PERSISTENT/keepdir/\",\"x\"]"},
    {"File", "copyTo", "[" + kKeepFile + "," + kPersistent + ",\"keep.txt\"]"},
    {"File", "copyTo", "[" + kKeepFile + ",\"file://ROOT\",\"outside.txt\"]"},
    {"File", "copyTo",
     "[" + kKeepFile + "," + kPersistent + ",\"a\\u0000/../../../../outside.txt\"]"},
    {"File", "write", "[" + kScratch + ",{},0,false]"},
    {"File", "write", "[" + kScratch + ",\"data\",\"0\",false]"},
    {"File", "write", "[" + kScratch + ",\"data\",-1,false]"},
    {"File", "write", "[" + kScratch + ",\"data\",1e400,false]"},
    {"File", "write", "[" + kScratch + ",\"data\",18446744073709551616,false]"},
    {"File", "write", "[" + kScratch + ",\"data\",0,\"yes\"]"},
    {"File", "write", "[" + kScratch + ",[1,2,3],0,true]"},
    {"File", "write", "[" + kScratch + ",\"!!not base64!!\",0,true]"},
    {"File", "write", "[" + kPersistent + ",\"data\",0,false]"},
    {"File", "write", "[\"file://ROOT/outside.txt\",\"data\",0,false]"},
    {"File", "truncate", "[" + kScratch + ",-1]"},
    {"File", "truncate", "[" + kScratch + ",1e400]"},
    {"File", "truncate", "[" + kScratch + ",\"3\"]"},
    {"File", "truncate", "[" + kScratch + ",18446744073709551616]"},
    {"File", "truncate", "[" + kPersistent + ",0]"},
    {"File", "readAsText", "[" + kKeepFile + ",5,0,10]"},
    {"File", "readAsText", "[" + kKeepFile + ",\"UTF-8\",-5,1e400]"},
    {"File", "readAsText", "[" + kKeepFile + ",\"no-such-charset\",0,10]"},
    {"File", "readAsText", "[" + kKeepFile + ",\"UTF-8\",10,2]"},
    {"File", "readAsText", "[" + kPersistent + ",\"UTF-8\",0,10]"},
    {"File", "readAsArrayBuffer", "[" + kKeepFile + ",18446744073709551616,-1]"},
    {"File", "readAsArrayBuffer", "[" + kKeepFile + ",\"0\",\"4\"]"},
    {"File", "readAsArrayBuffer", "[" + kKeepFile + ",-9223372036854775808,9223372036854775807]"},
    {"File", "readAsArrayBuffer", "[" + kKeepFile + ",1e400,-1e400]"},
    {"File", "readAsArrayBuffer", "[" + kKeepFile + ",{},[]]"},
    {"File", "readAsDataURL", "[" + kKeepFile + ",-9223372036854775808,1.5]"},
    {"File", "readAsDataURL", "[" + kPersistent + "]"},
    {"File", "readAsBinaryString", "[" + kKeepFile + ",\"a\",null]"},
    {"File", "readAsBinaryString", "[5]"},
    {"File", "readEntries", "[" + kKeepFile + "]"},
    {"File", "readEntries", "[\"file://PERSISTENT/../../../..\"]"},
    {"File", "readEntries", "[[]]"},

    {"FileTransfer", "abort", "[\"\\u0000\",{},[]]"},
    {"FileTransfer", "abort", "[18446744073709551615]"},
    {"FileTransfer", "download", "[\"data:;base64,%%%%\"," + kScratch + "]"},
    {"FileTransfer", "download", "[\"REFUSED/x\",5]"},
    {"FileTransfer", "download", "[5,\"file://PERSISTENT/d.txt\"]"},
    {"FileTransfer", "download", "[\"REFUSED/x\",\"file://PERSISTENT/d.txt\",\"yes\",{},5]"},
    {"FileTransfer", "download",
     "[\"REFUSED/x\",\"file://PERSISTENT/d.txt\",false,\"id\",{\"h\":{}}]"},
    {"FileTransfer", "download",
     "[\"REFUSED/x\",\"file://PERSISTENT/d.txt\",false,\"id\",[\"h\"]]"},
    {"FileTransfer", "download",
     "[\"REFUSED/x\",\"file://PERSISTENT/d.txt\",false,\"id\",{\"X-A\":\"a\\r\\nX-B: b\"}]"},
    {"FileTransfer", "download", "[\"REFUSED/x\",\"file://ROOT/outside.txt\"]"},
    {"FileTransfer", "download", "[\"REFUSED/x\"," + kKeepFile + "]"},
    {"FileTransfer", "download", "[\"REFUSED/x\"," + kPersistent + "]"},
    {"FileTransfer", "download", "[\"file://ROOT/install/config.xml\"," + kScratch + "]"},
    {"FileTransfer", "download", "[\"REFUSED/\\u0000\"," + kScratch + "]"},
    {"FileTransfer", "download", "[\"gopher://127.0.0.1:1/\"," + kScratch + "]"},
    {"FileTransfer", "download", "[\"" + std::string(100000, 'h') + "\"," + kScratch + "]"},
    {"FileTransfer", "upload",
     "[" + kKeepFile + ",\"REFUSED/u\",5,{},[],\"params\",\"yes\",\"no\",5,{},7]"},
    {"FileTransfer", "upload",
     "[" + kKeepFile +
         ",\"REFUSED/u\",\"file\",\"name\",\"text/plain\",{\"a\":{}},false,true,{\"h\":[1]},\"id\","
         "\"PUT\"]"},
    {"FileTransfer", "upload",
     "[" + kKeepFile + ",\"REFUSED/u\",null,null,null,[1,2],null,null,\"headers\",null,\"\"]"},
    {"FileTransfer", "upload",
     "[" + kKeepFile +
         ",\"REFUSED/u\",\"a\\r\\nb\",\"n\\u0000\\\"\",\"t\\r\\n\",{},false,false,{},"
         "\"id\",\"GET\\r\\n\"]"},
    {"FileTransfer", "upload", "[" + kPersistent + ",\"REFUSED/u\"]"},
    {"FileTransfer", "upload", "[\"file://PERSISTENT/absent.txt\",\"REFUSED/u\"]"},
    {"FileTransfer", "upload", "[" + kKeepFile + ",5]"},
    {"FileTransfer", "upload", "[" + kKeepFile + ",\"not a url\"]"},

    {"PlexaroLogger", "prepareSendSchedule", "[\"https://logs.invalid/\",{}]"},
    {"PlexaroLogger", "debug", "[\"line\\r\\nforged 2001-01-01 00:00:00 ERROR : x\"]"},
    {"Device", "getDeviceInfo", "[\"uuid\"]"},
};

// Replaces each occurrence from left to right and resumes the search behind the inserted text, so
// a replacement that contains the searched text is not replaced again: "a" to "aa" turns "aba"
// into "aabaa". The searched text must not be empty, because an empty one matches at every
// position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A TCP port on 127.0.0.1 that is bound but not listening: connections are refused at once.
class RefusingPort {
public:
    // A failed socket call leaves -1 here, which makes bind fail as well, so the one check below
    // covers both.
    RefusingPort() : socketFd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // An input and output value: getsockname reads the size of the buffer from it and writes
        // back the size of the address.
        socklen_t length = sizeof address;
        // The port in the address is still zero, which asks the system to pick a free one.
        // getsockname then reads back which port that was. Without listen the port is taken but
        // accepts nothing.
        if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot bind a local port");
        }
        // The address holds the port in network byte order, while url() needs the plain number.
        port = ntohs(address.sin_port);
    }
    // The socket stays open for the object's whole life, which keeps the port reserved. Closed
    // earlier, the port could go to another program that does accept connections.
    ~RefusingPort() { ::close(socketFd); }
    // A copy would share the descriptor and close it a second time.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    // Ends without a slash, so the rows write their own path after the placeholder, as in
    // REFUSED/x.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

private:
    int socketFd;
    int port = 0;
};

// Every path under `folder` but those in `skipped`.
std::set<std::string> listing(const fs::path& folder, const fs::path& skipped) {
    std::set<std::string> paths;
    // With an error code the iterator does not throw. A folder that cannot be opened gives an
    // empty set, and an error on the way ends the walk with the paths found so far.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        // The comparison is by the path's spelling, so `skipped` has to be written the way the
        // walk from `folder` builds its paths. An empty path matches nothing and the whole tree is
        // listed.
        if (it->path() == skipped) {
            // Leaves out what lies below the skipped folder too: without this the walk would still
            // go down into it, and only the folder's own name would be missing.
            it.disable_recursion_pending();
            continue;
        }
        paths.insert(it->path().string());
    }
    return paths;
}

// Texts that are C++ or library internals rather than an answer for the page.
bool isRawExceptionText(const std::string& text) {
    // Each fragment is looked for anywhere in the text, with letter case as written. A message
    // such as "basic_string::substr" is caught by "basic_string", and a bare "stoi", the whole
    // text of a failed std::stoi in libstdc++, is caught too. An ordinary message that happens to
    // contain a fragment also fails the check, so word new host errors with this list in mind.
    for (const char* fragment :
         {"std::", "Json::", "bad_alloc", "basic_string", "filesystem error", "LogicError",
          "RuntimeError", "stoi", "stol", "vector::", "Error in "}) {
        if (text.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

// One host for the whole program, as in a real session: a user whose database "keep.db" holds a
// row and whose persistent file system holds "keep.txt" and the folder "keepdir". The working
// directory is a folder of its own, so that relative paths that escape show up there.
class BadInputHost {
public:
    // The comma expression sets both environment variables before widget() and the TestApplication
    // constructor run, so the host already starts with them. The bus address names a socket that
    // does not exist, which keeps the tests off the user's session bus, and the configuration
    // folder is a temporary one. The previous directory is read in the initialiser list, before
    // the body changes it.
    BadInputHost()
        : app((setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/plexaro-test-bus", 1),
               setenv("XDG_CONFIG_HOME", config.path().c_str(), 1), widget())),
          previousDirectory(fs::current_path()) {
        fs::current_path(workingDirectory.path());
        // The files are written straight to disk rather than through the File service, so the
        // setup does not depend on the actions under test.
        const fs::path persistent = app.paths().getPersistentDir();
        writeFile(persistent / "keep.txt", kKeptText);
        fs::create_directories(persistent / "keepdir");
        writeFile(persistent / "keepdir" / "inner.txt", kKeptText);
        // The database, by contrast, is made through the plugin, so it is created the way the host
        // itself creates one, and its connection is in use before the first bad call.
        expectSuccess("open", R"j([{"name":"keep.db"}])j");
        // Two tables with different roles: expectDataKept reads the row in "keep", while "scratch"
        // gives the prepared insert of the near misses somewhere to write, so values that do get
        // through leave the checked row alone.
        expectSuccess("executeSqlBatch",
                      kKeep + R"j(,"executes":[{"sql":"create table keep (v text)"},)j"
                              R"j({"sql":"create table scratch (v)"},)j"
                              R"j({"sql":"insert into keep values ('kept')"}]}])j");
    }
    ~BadInputHost() {
        // The destructor's body runs before the members are destroyed, so the process has left the
        // working directory by the time its TempDir goes. The error code is ignored because a
        // destructor must not throw.
        std::error_code ignored;
        fs::current_path(previousDirectory, ignored);
    }

    TestApplication& application() { return app; }
    const RefusingPort& refusingPort() const { return refusing; }

    // Paths outside the data directory, in the temporary root and the working directory.
    std::set<std::string> outsideDataDirectory() {
        // Takes the host's whole temporary root, install folder included, and leaves out the data
        // directory, where calls may create files. Only names are collected, so a caller compares
        // two of these sets to find paths that appeared or vanished, not files whose content
        // changed.
        std::set<std::string> paths = listing(app.root().path(), app.paths().getDataDir());
        // The working directory is listed in full, with nothing skipped. A name such as
        // ../../outside.db wrongly taken relative to it can also land above it, which this listing
        // does not reach.
        const std::set<std::string> working = listing(workingDirectory.path(), {});
        paths.insert(working.begin(), working.end());
        return paths;
    }

    // The user's data is still all there.
    void expectDataKept() {
        const fs::path persistent = app.paths().getPersistentDir();
        EXPECT_EQ(readFileOrNothing(persistent / "keep.txt"), kKeptText);
        EXPECT_EQ(readFileOrNothing(persistent / "keepdir" / "inner.txt"), kKeptText);
        // Only presence and some content are asked of the configuration here. It stands for the
        // install folder, which several near misses try to delete from or read.
        EXPECT_NE(readFileOrNothing(app.root() / "install" / "config.xml"), "");
        // An open connection still reads a database whose file is gone.
        EXPECT_TRUE(fs::exists(app.paths().getDbDir() / "keep.db"));
        // Reads the row through the host, as a page would, so a connection left unusable by the
        // call just made is noticed as well as lost data. It is an extra call on the shared host
        // after every tested one.
        const auto rows = parseDeliveries(
            app.execUntilAnswered("SQLitePlugin", "executeSqlBatch", "Keep",
                                  kKeep + R"j(,"executes":[{"sql":"select v from keep"}]}])j"));
        // The fatal checks return from this function at once, which keeps the lines after them
        // from indexing an empty list or a message of another kind.
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_TRUE(rows[0].message.isArray()) << rows[0].message;
        // The message holds one entry per statement, so entry 0 belongs to the single select. Its
        // rows are objects keyed by column name, and row 0 is the one inserted in the constructor.
        EXPECT_EQ(rows[0].message[0]["result"]["rows"][0]["v"], "kept") << rows[0].message;
    }

private:
    static constexpr const char* kKeptText = "kept since the start";

    // Turns a file that is missing or cannot be read into an empty string. The comparison in
    // expectDataKept then reports it as a normal failure, where an exception would end the test
    // before the remaining checks.
    static std::string readFileOrNothing(const fs::path& path) {
        try {
            return readFile(path);
        } catch (const std::exception&) {
            return "";
        }
    }

    // A function of its own because GoogleTest's fatal checks need a function returning void and
    // cannot stand in a constructor. A failure here is recorded and ends only this function: the
    // constructor carries on, and the tests that follow fail on the missing data.
    void expectSuccess(const std::string& action, const std::string& args) {
        const auto deliveries =
            parseDeliveries(app.execUntilAnswered("SQLitePlugin", action, "Setup", args));
        ASSERT_EQ(deliveries.size(), 1u);
        ASSERT_EQ(deliveries[0].status, 1) << deliveries[0].message;
    }

    // The order of the members matters. config must exist before app, whose initialiser reads its
    // path, and members are destroyed in reverse, so the application goes before the two temporary
    // folders it may still be using.
    TempDir config;
    TempDir workingDirectory;
    TestApplication app;
    RefusingPort refusing;
    fs::path previousDirectory;
};

// Built by the first test that asks for it and kept until the program ends. Whatever one call
// leaves behind, such as open databases, prepared statements or made files, is therefore there for
// the next, and a failure can depend on the calls before it.
BadInputHost& host() {
    static BadInputHost instance;
    return instance;
}

// Runs one call and checks what every call must keep to, whatever its arguments.
void expectHandled(const Action& action, const std::string& args) {
    BadInputHost& shared = host();
    // Names the call, for example "File.getFile", so that the check on each delivery shows that
    // the answer went to this call and not to another one.
    const std::string callbackId = std::string(action.service) + "." + action.name;
    // Taken anew for each call, so a stray file is blamed on the call that made it and does not
    // fail every later one.
    const auto before = shared.outsideDataDirectory();
    // Set up after the listing and before the call, so the lines checked further down include
    // those of the call itself.
    LogCapture log;
    TestApplication& app = shared.application();
    // Logger actions may rightly stay silent, so waiting for an answer is no use there and the
    // plain exec is enough. The other actions may answer later than exec returns, as a transfer
    // does, so those calls wait for their answer.
    const auto deliveries =
        parseDeliveries(action.answer == Answer::NothingOrError
                            ? app.exec(action.service, action.name, callbackId, args)
                            : app.execUntilAnswered(action.service, action.name, callbackId, args));

    // Counts the results that end the call. One with keepCallback set, such as a progress report,
    // leaves the callback open and is not counted, though its status and message are still
    // checked.
    size_t finals = 0;
    for (const Delivery& delivery : deliveries) {
        EXPECT_EQ(delivery.callbackId, callbackId);
        if (!delivery.keepCallback)
            ++finals;
        // Status 9 is an error. Its message may be a string, a number or an object, but not null,
        // and only strings go through the two text checks, since a numeric error code has no
        // wording to judge.
        if (delivery.status == 9) {
            EXPECT_FALSE(delivery.message.isNull()) << "an error without a message";
            if (delivery.message.isString()) {
                const std::string text = delivery.message.asString();
                EXPECT_FALSE(text.empty()) << "an empty error message";
                EXPECT_FALSE(isRawExceptionText(text)) << "error message: " << text;
            }
        } else if (delivery.status == 7) {
            // Status 7 means "invalid action". From an action marked Once or NothingOrError it
            // would mean that the service does not know a name it is expected to carry out.
            EXPECT_EQ(action.answer, Answer::NotOffered)
                << "a known action answered 'invalid action'";
        } else {
            // Whatever is neither 9 nor 7 has to be 1, plain success. Bad arguments may succeed
            // where an action ignores or tolerates them, so success is not held against the call.
            EXPECT_EQ(delivery.status, 1) << delivery.message;
        }
    }
    // Zero finals or one pass for the logger, where only a rejected argument is answered.
    // Elsewhere zero would leave the page waiting and two would answer the same call twice.
    if (action.answer == Answer::NothingOrError) {
        EXPECT_LE(finals, 1u);
    } else {
        EXPECT_EQ(finals, 1u);
    }
    // An exception that a plugin lets out can still end as a tidy error for the page, so the
    // deliveries alone would not show it. The log line written for it does.
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("[PluginManager] exec()"), std::string::npos)
            << "an exception left execute: " << line;
    }
    // Equality works both ways: a path that was deleted outside the data directory fails this as
    // surely as a new one, although the message speaks only of creation.
    EXPECT_EQ(shared.outsideDataDirectory(), before) << "created outside the data directory";
    shared.expectDataKept();
}

// GoogleTest finds this by the type of its argument, so it has to stay in the same namespace as
// Action. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Action& action, std::ostream* out) {
    *out << action.service << "." << action.name;
}

class EveryAction : public testing::TestWithParam<Action> {};

// One test per action, running through all the malformed texts in turn. The checks in
// expectHandled do not stop this loop when they fail, so one run shows each text that an action
// handles badly.
TEST_P(EveryAction, AnswersMalformedArgumentsWithAClearResult) {
    for (const std::string& args : kMalformed) {
        // Cut to 200 characters because one of the texts holds 200000 letters and would drown the
        // report. The trace tells which text was in use when a check inside expectHandled fails.
        SCOPED_TRACE("arguments: " + args.substr(0, 200));
        expectHandled(GetParam(), args);
    }
}

INSTANTIATE_TEST_SUITE_P(BadInput, EveryAction, testing::ValuesIn(kActions),
                         [](const testing::TestParamInfo<Action>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // two parts are joined with an underscore, as in File_getFile, and
                             // not with the dot used by PrintTo.
                             return std::string(info.param.service) + "_" + info.param.name;
                         });

// Finds the row whose Answer applies to a near miss. One side of each comparison is made a
// std::string, because comparing two const char pointers would compare addresses and not text.
Action actionOf(const NearMiss& nearMiss) {
    for (const Action& action : kActions) {
        if (nearMiss.service == std::string(action.service) &&
            nearMiss.action == std::string(action.name))
            return action;
    }
    // Reached when a near miss names an action that kActions lacks, a slip in the tables. The
    // exception fails the test at once, where a made-up row would judge the call by the wrong
    // rule.
    throw std::logic_error("no such action");
}

// Unlike EveryAction this is a single test, which keeps the rows in the order of the table, as the
// prepared statement rows require.
TEST(NearMisses, AreAnsweredWithAClearResult) {
    BadInputHost& shared = host();
    for (const NearMiss& nearMiss : kNearMisses) {
        Helper::Paths& paths = shared.application().paths();
        // A copy, since the table is constant and the real paths and port are known only once the
        // host is running.
        std::string args = nearMiss.args;
        // The first element spells out the pair type, from which the type of the whole list
        // follows, so the others can be plain braces. Replacements are made one after another on
        // the same text, so a path filled in early is searched again for the later placeholders.
        // Letter case counts: the word "persistent" in small letters stays as it is.
        for (const auto& [placeholder, text] :
             {std::pair{"REFUSED", shared.refusingPort().url()},
              {"ROOT", shared.application().root().path().string()},
              {"PERSISTENT", paths.getPersistentDir().string()},
              {"TEMPORARY", paths.getTempDir().string()}}) {
            args = replaceAll(args, placeholder, text);
        }
        // Added after the replacement, so a failure shows the text that was really sent, with its
        // paths and port, again cut to 200 characters.
        SCOPED_TRACE(std::string(nearMiss.service) + "." + nearMiss.action + " " +
                     args.substr(0, 200));
        expectHandled(actionOf(nearMiss), args);
    }
}

}  // namespace
