#include "common/host/LogWriter.h"

#include <algorithm>
#include <exception>
#include <limits>

#include <boost/filesystem/operations.hpp>
#include <boost/log/utility/formatting_ostream.hpp>

#include "common/host/PrivateFiles.h"

namespace logging = boost::log;

LogWriter::LogWriter(boost::shared_ptr<logging::sinks::text_file_backend> file,
                     std::uintmax_t rotationSize, logging::formatter formatter, std::locale locale)
    // Cross-thread, so that the core detaches each record's values from the thread making it.
    : basic_sink_frontend(true),
      file(std::move(file)),
      rotationSize(rotationSize),
      formatter(std::move(formatter)),
      locale(std::move(locale)),
      thread([this] { run(); }) {
    // The process ends without joining it: the exit drains it instead.
    thread.detach();
}

void LogWriter::consume(const logging::record_view& record) {
    std::unique_lock<std::mutex> lock(queueMutex);
    if (direct) {
        lock.unlock();
        std::lock_guard<std::mutex> fileLock(fileMutex);
        write({record});
        return;
    }
    queued.push_back(record);
    if (queued.size() == 1)
        wake.notify_one();
}

void LogWriter::drain() {
    std::unique_lock<std::mutex> lock(queueMutex);
    idle.wait(lock, [this] { return queued.empty() && !writing; });
}

void LogWriter::writeDirectly() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        direct = true;
    }
    drain();
}

void LogWriter::run() {
    std::vector<logging::record_view> taken;
    std::unique_lock<std::mutex> lock(queueMutex);
    for (;;) {
        wake.wait(lock, [this] { return !queued.empty(); });
        taken.swap(queued);
        writing = true;
        lock.unlock();
        {
            std::lock_guard<std::mutex> fileLock(fileMutex);
            write(taken);
        }
        taken.clear();
        lock.lock();
        writing = false;
        if (queued.empty())
            idle.notify_all();
    }
}

// The records go out in as few writes as the rotation allows: the file backend checks the size
// limit once per text, so a text never runs past the point where a record would have rotated.
void LogWriter::write(const std::vector<logging::record_view>& records) {
    batch.clear();
    recordEnds.clear();
    {
        logging::formatting_ostream stream(batch);
        stream.imbue(locale);
        for (const logging::record_view& record : records) {
            formatter(record, stream);
            stream << '\n';
            stream.flush();
            recordEnds.push_back(batch.size());
        }
    }
    for (size_t first = 0; first < records.size();) {
        const size_t end = first + recordsFitting(first);
        const size_t begin = first ? recordEnds[first - 1] : 0;
        writeText(records[end - 1],
                  std::string_view(batch).substr(begin, recordEnds[end - 1] - begin));
        first = end;
    }
}

// At least one: a record that does not fit rotates the file first.
size_t LogWriter::recordsFitting(size_t first) const {
    if (currentFile.empty())
        return 1;
    const size_t begin = first ? recordEnds[first - 1] : 0;
    size_t end = first;
    while (end < recordEnds.size() && currentSize + (recordEnds[end] - begin) < rotationSize)
        ++end;
    return std::max<size_t>(end - first, 1);
}

// A failure (a full disk, a folder gone) loses these records; the next ones try again.
void LogWriter::writeText(const logging::record_view& record, std::string_view text) {
    try {
        file->consume(record, std::string(text));
        file->flush();
        const boost::filesystem::path written = file->get_current_file_name();
        if (written == currentFile) {
            currentSize += text.size();
            return;
        }
        currentFile = written;
        PrivateFiles::restrict(written.native());
        boost::system::error_code error;
        currentSize = boost::filesystem::file_size(written, error);
    } catch (const std::exception&) {
        currentFile.clear();
    }
}

void LogWriter::stopRotating() {
    std::lock_guard<std::mutex> fileLock(fileMutex);
    file->set_rotation_size(std::numeric_limits<std::uintmax_t>::max());
    file->set_time_based_rotation(
        logging::sinks::text_file_backend::time_based_rotation_predicate());
    file->enable_final_rotation(false);
}
