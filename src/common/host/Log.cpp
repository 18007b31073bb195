#include "common/host/Log.h"

#include <ios>
#include <limits>
#include <locale>
#include <memory>

#include <boost/locale/generator.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>

#include <fcntl.h>
#include <sys/file.h>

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

using Backend = sinks::text_file_backend;
using Sink = sinks::synchronous_sink<Backend>;

boost::shared_ptr<Sink> fileSink;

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

boost::shared_ptr<Backend> makeBackend(const std::filesystem::path& dir) {
    const std::filesystem::path folder = dir / "logs";
    const std::string pattern = (dir / "cordova_cef%5N.log").native();
    const auto openMode = std::ios_base::out | std::ios_base::app;
    const auto newline = sinks::auto_newline_mode::always_insert;
    boost::shared_ptr<Backend> backend;
    if (ownCollectionFolder(folder)) {
        backend = boost::make_shared<Backend>(
            keywords::file_name = pattern, keywords::open_mode = openMode,
            keywords::rotation_size = kRotationSize,
            keywords::time_based_rotation = sinks::file::rotation_at_time_point(12, 0, 0),
            keywords::auto_flush = true, keywords::auto_newline_mode = newline);
    } else {
        backend = boost::make_shared<Backend>(
            keywords::file_name = pattern, keywords::open_mode = openMode,
            keywords::enable_final_rotation = false, keywords::auto_flush = true,
            keywords::auto_newline_mode = newline);
    }
    // Also for a process that never collects: the scan finds the active file's number.
    backend->set_file_collector(sinks::file::make_collector(
        keywords::target = boost::filesystem::path(folder.native()),
        keywords::max_size = kCollectedMaxSize, keywords::min_free_space = kMinFreeSpace));
    backend->scan_for_files();
    return backend;
}

}  // namespace

Logger makeLogger(const std::string& channel) {
    return Logger(keywords::channel = channel);
}

void initialize(const std::filesystem::path& dataDir) {
    makeSystemLocaleDefault();

    fileSink = boost::make_shared<Sink>(makeBackend(dataDir));
    fileSink->set_formatter(expr::stream
                            << "["
                            << expr::format_date_time<boost::posix_time::ptime>(
                                   "TimeStamp", "%Y-%m-%d %H:%M:%S.%f")
                            << "][" << severityKeyword << "][" << channelKeyword << "] "
                            << expr::format_named_scope("Scope", keywords::format = "%f(%l)",
                                                        keywords::delimiter = "->",
                                                        keywords::iteration = expr::forward)
                            << " - " << expr::smessage);
    fileSink->imbue(sinkLocale());

    auto core = logging::core::get();
    core->add_sink(fileSink);
    logging::add_common_attributes();
    core->add_global_attribute("Scope", logging::attributes::named_scope());
}

void leaveFilesAlone() {
    if (!fileSink)
        return;
    auto backend = fileSink->locked_backend();
    backend->set_rotation_size(std::numeric_limits<std::uintmax_t>::max());
    backend->set_time_based_rotation(Backend::time_based_rotation_predicate());
    backend->enable_final_rotation(false);
}

}  // namespace Log
