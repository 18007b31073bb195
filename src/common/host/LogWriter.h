#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/log/core/record_view.hpp>
#include <boost/log/expressions/formatter.hpp>
#include <boost/log/sinks/basic_sink_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/shared_ptr.hpp>

// The diagnostic log's sink: records are queued in the order they come and one thread formats
// whatever is queued and writes it with one write. Nothing waits for more records to come, so a
// record reaches the file as soon as the thread takes it.
class LogWriter : public boost::log::sinks::basic_sink_frontend {
public:
    // `file` does the rotation, at `rotationSize`; its own line ends and flushing must be off.
    LogWriter(boost::shared_ptr<boost::log::sinks::text_file_backend> file,
              std::uintmax_t rotationSize, boost::log::formatter formatter, std::locale locale);

    void consume(const boost::log::record_view& record) override;
    void flush() override { drain(); }
    // Returns once every record queued so far is in the file.
    void drain();
    // Writes every later record on the thread that makes it; for the end of the process, when
    // the writer thread may no longer run.
    void writeDirectly();
    // From now on no file is rotated, nor moved when the process ends.
    void stopRotating();

private:
    void run();
    void write(const std::vector<boost::log::record_view>& records);
    size_t recordsFitting(size_t first) const;
    void writeText(const boost::log::record_view& record, std::string_view text);

    const boost::shared_ptr<boost::log::sinks::text_file_backend> file;
    const std::uintmax_t rotationSize;
    const boost::log::formatter formatter;
    const std::locale locale;
    std::string batch;
    // Where each formatted record of `batch` ends.
    std::vector<size_t> recordEnds;
    boost::filesystem::path currentFile;
    std::uintmax_t currentSize = 0;

    std::mutex queueMutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::vector<boost::log::record_view> queued;
    bool writing = false;
    bool direct = false;
    // Held while writing, by the writer thread or a direct writer.
    std::mutex fileMutex;
    std::thread thread;
};
