// A client machine backed up to its server across the network, and restored back: two
// machines of a network namespace lab, the server with the start of day of a new server (the
// auditor, log daemon, media manager and schedule manager, a disk-file library of blank
// media), the client ("Server" false) with its own process, communications and network
// managers and our data plug-in. The backup driver on the server submits the client's job on
// a channel with the administrator's logon; the server's job manager starts the plug-in on
// the client, whose data goes to the server's device manager over a TCP data channel. The
// media database records the client's backup, and the restore, run by the plug-in on the
// client into a new directory there, gives back what `diff -r` and `find` find equal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clientgroupassign.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procstart.h"
#include "core/strbase.h"
#include "e2emachine.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2etest::Lines;
using e2etest::WithPrefix;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

constexpr char kServer[] = "server";
constexpr char kClient[] = "alpha";
constexpr const char* kClients[] = {kClient, "beta"};
constexpr char kCookie[] = "418237551";
constexpr int32_t kDefaultGroup = 0; /* the auditor's built-in client group */

/* makeTree - nested directories, an empty file and directory, a name with a space, a symbolic
 * link, a file of several blocks that does not compress, a sparse file, a FIFO and a device node
 * of another owner, and a date past 2038 */
void makeTree(const std::string& root) {
    fs::create_directories(root + "/a/b/c");
    fs::create_directories(root + "/empty dir");
    hvtest::WriteFile(root + "/top.txt", "top of the tree\n");
    hvtest::WriteFile(root + "/a/b/none", "");
    hvtest::WriteFile(root + "/a/one", e2etest::Pattern(1, 7));
    ASSERT_TRUE(e2etest::WriteNoise(root + "/a/b/c/big file", int64_t(3) << 20, 11));
    fs::create_symlink("../top.txt", root + "/a/link");
    const std::string sparse = root + "/sparse";
    hvtest::WriteFile(sparse, "");
    ASSERT_EQ(truncate(sparse.c_str(), off_t(16) << 20), 0);
    {
        FILE* f = fopen(sparse.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        const std::string middle = e2etest::Pattern(65536, 3);
        fseek(f, long(8) << 20, SEEK_SET);
        fwrite(middle.data(), 1, middle.size(), f);
        fclose(f);
    }
    for (const auto& [name, mode] : {std::pair<const char*, mode_t>{"fifo", S_IFIFO | 0640},
                                     std::pair<const char*, mode_t>{"node", S_IFCHR | 0620}}) {
        const std::string path = root + "/" + name;
        ASSERT_EQ(mknod(path.c_str(), mode, S_ISCHR(mode) ? makedev(1, 3) : 0), 0) << name;
        ASSERT_EQ(lchown(path.c_str(), 1234, 2345), 0);
        ASSERT_EQ(chmod(path.c_str(), mode & 07777), 0);
    }
    struct timespec later[2] = {{time_t(2240611200), 0}, {time_t(2240611200), 0}}; /* 2041 */
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/top.txt").c_str(), later, 0), 0);
}

/* foundNames - what find prints of the entries below the root (type, mode, owner, size, the
 * modification time of what is not a directory or link, name), sorted */
std::vector<std::string> foundNames(const std::string& root) {
    std::vector<std::string> names =
        Lines(hvtest::RunProgram("/usr/bin/find", {root, "-mindepth", "1", "(", "-type", "d", "-o", "-type",
                                                   "l", ")", "-printf", "%y %m %U:%G %s - %P\\n", "-o",
                                                   "-printf", "%y %m %U:%G %s %T@ %P\\n"})
                  .out);
    /* the archive of a backup keeps whole seconds */
    for (std::string& name : names)
        name = std::regex_replace(name, std::regex("^(\\S+ \\S+ \\S+ \\S+ [0-9]+)\\.[0-9]+ "), "$1 ");
    std::sort(names.begin(), names.end());
    return names;
}

/* socketChannels - the data channels of a device manager's trace made for the machine that it
 * took as a socket connection from the machine's address */
int socketChannels(const std::string& trace, const std::string& machine, const std::string& address) {
    int found = 0;
    const std::string target = "Target machine is " + machine + "\n";
    for (size_t at = trace.find(target); at != std::string::npos; at = trace.find(target, at + 1)) {
        size_t next = trace.find("Target machine is ", at + 1);
        std::string channel = trace.substr(at, next == std::string::npos ? std::string::npos : next - at);
        size_t accepted = channel.find("Accepted ok");
        if (channel.find("Accepting socket connection") < accepted && accepted != std::string::npos &&
            channel.find(", " + address + ")", accepted) != std::string::npos)
            ++found;
    }
    return found;
}

/* compressionSelected - how often the job managers of the server's trace found "Network
 * Compression" in a job's options when they asked the media manager for media (one request a
 * job and drive here) */
int compressionSelected(const std::string& jobmgr) {
    int found = 0;
    for (size_t at = jobmgr.find("Network compression selected"); at != std::string::npos;
         at = jobmgr.find("Network compression selected", at + 1))
        ++found;
    return found;
}

/* browsedPaths - the "path" lines of a browse, sorted */
std::vector<std::string> browsedPaths(const std::string& out) {
    std::vector<std::string> paths = WithPrefix(out, "path ");
    std::sort(paths.begin(), paths.end());
    return paths;
}

/* foundPaths - find's "path NAME" line for each entry below the root, sorted */
std::vector<std::string> foundPaths(const std::string& root) {
    std::vector<std::string> found =
        Lines(hvtest::RunProgram("/usr/bin/find", {root, "-mindepth", "1", "-printf", "path %P\\n"}).out);
    std::sort(found.begin(), found.end());
    return found;
}

class NetworkRoad : public ::testing::Test {
protected:
    /* makeLab - the lab of the clients and the server, the server's namespace the last: the
     * client and the server on a bridge unless a fixture says otherwise */
    virtual std::unique_ptr<nettest::NetLab> makeLab() const { return std::make_unique<nettest::NetLab>(2); }
    /* plainDrive - whether the library's drive writes its data uncompressed */
    virtual bool plainDrive() const { return false; }
    /* networkCompression - whether the jobs carry "Network Compression" ticked, so that their
     * data channels carry the blocks compressed */
    virtual bool networkCompression() const { return false; }

    void SetUp() override {
        lab_ = makeLab();
        ASSERT_TRUE(lab_->Ok()) << lab_->Error();
        const int clients = lab_->Size() - 1;
        ASSERT_LE(size_t(clients), std::size(kClients));
        for (int k = 0; k < clients; k++) {
            nettest::NetMachineOptions clientOptions(kClients[k]);
            clientOptions.server = false;
            clientOptions.programs =
                hvtest::ProgramStanza("Data Plugin", hvtest::BuiltProgram("hvdataplugin"));
            clients_.push_back(std::make_unique<nettest::NetMachine>(*lab_, k, clientOptions));
            ASSERT_TRUE(clients_.back()->Ok());
        }
        client_ = clients_.front().get();
        nettest::NetMachineOptions serverOptions(kServer);
        serverOptions.programs = e2etest::ServerPrograms();
        serverOptions.procmgr = e2etest::ServerStartOfDay();
        server_ = std::make_unique<nettest::NetMachine>(*lab_, clients, serverOptions);
        ASSERT_TRUE(server_->Ok());

        const std::string home = server_->Home();
        hvtest::PrepareLogDaemonHome(home);
        mkdir((home + "/dataplugin").c_str(), 0700);
        mkdir((home + "/drive").c_str(), 0700);
        hvtest::WriteFile(home + "/config/mediamgr.cfg", e2etest::ServerOptions().mediamgrCfg);
        std::vector<std::string> library{"library", home + "/drive", "3", "512"};
        if (plainDrive())
            library.push_back("plain");
        hvtest::RunResult seeded =
            hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"), library, {{"HVHOME", home}});
        ASSERT_EQ(seeded.status, 0) << seeded.out << seeded.err;

        /* The server is the clients': it lists them, and each holds the cookie that its
         * process manager made for the server's task requests once the server proved itself
         * (the password exchange itself is not this test's). */
        std::string list, cookies = "[Client Out Cookies]\n";
        for (const auto& client : clients_) {
            list += client->Name() + "\n";
            cookies += client->Name() + "=" + kCookie + "\n";
            hvtest::WriteFile(client->File("config/security.cfg"),
                              "[Client In Cookies]\n" + std::string(kServer) + "=" + kCookie + "\n");
            chmod(client->File("config/security.cfg").c_str(), 0600);
            mkdir(client->File("dataplugin").c_str(), 0700);
            makeTree(client->File("source"));
            /* each client's tree is its own */
            hvtest::WriteFile(client->File("source/whose"), client->Name() + "\n");
        }
        hvtest::WriteFile(home + "/config/clientlist.txt", list);
        hvtest::WriteFile(home + "/config/security.cfg", cookies);
        chmod((home + "/config/security.cfg").c_str(), 0600);
        source_ = client_->File("source");

        ASSERT_TRUE(server_->Start()) << server_->PmgrTrace();
        for (const auto& client : clients_)
            ASSERT_TRUE(client->Start()) << client->PmgrTrace();
        /* the server's network manager has found each client by broadcast, its process manager
         * answers, and the client joins the default client group */
        for (const auto& client : clients_)
            ASSERT_EQ(reach(client->Name(), true), 0) << client->Name() << server_->NmgrTrace();
    }

    /* reach - from the server, the client's process manager answers (and, with join, the client
     * is put into the default client group); 0 when it did */
    int reach(const std::string& name, bool join) {
        int probe = server_->Spawn([name, join] {
            if (int reached = nettest::JoinAndReach("Lab probe", name, 60s); reached != 0)
                return reached;
            return !join || hvtest::AssignClientToGroup(name.c_str(), kDefaultGroup) ? 0 : 82;
        });
        return hvtest::WaitExit(probe, 150s);
    }

    /* backupAndRestore - a backup of the client's tree that completes, and its restore into a
     * new directory of the client, which diff, find and stat find equal to the source */
    void backupAndRestore(const std::string& title, const std::string& into,
                          const nettest::NetMachine* client = nullptr) {
        client = client != nullptr ? client : client_;
        hvtest::RunResult backup = drive({"backup", title, client->File("source")}, client);
        ASSERT_EQ(backup.status, 0) << backup.out << backup.err << traces();
        const std::string restored = client->File(into);
        hvtest::RunResult restore = drive({"restore", title + " restore", title, restored}, client);
        ASSERT_EQ(restore.status, 0) << backup.out << restore.out << restore.err << traces();
        expectEqual(restored, client->File("source"));
    }

    /* expectEqual - what was restored is the source: diff for files, links and directories,
     * find and stat for the special files diff has no word on */
    void expectEqual(const std::string& restored, const std::string& source) const {
        hvtest::RunResult diff = hvtest::RunProgram(
            "/usr/bin/diff", {"-r", "--no-dereference", "-x", "fifo", "-x", "node", source, restored});
        EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
        EXPECT_EQ(foundNames(restored), foundNames(source));
        auto special = [](const std::string& root) {
            return hvtest::RunProgram("/usr/bin/stat", {"-c", "%F %t:%T", root + "/node", root + "/fifo"})
                .out;
        };
        EXPECT_EQ(special(restored), special(source));
    }

    /* drive - the backup driver on the server for the client, given the client's home unless
     * told it cannot reach it */
    hvtest::RunResult drive(const std::vector<std::string>& args, const nettest::NetMachine* client = nullptr,
                            bool reachesHome = true) const {
        client = client != nullptr ? client : client_;
        std::vector<std::string> command{"/usr/bin/env", "HV_DRIVER_CLIENT=" + client->Name(),
                                         "HV_DRIVER_CLIENT_HOME=" + (reachesHome ? client->Home() : ""),
                                         "HV_DRIVER_SECONDS=120"};
        if (networkCompression())
            command.push_back("HV_DRIVER_NETWORK_COMPRESSION=1");
        command.push_back(hvtest::BuiltProgram("hvbackupdriver"));
        command.insert(command.end(), args.begin(), args.end());
        return server_->Run(command);
    }

    /* role - what the test program in a role of the media database says of the server's home
     * (its machine down) */
    std::string role(const std::string& setting) const {
        return hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + server_->Home(), setting, hvtest::SelfPath(),
                                                   "--gtest_list_tests"})
            .out;
    }

    /* clientNotes - what the client's plug-in noted of the jobs it ran without a driver's steps */
    std::string clientNotes() const {
        return "\n===== client dataplugin/notes\n" + hvtest::ReadFile(client_->File("dataplugin/notes"));
    }

    /* serverLink - the bytes the server's end of the lab link has received ("rx_bytes") or
     * sent ("tx_bytes") so far, or -1 */
    long long serverLink(const std::string& counter) const {
        hvtest::RunResult read =
            lab_->Exec(lab_->Size() - 1, {"/bin/cat", "/sys/class/net/eth0/statistics/" + counter});
        return read.status == 0 && !read.out.empty() ? atoll(read.out.c_str()) : -1;
    }

    std::string traces() const {
        std::string out;
        for (const char* p : {"hvsched", "hvjobmgr", "hvmedmgr", "hvdevmgr", "hvpmgr", "hvavp"})
            out += std::string("\n===== server ") + p + "\n" + hvtest::TraceTextIn(server_->Home(), p);
        for (const char* p : {"hvdataplugin", "hvpmgr"})
            out += std::string("\n===== client ") + p + "\n" + hvtest::TraceTextIn(client_->Home(), p);
        return out;
    }

    std::unique_ptr<nettest::NetLab> lab_;
    std::vector<std::unique_ptr<nettest::NetMachine>> clients_;
    nettest::NetMachine* client_ = nullptr; /* the first client */
    std::unique_ptr<nettest::NetMachine> server_;
    std::string source_;
};

TEST_F(NetworkRoad, AClientTreeIsBackedUpToTheServerAndRestoredOnTheClient) {
    hvtest::RunResult backup = drive({"backup", "Nightly", source_});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << traces();
    EXPECT_FALSE(WithPrefix(backup.out, "log 100680 ").empty()) << backup.out;

    const std::string restored = client_->File("restored");
    hvtest::RunResult restore = drive({"restore", "Nightly restore", "Nightly", restored});
    ASSERT_EQ(restore.status, 0) << backup.out << restore.out << restore.err << traces();
    expectEqual(restored, source_);
    auto du = [](const std::string& path) {
        return atoll(hvtest::RunProgram("/usr/bin/du", {"-k", path}).out.c_str());
    };
    EXPECT_LE(du(restored + "/sparse"), 2 * du(source_ + "/sparse")) << "KiB of the restored sparse file";

    /* the restore browse of the server lists the client's backup, entry for entry */
    hvtest::RunResult browse = drive({"browse", "Nightly"});
    EXPECT_EQ(browse.status, 0) << browse.out << browse.err;
    EXPECT_EQ(browsedPaths(browse.out), foundPaths(source_)) << browse.out;

    /* The plug-in ran on the client only, and the server's device manager took its data over
     * TCP from the client's machine, for the backup and for the restore. */
    const std::string devmgr = hvtest::TraceTextIn(server_->Home(), "hvdevmgr");
    EXPECT_EQ(socketChannels(devmgr, kClient, lab_->Address(0)), 2) << devmgr;
    EXPECT_FALSE(hvtest::TraceTextIn(client_->Home(), "hvdataplugin").empty()) << traces();
    EXPECT_TRUE(hvtest::TraceTextIn(server_->Home(), "hvdataplugin").empty());
    EXPECT_NE(client_->PmgrTrace().find("PmgrCheckSecurity - Pass, cookie good"), std::string::npos)
        << client_->PmgrTrace();
    const std::string auditor = hvtest::TraceTextIn(server_->Home(), "hvavp");
    for (const char* refused : {"Failed to find group", "Can not accept this message from a remote source"})
        EXPECT_EQ(auditor.find(refused), std::string::npos) << refused;

    for (const auto& client : clients_)
        ASSERT_TRUE(client->Stop());
    ASSERT_TRUE(server_->Stop());
    EXPECT_EQ(role("HVTEST_E2E_OWNERS=1"), "backup Nightly alpha server Data Plugin\n");
    EXPECT_EQ(role("HVTEST_E2E_CHECK=1"), "check 1 0\n");
}

TEST_F(NetworkRoad, ALinkCutMidBackupFailsTheJobNamingTheClientAndTheNextBackupSucceeds) {
    std::string cutOut;
    {
        /* the plug-in waits in its open of this file, its data channel to the server open */
        e2etest::HeldFile held(source_ + "/held");
        ASSERT_TRUE(held.Held());
        auto backup = std::async(std::launch::async, [this] { return drive({"backup", "Cut", source_}); });
        ASSERT_TRUE(hvtest::WaitFor([&] { return held.Waited(); }, 120s)) << traces();
        hvtest::RunResult down = lab_->Exec(0, {nettest::Tool("ip"), "link", "set", "eth0", "down"});
        ASSERT_EQ(down.status, 0) << down.err;
        const auto cutAt = std::chrono::steady_clock::now();
        held.Release();
        hvtest::RunResult cut = backup.get();
        cutOut = cut.out;
        /* Nothing waits in the server's network manager for the client's acknowledgement (the
         * data goes on a channel of its own), so the client is given up when the disconnect
         * time-out (60 s) after its last keep-alive (every 10 s) runs out; the connect time-out
         * of the lab (5 s) and a margin on top, what is longer is a hang. */
        EXPECT_LE(std::chrono::steady_clock::now() - cutAt, 100s) << cut.out;
        EXPECT_EQ(cut.status, 1) << cut.out << cut.err << traces();
        EXPECT_TRUE(WithPrefix(cut.out, "status not ended").empty()) << cut.out;
        EXPECT_FALSE(WithPrefix(cut.out, "status Backup Failed").empty()) << cut.out;
        EXPECT_FALSE(WithPrefix(cut.out, "log 100054 ").empty()) << cut.out;
        const std::string log = drive({"log"}).out;
        EXPECT_NE(log.find(" 100118 Log Daemon: Machine '" + std::string(kClient) + "' has gone down"),
                  std::string::npos)
            << log;
    }
    ASSERT_EQ(lab_->Exec(0, {nettest::Tool("ip"), "link", "set", "eth0", "up"}).status, 0);
    ASSERT_EQ(reach(kClient, false), 0) << server_->NmgrTrace();

    backupAndRestore("Nightly", "restored");
    for (const auto& client : clients_)
        ASSERT_TRUE(client->Stop());
    ASSERT_TRUE(server_->Stop());
    EXPECT_EQ(role("HVTEST_E2E_CHECK=1"), "check 1 0\n") << cutOut;
}

TEST_F(NetworkRoad, WithoutTheClientsHomeTheJobsCarryTheirSelectionsAndNothingIsWrittenThere) {
    auto unreached = [this](const std::vector<std::string>& args) { return drive(args, nullptr, false); };
    hvtest::RunResult backup = unreached({"backup", "Nightly", source_});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << clientNotes() << traces();
    hvtest::RunResult restore = unreached({"restore", "Nightly restore", "Nightly", client_->File("restored")});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << clientNotes() << traces();
    expectEqual(client_->File("restored"), source_);
    /* one entry of the backup, made on its path below the directory given */
    hvtest::RunResult one =
        unreached({"restore", "One restore", "Nightly", client_->File("one"), "a/b/c/big file"});
    ASSERT_EQ(one.status, 0) << one.out << one.err << clientNotes() << traces();
    EXPECT_EQ(foundPaths(client_->File("one")),
              (std::vector<std::string>{"path a", "path a/b", "path a/b/c", "path a/b/c/big file"}));
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {source_ + "/a/b/c/big file", client_->File("one/a/b/c/big file")})
                  .status,
              0);
    /* the driver wrote no step of its own on the client */
    EXPECT_FALSE(fs::exists(client_->File("dataplugin/script")));
    EXPECT_FALSE(fs::exists(client_->File("dataplugin/runs")));
    /* a restore into a relative directory, which names no place of the client, is refused */
    EXPECT_EQ(unreached({"restore", "Nowhere", "Nightly", "relative"}).status, 2);
}

/* The two machines joined through wirefilter, which holds each frame back 20 ms and loses 5 % of
 * them in each direction, for the whole of a backup and its restore. */
class NetworkRoadOverALossyLink : public NetworkRoad {
protected:
    std::unique_ptr<nettest::NetLab> makeLab() const override {
        return std::make_unique<nettest::NetLab>(2, 20, 5);
    }
};

TEST_F(NetworkRoadOverALossyLink, ABackupCompletesAndRestoresEqual) {
    backupAndRestore("Nightly", "restored");
    for (const auto& client : clients_)
        ASSERT_TRUE(client->Stop());
    ASSERT_TRUE(server_->Stop());
    EXPECT_EQ(role("HVTEST_E2E_CHECK=1"), "check 1 0\n");
}

/* The jobs carry "Network Compression" ticked, as the backup and restore screens' toggle
 * leaves it: the client's plug-in squeezes each block of the backup before it goes on the
 * link, the server's device manager each block of the restore. */
class NetworkRoadCompressingTheChannel : public NetworkRoad {
protected:
    bool networkCompression() const override { return true; }
};

/* Beside the road's tree (whose 3 MiB of noise and the data of its sparse file do not
 * compress; the file's holes go as zeros, which do) a text of 4 MiB that packs to almost
 * nothing: without compression the link would carry all of it each way and the holes beside
 * it, compressed it carries less than half of the text on top of what does not compress. */
TEST_F(NetworkRoadCompressingTheChannel, ABackupAndItsRestoreComeBackEqualWithFewerBytesOnTheLink) {
    constexpr long long kText = 4 << 20, kIncompressible = (3 << 20) + 65536;
    std::string text;
    for (int line = 0; text.size() < size_t(kText); line++)
        text += "Line " + std::to_string(line % 64) + " of the road's text, which a channel packs.\n";
    text.resize(size_t(kText));
    hvtest::WriteFile(source_ + "/text", text);

    const long long received = serverLink("rx_bytes");
    hvtest::RunResult backup = drive({"backup", "Nightly", source_});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << traces();
    const long long backupWire = serverLink("rx_bytes") - received;
    const int selected = compressionSelected(hvtest::TraceTextIn(server_->Home(), "hvjobmgr"));
    EXPECT_GE(selected, 1) << traces();

    const std::string restored = client_->File("restored");
    const long long sent = serverLink("tx_bytes");
    hvtest::RunResult restore = drive({"restore", "Nightly restore", "Nightly", restored});
    ASSERT_EQ(restore.status, 0) << backup.out << restore.out << restore.err << traces();
    const long long restoreWire = serverLink("tx_bytes") - sent;
    expectEqual(restored, source_);
    EXPECT_EQ(hvtest::ReadFile(restored + "/text"), text);
    EXPECT_GT(compressionSelected(hvtest::TraceTextIn(server_->Home(), "hvjobmgr")), selected) << traces();

    ASSERT_GE(received, 0);
    ASSERT_GE(sent, 0);
    EXPECT_LT(backupWire, kIncompressible + kText / 2) << "bytes the server received in the backup";
    EXPECT_LT(restoreWire, kIncompressible + kText / 2) << "bytes the server sent in the restore";
    /* the channels took their data over TCP from the client's machine */
    const std::string devmgr = hvtest::TraceTextIn(server_->Home(), "hvdevmgr");
    EXPECT_EQ(socketChannels(devmgr, kClient, lab_->Address(0)), 2) << devmgr;
    for (const auto& client : clients_)
        ASSERT_TRUE(client->Stop());
    ASSERT_TRUE(server_->Stop());
    EXPECT_EQ(role("HVTEST_E2E_CHECK=1"), "check 1 0\n");
}

/* ---- A client's faults in the middle of its backup ----
 * The plug-in on the client waits in its open of a held file, its data channel to the server
 * open, when the fault comes. A fault that ends the job leaves a line of the job's log that
 * names the client and the cause; a short cut of the link lets the job go on. A client that
 * never trusted the server refuses the job, and the line names it and how to trust it. After
 * each, the next backup restores equal and the operator's media database check finds the
 * database sound. */
class NetworkRoadClientFault : public NetworkRoad {
protected:
    /* faulted - the backup "Faulted" of the client's tree, the fault done once the plug-in
     * holds in the file (the hold released after it, unless the fault released it), and the
     * driver's result */
    hvtest::RunResult faulted(const std::function<void(e2etest::HeldFile&)>& fault) {
        e2etest::HeldFile held(source_ + "/held");
        EXPECT_TRUE(held.Held());
        auto backup = std::async(std::launch::async, [this] {
            return drive({"backup", "Faulted", source_});
        });
        EXPECT_TRUE(hvtest::WaitFor([&] { return held.Waited(); }, 120s)) << traces();
        fault(held);
        held.Release();
        return backup.get();
    }

    /* link - the client's eth0 taken down or brought up */
    void link(const char* state) {
        hvtest::RunResult done = lab_->Exec(0, {nettest::Tool("ip"), "link", "set", "eth0", state});
        ASSERT_EQ(done.status, 0) << done.err;
    }

    /* soundAfter - the next backup restores equal, and with the machines down the media
     * database check finds the database sound */
    void soundAfter(const std::string& said) {
        ASSERT_EQ(reach(kClient, false), 0) << server_->NmgrTrace();
        backupAndRestore("Nightly", "restored");
        for (const auto& client : clients_)
            ASSERT_TRUE(client->Stop());
        ASSERT_TRUE(server_->Stop());
        hvtest::RunResult check =
            hvtest::RunProgram(hvtest::BuiltProgram("hvmeddbcheck"), {}, {{"HVHOME", server_->Home()}});
        EXPECT_EQ(check.status, 0) << check.out << check.err << said;
    }
};

/* A fault that ends the job: a program of the client killed by pid, or the client's link taken
 * down until the server's network manager gives the client up. The job's log names the client
 * and the cause, beside the lines it always had. */
struct EndingFault {
    const char* name;
    const char* victim;             /* the client's program killed, or null for the link down */
    std::vector<std::string> lines; /* one of these "log ID TEXT" lines of the job: whichever came first */
};

const char kGivenUp[] =
    "log 100755 Client 'alpha': the plug-in 'Data Plugin' was lost, the machine went down or "
    "stopped answering (the network manager gave it up)";
const char kChannel[] =
    "log 100756 Client 'alpha': the plug-in 'Data Plugin' closed its message channel without an "
    "exit status (the plug-in ended, or the client lost its link to this server)";

const EndingFault kEndingFaults[] = {
    /* the plug-in's channel closes as its machine's communications manager goes, and the
     * machine goes down as its network manager ends: the job learns of either first */
    {"TheClientsProcessManagerKilled", "hvpmgr", {kChannel, kGivenUp}},
    /* nothing more comes from the client: its death is told once the disconnect time-out
     * runs out */
    {"TheLinkDownUntilTheClientIsGivenUp", nullptr, {kGivenUp}},
};

void PrintTo(const EndingFault& fault, std::ostream* out) {
    *out << fault.name;
}

class NetworkRoadEndingFault : public NetworkRoadClientFault,
                               public ::testing::WithParamInterface<EndingFault> {};

TEST_P(NetworkRoadEndingFault, EndsTheJobNamingTheClientAndTheCauseAndTheNextBackupRestoresEqual) {
    const EndingFault& fault = GetParam();
    const int pmgr = client_->DaemonPid("hvpmgr");
    ASSERT_GT(pmgr, 0);
    int victim = -1;
    hvtest::RunResult ended = faulted([&](e2etest::HeldFile&) {
        if (fault.victim == nullptr) {
            link("down");
            return;
        }
        victim = client_->DaemonPid(fault.victim);
        ASSERT_GT(victim, 0) << fault.victim;
        ASSERT_EQ(kill(victim, SIGKILL), 0);
    });
    EXPECT_EQ(ended.status, 1) << ended.out << ended.err << traces();
    EXPECT_FALSE(WithPrefix(ended.out, "status Backup Failed").empty()) << ended.out;
    const std::vector<std::string> said = Lines(ended.out);
    EXPECT_TRUE(std::any_of(fault.lines.begin(), fault.lines.end(), [&](const std::string& line) {
        return std::find(said.begin(), said.end(), line) != said.end();
    })) << ended.out;
    /* what the job's records always said stays */
    EXPECT_TRUE(!WithPrefix(ended.out, "log 100054 Child Process died unexpectedly").empty() ||
                !WithPrefix(ended.out, "log 100729 Job manager lost message channel unexpectedly").empty())
        << ended.out;
    if (fault.victim == nullptr) {
        link("up");
    } else if (victim == pmgr) {
        ASSERT_TRUE(hvtest::WaitFor([&] { return !nettest::Alive(pmgr); }, 30s));
        client_->Stop(); /* what is left of the machine, if anything */
        ASSERT_TRUE(client_->Start()) << client_->PmgrTrace();
    }
    soundAfter(ended.out);
}

INSTANTIATE_TEST_SUITE_P(Faults, NetworkRoadEndingFault, ::testing::ValuesIn(kEndingFaults),
                         [](const ::testing::TestParamInfo<EndingFault>& info) { return info.param.name; });

/* The link down for 10 s while the plug-in's data is on the way (the noise, after the held file
 * in the plug-in's order of names, fills the data channel's buffers) and while a message waits
 * in the server's network manager for the client (a probe of the client's process manager): with
 * the connection time-out a machine has by default (30 s; the lab's 5 s would give the client up
 * while the message waits), the transports ride the cut out and the job completes. */
TEST_F(NetworkRoadClientFault, AShortCutOfTheLinkMidBackupLetsTheJobGoOn) {
    for (const auto& client : clients_)
        ASSERT_TRUE(client->Stop());
    ASSERT_TRUE(server_->Stop());
    for (nettest::NetMachine* machine : {client_, server_.get()}) {
        const std::string config = machine->File("config/hvnmgr.cfg");
        const std::string lab = hvtest::ReadFile(config);
        ASSERT_NE(lab.find("Connect=5\n"), std::string::npos) << lab;
        hvtest::WriteFile(config, std::regex_replace(lab, std::regex("Connect=5\n"), "Connect=30\n"));
    }
    ASSERT_TRUE(server_->Start()) << server_->PmgrTrace();
    for (const auto& client : clients_)
        ASSERT_TRUE(client->Start()) << client->PmgrTrace();
    ASSERT_EQ(reach(kClient, false), 0) << server_->NmgrTrace();

    ASSERT_TRUE(e2etest::WriteNoise(source_ + "/noise", int64_t(24) << 20, 5));
    hvtest::RunResult cut = faulted([&](e2etest::HeldFile& held) {
        link("down");
        held.Release();
        int probe = server_->Spawn([] { return nettest::JoinAndReach("Lab probe", kClient, 60s); });
        /* the length of the cut is the fault itself, not a wait for anything */
        std::this_thread::sleep_for(10s);
        link("up");
        EXPECT_EQ(hvtest::WaitExit(probe, 90s), 0) << server_->NmgrTrace();
    });
    EXPECT_EQ(cut.status, 0) << cut.out << cut.err << traces();
    EXPECT_FALSE(WithPrefix(cut.out, "status Backup Completed").empty()) << cut.out;
    for (const char* lost : {"log 100054 ", "log 100729 ", "log 100754 ", "log 100755 ", "log 100756 "})
        EXPECT_TRUE(WithPrefix(cut.out, lost).empty()) << cut.out;
    fs::remove(source_ + "/noise");
    soundAfter(cut.out);
}

/* A client that never trusted the server (no cookie for it in its security.cfg) refuses the
 * plug-in's start: the job fails, and its line names the client and how to trust it. */
TEST_F(NetworkRoadClientFault, AClientThatNeverTrustedTheServerDeniesTheJobNamingItselfAndTheRemedy) {
    const std::string security = client_->File("config/security.cfg");
    const std::string trusted = hvtest::ReadFile(security);
    hvtest::WriteFile(security, "[Client In Cookies]\n");
    hvtest::RunResult denied = drive({"backup", "Denied", source_});
    EXPECT_EQ(denied.status, 1) << denied.out << denied.err << traces();
    EXPECT_FALSE(WithPrefix(denied.out, "status Backup Failed").empty()) << denied.out;
    EXPECT_EQ(
        WithPrefix(denied.out, "log 100038 "),
        std::vector<std::string>{
            "log 100038 Client denied access to run plugin; the client 'alpha' gave this server no cookie: "
            "open it once in this server's GUI (its node on the backup screen) and type its password when "
            "asked; the cookie kept lets later jobs run"})
        << denied.out;
    EXPECT_EQ(client_->PmgrTrace().find("PmgrCheckSecurity - Pass, cookie good"), std::string::npos);
    /* trusted as the password route leaves it: the cookie kept */
    hvtest::WriteFile(security, trusted);
    soundAfter(denied.out);
}

/* The library's drive writes its data uncompressed, so that segments can be cut out. */
class NetworkRoadToAPlainDrive : public NetworkRoad {
protected:
    bool plainDrive() const override { return true; }
};

/* Over a TCP data channel the device manager receives every block into its one buffer: after
 * a MiB of a marker, the backup's short last block leaves nothing after the archive on the
 * medium but zeros. */
TEST_F(NetworkRoadToAPlainDrive, TheBytesAfterABackupsDataOnTheMediumAreZero) {
    const std::string marker = "<<MARKER-of-the-blocks-before-the-last>>";
    const std::string tree = client_->File("marked");
    e2etest::WriteMarkedTree(tree, marker);
    hvtest::RunResult backup = drive({"backup", "Marked", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << traces();
    const std::string devmgr = hvtest::TraceTextIn(server_->Home(), "hvdevmgr");
    EXPECT_EQ(socketChannels(devmgr, kClient, lab_->Address(0)), 1) << devmgr;

    /* the drive writes whole blocks: a stale tail of the last one would lie after the segment's
     * length, so the medium as a whole holds no marker that the segment does not */
    auto markers = [&](const std::string& bytes) {
        long n = 0;
        for (size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1))
            ++n;
        return n;
    };
    std::vector<std::string> segments;
    long onMedia = 0;
    for (const auto& entry : fs::recursive_directory_iterator(server_->Home() + "/drive"))
        if (entry.is_regular_file() && !entry.is_symlink()) {
            onMedia += markers(hvtest::ReadFile(entry.path().string()));
            for (std::string& cut : e2etest::SegmentsOnMedium(entry.path().string()))
                segments.push_back(std::move(cut));
        }
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(onMedia, markers(segments.front()));
    EXPECT_EQ(e2etest::TailFault(server_->Home() + "/segment.cpio", segments.front()), "");
    EXPECT_NE(segments.front().find(marker), std::string::npos);
    for (const auto& client : clients_)
        ASSERT_TRUE(client->Stop());
    ASSERT_TRUE(server_->Stop());
}

/* Two clients and the server on the bridge. */
class NetworkRoadOfTwoClients : public NetworkRoad {
protected:
    std::unique_ptr<nettest::NetLab> makeLab() const override { return std::make_unique<nettest::NetLab>(3); }
};

TEST_F(NetworkRoadOfTwoClients, BackupsAtTheSameTimeOntoTheOneDriveBothCompleteAndEachRestoresItsOwnTree) {
    const nettest::NetMachine* beta = clients_.at(1).get();
    auto first = std::async(std::launch::async, [&] {
        return drive({"backup", "Nightly alpha", client_->File("source")}, client_);
    });
    auto second = std::async(std::launch::async, [&] {
        return drive({"backup", "Nightly beta", beta->File("source")}, beta);
    });
    hvtest::RunResult a = first.get(), b = second.get();
    ASSERT_EQ(a.status, 0) << a.out << a.err << traces();
    ASSERT_EQ(b.status, 0) << b.out << b.err << traces();

    /* the library has one drive: the jobs had it one after the other */
    const std::string devmgr = hvtest::TraceTextIn(server_->Home(), "hvdevmgr");
    EXPECT_EQ(socketChannels(devmgr, kClient, lab_->Address(0)), 1) << devmgr;
    EXPECT_EQ(socketChannels(devmgr, beta->Name(), lab_->Address(1)), 1) << devmgr;

    for (const nettest::NetMachine* client : {static_cast<const nettest::NetMachine*>(client_), beta}) {
        const std::string title = "Nightly " + client->Name();
        const std::string restored = client->File("restored");
        hvtest::RunResult restore = drive({"restore", title + " restore", title, restored}, client);
        ASSERT_EQ(restore.status, 0) << restore.out << restore.err << traces();
        expectEqual(restored, client->File("source"));
        EXPECT_EQ(hvtest::ReadFile(restored + "/whose"), client->Name() + "\n");
    }
    for (const auto& client : clients_)
        ASSERT_TRUE(client->Stop());
    ASSERT_TRUE(server_->Stop());
    std::vector<std::string> owners = Lines(role("HVTEST_E2E_OWNERS=1"));
    std::sort(owners.begin(), owners.end());
    EXPECT_EQ(owners, (std::vector<std::string>{"backup Nightly alpha alpha server Data Plugin",
                                                "backup Nightly beta beta server Data Plugin"}));
    EXPECT_EQ(role("HVTEST_E2E_CHECK=1"), "check 1 0\n");
}

/* The measure of bench/backup_over_network.sh, not a test (it runs only when asked for). On the
 * lab's bridge the client holds the tree of the road (makeTree, with two hard-linked pairs and a
 * name of a new line and UTF-8 beside it) and $HV_BENCH_MB MB of bulk: half noise in 1 MiB files,
 * half text that compresses in files of 16 KiB to 1 MiB. iperf3 between the two namespaces shows
 * what the link carries. The tree goes to the server once by tar into nc, to a listener writing
 * a file of the server's home, and once by the client's backup to the server's disk-file library
 * in the same home; it comes back once as that file sent by nc from the server to nc | tar -x on
 * the client, and once as the backup's restore on the client, each into a new directory. Each
 * run ends at the sync of what it wrote. The figures are printed as "bench NAME MB/s" of the
 * tree's bytes, with the CPU seconds per GB that the server's device and job managers and the
 * client's plug-in spent in the backup and in the restore, the span of each in which the
 * plug-in ran and the bytes that the server's end of the link received in the backup and sent
 * in the restore; the restore and tar's extraction are then checked equal to the tree, so that
 * no figure stands for a wrong result. */
class NetworkRoadBench : public NetworkRoad {
protected:
    void measure();
};

/* The same to a drive that writes its data uncompressed: the road without the compressor. */
class NetworkRoadBenchToAPlainDrive : public NetworkRoadBench {
protected:
    bool plainDrive() const override { return true; }
};

/* The same to the plain drive with the jobs' "Network Compression" ticked: the client's plug-in
 * compresses the backup's blocks for the link, the server's device manager the restore's. */
class NetworkRoadBenchCompressingTheChannel : public NetworkRoadBenchToAPlainDrive {
protected:
    bool networkCompression() const override { return true; }
};

TEST_F(NetworkRoadBench, DISABLED_BackupOverTheBridgeBesideTarAndIperf) {
    measure();
}

TEST_F(NetworkRoadBenchToAPlainDrive, DISABLED_BackupOverTheBridgeBesideTarAndIperf) {
    measure();
}

TEST_F(NetworkRoadBenchCompressingTheChannel, DISABLED_BackupOverTheBridgeBesideTarAndIperf) {
    measure();
}

/* CpuSampler - the user + system seconds that programs of the machines spend while it runs,
 * each watched program known by the name of its program file and HVHOME in its environment:
 * /proc/PID/stat of every such process (and of each of its threads, for the busiest one) every
 * 20 ms, counted from the figure of its first sample for a process or thread already running
 * at the start and from zero for one that started since. What a process spends after its last
 * sample, before it ends, is not counted (20 ms at most). */
class CpuSampler {
public:
    explicit CpuSampler(std::map<std::string, std::string> homes) : homes_(std::move(homes)) {
        sample(true);
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!cv_.wait_for(lock, 20ms, [this] { return stopped_; })) {
                lock.unlock();
                sample(false);
                lock.lock();
            }
        });
    }
    ~CpuSampler() { Stop(); }
    CpuSampler(const CpuSampler&) = delete;
    CpuSampler& operator=(const CpuSampler&) = delete;

    /* Stop - the last sample taken; the figures hold from then on */
    void Stop() {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_all();
        thread_.join();
        sample(false);
    }
    /* the seconds of every process of the program */
    double Seconds(const std::string& program) const {
        double sum = 0;
        for (const auto& [key, used] : processes_)
            if (key.second == program)
                sum += used.last - used.first;
        return sum;
    }
    /* the seconds of the program's busiest thread */
    double BusiestThread(const std::string& program) const {
        double most = 0;
        for (const auto& [key, used] : threads_)
            if (key.second == program)
                most = std::max(most, used.last - used.first);
        return most;
    }
    /* the first and the last sample that found the program running, in seconds since the
     * sampler started; {-1, -1} when none did */
    std::pair<double, double> Seen(const std::string& program) const {
        auto at = seen_.find(program);
        if (at == seen_.end())
            return {-1, -1};
        return {std::chrono::duration<double>(at->second.first - began_).count(),
                std::chrono::duration<double>(at->second.second - began_).count()};
    }

private:
    struct Used {
        double first = 0, last = 0;
    };
    /* pid (or thread id) and start time, which tell a reused id apart */
    using Id = std::pair<std::string, std::string>;

    /* times - the user + system seconds and the start time of /proc/.../stat; false when gone */
    static bool times(const std::string& stat, double* seconds, std::string* started) {
        std::string text = hvtest::ReadFile(stat);
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            return false;
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> field{std::istream_iterator<std::string>(fields),
                                       std::istream_iterator<std::string>()};
        /* after the name: state is field 3, utime 14, stime 15, starttime 22 */
        if (field.size() < 20)
            return false;
        static const double tick = double(sysconf(_SC_CLK_TCK));
        *seconds = (atof(field[11].c_str()) + atof(field[12].c_str())) / tick;
        *started = field[19];
        return true;
    }

    /* record - the latest figure of a process or thread, its first one as the baseline at the start */
    static void record(std::map<std::pair<Id, std::string>, Used>& table, const Id& id,
                       const std::string& program, double seconds, bool start) {
        auto [at, added] = table.try_emplace({id, program});
        if (added && start)
            at->second.first = seconds;
        at->second.last = seconds;
    }

    void sample(bool start) try {
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code error;
            const std::string program = fs::read_symlink(entry.path() / "exe", error).filename();
            auto home = homes_.find(program);
            if (error || home == homes_.end())
                continue;
            const std::string environ = hvtest::ReadFile(entry.path() / "environ");
            if (("\0" + environ).find("\0HVHOME=" + home->second + '\0') == std::string::npos)
                continue;
            double seconds = 0;
            std::string started;
            if (!times(entry.path() / "stat", &seconds, &started))
                continue;
            record(processes_, {pid, started}, program, seconds, start);
            const auto now = std::chrono::steady_clock::now();
            seen_.try_emplace(program, now, now).first->second.second = now;
            for (const auto& task : fs::directory_iterator(entry.path() / "task", error))
                if (times(task.path() / "stat", &seconds, &started))
                    record(threads_, {task.path().filename(), started}, program, seconds, start);
        }
    } catch (const fs::filesystem_error&) {
        /* /proc changed under the walk: the next sample has it */
    }

    std::map<std::string, std::string> homes_; /* program -> the home it is watched in */
    std::map<std::pair<Id, std::string>, Used> processes_, threads_;
    using Moment = std::chrono::steady_clock::time_point;
    const Moment began_ = std::chrono::steady_clock::now();
    std::map<std::string, std::pair<Moment, Moment>> seen_; /* program -> its first and last sample */
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopped_ = false;
};

/* TextLines - lines of prose from a seeded vocabulary: letters drawn by their frequency in
 * English, the n-th word of the vocabulary about 1/n as often as the first. A file of it repeats
 * some 800 lines of its own, as a document does, so that it packs as text does. */
class TextLines {
public:
    TextLines() : random_(73) {
        const std::string letters = "etaoinshrdlcumwfgypbvkjxqz";
        std::discrete_distribution<int> letter({12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0,
                                                4.3,  4.0, 2.8, 2.8, 2.4, 2.4, 2.2, 2.0, 2.0,
                                                1.9,  1.5, 1.0, 0.8, 0.2, 0.2, 0.1, 0.1});
        std::uniform_int_distribution<int> length(1, 10);
        std::vector<std::string> vocabulary(20000);
        std::vector<double> zipf;
        for (std::string& w : vocabulary) {
            for (int n = length(random_); n > 0; n--)
                w += letters[size_t(letter(random_))];
            zipf.push_back(1.0 / double(zipf.size() + 1));
        }
        std::discrete_distribution<size_t> word(zipf.begin(), zipf.end());
        std::uniform_int_distribution<int> words(6, 16);
        lines_.resize(20000);
        for (std::string& line : lines_) {
            for (int n = words(random_); n > 0; n--)
                line += (line.empty() ? "" : " ") + vocabulary[word(random_)];
            line[0] = char(toupper(static_cast<unsigned char>(line[0])));
            line += ".\n";
        }
    }
    /* Write - a file of the size, of lines of a pool of its own; false when not written whole */
    bool Write(const std::string& path, size_t size) {
        std::vector<std::string> own;
        std::sample(lines_.begin(), lines_.end(), std::back_inserter(own), 800, random_);
        std::uniform_int_distribution<size_t> pick(0, own.size() - 1);
        std::string text;
        while (text.size() < size)
            text += own[pick(random_)];
        text.resize(size);
        hvtest::WriteFile(path, text);
        return fs::file_size(path) == size;
    }

private:
    std::mt19937_64 random_;
    std::vector<std::string> lines_;
};

/* syncTree - fsync of every file and directory of the tree, what an extraction's end is */
void syncTree(const std::string& root) {
    std::vector<std::string> paths{root};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_symlink() && (entry.is_regular_file() || entry.is_directory()))
            paths.push_back(entry.path());
    for (const std::string& path : paths)
        if (int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            fsync(fd);
            close(fd);
        }
}

/* treeBytes - the bytes of the tree's regular files, a hard-linked file once */
double treeBytes(const std::string& root) {
    std::set<std::pair<dev_t, ino_t>> seen;
    double bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st = {};
        if (lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            seen.insert({st.st_dev, st.st_ino}).second)
            bytes += double(st.st_size);
    }
    return bytes;
}

/* hardLinked - whether the two names below the root are the one file, of two links */
bool hardLinked(const std::string& root, const std::string& one, const std::string& other) {
    struct stat a = {}, b = {};
    return stat((root + "/" + one).c_str(), &a) == 0 && stat((root + "/" + other).c_str(), &b) == 0 &&
           a.st_ino == b.st_ino && a.st_nlink == 2;
}

/* The two hard-linked pairs of the bench's tree. */
constexpr std::pair<const char*, const char*> kHardLinks[] = {{"a/one", "a/b/one again"},
                                                              {"bulk/noise/d0/f0", "hard link to f0"}};

/* measure - the runs, their figures printed, the restore and the extraction checked */
void NetworkRoadBench::measure() {
    const char* asked = getenv("HV_BENCH_MB");
    const int mb = asked != nullptr && atoi(asked) > 0 ? atoi(asked) : 200;
    const std::string tree = client_->File("bench");
    makeTree(tree);
    if (HasFatalFailure())
        return;
    hvtest::WriteFile(tree + "/a name of a new\nline, ünïcødé ✓", "odd\n");
    const int noise = mb / 2;
    for (int i = 0; i < noise; i++) {
        const std::string dir = tree + "/bulk/noise/d" + std::to_string(i % 16);
        fs::create_directories(dir);
        ASSERT_TRUE(e2etest::WriteNoise(dir + "/f" + std::to_string(i), int64_t(1) << 20, uint64_t(i) + 1));
    }
    TextLines text;
    const size_t sizes[] = {size_t(16) << 10, size_t(128) << 10, size_t(512) << 10, size_t(1) << 20};
    for (size_t i = 0, left = size_t(mb - noise) << 20; left > 0; i++) {
        const std::string dir = tree + "/bulk/text/d" + std::to_string(i % 16);
        fs::create_directories(dir);
        const size_t size = std::min(left, sizes[i % std::size(sizes)]);
        ASSERT_TRUE(text.Write(dir + "/f" + std::to_string(i) + ".txt", size));
        left -= size;
    }
    for (const auto& [one, other] : kHardLinks)
        ASSERT_EQ(link((tree + "/" + one).c_str(), (tree + "/" + other).c_str()), 0) << other;
    const double bytes = treeBytes(tree);
    const double gb = bytes / 1e9;
    auto seconds = [](std::chrono::steady_clock::duration took) {
        return std::chrono::duration<double>(took).count();
    };
    auto rate = [&](std::chrono::steady_clock::duration took) { return bytes / 1e6 / seconds(took); };
    const std::string client = lab_->Address(0), server = lab_->Address(1);
    /* the lab, as its figures are named: the drive, and the channel's compression when the
     * jobs ask for it */
    const std::string labName = std::string(plainDrive() ? "plain" : "compressing") + "-drive" +
                                (networkCompression() ? ", network compression" : "");
    const char* kind = labName.c_str();
    /* what the server's managers and the client's plug-in spent, in CPU seconds per GB */
    const std::map<std::string, std::string> watched{
        {"hvdevmgr", server_->Home()}, {"hvjobmgr", server_->Home()}, {"hvdataplugin", client_->Home()}};
    auto spent = [&](const char* run, CpuSampler& cpu, std::chrono::steady_clock::duration took) {
        cpu.Stop();
        std::string figures;
        for (const auto& [program, name] : {std::pair<const char*, const char*>{"hvdevmgr", "devmgr"},
                                            {"hvdataplugin", "plugin"},
                                            {"hvjobmgr", "jobmgr"}}) {
            char figure[128];
            if (cpu.Seen(program).first < 0)
                snprintf(figure, sizeof figure, "%s not seen, ", name);
            else
                snprintf(figure, sizeof figure, "%s %.2f (its busiest thread %.2f), ", name,
                         cpu.Seconds(program) / gb, cpu.BusiestThread(program) / gb);
            figures += figure;
        }
        printf("bench %s(%s) CPU s/GB: %swall %.2f\n", run, kind, figures.c_str(), seconds(took) / gb);
        /* the plug-in's run against the whole: what comes before it is the job's start, what
         * comes after it the job's end */
        const auto [first, last] = cpu.Seen("hvdataplugin");
        printf("bench %s(%s) plugin seen from %.2f s to %.2f s of %.2f s\n", run, kind, first, last,
               seconds(took));
    };
    printf("bench tree(%s) %.1f MB: %d MiB noise, %d MiB text, the road's entries\n", kind, bytes / 1e6,
           noise, mb - noise);
    sync();

    /* iperf3: what the bridge carries, in the same units */
    int iperf =
        lab_->StartIn(1, {nettest::Tool("iperf3"), "-s", "-1", "-p", "5201"}, lab_->Dir() + "/iperf.out");
    hvtest::RunResult sent;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            sent = lab_->Exec(0, {nettest::Tool("iperf3"), "-c", server, "-p", "5201", "-t", "5", "-J"});
            /* a client that came before the server listened reports its error in the JSON */
            return sent.status == 0 && sent.out.find("\"sum_received\"") != std::string::npos;
        },
        30s))
        << sent.out << sent.err;
    lab_->Stop(iperf);
    std::smatch bits;
    std::string received = sent.out.substr(sent.out.find("\"sum_received\""));
    ASSERT_TRUE(std::regex_search(received, bits, std::regex("\"bits_per_second\":\\s*([0-9.e+]+)")));
    printf("bench iperf3 %.1f MB/s\n", atof(bits[1].str().c_str()) / 8 / 1e6);

    /* tar into nc, the listener writing into the server's home */
    const std::string file = server_->File("tree.tar");
    int listener =
        lab_->StartIn(1, {"/bin/sh", "-c", "exec nc -l 5202 </dev/null >" + file}, lab_->Dir() + "/nc.out");
    auto start = std::chrono::steady_clock::now();
    hvtest::RunResult tar;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            tar = lab_->Exec(0, {"/bin/sh", "-c", "tar -cf - -C " + tree + " . | nc -N " + server + " 5202"});
            return tar.status == 0;
        },
        30s))
        << tar.err;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !nettest::Alive(listener); }, 120s));
    hvtest::RunProgram("/usr/bin/sync", {file});
    const double tarRate = rate(std::chrono::steady_clock::now() - start);
    lab_->Stop(listener);
    printf("bench tar-nc %.1f MB/s (%lld bytes)\n", tarRate, (long long)fs::file_size(file));
    sync();

    /* the client's backup, from its submission to the sync of the media */
    const long long linkReceived = serverLink("rx_bytes");
    std::optional<CpuSampler> cpu(std::in_place, watched);
    start = std::chrono::steady_clock::now();
    hvtest::RunResult backup = drive({"backup", "Bench", tree});
    auto ended = std::chrono::steady_clock::now();
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err;
    const long long backupWire = serverLink("rx_bytes") - linkReceived;
    for (const auto& medium : fs::recursive_directory_iterator(server_->File("drive")))
        if (medium.is_regular_file())
            hvtest::RunProgram("/usr/bin/sync", {medium.path().string()});
    auto took = std::chrono::steady_clock::now() - start;
    const double backupRate = rate(took);
    printf("bench backup(%s) %.1f MB/s (the media's sync %.3f s)\n", kind, backupRate,
           seconds(std::chrono::steady_clock::now() - ended));
    spent("backup", *cpu, took);
    /* what the link carried to the server in the backup, against the tree's bytes */
    printf("bench backup(%s) on the link %.1f MB, %.2f of the tree's bytes\n", kind, double(backupWire) / 1e6,
           double(backupWire) / bytes);
    sync();

    /* the tar file sent back by nc from the server, to nc | tar -x on the client */
    const std::string untarred = client_->File("untarred");
    fs::create_directories(untarred);
    int extractor = lab_->StartIn(0, {"/bin/sh", "-c", "nc -l 5203 </dev/null | tar -xf - -C " + untarred},
                                  lab_->Dir() + "/untar.out");
    start = std::chrono::steady_clock::now();
    hvtest::RunResult back;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            back = lab_->Exec(1, {"/bin/sh", "-c", "nc -N " + client + " 5203 <" + file});
            return back.status == 0;
        },
        30s))
        << back.err;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !nettest::Alive(extractor); }, 120s));
    syncTree(untarred);
    const double untarRate = rate(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(lab_->Stop(extractor), 0) << hvtest::ReadFile(lab_->Dir() + "/untar.out");
    printf("bench nc-tar-x %.1f MB/s\n", untarRate);
    fs::remove(file);
    sync();

    /* the backup's restore on the client, from its submission to the sync of the restored tree */
    const std::string restored = client_->File("restored");
    const long long linkSent = serverLink("tx_bytes");
    cpu.emplace(watched);
    start = std::chrono::steady_clock::now();
    hvtest::RunResult restore = drive({"restore", "Bench restore", "Bench", restored});
    ended = std::chrono::steady_clock::now();
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << traces();
    const long long restoreWire = serverLink("tx_bytes") - linkSent;
    syncTree(restored);
    took = std::chrono::steady_clock::now() - start;
    const double restoreRate = rate(took);
    printf("bench restore(%s) %.1f MB/s (the tree's sync %.3f s)\n", kind, restoreRate,
           seconds(std::chrono::steady_clock::now() - ended));
    spent("restore", *cpu, took);
    printf("bench restore(%s) on the link %.1f MB, %.2f of the tree's bytes\n", kind,
           double(restoreWire) / 1e6, double(restoreWire) / bytes);

    /* the lab is the one it is named: the jobs asked for the channel's compression or did not,
     * and a compressed channel carried less than the tree (half of it is text that packs) */
    const int selected = compressionSelected(hvtest::TraceTextIn(server_->Home(), "hvjobmgr"));
    if (networkCompression()) {
        EXPECT_GE(selected, 2) << "the jobs' requests for media with \"Network compression selected\"";
        EXPECT_LT(double(backupWire), bytes) << "bytes the server received in the backup";
        EXPECT_LT(double(restoreWire), bytes) << "bytes the server sent in the restore";
    } else {
        EXPECT_EQ(selected, 0) << "the jobs' requests for media with \"Network compression selected\"";
    }

    /* a figure counts only for a whole and equal tree */
    for (const std::string& copy : {restored, untarred}) {
        expectEqual(copy, tree);
        for (const auto& [one, other] : kHardLinks)
            EXPECT_TRUE(hardLinked(copy, one, other)) << copy << ": " << one << ", " << other;
    }
    if (HasFailure())
        return;
    printf("bench backup(%s)/tar-nc %.2f\n", kind, backupRate / tarRate);
    printf("bench restore(%s)/nc-tar-x %.2f\n", kind, restoreRate / untarRate);
    fflush(stdout);
}

} // namespace
