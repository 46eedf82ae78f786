/*
 * NAME
 *      private_syslog - a private rsyslogd on a /dev/log of this process's own
 *      Test tooling, a fixture: a peer outside the system (rsyslogd) run privately.
 *
 * SYNOPSIS
 *      hvtest::PrivateSyslog syslog;
 *      if (!syslog.Start()) ...;                 before the programs that log are started
 *      std::vector<std::string> lines = syslog.Flushed();
 *
 * DESCRIPTION
 *      Start moves this process into a mount namespace of its own, where /dev is a fresh
 *      tmpfs whose entries link to the real ones (bound under a temporary directory), and
 *      starts rsyslogd (Debian rsyslog, "-n -f" a configuration of its own) listening on that
 *      /dev/log. Every line it gets is written as "FACILITY.SEVERITY TAGMSG" to a file of the
 *      temporary directory. Children started afterwards share the namespace; the host's
 *      /dev/log and syslog are never touched.
 *
 *      Flushed sends a line of its own and waits (up to 20 s) until rsyslogd wrote it, then
 *      gives every line written so far: what reached rsyslogd before it is in the file.
 *
 *      Available says whether the host allows it (root, rsyslogd installed). Stop ends
 *      rsyslogd by its pid; a test stops it before it waits for its other children. The
 *      destructor stops it too and removes the files it made, never following the bound /dev.
 */
#ifndef HV_TESTS_PRIVATE_SYSLOG_H
#define HV_TESTS_PRIVATE_SYSLOG_H

#include <string>
#include <vector>

namespace hvtest {

class PrivateSyslog {
public:
    static bool Available();
    bool Start();
    std::vector<std::string> Flushed();
    /* Stops rsyslogd (by its pid); the namespace stays as it is. */
    void Stop();
    ~PrivateSyslog();

private:
    std::string dir_;
    std::string out_;
    int pid_ = -1;
    bool bound_ = false;
    int marks_ = 0;
};

} // namespace hvtest

#endif
