// Trace lines carry the id of the process that wrote them: the daemons of a machine (each
// started by fork and exec) and a child made by fork alone, after its parent has traced.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "core/context.h"
#include "core/trace.h"
#include "hvmachine.h"
#include "hvtest.h"

namespace {

/* pidOf - the process id field of a trace line ("D MODULE  :PID ..."), -1 when none */
long pidOf(const std::string& line) {
    size_t colon = line.find(':');
    if (line.size() < 11 || colon != 10)
        return -1;
    return strtol(line.c_str() + colon + 1, nullptr, 10);
}

/* formatted - a line traced now, as the trace file would hold it */
std::string formatted(const char* text, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* text, ...) {
    TracePositionT position{};
    va_list args;
    va_start(args, text);
    TraceMessageVa(&position, "PIDTEST ", 1, 0, TRACE_ALWAYS, text, args);
    va_end(args);
    const TraceEntryT* entry = position.buffer != nullptr ? TraceCurrentMessage(position.buffer) : nullptr;
    char line[512] = {};
    if (entry != nullptr)
        TraceFormatLine(entry, line, int32_t(sizeof line));
    return line;
}

/* A child made by fork without exec writes lines with its own id, and so does its own child,
 * though the parent had traced (and so learnt its id) before each fork. */
TEST(TracePid, AForkedChildTracesWithItsOwnId) {
    ASSERT_EQ(ContextInitialize(), 1);
    ASSERT_EQ(pidOf(formatted("parent")), long(getpid()));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::string lines = formatted("child") + formatted("child again");
        pid_t grandchild = fork();
        if (grandchild == 0) {
            lines = formatted("grandchild");
            _exit(write(pipeEnds[1], lines.data(), lines.size()) == ssize_t(lines.size()) ? 0 : 1);
        }
        int status = 0;
        waitpid(grandchild, &status, 0);
        /* after the grandchild's, so that the parent reads them in this order */
        lines += std::to_string(grandchild) + "\n";
        _exit(write(pipeEnds[1], lines.data(), lines.size()) == ssize_t(lines.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string got;
    char buffer[1024];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, size_t(n));
    close(pipeEnds[0]);
    EXPECT_EQ(hvtest::WaitExit(child), 0);
    std::istringstream in(got);
    std::string grandchildLine, childLine, childAgain, grandchildPid;
    std::getline(in, grandchildLine);
    std::getline(in, childLine);
    std::getline(in, childAgain);
    std::getline(in, grandchildPid);
    EXPECT_EQ(pidOf(childLine), long(child)) << got;
    EXPECT_EQ(pidOf(childAgain), long(child)) << got;
    EXPECT_EQ(pidOf(grandchildLine), atol(grandchildPid.c_str())) << got;
    EXPECT_EQ(pidOf(formatted("parent after")), long(getpid()));
    ContextReleaseThread();
}

/* Every line of the communications manager's trace file carries its id. */
TEST(TracePid, TheDaemonsTraceFileCarriesItsId) {
    hvtest::Machine machine;
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    std::vector<int> cmgr = hvtest::DescendantPids(hvtest::BuiltProgram("hvcmgr"));
    ASSERT_EQ(cmgr.size(), 1u);
    std::set<long> pids;
    std::istringstream in(machine.CmgrTraceText());
    for (std::string line; std::getline(in, line);)
        if (pidOf(line) >= 0)
            pids.insert(pidOf(line));
    EXPECT_EQ(pids, std::set<long>{long(cmgr[0])});
}

} // namespace
