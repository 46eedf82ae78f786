/*
 * NAME
 *      outlines - the output of a child program read from descriptor 0 and logged line by line
 *
 * SYNOPSIS
 *      See outlines.h.
 *
 * DESCRIPTION
 *      The buffer holds only text not yet logged, always from its start.
 */
#include "outlines.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

/* cut - the first 99 characters of the text, marked as cut */
void OutLines::cut(const char* text, size_t n) {
    std::string line(text, n < kLongestLine ? n : kLongestLine);
    logLine_(kLogOutputCut, line.c_str());
}

void OutLines::logLines(bool ended) {
    size_t at = 0;
    while (at < used_) {
        const char* start = buffer_ + at;
        auto* feed = static_cast<const char*>(memchr(start, '\n', used_ - at));
        if (feed != nullptr) {
            size_t n = size_t(feed - start);
            if (n > kLongestLine)
                cut(start, n);
            else if (n > 0)
                logLine_(kLogOutputLine, std::string(start, n).c_str());
            at += n + 1;
            continue;
        }
        if (ended || used_ == kBufferSize) {
            cut(start, used_ - at);
            at = used_;
        }
        break;
    }
    memmove(buffer_, buffer_ + at, used_ - at);
    used_ -= at;
}

OutLines::Read OutLines::ReadAvailable() {
    for (;;) {
        ssize_t n = read(0, buffer_ + used_, kBufferSize - used_);
        if (n > 0) {
            if (onChunk_)
                onChunk_(buffer_ + used_, size_t(n));
            used_ += size_t(n);
            logLines(false);
            continue;
        }
        if (n == 0) {
            logLines(true);
            return Read::Ended;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return Read::More;
        error = errno;
        logLines(true);
        return Read::Failed;
    }
}
