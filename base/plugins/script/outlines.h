/*
 * NAME
 *      outlines - the output of a child program read from descriptor 0 and logged line by line
 *
 * SYNOPSIS
 *      OutLines lines(logLine, onChunk);
 *      OutLines::Read r = lines.ReadAvailable();       after select said descriptor 0 is ready
 *
 * DESCRIPTION
 *      The read end of the child's pipe is descriptor 0, non-blocking. ReadAvailable reads
 *      into the free part of a 10240-byte buffer until nothing more is there for now; each
 *      chunk goes first to onChunk (when set, unchanged) and then through the line logger:
 *      a line of 1 to 99 characters is logged as it is (100060, "%s"), a longer one as its
 *      first 99 characters (100488, "%s..."), an empty one not at all. Text without a line
 *      feed waits for the next chunk, unless the output ended or the buffer is full: then
 *      its first 99 characters are logged with "..." and the rest is dropped.
 *
 *      It gives More (read again later), Ended (end of output) or Failed (a read error, its
 *      errno kept in error).
 */
#ifndef HV_PLUGINS_SCRIPT_OUTLINES_H
#define HV_PLUGINS_SCRIPT_OUTLINES_H

#include <stddef.h>
#include <stdint.h>

#include <functional>

constexpr int32_t kLogOutputLine = 100060;
constexpr int32_t kLogOutputCut = 100488;

class OutLines {
public:
    enum class Read { More, Ended, Failed };
    /* logLine(id, text): one record; onChunk(bytes, n): every chunk as read */
    using LogLine = std::function<void(int32_t id, const char* text)>;
    using OnChunk = std::function<void(const char* bytes, size_t n)>;

    OutLines(LogLine logLine, OnChunk onChunk = {})
        : logLine_(std::move(logLine)), onChunk_(std::move(onChunk)) {}
    Read ReadAvailable();
    int error = 0;

    static constexpr size_t kBufferSize = 10240;
    static constexpr size_t kLongestLine = 99;

private:
    void logLines(bool ended);
    void cut(const char* text, size_t n);

    LogLine logLine_;
    OnChunk onChunk_;
    char buffer_[kBufferSize];
    size_t used_ = 0;
};

#endif
