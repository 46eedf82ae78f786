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
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <regex>
#include <string>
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

    /* drive - the backup driver on the server for the client */
    hvtest::RunResult drive(const std::vector<std::string>& args,
                            const nettest::NetMachine* client = nullptr) const {
        client = client != nullptr ? client : client_;
        std::vector<std::string> command{"/usr/bin/env", "HV_DRIVER_CLIENT=" + client->Name(),
                                         "HV_DRIVER_CLIENT_HOME=" + client->Home(), "HV_DRIVER_SECONDS=120",
                                         hvtest::BuiltProgram("hvbackupdriver")};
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

/* The measure of bench/backup_over_network.sh, not a test (it runs only when asked for): on the
 * lab's bridge, $HV_BENCH_MB MB of noise in 1 MB files on the client, sent once by iperf3
 * between the two namespaces (what the link carries), once by tar into nc to a listener on the
 * server writing a file of the server's home, and once by the client's backup to the server's
 * disk-file library in the same home. Each of the last two runs up to the sync of what it wrote;
 * the figures are printed as "bench NAME MB/s". */
class NetworkRoadBench : public NetworkRoad {
protected:
    void measure();
};

/* The same to a drive that writes its data uncompressed: the road without the compressor. */
class NetworkRoadBenchToAPlainDrive : public NetworkRoadBench {
protected:
    bool plainDrive() const override { return true; }
};

TEST_F(NetworkRoadBench, DISABLED_BackupOverTheBridgeBesideTarAndIperf) {
    measure();
}

TEST_F(NetworkRoadBenchToAPlainDrive, DISABLED_BackupOverTheBridgeBesideTarAndIperf) {
    measure();
}

/* measure - the three runs, their figures printed */
void NetworkRoadBench::measure() {
    const char* asked = getenv("HV_BENCH_MB");
    const int mb = asked != nullptr && atoi(asked) > 0 ? atoi(asked) : 200;
    const std::string tree = client_->File("bench");
    for (int i = 0; i < mb; i++) {
        const std::string dir = tree + "/d" + std::to_string(i % 16);
        fs::create_directories(dir);
        ASSERT_TRUE(e2etest::WriteNoise(dir + "/f" + std::to_string(i), int64_t(1) << 20, uint64_t(i) + 1));
    }
    const double bytes = double(mb) * 1048576.0;
    auto rate = [&](std::chrono::steady_clock::duration took) {
        return bytes / 1e6 / std::chrono::duration<double>(took).count();
    };
    const std::string server = lab_->Address(1);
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
    fs::remove(file);
    sync();

    /* the client's backup, from its submission to the sync of the media */
    start = std::chrono::steady_clock::now();
    hvtest::RunResult backup = drive({"backup", "Bench", tree});
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err;
    for (const auto& medium : fs::recursive_directory_iterator(server_->File("drive")))
        if (medium.is_regular_file())
            hvtest::RunProgram("/usr/bin/sync", {medium.path().string()});
    const double backupRate = rate(std::chrono::steady_clock::now() - start);
    const char* drive = plainDrive() ? "plain" : "compressing";
    printf("bench backup(%s-drive) %.1f MB/s (the media's sync %.3f s)\n", drive, backupRate,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count());
    printf("bench backup(%s-drive)/tar-nc %.2f\n", drive, backupRate / tarRate);
    fflush(stdout);
}

} // namespace
