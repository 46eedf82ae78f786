/*
 * fuzzsupport - what the fuzz targets share: a fault check, a private home and the context.
 * Test tooling, a fixture.
 *
 * FuzzCheck(condition)   when the condition is false, names it and its line on standard
 *                        error and ends the process with abort(), which libFuzzer and the
 *                        plain driver both report with the input.
 * FuzzHome(machines, configure)
 *                        once per process: a fresh directory under $TMPDIR set as HVHOME, with
 *                        config/configure.cfg (by default naming machine "hosta") and
 *                        etc/machines.dat holding the texts given; removed when the process
 *                        ends normally.
 * FuzzStart(machines, configure)
 *                        FuzzHome, then the process context, with tracing at its quietest so
 *                        that the run is spent in the code under test. Gives the home.
 * FuzzWrite(path, bytes) writes a file whole; false on failure.
 * FuzzWriteSeeds(dir, seeds) writes each seed as dir/seed-NN, making dir; false on failure.
 * FuzzReader             takes bytes, words and the rest from the front of an input.
 * FuzzPollIn(fd, ms)     whether the descriptor became readable within the time.
 * FuzzSendAll(fd, p, n)  sends all n bytes (false when the peer is gone).
 * FuzzConnectLoopback(port)  a connected TCP socket to 127.0.0.1:port; the process ends when
 *                        there is none.
 *                        These three go on after a signal: libFuzzer's time-out alarm
 *                        interrupts system calls every second or so.
 */
#ifndef HV_FUZZ_FUZZSUPPORT_H
#define HV_FUZZ_FUZZSUPPORT_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/trace.h"

inline void FuzzCheckAt(bool condition, const char* text, const char* file, int line) {
    if (condition)
        return;
    fprintf(stderr, "%s:%d: check failed: %s\n", file, line, text);
    abort();
}
#define FuzzCheck(condition) FuzzCheckAt(bool(condition), #condition, __FILE__, __LINE__)

inline bool FuzzWrite(const std::string& path, const void* bytes, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = (size == 0 || fwrite(bytes, 1, size, f) == size);
    return fclose(f) == 0 && ok;
}

inline bool FuzzWrite(const std::string& path, const std::string& text) {
    return FuzzWrite(path, text.data(), text.size());
}

inline bool FuzzWriteSeeds(const std::string& dir, const std::vector<std::vector<uint8_t>>& seeds) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    for (size_t k = 0; k < seeds.size(); k++) {
        char name[32];
        snprintf(name, sizeof name, "/seed-%02zu", k);
        if (!FuzzWrite(dir + name, seeds[k].data(), seeds[k].size()))
            return false;
    }
    printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
    return true;
}

constexpr const char* kFuzzMachines = "[hosta]\nId=1\n\n";
constexpr const char* kFuzzConfigure = "[Machine]\nName=hosta\n";

inline const std::string& FuzzHome(const char* machines = kFuzzMachines,
                                   const char* configure = kFuzzConfigure) {
    static std::string home;
    if (!home.empty())
        return home;
    const char* tmp = getenv("TMPDIR");
    std::string top = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::error_code error;
    std::filesystem::create_directories(top, error);
    std::string pattern = top + "/hvfuzz.XXXXXX";
    FuzzCheck(mkdtemp(pattern.data()) != nullptr);
    home = pattern;
    std::filesystem::create_directories(home + "/config");
    std::filesystem::create_directories(home + "/etc");
    std::filesystem::create_directories(home + "/tmp");
    FuzzCheck(FuzzWrite(home + "/config/configure.cfg", configure));
    FuzzCheck(FuzzWrite(home + "/etc/machines.dat", machines));
    setenv("HVHOME", home.c_str(), 1);
    atexit([] {
        std::error_code error;
        std::filesystem::remove_all(home, error);
    });
    return home;
}

inline const std::string& FuzzStart(const char* machines = kFuzzMachines,
                                    const char* configure = kFuzzConfigure) {
    static bool started = false;
    const std::string& home = FuzzHome(machines, configure);
    if (!started) {
        FuzzCheck(ContextInitialize() == 1);
        TraceSetLevelInternal(TRACE_ALWAYS);
        started = true;
    }
    return home;
}

inline bool FuzzPollIn(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    int result;
    do
        result = poll(&p, 1, milliseconds);
    while (result < 0 && errno == EINTR);
    return result == 1;
}

inline bool FuzzSendAll(int fd, const void* data, size_t n) {
    const auto* at = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t w = send(fd, at, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        at += w;
        n -= size_t(w);
    }
    return true;
}

inline int FuzzConnectLoopback(int32_t port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FuzzCheck(s >= 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // An interrupted connect goes on by itself: wait for it to end and take its result.
        int error = errno;
        if (error == EINTR) {
            pollfd p{s, POLLOUT, 0};
            while (poll(&p, 1, 5000) < 0 && errno == EINTR) {
            }
            socklen_t size = sizeof error;
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
        if (error != 0) {
            fprintf(stderr, "cannot connect to 127.0.0.1:%d: %s\n", int(port), strerror(error));
            FuzzCheck(false);
        }
    }
    return s;
}

/* FuzzReader - the front of an input, taken piece by piece; past the end it gives zeros */
struct FuzzReader {
    const uint8_t* data;
    size_t size;

    uint8_t byte() {
        if (size == 0)
            return 0;
        size--;
        return *data++;
    }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; i++)
            w |= uint32_t(byte()) << (8 * i);
        return w;
    }
    /* take - up to n bytes as a string */
    std::string take(size_t n) {
        n = n < size ? n : size;
        std::string out(reinterpret_cast<const char*>(data), n);
        data += n;
        size -= n;
        return out;
    }
    std::string rest() { return take(size); }
};

#endif
