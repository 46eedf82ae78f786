// Shared test helpers: temporary homes, ports, child processes, conditions, capture.
// Test tooling, a fixture.
#include "hvtest.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/msgsend.h"
#include "ndmp/ndmp.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace hvtest {

TempHome::TempHome() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hvtest-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
    if (const char* old = getenv("HVHOME")) {
        hadHome_ = true;
        oldHome_ = old;
    }
    setenv("HVHOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (hadHome_)
        setenv("HVHOME", oldHome_.c_str(), 1);
    else
        unsetenv("HVHOME");
}

void TempHome::write(const std::string& relative, const std::string& content) const {
    fs::path p = fs::path(path_) / relative;
    fs::create_directories(p.parent_path());
    WriteFile(p.string(), content);
}

namespace {
/* bindsLoopback - whether a TCP socket can be bound to 127.0.0.1:port now (0: any port) */
int bindsLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof addr;
    int bound = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        bound = ntohs(addr.sin_port);
    if (fd >= 0)
        close(fd);
    return bound;
}

/* The kernel's range for ports it picks itself (bind to port 0, outgoing connections). */
int ephemeralLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    if (!(range >> low) || low < 12000)
        return 0;
    return low;
}
} // namespace

/* Ports come from below the kernel's own range: a port that the kernel hands to another
 * test's listener or connection between this check and the caller's bind would make the
 * caller talk to a stranger. */
int FreeTcpPort() {
    static std::mt19937 pick{std::random_device{}() ^ unsigned(getpid())};
    /* nor any port that a daemon of the system listens on unless told otherwise: the machine's
     * (the network manager's), the communications manager's after it, and NDMP's */
    const int defaults[] = {MSG_DEFAULT_MACHINE_PORT, MSG_DEFAULT_MACHINE_PORT + 1, NDMP_DEFAULT_PORT};
    int low = ephemeralLow();
    if (low > 0) {
        std::uniform_int_distribution<int> port(10000, low - 1);
        for (int tries = 0; tries < 200; tries++) {
            int candidate = port(pick);
            if (std::find(std::begin(defaults), std::end(defaults), candidate) != std::end(defaults))
                continue;
            if (bindsLoopback(candidate) == candidate)
                return candidate;
        }
    }
    return bindsLoopback(0);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string CaptureStdout(const std::function<void()>& body) {
    fflush(stdout);
    char name[] = "/tmp/hvcapture-XXXXXX";
    int fd = mkstemp(name);
    unlink(name);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    body();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    lseek(fd, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        out.append(chunk, size_t(n));
    close(fd);
    return out;
}

namespace {
std::string drain(int fd) {
    std::string s;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        s.append(chunk, size_t(n));
    return s;
}
} // namespace

int StartProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& outFile) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!outFile.empty()) {
            int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, STDOUT_FILENO);
                close(fd);
            }
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

namespace {
std::mutex gOwnedMutex;
std::set<int> gOwned;
} // namespace

void OwnChild(int pid) {
    if (pid <= 0)
        return;
    std::lock_guard<std::mutex> hold(gOwnedMutex);
    gOwned.insert(pid);
}

void DisownChild(int pid) {
    std::lock_guard<std::mutex> hold(gOwnedMutex);
    gOwned.erase(pid);
}

bool IsOwnedChild(int pid) {
    std::lock_guard<std::mutex> hold(gOwnedMutex);
    return gOwned.count(pid) != 0;
}

int StartChild(const std::function<int()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

namespace {
int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace

int WaitExit(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return exitCode(status);
}

int WaitExit(int pid, std::chrono::milliseconds deadline) {
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, deadline)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return exitCode(status);
}

int StartPython(const std::string& code, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"-c", code};
    argv.insert(argv.end(), args.begin(), args.end());
    return StartProgram("python3", argv);
}

bool PythonCanLock(const std::string& file, const char* kind) {
    const char code[] = R"(
import fcntl, sys
f = open(sys.argv[1], 'a+')
try:
    fcntl.lockf(f, (fcntl.LOCK_EX if sys.argv[2] == 'ex' else fcntl.LOCK_SH) | fcntl.LOCK_NB)
except OSError:
    sys.exit(1)
)";
    return WaitExit(StartPython(code, {file, kind})) == 0;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
    RunResult result;
    char outName[] = "/tmp/hvrun-out-XXXXXX";
    char errName[] = "/tmp/hvrun-err-XXXXXX";
    int outFd = mkstemp(outName);
    int errFd = mkstemp(errName);
    unlink(outName);
    unlink(errName);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        for (const auto& [key, value] : env) {
            if (value.empty() && key.front() == '-')
                unsetenv(key.c_str() + 1);
            else
                setenv(key.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    result.out = drain(outFd);
    result.err = drain(errFd);
    close(outFd);
    close(errFd);
    return result;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void AppendLine(const std::string& path, const std::string& line) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

std::vector<std::string> LinesStartingWith(const std::string& file, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(ReadFile(file));
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

std::string BuiltProgram(const std::string& name) {
#ifdef HV_BUILD_DIR
    return std::string(HV_BUILD_DIR) + "/bin/" + name;
#else
    return name;
#endif
}

} // namespace hvtest
