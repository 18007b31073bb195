/*
 * Carries lines from the logging calls into Boost.Log and sets up the file they end in. A Record
 * opens a Boost record on its logger's channel, borrows a pooled stream if the record is wanted,
 * and on push gives the finished record to the core, which passes it to the LogWriter. Scope
 * objects form a chain per thread, which becomes an attribute of the record. The writer pointer is
 * set by initialize; until then drain and leaveFilesAlone do nothing.
 */
#include "common/host/Log.h"

#include <cstdlib>
#include <ios>
#include <locale>
#include <memory>
#include <new>
#include <vector>

#include <boost/locale/generator.hpp>
#include <boost/log/attributes/attribute.hpp>
#include <boost/log/attributes/attribute_value_impl.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>

#include <fcntl.h>
#include <sys/file.h>

#include "common/host/LogWriter.h"
#include "common/util/FileDescriptor.h"

namespace Log {

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace expr = boost::log::expressions;
namespace keywords = boost::log::keywords;
namespace attrs = boost::log::attributes;

using BoostSeverity = logging::trivial::severity_level;

// Defined here so that the header needs no Boost type. The _mt base locks, because one class
// logger is shared by all threads that log through it.
struct Logger::Source : logging::sources::severity_channel_logger_mt<BoostSeverity, std::string> {
    explicit Source(const std::string& channel)
        : severity_channel_logger_mt(keywords::channel = channel) {}
};

namespace {

// The calling thread's scopes, when a record takes its attributes.
class ScopeTrail : public logging::attribute::impl {
public:
    // Called on the thread that opens the record, so the trail is turned into text while that
    // thread's scopes still exist; the writer thread could not read them.
    logging::attribute_value get_value() override {
        return attrs::make_attribute_value(Scope::trail());
    }
};

// The same pool of streams Boost.Log's own logging macros take theirs from.
using StreamPool = logging::aux::stream_provider<char>;

// The record is built by placement new in raw bytes, so std::launder is needed to reach the object
// through a pointer to those bytes.
logging::record& recordIn(std::byte* storage) {
    return *std::launder(reinterpret_cast<logging::record*>(storage));
}

constexpr std::uintmax_t kRotationSize = 5 * 1024 * 1024;
// A limit for the collected files together: at 5 MiB for a full file, about four of them fit
// before the oldest are deleted.
constexpr std::uintmax_t kCollectedMaxSize = 20 * 1024 * 1024;
constexpr std::uintmax_t kMinFreeSpace = 100 * 1024 * 1024;

// Never destroyed: records may come until the last moment, and its thread is never joined.
LogWriter* writer = nullptr;

BOOST_LOG_ATTRIBUTE_KEYWORD(severityKeyword, "Severity", BoostSeverity)
BOOST_LOG_ATTRIBUTE_KEYWORD(channelKeyword, "Channel", std::string)

// Falls back to C.UTF-8 where the machine has no en_US.UTF-8 locale, so that the log still opens.
std::locale sinkLocale() {
    boost::locale::generator generator;
    for (const char* name : {"en_US.UTF-8", "C.UTF-8"}) {
        try {
            return generator(name);
        } catch (const std::exception&) {
        }
    }
    // Neither name could be built, so the classic C locale is used, which needs nothing installed.
    return std::locale::classic();
}

void makeSystemLocaleDefault() {
    try {
        std::locale::global(boost::locale::generator()(""));
    } catch (const std::exception&) {
        std::locale::global(sinkLocale());
    }
}

// Of all processes writing the log (a later start before it hands over, say), only the one that
// holds the collection folder's lock rotates and collects: the others must never move a file
// that a running instance is writing. The lock lives as long as the process.
bool ownCollectionFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // The lock belongs to the open descriptor, so the static keeps it held after this function
    // returns. LOCK_NB makes a second process get false at once instead of waiting, and O_CLOEXEC
    // keeps programs started by exec from holding the lock on.
    static Helper::FileDescriptor lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
}

boost::shared_ptr<sinks::text_file_backend> makeBackend(const std::filesystem::path& dataDir) {
    const boost::filesystem::path dir(dataDir.native());
    const std::string pattern = (dir / "cordova_cef%5N.log").native();
    // Appending lets a restart, or a second process, add to the active file without cutting it
    // off.
    const auto openMode = std::ios_base::out | std::ios_base::app;
    const auto newline = sinks::auto_newline_mode::disabled_auto_newline;
    boost::shared_ptr<sinks::text_file_backend> backend;
    if (ownCollectionFolder(dataDir / "logs")) {
        // The lock's owner rotates at 5 MiB and also each day at noon.
        backend = boost::make_shared<sinks::text_file_backend>(
            keywords::file_name = pattern, keywords::open_mode = openMode,
            keywords::rotation_size = kRotationSize,
            keywords::time_based_rotation = sinks::file::rotation_at_time_point(12, 0, 0),
            keywords::auto_newline_mode = newline);
    } else {
        // With no rotation size or time given, this file is never rotated while open, and turning
        // off the final rotation keeps it in place on closing too.
        backend = boost::make_shared<sinks::text_file_backend>(
            keywords::file_name = pattern, keywords::open_mode = openMode,
            keywords::enable_final_rotation = false, keywords::auto_newline_mode = newline);
    }
    // Also for a process that never collects: the scan finds the active file's number.
    backend->set_file_collector(sinks::file::make_collector(
        keywords::target = dir / "logs", keywords::max_size = kCollectedMaxSize,
        keywords::min_free_space = kMinFreeSpace));
    backend->scan_for_files();
    return backend;
}

}  // namespace

Logger::Logger(const std::string& channel) : source(std::make_unique<Source>(channel)) {}

// Must stand here, where Source is complete: the unique_ptr cannot delete it from the header.
Logger::~Logger() = default;

Record::Record(Logger& logger, Severity severity) : logger(logger) {
    static_assert(sizeof(recordStorage) >= sizeof(logging::record) &&
                  alignof(Record) >= alignof(logging::record));
    // The cast relies on Severity listing its levels in the same order as Boost's trivial
    // severities, trace to fatal.
    auto& opened = *new (recordStorage) logging::record(
        logger.source->open_record(keywords::severity = static_cast<BoostSeverity>(severity)));
    // A record no sink wants stays closed and stream stays null, so the logging macro's loop body
    // is skipped.
    if (opened)
        stream = StreamPool::allocate_compound(opened);
}

// The stream is still set only if push was never reached; it then goes back to the pool and the
// line is dropped.
Record::~Record() {
    if (stream)
        StreamPool::release_compound(static_cast<StreamPool::stream_compound*>(stream));
    recordIn(recordStorage).~record();
}

// Valid only while the record tests true, since stream is used without a check.
std::ostream& Record::text() {
    return static_cast<StreamPool::stream_compound*>(stream)->stream.stream();
}

// The stream is cleared before anything else: this ends the macro's loop after one pass and keeps
// the destructor from releasing the compound again. The unique_ptr returns it to the pool even if
// pushing throws, and get_record flushes the buffered text into the record first.
void Record::push() {
    auto* compound = static_cast<StreamPool::stream_compound*>(stream);
    stream = nullptr;
    const std::unique_ptr<StreamPool::stream_compound, void (*)(StreamPool::stream_compound*)>
        released(compound, StreamPool::release_compound);
    logger.source->push_record(std::move(compound->stream.get_record()));
}

std::string Scope::trail() {
    // The chain runs from the innermost scope outwards, so it is collected first and then written
    // in reverse. Without a scope the text is empty.
    std::vector<const Scope*> scopes;
    for (const Scope* scope = innermost; scope; scope = scope->outer)
        scopes.push_back(scope);
    std::string text;
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        if (!text.empty())
            text += "->";
        text += (*scope)->file;
        text += '(' + std::to_string((*scope)->line) + ')';
    }
    return text;
}

void initialize(const std::filesystem::path& dataDir) {
    makeSystemLocaleDefault();
    // A log that cannot be written must not take the host down at some log line.
    logging::core::get()->set_exception_handler(logging::make_exception_suppressor());

    const auto backend = makeBackend(dataDir);
    const logging::formatter formatter =
        expr::stream << "["
                     << expr::format_date_time<boost::posix_time::ptime>("TimeStamp",
                                                                         "%Y-%m-%d %H:%M:%S.%f")
                     << "][" << severityKeyword << "][" << channelKeyword << "] "
                     << expr::attr<std::string>("Scope") << " - " << expr::smessage;
    writer = new LogWriter(backend, kRotationSize, formatter, sinkLocale());
    // Registered after makeBackend has created the static folder lock, so at exit this runs before
    // that lock object is destroyed.
    static const bool drainedAtExit = std::atexit([] { writer->writeDirectly(); }) == 0;
    (void)drainedAtExit;
    // The deleter does nothing, so the core can release its sink without destroying the writer.
    const boost::shared_ptr<sinks::sink> sink(writer, [](sinks::sink*) {});

    auto core = logging::core::get();
    core->add_sink(sink);
    logging::add_common_attributes();
    // The name must stay the same as the one the formatter reads. Boost's attribute takes
    // ownership of the new object.
    core->add_global_attribute("Scope", logging::attribute(new ScopeTrail));
}

void drain() {
    if (writer)
        writer->drain();
}

void leaveFilesAlone() {
    if (writer)
        writer->stopRotating();
}

}  // namespace Log
