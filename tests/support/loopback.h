/*
 * loopback - a TCP connection to a port of this machine's loopback address.
 * Test tooling, header only (the test programs that link no test library use it too).
 *
 * ConnectLoopback   the connected socket (close-on-exec), or -1 when nothing takes it.
 */
#ifndef HV_TESTS_LOOPBACK_H
#define HV_TESTS_LOOPBACK_H

#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hvtest {

inline int ConnectLoopback(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

} // namespace hvtest

#endif
