#include "common/host/Log.h"

#include <ios>
#include <locale>
#include <memory>

#include <boost/locale/generator.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/utility/exception_handler.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>

namespace Log {

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace expr = boost::log::expressions;
namespace keywords = boost::log::keywords;

namespace {

constexpr std::uintmax_t kRotationSize = 5 * 1024 * 1024;
constexpr std::uintmax_t kCollectedMaxSize = 20 * 1024 * 1024;
constexpr std::uintmax_t kMinFreeSpace = 100 * 1024 * 1024;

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

}  // namespace

Logger makeLogger(const std::string& channel) {
    return Logger(keywords::channel = channel);
}

void initialize(const std::filesystem::path& dataDir) {
    makeSystemLocaleDefault();
    // A log that cannot be written must not take the host down at some log line.
    logging::core::get()->set_exception_handler(logging::make_exception_suppressor());

    const boost::filesystem::path dir(dataDir.native());
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = (dir / "cordova_cef%5N.log").native(),
        keywords::open_mode = std::ios_base::out | std::ios_base::app,
        keywords::rotation_size = kRotationSize,
        keywords::time_based_rotation = sinks::file::rotation_at_time_point(12, 0, 0),
        keywords::auto_flush = true,
        keywords::auto_newline_mode = sinks::auto_newline_mode::always_insert);
    backend->set_file_collector(sinks::file::make_collector(
        keywords::target = dir / "logs", keywords::max_size = kCollectedMaxSize,
        keywords::min_free_space = kMinFreeSpace));
    backend->scan_for_files();

    using Sink = sinks::synchronous_sink<sinks::text_file_backend>;
    auto sink = boost::make_shared<Sink>(backend);
    sink->set_formatter(expr::stream
                        << "["
                        << expr::format_date_time<boost::posix_time::ptime>("TimeStamp",
                                                                            "%Y-%m-%d %H:%M:%S.%f")
                        << "][" << severityKeyword << "][" << channelKeyword << "] "
                        << expr::format_named_scope("Scope", keywords::format = "%f(%l)",
                                                    keywords::delimiter = "->",
                                                    keywords::iteration = expr::forward)
                        << " - " << expr::smessage);
    sink->imbue(sinkLocale());

    auto core = logging::core::get();
    core->add_sink(sink);
    logging::add_common_attributes();
    core->add_global_attribute("Scope", logging::attributes::named_scope());
}

}  // namespace Log
