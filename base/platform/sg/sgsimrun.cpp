// sgsimrun - sgsim started, used and stopped by pid for one test.
#include "sgsimrun.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "sgwire.h"

namespace hvsg {

namespace {

int connectTo(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

bool exchange(int fd, sgwire::Writer& w, std::vector<uint8_t>& reply) {
    const auto& frame = w.frame();
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()))
        return false;
    uint8_t head[5];
    if (recv(fd, head, 5, MSG_WAITALL) != 5)
        return false;
    uint32_t len = hv::GetLe32(head);
    if (len < 1 || len > sgwire::kMaxFrame)
        return false;
    reply.resize(len - 1);
    return reply.empty() || recv(fd, reply.data(), reply.size(), MSG_WAITALL) == ssize_t(reply.size());
}

} // namespace

std::string SgSim::ShimPath() {
    return std::string(HV_BUILD_DIR) + "/lib/libsgshim.so";
}

std::string SgSim::DaemonPath() {
    return hvtest::BuiltProgram("sgsim");
}

std::string FindProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

SgSim::SgSim(const std::string& dir, const std::string& table) : dir_(dir) {
    socket_ = dir + "/sgsim.sock";
    std::string tablePath = dir + "/sgsim.table";
    std::string logDir = dir + "/sglog";
    std::string errPath = dir + "/sgsim.err";
    mkdir(logDir.c_str(), 0755);
    hvtest::WriteFile(tablePath, table);
    std::string daemon = DaemonPath();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) {
            dup2(err, STDERR_FILENO);
            dup2(err, STDOUT_FILENO);
            close(err);
        }
        unsetenv("LD_PRELOAD");
        execl(daemon.c_str(), daemon.c_str(), "-s", socket_.c_str(), "-t", tablePath.c_str(), "-d",
              logDir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = pid;
    /* stopped here, by pid, also when a machine of the test goes first */
    hvtest::OwnChild(pid_);
    bool exited = false;
    bool up = hvtest::WaitFor([&] {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited = true;
            return true;
        }
        int fd = connectTo(socket_);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    });
    if (exited || !up) {
        error_ = hvtest::ReadFile(errPath);
        if (!exited) {
            kill(pid_, SIGKILL);
            hvtest::WaitExit(pid_);
        }
        hvtest::DisownChild(pid_);
        pid_ = -1;
    }
}

SgSim::~SgSim() {
    stop();
}

void SgSim::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (hvtest::WaitExit(pid_, std::chrono::seconds(10)) < 0)
        hvtest::WaitExit(pid_);
    hvtest::DisownChild(pid_);
    pid_ = -1;
}

std::map<std::string, std::string> SgSim::env() const {
    const char* asan = getenv("ASAN_OPTIONS");
    std::string asanOptions =
        std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    return {{"LD_PRELOAD", ShimPath()}, {"HV_SGSIM_SOCKET", socket_}, {"ASAN_OPTIONS", asanOptions}};
}

void SgSim::Enter() const {
    for (const auto& [key, value] : env())
        setenv(key.c_str(), value.c_str(), 1);
}

void SgSim::Leave() {
    unsetenv("LD_PRELOAD");
    unsetenv("HV_SGSIM_SOCKET");
}

hvtest::RunResult SgSim::run(const std::string& program, const std::vector<std::string>& args) const {
    std::string path = program.find('/') == std::string::npos ? FindProgram(program) : program;
    return hvtest::RunProgram(path.empty() ? program : path, args, env());
}

int SgSim::control(const std::string& line, std::string* reply) const {
    int fd = connectTo(socket_);
    if (fd < 0)
        return -1;
    sgwire::Writer w(sgwire::CTL);
    w.text(line);
    std::vector<uint8_t> body;
    int result = -1;
    if (exchange(fd, w, body)) {
        sgwire::Reader r(body.data(), body.size());
        result = r.i32();
        if (reply)
            reply->assign(reinterpret_cast<const char*>(r.rest()), r.left());
    }
    close(fd);
    return result;
}

std::vector<std::string> SgSim::log(const std::string& node) const {
    return hvtest::LinesStartingWith(dir_ + "/sglog/" + node + ".log", "");
}

bool SgSim::WriteWrapper(const std::string& path, const std::string& program) const {
    std::string script = "#!/bin/sh\n";
    for (const auto& [key, value] : env())
        script += "export " + key + "='" + value + "'\n";
    script += "exec '" + program + "' \"$@\"\n";
    hvtest::WriteFile(path, script);
    return chmod(path.c_str(), 0755) == 0;
}

void SgSim::clearLog(const std::string& node) const {
    control("clearlog " + node);
}

Tgt::Tgt(const std::string& dir) : dir_(dir) {
    control_ = std::to_string(2000 + getpid() % 30000);
    pid_ = hvtest::StartProgram(
        FindProgram("tgtd"), {"-f", "--iscsi", "portal=127.0.0.1:3260", "-C", control_}, dir + "/tgtd.log");
    hvtest::OwnChild(pid_);
    up_ = pid_ > 0 && hvtest::WaitFor([this] { return adm({"--op", "show", "--mode", "sys"}).status == 0; });
}

Tgt::~Tgt() {
    if (pid_ <= 0)
        return;
    /* tgtd leaves only once it holds no target. */
    adm({"--op", "delete", "--mode", "target", "--tid", "1", "--force"});
    adm({"--op", "delete", "--mode", "system"});
    if (hvtest::WaitExit(pid_, std::chrono::seconds(5)) < 0) {
        kill(pid_, SIGKILL);
        hvtest::WaitExit(pid_);
    }
    hvtest::DisownChild(pid_);
    /* tgtd leaves its control socket behind. */
    for (const char* suffix : {"", ".lock"})
        unlink(("/var/run/tgtd/socket." + control_ + suffix).c_str());
}

hvtest::RunResult Tgt::adm(std::vector<std::string> args) const {
    args.insert(args.begin(), {"-C", control_, "--lld", "iscsi"});
    return hvtest::RunProgram(FindProgram("tgtadm"), args);
}

std::string Tgt::log() const {
    return hvtest::ReadFile(dir_ + "/tgtd.log");
}

std::string Tgt::AddTapeAndChanger(const std::string& target, const std::string& tape,
                                   const std::string& smc) const {
    auto img = hvtest::RunProgram(FindProgram("tgtimg"),
                                  {"--op", "new", "--device-type", "tape", "--barcode", "HVT001L5", "--size",
                                   "16", "--type", "data", "--file", tape});
    if (img.status != 0)
        return "tgtimg: " + img.out + img.err;
    hvtest::WriteFile(smc, "");
    const std::vector<std::vector<std::string>> setup = {
        {"--op", "new", "--mode", "target", "--tid", "1", "-T", target},
        {"--op", "new", "--mode", "logicalunit", "--tid", "1", "--lun", "1", "--device-type", "tape",
         "--bstype", "ssc", "-b", tape},
        {"--op", "new", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--device-type", "changer",
         "--bstype", "smc", "-b", smc},
        {"--op", "update", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--params",
         "element_type=1,start_address=1,quantity=1"},
        {"--op", "update", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--params",
         "element_type=2,start_address=1000,quantity=4"},
        {"--op", "update", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--params",
         "element_type=4,start_address=500,quantity=1"},
        {"--op", "update", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--params",
         "element_type=4,address=500,tid=1,lun=1"},
        {"--op", "bind", "--mode", "target", "--tid", "1", "-I", "ALL"},
    };
    for (const auto& args : setup) {
        auto r = adm(args);
        if (r.status != 0)
            return args[1] + " " + args[3] + ": " + r.out + r.err;
    }
    return "";
}

std::string Tgt::AddCartridge(const std::string& mediaHome, const std::string& barcode, int address) const {
    mkdir(mediaHome.c_str(), 0755);
    auto img = hvtest::RunProgram(FindProgram("tgtimg"),
                                  {"--op", "new", "--device-type", "tape", "--barcode", barcode, "--size",
                                   "16", "--type", "data", "--file", mediaHome + "/" + barcode});
    if (img.status != 0)
        return "tgtimg: " + img.out + img.err;
    for (const std::string& params :
         {"media_home=" + mediaHome,
          "element_type=2,address=" + std::to_string(address) + ",barcode=" + barcode + ",sides=1"}) {
        auto r =
            adm({"--op", "update", "--mode", "logicalunit", "--tid", "1", "--lun", "2", "--params", params});
        if (r.status != 0)
            return params + ": " + r.out + r.err;
    }
    return "";
}

std::string IscsiTable(const std::string& target) {
    return "iscsi tape0 sg=0 btl=2:0:1:1 type=1 portal=127.0.0.1:3260 lun=1 target=" + target +
           "\niscsi changer0 sg=1 btl=2:0:1:2 type=8 portal=127.0.0.1:3260 lun=2 target=" + target + "\n";
}

int RunSelfUnder(const SgSim& sim, int argc, char** argv) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    std::vector<std::string> args(argv + 1, argv + argc);
    sim.Enter();
    int pid = hvtest::StartProgram(self, args);
    SgSim::Leave();
    return pid > 0 ? hvtest::WaitExit(pid) : 1;
}

} // namespace hvsg
