#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

// Appends texts to one file on a background thread, in the order they were handed over, and
// keeps the file to its newest `capacity` characters. Whatever was handed over is written before
// the writer is destroyed and before the process ends normally.
class LogLineWriter {
public:
    LogLineWriter(std::filesystem::path file, std::uintmax_t capacity);
    ~LogLineWriter();
    LogLineWriter(const LogLineWriter&) = delete;
    LogLineWriter& operator=(const LogLineWriter&) = delete;

    // Returns at once; the text reaches the file later.
    void append(const std::string& text);
    // Returns when everything handed over so far is in the file.
    void drain();

private:
    void run();
    void write(const std::string& text);
    void keepNewest();

    const std::filesystem::path file;
    const std::uintmax_t capacity;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::string pending;
    bool writing = false;
    bool stopping = false;
    std::thread thread;
};
