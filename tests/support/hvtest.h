/*
 * hvtest - helpers shared by every test.
 * Test tooling, a fixture.
 *
 * TempHome      a fresh directory under $TMPDIR, set as HVHOME while it lives, removed
 *               (with everything in it) when it goes out of scope.
 * FreeTcpPort   a loopback TCP port that was free a moment ago, outside the kernel's own range
 *               and never a port the system's daemons take by default.
 * WaitFor       polls a condition until it holds or a deadline passes; never a bare sleep.
 * CaptureStdout runs a function with standard output redirected into a string.
 * RunProgram    runs a program with arguments and an environment, collecting its exit
 *               status and output.
 * StartProgram  starts a program in the background; WaitExit collects its exit status.
 * OwnedChild    marks a child that an object of the test started and stops by pid itself, so
 *               that a machine's teardown (ReapAll) neither waits for it nor reaps it.
 * AppendLine    adds one line to a notes file (one write, so writers do not interleave);
 *               LinesStartingWith reads back the lines that begin with a prefix.
 */
#ifndef HV_TESTS_HVTEST_H
#define HV_TESTS_HVTEST_H

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hvtest {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }
    /* Writes a file below the home, creating directories as needed. */
    void write(const std::string& relative, const std::string& content) const;

private:
    std::string path_;
    std::string oldHome_;
    bool hadHome_ = false;
};

int FreeTcpPort();

/* Polls the condition until it holds or the deadline passes. The default is generous: the
   suite runs one test per processor beside a build, where a program can take many times
   longer than on a quiet machine, and only a failing wait ever lasts it out. */
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::seconds(30));

std::string CaptureStdout(const std::function<void()>& body);

struct RunResult {
    int status = -1; /* exit code, or 128 + signal */
    std::string out;
    std::string err;
};
/* Starts a program (found on PATH when the name has no '/') in a child process, its standard
   output into outFile when one is named; its pid. */
int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& outFile = "");
/* Runs body in a forked child that exits with body's result; the child's pid. */
int StartChild(const std::function<int()>& body);
/* Waits for a child: its exit code, or 128 + the signal that ended it. */
int WaitExit(int pid);
/* The same within a deadline; a child still running then is killed and -1 is returned. */
int WaitExit(int pid, std::chrono::milliseconds deadline);

/* A child of this process that an object of the test (a simulator, a peer daemon) started and
   stops by pid itself, later than a machine may go: ReapAll leaves it to that owner, neither
   waiting for it nor reaping it. The owner calls OwnChild once it has the pid and DisownChild
   once it has reaped it. */
void OwnChild(int pid);
void DisownChild(int pid);
bool IsOwnedChild(int pid);

/* python3 -c code with its arguments, started in the background; its pid. */
int StartPython(const std::string& code, const std::vector<std::string>& args);
/* Whether another process can take a lock ("ex" or "sh") on the file at once (python3 lockf). */
bool PythonCanLock(const std::string& file, const char* kind);

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {});

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
void AppendLine(const std::string& path, const std::string& line);
std::vector<std::string> LinesStartingWith(const std::string& file, const std::string& prefix);

/* Path of a built program (bin/) or library (lib/) in the build tree. */
std::string BuiltProgram(const std::string& name);

} // namespace hvtest

#endif
