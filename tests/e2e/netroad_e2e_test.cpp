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
#include <regex>
#include <string>
#include <vector>

#include "../../base/auditor/clientgroups.h"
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

/* joinGroup - in a process of the server, the client put into the client group by the auditor;
 * true once the group list asked for after it came back (the auditor serves in order) */
bool joinGroup(const char* client, int32_t gid) {
    AudAssignClientToGroupsRequestO* request = nullptr;
    ObjCreate(&request, AudAssignClientToGroupsRequestO, AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MAGIC,
              AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_FORMAT, MemGetDefaultPoolId());
    request->client = StrDuplicateIntoPool(client, MemGetDefaultPoolId());
    request->gids = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    ObjIntegerO* id = ObjIntegerNew(gid);
    ListPushLastItemInternal(request->gids, reinterpret_cast<void**>(&id));
    MsgSendObject(MsgAuditorAddress(), AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MSG, request);
    ObjRelease(&request);
    MsgSendObject(MsgAuditorAddress(), AUD_GET_CLIENTGROUP_LIST_REQUEST_MSG, nullptr);
    MsgMessageO* list = hvtest::AwaitMessage(AUD_GET_CLIENTGROUP_LIST_RESPONSE_MSG, 20s);
    bool answered = list != nullptr;
    ObjRelease(&list);
    return answered;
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
    void SetUp() override {
        lab_ = std::make_unique<nettest::NetLab>(2);
        ASSERT_TRUE(lab_->Ok()) << lab_->Error();
        nettest::NetMachineOptions clientOptions(kClient);
        clientOptions.server = false;
        clientOptions.programs = hvtest::ProgramStanza("Data Plugin", hvtest::BuiltProgram("hvdataplugin"));
        nettest::NetMachineOptions serverOptions(kServer);
        serverOptions.programs = e2etest::ServerPrograms();
        serverOptions.procmgr = e2etest::ServerStartOfDay();
        client_ = std::make_unique<nettest::NetMachine>(*lab_, 0, clientOptions);
        server_ = std::make_unique<nettest::NetMachine>(*lab_, 1, serverOptions);
        ASSERT_TRUE(client_->Ok() && server_->Ok());

        const std::string home = server_->Home();
        hvtest::PrepareLogDaemonHome(home);
        mkdir((home + "/dataplugin").c_str(), 0700);
        mkdir((home + "/drive").c_str(), 0700);
        hvtest::WriteFile(home + "/config/mediamgr.cfg", e2etest::ServerOptions().mediamgrCfg);
        hvtest::RunResult seeded =
            hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"),
                               {"library", home + "/drive", "3", "512"}, {{"HVHOME", home}});
        ASSERT_EQ(seeded.status, 0) << seeded.out << seeded.err;

        /* The server is the client's: it lists the client, and the two hold the cookie that
         * the client's process manager made for the server's task requests once the server
         * proved itself (the password exchange itself is not this test's). */
        hvtest::WriteFile(home + "/config/clientlist.txt", std::string(kClient) + "\n");
        hvtest::WriteFile(home + "/config/security.cfg",
                          "[Client Out Cookies]\n" + std::string(kClient) + "=" + kCookie + "\n");
        hvtest::WriteFile(client_->File("config/security.cfg"),
                          "[Client In Cookies]\n" + std::string(kServer) + "=" + kCookie + "\n");
        chmod((home + "/config/security.cfg").c_str(), 0600);
        chmod(client_->File("config/security.cfg").c_str(), 0600);
        mkdir(client_->File("dataplugin").c_str(), 0700);
        source_ = client_->File("source");
        makeTree(source_);

        ASSERT_TRUE(server_->Start()) << server_->PmgrTrace();
        ASSERT_TRUE(client_->Start()) << client_->PmgrTrace();
        /* the server's network manager has found the client by broadcast, its process manager
         * answers, and the client joins the default client group */
        int probe = server_->Spawn([] {
            if (!nettest::JoinMachine("Lab probe") || nettest::WaitMachineId(kClient, 60s) == 0)
                return 80;
            if (!hvtest::WaitFor([] { return ProcIsProcessRunning(1, kClient) == 1; }, 60s))
                return 81;
            return joinGroup(kClient, kDefaultGroup) ? 0 : 82;
        });
        ASSERT_EQ(hvtest::WaitExit(probe, 150s), 0) << server_->NmgrTrace();
    }

    /* drive - the backup driver on the server for the client */
    hvtest::RunResult drive(const std::vector<std::string>& args) const {
        std::vector<std::string> command{"/usr/bin/env", "HV_DRIVER_CLIENT=" + std::string(kClient),
                                         "HV_DRIVER_CLIENT_HOME=" + client_->Home(), "HV_DRIVER_SECONDS=120",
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
    std::unique_ptr<nettest::NetMachine> client_;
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
    hvtest::RunResult diff = hvtest::RunProgram(
        "/usr/bin/diff", {"-r", "--no-dereference", "-x", "fifo", "-x", "node", source_, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err << restore.out;
    /* diff has no word on special files: find and stat judge them */
    EXPECT_EQ(foundNames(restored), foundNames(source_));
    auto special = [](const std::string& root) {
        return hvtest::RunProgram("/usr/bin/stat", {"-c", "%F %t:%T", root + "/node", root + "/fifo"}).out;
    };
    EXPECT_EQ(special(restored), special(source_));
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

    ASSERT_TRUE(client_->Stop());
    ASSERT_TRUE(server_->Stop());
    EXPECT_EQ(role("HVTEST_E2E_OWNERS=1"), "backup Nightly alpha server Data Plugin\n");
    EXPECT_EQ(role("HVTEST_E2E_CHECK=1"), "check 1 0\n");
}

} // namespace
