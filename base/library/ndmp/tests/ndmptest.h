/*
 * ndmptest - helpers of the NDMP library's tests: a started program whose standard input is a
 * pipe the test holds (ndmjob's test daemon and the scripted peer end when it closes), and
 * whether a TCP port is listening in the test's network namespace.
 */
#ifndef HV_NDMP_TESTS_NDMPTEST_H
#define HV_NDMP_TESTS_NDMPTEST_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "hvtest.h"

namespace hvtest {

/* listening - the port is in LISTEN state in this namespace */
inline bool Listening(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char wanted[16];
    snprintf(wanted, sizeof wanted, ":%04X ", port);
    while (std::getline(tcp, line))
        if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos)
            return true;
    return false;
}

/* A started program whose standard input is a pipe we hold (ndmjob's test daemon ends when
 * it closes). */
struct Started {
    ~Started() { stopByClosingInput(); }
    int pid = -1;
    int input = -1;
    void start(const std::vector<std::string>& argv, const std::string& log) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid = fork();
        if (pid == 0) {
            dup2(fds[0], 0);
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(out, 2);
            close(fds[1]);
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[0]);
        input = fds[1];
        hvtest::OwnChild(pid); /* stopped here, by pid, also when a machine of the test goes first */
    }
    void stopByClosingInput() {
        if (input >= 0)
            close(input);
        input = -1;
        if (pid > 0) {
            hvtest::WaitExit(pid, std::chrono::seconds(10)); // kills and reaps it after the deadline
            hvtest::DisownChild(pid);
        }
        pid = -1;
    }
    void stopBySignal(int signal) {
        if (pid > 0) {
            kill(pid, signal);
            hvtest::WaitExit(pid, std::chrono::seconds(10));
            hvtest::DisownChild(pid);
        }
        pid = -1;
        if (input >= 0)
            close(input);
        input = -1;
    }
};

/* CaptureHolds - UDP probes to the discard port of loopback until the capture file holds one
 * of them. dumpcap hands packets over a block at a time and says it is capturing a little
 * before it is; the file grows in the order frames are captured, but a growth of the file may
 * be a frame read late, so only the probe's own bytes in the file prove that capturing has
 * begun and that every frame before the probe is written. */
inline bool CaptureHolds(const std::string& file) {
    static int probes = 0;
    int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in discard{};
    discard.sin_family = AF_INET;
    discard.sin_port = htons(9);
    discard.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string marker = "hvprobe-" + std::to_string(getpid()) + "-" + std::to_string(++probes);
    bool seen = WaitFor(
        [&] {
            if (ReadFile(file).find(marker) != std::string::npos)
                return true;
            sendto(probe, marker.data(), marker.size(), 0, reinterpret_cast<sockaddr*>(&discard), sizeof discard);
            return false;
        },
        std::chrono::seconds(30));
    close(probe);
    return seen;
}

} // namespace hvtest

#endif
