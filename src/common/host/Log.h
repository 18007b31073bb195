#pragma once

#include <filesystem>
#include <string>

#include <boost/log/attributes/named_scope.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_channel_logger.hpp>
#include <boost/log/trivial.hpp>

namespace Log {

using Severity = boost::log::trivial::severity_level;
using Logger = boost::log::sources::severity_channel_logger_mt<Severity, std::string>;

// A logger on `channel`; each class keeps exactly one, made on first use.
Logger makeLogger(const std::string& channel);

// Opens the rotating diagnostic log in `dataDir`. Throws when the folders cannot be made. While
// another process writes the log, this one appends to the same file and rotates nothing.
void initialize(const std::filesystem::path& dataDir);

// Returns once every record made so far is in the file. Records are written on a thread of their
// own; a process that ends other than by returning from main (a signal, a fatal error) drains
// first.
void drain();

// For a start that hands over to the running instance: from now on the log only appends, and no
// file is rotated or moved, the one it writes included.
void leaveFilesAlone();

}  // namespace Log

// Defines `static Log::Logger& Class::logger()` returning the class's logger on `channel`.
#define LOG_DEFINE_CLASS_LOGGER(Class, channel)                    \
    Log::Logger& Class::logger() {                                 \
        static Log::Logger classLogger = Log::makeLogger(channel); \
        return classLogger;                                        \
    }

// Defines a translation-unit logger function `name()` on `channel` for free code.
#define LOG_DEFINE_MODULE_LOGGER(name, channel)                     \
    static Log::Logger& name() {                                    \
        static Log::Logger moduleLogger = Log::makeLogger(channel); \
        return moduleLogger;                                        \
    }

#define LOG_FUNCTION() BOOST_LOG_FUNCTION()
#define LOG_TRACE(lg) BOOST_LOG_SEV(lg, ::boost::log::trivial::trace)
#define LOG_DEBUG(lg) BOOST_LOG_SEV(lg, ::boost::log::trivial::debug)
#define LOG_INFO(lg) BOOST_LOG_SEV(lg, ::boost::log::trivial::info)
#define LOG_WARNING(lg) BOOST_LOG_SEV(lg, ::boost::log::trivial::warning)
#define LOG_ERROR(lg) BOOST_LOG_SEV(lg, ::boost::log::trivial::error)
#define LOG_FATAL(lg) BOOST_LOG_SEV(lg, ::boost::log::trivial::fatal)
