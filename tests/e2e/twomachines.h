/*
 * twomachines - a server and a client as two machines of one host that share nothing but the
 * network, for the end-to-end test of the two-machine operator road.
 *
 *      e2etest::TwoMachineLab lab;                 the two network namespaces and their veth pair
 *      e2etest::ClientMachine client(lab, spec);   the client's home made and its machine started
 *      lab.EnterServer();                          this process becomes the server's machine
 *      client.Run({"/usr/bin/diff", ...});         a program run on the client
 *
 * The network: the namespaces "hvtwo-<pid>-server" and "hvtwo-<pid>-client" (the pid is the
 * test process's), joined by the veth pair veth0 (10.77.0.1/24 in the server's) and veth1
 * (10.77.0.2/24 in the client's), made with the commands README.md gives for two machines on one
 * host. Namespaces of this pattern whose test process is gone are deleted first. A cleaner made
 * before anything else (a grandchild, not the test process's child) stays in the host's mount
 * namespace and deletes the two namespaces when the lab goes or the test process ends, however
 * it ends (the end of file on its pipe).
 *
 * The files: each machine has a mount namespace of its own, / private, with a tmpfs of its own
 * on /tmp, where its home (HVHOME), the user's home (HOME) and its temporary files (TMPDIR) lie:
 * neither machine sees a file of the other's. The programs are the build's, linked into each
 * home's bin as ./run.sh installs them.
 *
 * The client lives in a keeper: a child of the test process that enters its namespaces (mount,
 * network, IPC), gives the machine the root password its ClientSpec names, in an /etc/shadow of
 * its own (bound over the host's inside its mount namespace only), makes the home as ./run.sh --client
 * SERVER --name NAME makes it (the programs linked into bin, scripts/machine-defaults.sh, then
 * scripts/install-plugins.sh), makes the user's tree, starts the machine and keeps it until the
 * test process closes its socket, then shuts it down. Run enters the keeper's namespaces
 * (nsenter) to run a program there; Path names a path of the client's files as the test
 * process reaches it (/proc/<keeper>/root), for the failure messages' traces.
 *
 * EnterServer puts the test process into the server's namespaces (a new mount namespace with
 * its own /tmp, and the server's network namespace): a GUI bench made after it (with
 * ownNetwork false) runs its machine, its Xvfb, its GUI and xdotool there; X's abstract socket
 * is the server network namespace's, its file system socket under the server's own /tmp.
 */
#ifndef HV_TESTS_E2E_TWOMACHINES_H
#define HV_TESTS_E2E_TWOMACHINES_H

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"

namespace e2etest {

/* The addresses of the two machines on their veth pair, as README.md gives them. */
inline constexpr char kServerAddress[] = "10.77.0.1";
inline constexpr char kClientAddress[] = "10.77.0.2";

/* PrivateFiles - this process in a mount namespace of its own, nothing propagated to or from the
   host, with a new tmpfs on /tmp and TMPDIR and HOME below it; "" when done, else what failed */
inline std::string PrivateFiles() {
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount --make-rprivate /: ") + strerror(errno);
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID, "mode=1777") != 0)
        return std::string("mount -t tmpfs /tmp: ") + strerror(errno);
    mkdir("/tmp/home", 0700);
    setenv("TMPDIR", "/tmp", 1);
    setenv("HOME", "/tmp/home", 1);
    return "";
}

/* EnterNetwork - this process into the named network namespace (ip netns's file) */
inline std::string EnterNetwork(const std::string& name) {
    const std::string file = "/var/run/netns/" + name;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "open " + file + ": " + strerror(errno);
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    const std::string why = strerror(errno);
    close(fd);
    return entered ? "" : "setns " + name + ": " + why;
}

class TwoMachineLab {
public:
    TwoMachineLab() {
        const std::string prefix = "hvtwo-" + std::to_string(getpid()) + "-";
        server_ = prefix + "server";
        client_ = prefix + "client";
        sweep();
        /* The cleaner comes first, in the host's mount namespace, where the names live. */
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error_ = "pipe";
            return;
        }
        fflush(nullptr);
        const pid_t first = fork();
        if (first == 0) {
            /* The cleaner is no child of the test process, whose machine reaps (and at last
               kills) every child it has when it ends: it outlives them. */
            if (fork() != 0)
                _exit(0);
            close(fds[1]);
            for (char byte;;) {
                const ssize_t n = read(fds[0], &byte, 1);
                if (n == 0 || (n < 0 && errno != EINTR))
                    break;
            }
            for (const std::string& name : {client_, server_})
                hvtest::RunProgram(nettest::Tool("ip"), {"netns", "delete", name});
            _exit(0);
        }
        close(fds[0]);
        if (first < 0 || hvtest::WaitExit(first, std::chrono::seconds(10)) != 0) {
            close(fds[1]);
            error_ = "the cleaner did not start";
            return;
        }
        input_ = fds[1];
        /* README.md's commands, with the test's own names */
        const std::string ip = nettest::Tool("ip");
        const std::vector<std::vector<std::string>> commands = {
            {"netns", "add", server_},
            {"netns", "add", client_},
            {"link", "add", "veth0", "netns", server_, "type", "veth", "peer", "name", "veth1", "netns",
             client_},
            {"-n", server_, "addr", "add", std::string(kServerAddress) + "/24", "broadcast", "10.77.0.255",
             "dev", "veth0"},
            {"-n", client_, "addr", "add", std::string(kClientAddress) + "/24", "broadcast", "10.77.0.255",
             "dev", "veth1"},
            {"-n", server_, "link", "set", "veth0", "up"},
            {"-n", client_, "link", "set", "veth1", "up"},
            {"-n", server_, "link", "set", "lo", "up"},
            {"-n", client_, "link", "set", "lo", "up"},
        };
        for (const std::vector<std::string>& command : commands) {
            hvtest::RunResult r = hvtest::RunProgram(ip, command);
            if (r.status != 0) {
                error_ = "ip";
                for (const std::string& word : command)
                    error_ += " " + word;
                error_ += ": " + r.err;
                return;
            }
        }
    }
    /* the cleaner deletes the namespaces once this process has closed its pipe */
    ~TwoMachineLab() {
        if (input_ >= 0)
            close(input_);
    }
    TwoMachineLab(const TwoMachineLab&) = delete;
    TwoMachineLab& operator=(const TwoMachineLab&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    const std::string& ServerNamespace() const { return server_; }
    const std::string& ClientNamespace() const { return client_; }

    /* EnterServer - this process into the server's namespaces: its own files, then the
       server's network; "" when done */
    std::string EnterServer() const {
        std::string failed = EnterNetwork(server_);
        return failed.empty() ? PrivateFiles() : failed;
    }

private:
    /* sweep - namespaces of this pattern whose test process is gone */
    static void sweep() {
        DIR* dir = opendir("/var/run/netns");
        if (dir == nullptr)
            return;
        std::vector<std::string> stale;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.rfind("hvtwo-", 0) != 0)
                continue;
            const int pid = atoi(name.c_str() + 6);
            if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
                stale.push_back(name);
        }
        closedir(dir);
        for (const std::string& name : stale)
            hvtest::RunProgram(nettest::Tool("ip"), {"netns", "delete", name});
    }

    std::string server_, client_, error_;
    int input_ = -1;
};

/* What the client's home is made of: ./run.sh --client SERVER --name NAME. */
struct ClientSpec {
    std::string name = "client";
    std::string server = "server";
    std::string rootPassword;          /* root's password on the client machine */
    std::vector<std::string> programs; /* linked into the home's bin, as run.sh installs them */
    /* the user's files, made in the client's namespaces before the machine starts; "" or what failed */
    std::function<std::string()> files;
};

class ClientMachine {
public:
    ClientMachine(const TwoMachineLab& lab, const ClientSpec& spec) : spec_(spec) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error_ = "socketpair";
            return;
        }
        fflush(nullptr);
        keeper_ = fork();
        if (keeper_ == 0) {
            close(pair[0]);
            int code = 1;
            try { /* an exception must never carry this child back into the test's own code */
                code = keep(lab.ClientNamespace(), pair[1]);
            } catch (...) {
            }
            _exit(code);
        }
        close(pair[1]);
        channel_ = pair[0];
        std::string line;
        if (keeper_ < 0 || !nettest::ReadLine(channel_, &line)) {
            error_ = "the client's keeper ended before its machine came up";
            return;
        }
        if (line.rfind("ready ", 0) != 0) {
            error_ = line;
            return;
        }
        home_ = line.substr(6);
    }
    ~ClientMachine() {
        if (channel_ >= 0)
            close(channel_);
        if (keeper_ > 0 && hvtest::WaitExit(keeper_, std::chrono::seconds(90)) < 0) {
            kill(keeper_, SIGKILL);
            hvtest::WaitExit(keeper_, std::chrono::seconds(10));
        }
    }
    ClientMachine(const ClientMachine&) = delete;
    ClientMachine& operator=(const ClientMachine&) = delete;

    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    /* the home as the client's own programs name it */
    const std::string& Home() const { return home_; }
    /* a path of the client's files as this process reaches it, for traces and notes */
    std::string Path(const std::string& path) const {
        return "/proc/" + std::to_string(keeper_) + "/root" + path;
    }

    /* Run - a program run on the client: in its namespaces, with its HVHOME */
    hvtest::RunResult Run(const std::vector<std::string>& command) const {
        std::vector<std::string> args{
            "--target", std::to_string(keeper_), "--mount",         "--net",       "--ipc",
            "--",       "/usr/bin/env",          "HVHOME=" + home_, "TMPDIR=/tmp", "HOME=/tmp/home"};
        args.insert(args.end(), command.begin(), command.end());
        return hvtest::RunProgram(nettest::Tool("nsenter"), args);
    }

private:
    /* keep - the keeper's life: its namespaces, the machine's home and start, then the wait for
       the test process's end of file; what failed goes to the test process as one line */
    int keep(const std::string& netns, int channel) {
        auto failed = [&](const std::string& what) {
            std::string line = "failed " + what;
            for (char& c : line)
                if (c == '\n')
                    c = ' ';
            nettest::WriteLine(channel, line);
            return 1;
        };
        unsetenv("DISPLAY");
        if (std::string why = PrivateFiles(); !why.empty())
            return failed(why);
        if (std::string why = EnterNetwork(netns); !why.empty())
            return failed(why);
        if (std::string why = rootPassword(); !why.empty())
            return failed(why);
        hvtest::MachineOptions options;
        options.name = spec_.name;
        options.ownNetwork = false;
        hvtest::Machine machine(options);
        if (!machine.IpcReady())
            return failed("no IPC namespace of its own");
        const std::string home = machine.home.path();
        /* the programs installed into the home's bin, and the machine's defaults as run.sh
           writes them for a client */
        for (const std::string& program : spec_.programs) {
            const std::string link = home + "/bin/" + program;
            unlink(link.c_str());
            if (symlink(hvtest::BuiltProgram(program).c_str(), link.c_str()) != 0)
                return failed("no link of " + program);
        }
        unlink(machine.home.file("config/programs.cfg").c_str());
        unlink(machine.home.file("config/procmgr.cfg").c_str());
        hvtest::RunResult defaults =
            hvtest::RunProgram("/bin/bash", {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh",
                                             home, "--client", spec_.server, "--name", spec_.name});
        if (defaults.status != 0)
            return failed("scripts/machine-defaults.sh: " + defaults.out + defaults.err);
        hvtest::RunResult plugins =
            hvtest::RunProgram("/bin/bash",
                               {std::string(HV_SOURCE_DIR) + "/scripts/install-plugins.sh", home,
                                std::string(HV_BUILD_DIR) + "/packages"},
                               {{"HVHOME", home}});
        if (plugins.status != 0)
            return failed("scripts/install-plugins.sh: " + plugins.out + plugins.err);
        if (spec_.files)
            if (std::string why = spec_.files(); !why.empty())
                return failed("the user's files: " + why);
        if (!machine.Start())
            return failed("the client did not start: " + machine.TraceText().substr(0, 4000));
        if (!nettest::WriteLine(channel, "ready " + home))
            return 1;
        std::string line;
        while (nettest::ReadLine(channel, &line)) {
        }
        return machine.Shutdown() ? 0 : 2;
    }

    /* rootPassword - root's password on this machine: a shadow file of its own, root's entry
       holding the password's SHA-512 crypt, bound over /etc/shadow in this mount namespace */
    std::string rootPassword() const {
        if (spec_.rootPassword.empty())
            return "";
        hvtest::RunResult hash = hvtest::RunProgram(
            nettest::Tool("openssl"), {"passwd", "-6", "-salt", "hvtworoad", spec_.rootPassword});
        if (hash.status != 0 || hash.out.empty())
            return "openssl passwd: " + hash.err;
        const std::string crypted = hash.out.substr(0, hash.out.find('\n'));
        std::string shadow;
        const std::string host = hvtest::ReadFile("/etc/shadow");
        for (size_t at = 0, end; at < host.size(); at = end + 1) {
            end = host.find('\n', at);
            if (end == std::string::npos)
                end = host.size();
            const std::string line = host.substr(at, end - at);
            const size_t second = line.find(':', line.find(':') + 1);
            shadow += (line.rfind("root:", 0) == 0 && second != std::string::npos
                           ? "root:" + crypted + line.substr(second)
                           : line) +
                      "\n";
        }
        if (shadow.find("root:" + crypted + ":") == std::string::npos)
            shadow = "root:" + crypted + ":20000:0:99999:7:::\n" + shadow;
        const std::string file = "/tmp/shadow";
        hvtest::WriteFile(file, shadow);
        chmod(file.c_str(), 0640);
        if (mount(file.c_str(), "/etc/shadow", nullptr, MS_BIND, nullptr) != 0)
            return std::string("mount --bind /etc/shadow: ") + strerror(errno);
        return "";
    }

    ClientSpec spec_;
    std::string error_, home_;
    int keeper_ = -1;
    int channel_ = -1;
};

} // namespace e2etest

#endif
