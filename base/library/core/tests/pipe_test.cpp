/*
 * NAME
 *      pipe_test - named pipes and the service controls
 *
 * DESCRIPTION
 *      Pipes live under a fresh home. The service tests run a fake process manager script
 *      placed at <home>/bin/hvpmgr; the pid-file lock is held by python3's fcntl in a child.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "core/pipe.h"
#include "core/service.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

/* The home exists before the fixture starts the context, which takes its paths from it. */
class Pipe : public hvtest::CoreTest {
protected:
    Pipe() { traceLevel_ = TRACE_LIBVERBOSE; }
    hvtest::TempHome home;
};
class Service : public hvtest::CoreTest {
protected:
    hvtest::TempHome home;
};

/* A time-out the given number of seconds from now. */
TimeTimeoutO inSeconds(int seconds) {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    TimeTimeoutO t{};
    t.seconds = int32_t(now.tv_sec) + seconds;
    t.milliseconds = int32_t(now.tv_usec / 1000);
    return t;
}

TEST_F(Pipe, OpenResultsWithoutPeers) {
    std::string path = home.file("p1");
    PipeHandleT* h = nullptr;
    EXPECT_EQ(PIPE_NOT_FOUND, PipeOpen(&h, path.c_str(), PIPE_MODE_READ));
    EXPECT_FALSE(hvtest::TracedContaining(path)); /* a missing pipe to read is no news */
    EXPECT_EQ(PIPE_NOT_FOUND, PipeOpen(&h, path.c_str(), PIPE_MODE_WRITE));
    EXPECT_EQ(PIPE_ERROR, PipeOpen(nullptr, path.c_str(), PIPE_MODE_READ));
    EXPECT_EQ(PIPE_ERROR, PipeOpen(&h, nullptr, PIPE_MODE_READ));
    EXPECT_EQ(PIPE_ERROR, PipeCreate(&h, nullptr, PIPE_MODE_READ));
    EXPECT_TRUE(hvtest::Traced("Invalid argument(s)"));
    EXPECT_EQ(nullptr, h);

    /* Writing before any reader exists: nobody at the other end. */
    EXPECT_EQ(PIPE_NOBODY, PipeCreate(&h, path.c_str(), PIPE_MODE_WRITE));
    EXPECT_EQ(nullptr, h);
    EXPECT_TRUE(hvtest::Traced("No-one reading '" + path + "', again!"));
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(PIPE_ERROR, PipeOpen(&h, path.c_str(), 2));
    /* Creating over an existing one fails. */
    EXPECT_EQ(PIPE_ERROR, PipeCreate(&h, path.c_str(), PIPE_MODE_READ));
    EXPECT_TRUE(hvtest::Traced("Failed to create pipe " + path + ": File exists"));

    PipeClose(nullptr, "null");
    PipeClose(&h, "null handle");
    EXPECT_EQ(PIPE_ERROR, PipeAccept(nullptr));
    EXPECT_EQ(0, PipeGetBufferSize());
}

TEST_F(Pipe, TransferTimeoutAndEnd) {
    std::string path = home.file("p2");
    PipeHandleT* reader = nullptr;
    PipeHandleT* writer = nullptr;
    ASSERT_EQ(PIPE_DONE, PipeCreate(&reader, path.c_str(), PIPE_MODE_READ));
    ASSERT_NE(nullptr, reader);
    EXPECT_STREQ(path.c_str(), reader->path);
    EXPECT_EQ(PIPE_MODE_READ, reader->mode);
    EXPECT_EQ(PIPE_DONE, PipeAccept(reader));
    ASSERT_EQ(PIPE_DONE, PipeOpen(&writer, path.c_str(), PIPE_MODE_WRITE));

    char buffer[64] = {};
    int32_t count = -1;
    /* Empty pipe with a writer attached: the time-out passes after about a second. */
    TimeTimeoutO soon = inSeconds(1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PIPE_NOBODY, PipeRead(&count, reader, buffer, sizeof buffer, &soon));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));

    EXPECT_EQ(PIPE_DONE, PipeWrite(&count, writer, "hello", 5, nullptr));
    EXPECT_EQ(5, count);
    count = -1;
    EXPECT_EQ(PIPE_DONE, PipeRead(&count, reader, buffer, sizeof buffer, nullptr));
    ASSERT_EQ(5, count);
    EXPECT_EQ("hello", std::string(buffer, 5));

    /* A full pipe: the write waits for room until its time-out. */
    std::string big(1 << 20, 'x');
    int32_t total = 0;
    int32_t rc = PIPE_DONE;
    TimeTimeoutO shortly = inSeconds(1);
    while (rc == PIPE_DONE && total < int32_t(big.size())) {
        rc = PipeWrite(&count, writer, big.data() + total, int32_t(big.size()) - total, &shortly);
        if (rc == PIPE_DONE)
            total += count;
    }
    EXPECT_EQ(PIPE_NOBODY, rc);
    EXPECT_GT(total, 0);
    /* Everything written arrives, then the closed writer gives end of data. */
    PipeClose(&writer, "writer");
    EXPECT_EQ(nullptr, writer);
    int32_t got = 0;
    while ((rc = PipeRead(&count, reader, buffer, sizeof buffer, nullptr)) == PIPE_DONE)
        got += count;
    EXPECT_EQ(PIPE_END, rc);
    EXPECT_EQ(total, got);
    PipeClose(&reader, "reader");
    EXPECT_EQ(nullptr, reader);
}

/* The fake process manager records its arguments and exits with the status in a file. */
void fakeProcessManager(const hvtest::TempHome& home) {
    home.write("bin/hvpmgr", "#!/bin/sh\n"
                             "printf '[%s]' \"$@\" >> \"$HVHOME/args\"\n"
                             "echo >> \"$HVHOME/args\"\n"
                             "exit $(cat \"$HVHOME/status\" 2>/dev/null || echo 0)\n");
    ASSERT_EQ(0, chmod(home.file("bin/hvpmgr").c_str(), 0755));
}

TEST_F(Service, StartAndStopReportTheRealOutcome) {
    /* No program at all. */
    EXPECT_EQ(0, ServiceStartHalvoren());
    fakeProcessManager(home);
    EXPECT_EQ(1, ServiceStartHalvoren());
    EXPECT_TRUE(hvtest::Traced("Attempting to start Halvoren Services"));
    EXPECT_EQ(1, ServiceStopHalvoren());
    EXPECT_TRUE(hvtest::Traced("Attempting to stop Halvoren Services"));
    home.write("status", "3\n");
    EXPECT_EQ(0, ServiceStartHalvoren());
    EXPECT_EQ(0, ServiceStopHalvoren());
    /* Arguments reach the program as they are, with no shell in between. */
    EXPECT_EQ("[]\n[shutdown]\n[]\n[shutdown]\n", hvtest::ReadFile(home.file("args")));
    EXPECT_EQ(1, ServiceInstallHalvoren());
    EXPECT_EQ(1, ServiceRemoveHalvoren());
}

TEST_F(Service, QueryFollowsThePidFileLock) {
    home.write("etc/.keep", "");
    int32_t state = 0;
    EXPECT_EQ(1, ServiceQueryHalvoren(&state));
    EXPECT_EQ(SERVICE_STOPPED, state);
    std::string pidFile = home.file("etc/hvpmgr.pid");
    std::string ready = home.file("ready");
    int pid = hvtest::StartProgram("python3", {"-c",
                                               "import fcntl,sys,time\n"
                                               "f=open(sys.argv[1],'a+')\n"
                                               "fcntl.lockf(f,fcntl.LOCK_EX|fcntl.LOCK_NB)\n"
                                               "open(sys.argv[2],'w').close()\n"
                                               "time.sleep(60)\n",
                                               pidFile, ready});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return access(ready.c_str(), F_OK) == 0; }));
    EXPECT_EQ(1, ServiceQueryHalvoren(&state));
    EXPECT_EQ(SERVICE_RUNNING, state);
    EXPECT_EQ(1, ServiceIsHalvorenRunning());
    kill(pid, SIGKILL);
    hvtest::WaitExit(pid);
    EXPECT_EQ(1, ServiceQueryHalvoren(&state));
    EXPECT_EQ(SERVICE_STOPPED, state);
}

} // namespace
