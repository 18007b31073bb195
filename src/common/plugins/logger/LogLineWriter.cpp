#include "common/plugins/logger/LogLineWriter.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

#include "common/host/PrivateFiles.h"
#include "common/util/ReplacementFile.h"

namespace fs = std::filesystem;

namespace {

// Writers alive now; the exit handler drains them, since their owners may never be destroyed.
std::mutex liveWritersMutex;
std::set<LogLineWriter*> liveWriters;

void drainLiveWriters() {
    std::lock_guard<std::mutex> guard(liveWritersMutex);
    for (LogLineWriter* writer : liveWriters)
        writer->drain();
}

void track(LogLineWriter* writer) {
    static const bool exitHandlerInstalled = std::atexit(drainLiveWriters) == 0;
    (void)exitHandlerInstalled;
    std::lock_guard<std::mutex> guard(liveWritersMutex);
    liveWriters.insert(writer);
}

void untrack(LogLineWriter* writer) {
    std::lock_guard<std::mutex> guard(liveWritersMutex);
    liveWriters.erase(writer);
}

}  // namespace

LogLineWriter::LogLineWriter(fs::path file, std::uintmax_t capacity)
    : file(std::move(file)), capacity(capacity), thread([this] { run(); }) {
    track(this);
}

LogLineWriter::~LogLineWriter() {
    untrack(this);
    {
        std::lock_guard<std::mutex> guard(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void LogLineWriter::append(const std::string& text) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        pending += text;
    }
    wake.notify_one();
}

void LogLineWriter::drain() {
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return pending.empty() && !writing; });
}

// Takes everything pending at once, so that a burst of lines costs one append and one trim.
void LogLineWriter::run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !pending.empty(); });
        if (pending.empty())
            return;
        std::string batch;
        batch.swap(pending);
        writing = true;
        lock.unlock();
        write(batch);
        lock.lock();
        writing = false;
        idle.notify_all();
    }
}

// A failure loses the text; the next one tries again and creates the file when it is missing.
void LogLineWriter::write(const std::string& text) {
    std::error_code error;
    const bool existed = fs::exists(file, error);
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out)
            return;
    }
    if (!existed)
        PrivateFiles::restrict(file);
    const std::uintmax_t size = fs::file_size(file, error);
    if (!error && size > capacity)
        keepNewest();
}

namespace {

std::error_code copyTail(const fs::path& from, Helper::ReplacementFile& to, std::uintmax_t count) {
    std::ifstream in(from, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (!in || size < static_cast<std::streamoff>(count))
        return std::make_error_code(std::errc::io_error);
    if (const std::error_code error = to.open(0600))
        return error;
    in.seekg(size - static_cast<std::streamoff>(count));
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        if (const std::error_code error = to.write(buffer.data(), static_cast<size_t>(in.gcount())))
            return error;
    }
    return in.bad() ? std::make_error_code(std::errc::io_error) : std::error_code();
}

}  // namespace

// The cut may fall inside a line. The copy replaces the file in one step, so that a reader never
// sees it half trimmed, nor the disk after a power cut.
void LogLineWriter::keepNewest() {
    Helper::ReplacementFile trimmed(file);
    if (!copyTail(file, trimmed, capacity))
        trimmed.commit();
}
