#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

// The logging calls the code makes. The records go to Boost.Log, whose headers only Log.cpp
// includes: they cost every file that logs seconds to compile.
namespace Log {

enum class Severity { trace, debug, info, warning, error, fatal };

// A logger on one channel; each class keeps exactly one, made on first use.
class Logger {
public:
    explicit Logger(const std::string& channel);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    friend class Record;
    struct Source;
    const std::unique_ptr<Source> source;
};

// One line on its way to the log. Empty when no sink takes its severity, and then nothing is
// streamed into it: a line that is off costs no formatting.
class Record {
public:
    Record(Logger& logger, Severity severity);
    // Drops a line that an exception left unfinished.
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    explicit operator bool() const { return stream != nullptr; }
    std::ostream& text();
    // Hands the line to the sinks; the record is empty afterwards.
    void push();

private:
    Logger& logger;
    // Boost.Log's record (one handle) and the stream it lends for the line.
    alignas(void*) std::byte recordStorage[sizeof(void*)];
    void* stream = nullptr;
};

// While it lives, the lines this thread logs name its file and line as their innermost scope.
class Scope {
public:
    Scope(const char* file, unsigned line) noexcept : file(file), line(line), outer(innermost) {
        innermost = this;
    }
    ~Scope() { innermost = outer; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // This thread's scopes as a line shows them, outermost first: "a.cpp(12)->b.cpp(40)".
    static std::string trail();

private:
    static inline constinit thread_local const Scope* innermost = nullptr;
    const char* const file;
    const unsigned line;
    const Scope* const outer;
};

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
#define LOG_DEFINE_CLASS_LOGGER(Class, channel)  \
    Log::Logger& Class::logger() {               \
        static Log::Logger classLogger{channel}; \
        return classLogger;                      \
    }

// Defines a translation-unit logger function `name()` on `channel` for free code.
#define LOG_DEFINE_MODULE_LOGGER(name, channel)   \
    static Log::Logger& name() {                  \
        static Log::Logger moduleLogger{channel}; \
        return moduleLogger;                      \
    }

#define LOG_FUNCTION() const ::Log::Scope logScope(__FILE__, __LINE__)

// `LOG_INFO(logger()) << ...`: what follows is evaluated only when the line is on.
#define LOG_SEVERITY(lg, severity)                                               \
    for (::Log::Record logRecord((lg), (severity)); logRecord; logRecord.push()) \
    logRecord.text()
#define LOG_TRACE(lg) LOG_SEVERITY(lg, ::Log::Severity::trace)
#define LOG_DEBUG(lg) LOG_SEVERITY(lg, ::Log::Severity::debug)
#define LOG_INFO(lg) LOG_SEVERITY(lg, ::Log::Severity::info)
#define LOG_WARNING(lg) LOG_SEVERITY(lg, ::Log::Severity::warning)
#define LOG_ERROR(lg) LOG_SEVERITY(lg, ::Log::Severity::error)
#define LOG_FATAL(lg) LOG_SEVERITY(lg, ::Log::Severity::fatal)
