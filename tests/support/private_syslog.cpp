/*
 * NAME
 *      private_syslog - a private rsyslogd on a /dev/log of this process's own (see the header)
 *      Test tooling, a fixture: a peer outside the system (rsyslogd) run privately.
 */
#include "private_syslog.h"

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "hvtest.h"

namespace hvtest {

namespace {

const char kRsyslogd[] = "/usr/sbin/rsyslogd";

/* linkDevices - every entry of the real /dev (bound at old) as a link in the fresh /dev */
void linkDevices(const std::string& old) {
    DIR* d = opendir(old.c_str());
    if (d == nullptr)
        return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // "log" gets no link, because a link there would lead to the host's socket; the name stays
        // free for rsyslogd to create its own.
        if (name != "." && name != ".." && name != "log")
            symlink((old + "/" + name).c_str(), ("/dev/" + name).c_str());
    }
    closedir(d);
}

// An interval of 0 turns rate limiting off, so a burst of messages is not dropped. The first mark
// of Flushed comes out as "user.info hvtest: flush-mark-0".
std::string configuration(const std::string& dir, const std::string& out) {
    return "global(workDirectory=\"" + dir +
           "/work\")\n"
           "module(load=\"imuxsock\" SysSock.Name=\"/dev/log\" SysSock.RateLimit.Interval=\"0\")\n"
           "template(name=\"kept\" type=\"string\" "
           "string=\"%syslogfacility-text%.%syslogseverity-text% %syslogtag%%msg%\\n\")\n"
           "*.* action(type=\"omfile\" file=\"" +
           out + "\" template=\"kept\")\n";
}

} // namespace

bool PrivateSyslog::Available() {
    return getuid() == 0 && access(kRsyslogd, X_OK) == 0;
}

bool PrivateSyslog::Start() {
    char pattern[] = "/tmp/hvsyslog.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    // Kept at once, so that the destructor can clean up even when a later step fails.
    dir_ = pattern;
    const std::string old = dir_ + "/dev";
    // The order matters: propagation is made private before the first mount, so no mount here
    // reaches the host, and the real /dev is bound before the tmpfs hides it.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mkdir(old.c_str(), 0755) != 0 || mount("/dev", old.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return false;
    bound_ = true;
    if (mount("hvdev", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0)
        return false;
    linkDevices(old);
    mkdir((dir_ + "/work").c_str(), 0700);
    out_ = dir_ + "/out.log";
    WriteFile(dir_ + "/rsyslog.conf", configuration(dir_, out_));
    // With -n rsyslogd stays in the foreground, so pid_ is the daemon itself and Stop can signal
    // it.
    pid_ = StartProgram(kRsyslogd, {"-n", "-f", dir_ + "/rsyslog.conf", "-i", dir_ + "/rsyslogd.pid"},
                        dir_ + "/rsyslogd.out");
    struct stat st {};
    return pid_ > 0 && WaitFor([&] { return stat("/dev/log", &st) == 0 && S_ISSOCK(st.st_mode); },
                               std::chrono::seconds(20));
}

std::vector<std::string> PrivateSyslog::Flushed() {
    // The counter gives each call a new mark, so an earlier call's line cannot end the wait.
    std::string mark = "flush-mark-" + std::to_string(marks_++);
    openlog("hvtest", 0, LOG_USER);
    syslog(LOG_INFO, "%s", mark.c_str());
    closelog();
    WaitFor([&] { return ReadFile(out_).find(mark) != std::string::npos; }, std::chrono::seconds(20));
    return LinesStartingWith(out_, "");
}

void PrivateSyslog::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    WaitExit(pid_, std::chrono::seconds(5));
    // Makes a second call do nothing, as when the destructor follows an explicit Stop.
    pid_ = -1;
}

PrivateSyslog::~PrivateSyslog() {
    Stop();
    // Without a directory the paths below would start at the root, "/dev" among them.
    if (dir_.empty())
        return;
    /* The bound /dev is let go before anything below the directory is removed. */
    if (bound_)
        umount2((dir_ + "/dev").c_str(), MNT_DETACH);
    for (const char* leaf : {"/out.log", "/rsyslog.conf", "/rsyslogd.pid", "/rsyslogd.out"})
        unlink((dir_ + leaf).c_str());
    rmdir((dir_ + "/work").c_str());
    // rmdir takes only an empty directory that is not a mount point, so a /dev still bound here
    // keeps its entries.
    rmdir((dir_ + "/dev").c_str());
    rmdir(dir_.c_str());
}

} // namespace hvtest
