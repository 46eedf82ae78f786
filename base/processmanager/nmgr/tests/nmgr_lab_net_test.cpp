// The network lab itself, with nothing of the network manager in it: namespaces joined by
// the bridge carry a ping and a datagram, the capture on the bridge sees the datagram and
// decodes its network header, nftables loses and cuts inside one namespace only, machines
// run in their namespaces with the built network manager, and nothing stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/procbase.h"
#include "core/procstart.h"
#include "netmachines.h"

namespace {

using nettest::NetLab;

/* A UDP receiver on the network manager's port: the hex of the first datagram into a file. */
const char kReceiver[] = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('0.0.0.0', int(sys.argv[1])))
open(sys.argv[2] + '.ready', 'w').close()
s.settimeout(float(sys.argv[3]))
try:
    data, peer = s.recvfrom(65536)
    open(sys.argv[2], 'w').write(data.hex() + ' ' + peer[0] + '\n')
except socket.timeout:
    open(sys.argv[2], 'w').write('timeout\n')
)";

/* One ICMP echo (raw socket; the image has no ping program): exit 0 when answered, with the
 * round trip printed, timed from before the send (a clock read after it could come late and
 * make the trip look shorter than the link holds it). */
const char kPing[] = R"(
import os, socket, struct, sys, time
def checksum(b):
    s = sum(struct.unpack('!%dH' % (len(b) // 2), b))
    s = (s >> 16) + (s & 0xffff)
    return ~(s + (s >> 16)) & 0xffff
s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
ident = os.getpid() & 0xffff
body = struct.pack('!BBHHH', 8, 0, 0, ident, 1) + b'hvnetlab'
end = time.time() + 2
s.sendto(body[:2] + struct.pack('!H', checksum(body)) + body[4:], (sys.argv[1], 0))
while time.time() < end:
    s.settimeout(max(end - time.time(), 0.01))
    try:
        data, peer = s.recvfrom(2048)
    except socket.timeout:
        break
    icmp = data[(data[0] & 15) * 4:]
    if peer[0] == sys.argv[1] and icmp[0] == 0 and struct.unpack('!H', icmp[4:6])[0] == ident:
        print('%.3f' % (time.time() + 2 - end))
        sys.exit(0)
sys.exit(1)
)";

bool ping(const NetLab& lab, int from, int to) {
    return lab.Exec(from, {"/usr/bin/env", "python3", "-c", kPing, lab.Address(to)}).status == 0;
}

/* Sends one datagram from namespace `from` to the network manager's port of `to`; the
 * text the receiver wrote ("<hex> <sender>" or "timeout"). */
std::string datagram(NetLab& lab, int from, int to, const std::vector<uint8_t>& bytes, double wait) {
    std::string out = lab.Dir() + "/received-" + std::to_string(from) + "-" + std::to_string(to);
    unlink(out.c_str());
    unlink((out + ".ready").c_str());
    int receiver = lab.StartIn(
        to, {"python3", "-c", kReceiver, std::to_string(nettest::kNmgrPort), out, std::to_string(wait)}, "");
    if (!hvtest::WaitFor([&] { return access((out + ".ready").c_str(), F_OK) == 0; }))
        return "receiver did not start";
    lab.SendDatagrams(from, 40001, lab.Address(to), nettest::kNmgrPort, {bytes});
    hvtest::WaitFor([&] { return !hvtest::ReadFile(out).empty(); }, std::chrono::seconds(int(wait) + 5));
    lab.Stop(receiver);
    std::string text = hvtest::ReadFile(out);
    return text.empty() ? text : text.substr(0, text.size() - 1);
}

TEST(NetLab, BridgeCarriesPingAndDatagramAndTheCaptureDecodesIt) {
    NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    EXPECT_TRUE(ping(lab, 0, 1));
    EXPECT_TRUE(ping(lab, 1, 0));
    // Each namespace has only loopback and its lab link: no way out of the lab.
    hvtest::RunResult routes = lab.Exec(0, {"/usr/sbin/ip", "-4", "route"});
    EXPECT_EQ(routes.out.find("default"), std::string::npos) << routes.out;

    nettest::FrameHeader h;
    h.instance = 0x01020304;
    h.sequence = 7;
    h.acknowledge = 9;
    h.type = 12;
    h.sourceProcess = 3;
    h.destinationProcess = 3;
    h.sourceName = "forger";
    std::vector<uint8_t> frame = nettest::EncodeFrame(h);
    ASSERT_EQ(frame.size(), 201u); // 192 + the 9 bytes of a null body

    ASSERT_TRUE(lab.StartCapture());
    std::string got = datagram(lab, 0, 1, frame, 10);
    ASSERT_TRUE(lab.StopCapture());
    EXPECT_EQ(got, nettest::Hex(frame) + " " + lab.Address(0));

    std::vector<nettest::CapturedFrame> frames = lab.Frames();
    ASSERT_EQ(frames.size(), 1u);
    const nettest::CapturedFrame& c = frames[0];
    EXPECT_EQ(c.source, lab.Address(0));
    EXPECT_EQ(c.destination, lab.Address(1));
    EXPECT_EQ(c.sourcePort, 40001);
    EXPECT_EQ(c.destinationPort, nettest::kNmgrPort);
    EXPECT_EQ(c.length, 201);
    ASSERT_TRUE(c.header.valid);
    EXPECT_EQ(c.header.dataOffset, 192);
    EXPECT_EQ(c.header.instance, 0x01020304);
    EXPECT_EQ(c.header.sequence, 7);
    EXPECT_EQ(c.header.acknowledge, 9);
    EXPECT_EQ(c.header.type, 12);
    EXPECT_EQ(c.header.sourceName, "forger");
}

TEST(NetLab, LossAndCutActInsideOneNamespaceAndHeal) {
    NetLab lab(3);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    std::vector<uint8_t> frame = nettest::EncodeFrame(nettest::FrameHeader{});

    // All of the network manager's datagrams lost at namespace 1; ping still passes.
    ASSERT_TRUE(lab.Loss(1, 100));
    EXPECT_TRUE(ping(lab, 0, 1));
    EXPECT_EQ(datagram(lab, 0, 1, frame, 2), "timeout");
    EXPECT_NE(datagram(lab, 0, 2, frame, 5), "timeout") << "loss leaked into another namespace";

    // Cut: nothing crosses namespace 1's link, while 0 and 2 still talk.
    ASSERT_TRUE(lab.Cut(1));
    EXPECT_FALSE(ping(lab, 0, 1));
    EXPECT_FALSE(ping(lab, 1, 2));
    EXPECT_TRUE(ping(lab, 0, 2));
    // Loopback inside the cut namespace still works (the machine's own processes talk).
    EXPECT_EQ(lab.Exec(1, {"/usr/bin/env", "python3", "-c", kPing, "127.0.0.1"}).status, 0);

    ASSERT_TRUE(lab.Heal(1));
    EXPECT_TRUE(ping(lab, 0, 1));
    EXPECT_NE(datagram(lab, 0, 1, frame, 5), "timeout");
}

TEST(NetLab, DelayedLinkHoldsEveryFrameBackInEachDirection) {
    NetLab lab(2, 150);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    // The first echo also waits for the neighbour look-up; the second shows the delay.
    ping(lab, 0, 1);
    hvtest::RunResult r = lab.Exec(0, {"/usr/bin/env", "python3", "-c", kPing, lab.Address(1)});
    ASSERT_EQ(r.status, 0) << r.err;
    double rtt = atof(r.out.c_str());
    /* netem schedules to its clock's tick, so a round trip can come in a hair under 300 ms. */
    EXPECT_GE(rtt, 0.295) << "150 ms each way";
    EXPECT_LT(rtt, 1.0);
    std::vector<uint8_t> frame = nettest::EncodeFrame(nettest::FrameHeader{});
    EXPECT_EQ(datagram(lab, 1, 0, frame, 5), nettest::Hex(frame) + " " + lab.Address(1));
    // The capture of a delayed lab runs on machine 0's link.
    ASSERT_TRUE(lab.StartCapture());
    datagram(lab, 1, 0, frame, 5);
    ASSERT_TRUE(lab.StopCapture());
    std::vector<nettest::CapturedFrame> frames = lab.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].source, lab.Address(1));
}

/* The role run inside a machine: joins it and asks its own process manager. */
int askOwnMachine(const std::string& machine, const std::string& notes) {
    if (!nettest::JoinMachine("lab role"))
        return 10;
    hvtest::AppendLine(notes, machine + " cmgr " + std::to_string(ProcIsProcessRunning(2, machine.c_str())));
    hvtest::AppendLine(notes, machine + " nmgr " + std::to_string(ProcIsProcessRunning(3, machine.c_str())));
    ProcCleanup(0);
    return 99;
}

std::string nsOf(const std::string& file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "none";
}

TEST(NetLab, MachinesRunInTheirOwnNamespacesWithTheNetworkManager) {
    NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    std::string notes = lab.Dir() + "/notes";
    {
        nettest::NetMachineOptions a("alpha"), b("bravo"); /* the built hvnmgr */
        nettest::NetMachine alpha(lab, 0, a), bravo(lab, 1, b);
        ASSERT_TRUE(alpha.Ok() && bravo.Ok());
        ASSERT_TRUE(alpha.Start()) << alpha.PmgrTrace();
        ASSERT_TRUE(bravo.Start()) << bravo.PmgrTrace();

        for (nettest::NetMachine* m : {&alpha, &bravo}) {
            std::string name = m->Name();
            int role = m->Spawn([&] {
                struct stat mine {
                }, lab0{};
                stat("/proc/self/ns/net", &mine);
                stat(("/var/run/netns/" + lab.Namespace(m->Index())).c_str(), &lab0);
                hvtest::AppendLine(notes,
                                   name + " in lab namespace " + std::to_string(mine.st_ino == lab0.st_ino));
                return askOwnMachine(name, notes);
            });
            EXPECT_EQ(hvtest::WaitExit(role, std::chrono::seconds(60)), 0);
        }
        // Each machine has its own IPC namespace, and neither is the test's.
        std::string mine = nsOf("/proc/self/ns/ipc");
        std::string alphaIpc = alpha.Run({"/usr/bin/readlink", "/proc/self/ns/ipc"}).out;
        std::string bravoIpc = bravo.Run({"/usr/bin/readlink", "/proc/self/ns/ipc"}).out;
        EXPECT_NE(alphaIpc, bravoIpc);
        EXPECT_EQ(alphaIpc.find(mine), std::string::npos);
        // A program run in a machine sees its home and its lab address.
        hvtest::RunResult env = alpha.Run({"/usr/bin/printenv", "HVHOME"});
        EXPECT_EQ(env.out, alpha.Home() + "\n");
        EXPECT_NE(alpha.Run({"/usr/sbin/ip", "-4", "addr"}).out.find(lab.Address(0) + "/24"),
                  std::string::npos);

        EXPECT_TRUE(alpha.Stop());
        EXPECT_TRUE(alpha.Start()) << "a stopped machine starts again:\n" << alpha.PmgrTrace();
    }
    EXPECT_EQ(hvtest::ReadFile(notes), "alpha in lab namespace 1\nalpha cmgr 1\nalpha nmgr 1\n"
                                       "bravo in lab namespace 1\nbravo cmgr 1\nbravo nmgr 1\n");
}

TEST(NetLab, MachineWithoutTraceFilesIsSeenToServe) {
    NetLab lab(1);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    std::string notes = lab.Dir() + "/notes";
    nettest::NetMachineOptions options("alpha");
    options.traceFiles = false;
    nettest::NetMachine alpha(lab, 0, options);
    ASSERT_TRUE(alpha.Ok());
    ASSERT_TRUE(alpha.Start()) << "ready without a trace file to read";
    int role = alpha.Spawn([&] { return askOwnMachine("alpha", notes); });
    EXPECT_EQ(hvtest::WaitExit(role, std::chrono::seconds(60)), 0);
    EXPECT_EQ(hvtest::ReadFile(notes), "alpha cmgr 1\nalpha nmgr 1\n");
    EXPECT_EQ(alpha.NmgrTrace(), "") << "the network manager wrote no trace file";
    EXPECT_TRUE(alpha.Stop());
    EXPECT_TRUE(alpha.Start()) << "and starts again";
}

TEST(NetLab, NothingStaysBehindAndStaleLabsAreSwept) {
    std::string prefix;
    {
        NetLab lab(2);
        ASSERT_TRUE(lab.Ok()) << lab.Error();
        prefix = lab.BridgeNamespace().substr(0, lab.BridgeNamespace().rfind('-'));
        ASSERT_TRUE(lab.StartCapture());
    }
    std::string left = hvtest::RunProgram("/usr/sbin/ip", {"netns", "list"}).out;
    EXPECT_EQ(left.find(prefix + "-"), std::string::npos) << left;

    // A lab namespace whose creator is gone is removed by the next lab.
    int dead = hvtest::StartChild([] { return 0; });
    hvtest::WaitExit(dead);
    std::string stale = "hvnet-" + std::to_string(dead) + "-1-br";
    ASSERT_EQ(hvtest::RunProgram("/usr/sbin/ip", {"netns", "add", stale}).status, 0);
    NetLab next(1);
    left = hvtest::RunProgram("/usr/sbin/ip", {"netns", "list"}).out;
    EXPECT_EQ(left.find(stale), std::string::npos) << left;
}

} // namespace
