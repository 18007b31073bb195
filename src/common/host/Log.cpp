#include "common/host/Log.h"

#include <cstdlib>
#include <ios>
#include <locale>
#include <memory>

#include <boost/locale/generator.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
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

namespace {

constexpr std::uintmax_t kRotationSize = 5 * 1024 * 1024;
constexpr std::uintmax_t kCollectedMaxSize = 20 * 1024 * 1024;
constexpr std::uintmax_t kMinFreeSpace = 100 * 1024 * 1024;

// Never destroyed: records may come until the last moment, and its thread is never joined.
LogWriter* writer = nullptr;

BOOST_LOG_ATTRIBUTE_KEYWORD(severityKeyword, "Severity", Severity)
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
    static Helper::FileDescriptor lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
}

boost::shared_ptr<sinks::text_file_backend> makeBackend(const std::filesystem::path& dataDir) {
    const boost::filesystem::path dir(dataDir.native());
    const std::string pattern = (dir / "cordova_cef%5N.log").native();
    const auto openMode = std::ios_base::out | std::ios_base::app;
    const auto newline = sinks::auto_newline_mode::disabled_auto_newline;
    boost::shared_ptr<sinks::text_file_backend> backend;
    if (ownCollectionFolder(dataDir / "logs")) {
        backend = boost::make_shared<sinks::text_file_backend>(
            keywords::file_name = pattern, keywords::open_mode = openMode,
            keywords::rotation_size = kRotationSize,
            keywords::time_based_rotation = sinks::file::rotation_at_time_point(12, 0, 0),
            keywords::auto_newline_mode = newline);
    } else {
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

Logger makeLogger(const std::string& channel) {
    return Logger(keywords::channel = channel);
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
                     << expr::format_named_scope("Scope", keywords::format = "%f(%l)",
                                                 keywords::delimiter = "->",
                                                 keywords::iteration = expr::forward)
                     << " - " << expr::smessage;
    writer = new LogWriter(backend, kRotationSize, formatter, sinkLocale());
    static const bool drainedAtExit = std::atexit([] { writer->writeDirectly(); }) == 0;
    (void)drainedAtExit;
    const boost::shared_ptr<sinks::sink> sink(writer, [](sinks::sink*) {});

    auto core = logging::core::get();
    core->add_sink(sink);
    logging::add_common_attributes();
    core->add_global_attribute("Scope", logging::attributes::named_scope());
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
