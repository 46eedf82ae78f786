// Two real machines, alpha and bravo, each in a network namespace of its own on the lab's
// bridge, each with the real hvpmgr, hvcmgr and hvnmgr: they find each other by broadcast,
// carry requests and echoed messages of every size (checked byte for byte, and frame by
// frame in a capture of the bridge), survive loss, report a cut link, accept a restarted
// peer, and drop a forged frame that names the receiving machine as its sender.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/procstart.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "netmachines.h"
#include "messages/cmgr.h"
#include "messages/pmgr.h"

namespace {

using nettest::NetLab;
using nettest::NetMachine;

constexpr int32_t kEcho = 60001;   /* to the echo service: send the body back */
constexpr int32_t kEchoed = 60002; /* the echo service's answer */
constexpr int kAlpha = 0, kBravo = 1, kForger = 2;
constexpr int kFragment = 1400; /* the default fragment size */

std::string gNotes; /* one line per event of the roles; set before they are spawned */

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* ---- bodies read by the roles ---- */

std::string lowerCopy(std::string text) {
    for (char& c : text)
        c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string addressText(const MsgAddressO* a) {
    return a == nullptr ? std::string("none")
                        : std::string(a->machineName != nullptr ? a->machineName : "?") + ":" +
                              std::to_string(a->processId);
}

/* ---- the echo service, on bravo ---- */

int echoService() {
    if (!nettest::JoinMachine("echo service"))
        return 10;
    note("echo " + std::to_string(ProcGetId()));
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 280, 0);
    while (!TimeTimeoutHasExpired(limit)) {
        MsgMessageO* m = nullptr;
        if (!MsgReceive(&m, limit) || m == nullptr)
            continue;
        int32_t type = MsgType(m);
        if (type == kEcho)
            MsgSendReply(m, kEchoed, m->body);
        ObjRelease(&m);
        if (type == PMGR_KILL_YOURSELF_MSG)
            break;
    }
    ObjRelease(&limit);
    ProcCleanup(0);
    return 99;
}

/* ---- the client side, on alpha ---- */

/* The i-th test body: its index in the first four bytes, then a pattern of the index. */
std::vector<uint8_t> pattern(int32_t index, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = uint8_t((i * 131 + size_t(index) * 7 + 17) >> 3);
    for (size_t i = 0; i < 4 && i < size; i++)
        bytes[i] = uint8_t(uint32_t(index) >> (8 * i));
    return bytes;
}

class Client {
public:
    explicit Client(const std::string& machine, int32_t process) {
        MsgCreateAddress(&to_, machine.c_str(), process);
    }
    ~Client() { ObjRelease(&to_); }

    /* the body size that makes the carried packet exactly `total` bytes long */
    int32_t BodyFor(int32_t total) {
        if (overhead_ < 0) {
            ObjDataFieldO* empty = ObjDataFieldNew(nullptr, 0);
            MsgPacketO* packet = nullptr;
            if (empty != nullptr && MsgCreatePacket(&packet, to_, MsgLocalAddress(), kEcho, empty))
                overhead_ = packet->data.size;
            ObjRelease(&packet);
            ObjRelease(&empty);
        }
        return total - overhead_;
    }

    bool Send(int32_t index, int32_t total) {
        std::vector<uint8_t> bytes = pattern(index, size_t(std::max(BodyFor(total), 4)));
        ObjDataFieldO* body = ObjDataFieldNew(bytes.data(), int32_t(bytes.size()));
        MsgPacketO* packet = nullptr;
        bool exact =
            MsgCreatePacket(&packet, to_, MsgLocalAddress(), kEcho, body) && packet->data.size == total;
        ObjRelease(&packet);
        bool sent = body != nullptr && MsgSendObject(to_, kEcho, body) != 0;
        ObjRelease(&body);
        if (!exact)
            note("size " + std::to_string(total) + " not made exactly");
        return sent && exact;
    }

    /* The next message of interest within the seconds: an echo (its bytes), an unreachable
     * notice or a machine-down notice; "" on time-out. Others are noted and dropped. */
    std::string Await(int32_t seconds, std::vector<uint8_t>* echoed) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, seconds, 0);
        std::string what;
        while (what.empty() && !TimeTimeoutHasExpired(limit)) {
            MsgMessageO* m = nullptr;
            if (!MsgReceive(&m, limit) || m == nullptr)
                continue;
            int32_t type = MsgType(m);
            if (type == kEchoed) {
                ObjDataFieldO* body = nullptr;
                if (MsgGetObject(&body, m, OBJ_DATA_FIELD_MAGIC) && body != nullptr) {
                    const auto* at = static_cast<const uint8_t*>(body->data);
                    echoed->assign(at, at + body->size);
                    what = "echo";
                } else {
                    what = "echo without body";
                }
                ObjRelease(&body);
            } else if (type == NMGR_MACHINE_UNREACHABLE_MSG) {
                NmgrMachineUnreachableO* body = nullptr;
                ObjDataFieldO* data = nullptr;
                if (MsgGetObject(&body, m, NMGR_MACHINE_UNREACHABLE_MAGIC) && body != nullptr) {
                    what = "unreachable " + addressText(body->destination) + " " +
                           std::to_string(body->messageType);
                    if (ObjCheckType(body->body, OBJ_DATA_FIELD_MAGIC) &&
                        (data = static_cast<ObjDataFieldO*>(body->body))->size >= 4)
                        what += " #" + std::to_string(*static_cast<const uint8_t*>(data->data));
                } else {
                    what = "unreachable ?";
                }
                ObjRelease(&body);
            } else if (type == CMGR_MACHINE_DOWN_MSG) {
                CmgrMachineNameO* body = nullptr;
                what = MsgGetObject(&body, m, CMGR_MACHINE_DOWN_MAGIC) && body != nullptr
                           ? std::string("down ") + (body->machineName != nullptr ? body->machineName : "?")
                           : "down ?";
                ObjRelease(&body);
            } else {
                note("other " + std::to_string(type));
            }
            ObjRelease(&m);
        }
        ObjRelease(&limit);
        return what;
    }

    /* One echo of a message of `total` bytes: "ok", or what went wrong (a machine-down
     * notice is not an answer: the message may still be echoed or returned). */
    std::string Echo(int32_t index, int32_t total, int32_t seconds) {
        if (!Send(index, total))
            return "not sent";
        std::vector<uint8_t> echoed;
        std::string what;
        while ((what = Await(seconds, &echoed)).rfind("down ", 0) == 0)
            note("heard " + what);
        if (what != "echo")
            return what.empty() ? "no answer" : what;
        return echoed == pattern(index, size_t(BodyFor(total))) ? "ok" : "bytes differ";
    }

private:
    MsgAddressO* to_ = nullptr;
    int32_t overhead_ = -1;
};

/* Reads the echo service's process id from the notes (the newest "echo N" line). */
int32_t echoId() {
    std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, "echo ");
    return lines.empty() ? 0 : atoi(lines.back().c_str() + 5);
}

/* A thousand echoes of mixed sizes, up to 16 outstanding, through whatever loss the
 * fixture injected: the line the client notes. */
std::string thousandEchoes(int32_t echo) {
    const int32_t sizes[] = {400, 1400, 1401, 3192, 600, 9000, 1208, 5000};
    const int total = 1000, window = 16;
    Client client("bravo", echo);
    int sent = 0, received = 0, inOrder = 0, identical = 0;
    std::string trouble;
    while (received < total && trouble.empty()) {
        for (; sent < total && sent - received < window && trouble.empty(); sent++)
            if (!client.Send(sent, sizes[sent % 8]))
                trouble = "send " + std::to_string(sent);
        if (!trouble.empty())
            break;
        std::vector<uint8_t> echoed;
        std::string what = client.Await(60, &echoed);
        if (what != "echo") {
            trouble = "after " + std::to_string(received) + ": " + (what.empty() ? "nothing" : what);
            break;
        }
        int32_t index = echoed.size() >= 4 ? int32_t(uint32_t(echoed[0]) | uint32_t(echoed[1]) << 8 |
                                                     uint32_t(echoed[2]) << 16 | uint32_t(echoed[3]) << 24)
                                           : -1;
        if (index == received)
            inOrder++;
        if (index >= 0 && index < total && echoed == pattern(index, size_t(client.BodyFor(sizes[index % 8]))))
            identical++;
        received++;
    }
    return "loss received " + std::to_string(received) + " in order " + std::to_string(inOrder) +
           " identical " + std::to_string(identical) + (trouble.empty() ? "" : " trouble " + trouble);
}

/* ---- the fixture ---- */

std::string tail(const std::string& text, size_t lines) {
    size_t at = text.size();
    for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; n++)
        at = text.rfind('\n', at - 1);
    return at == std::string::npos ? text : text.substr(at + 1);
}

class TwoMachines : public ::testing::Test {
protected:
    void SetUp() override {
        lab_ = Delay() > 0 ? std::make_unique<NetLab>(2, Delay()) : std::make_unique<NetLab>(3);
        ASSERT_TRUE(lab_->Ok()) << lab_->Error();
        gNotes = lab_->Dir() + "/notes";
        ASSERT_TRUE(lab_->StartCapture());
        alpha_ = std::make_unique<NetMachine>(*lab_, kAlpha, nettest::NetMachineOptions("alpha"));
        nettest::NetMachineOptions bravo("bravo");
        bravo.nmgrConfig = BravoConfig();
        bravo_ = std::make_unique<NetMachine>(*lab_, kBravo, bravo);
        ASSERT_TRUE(alpha_->Ok() && bravo_->Ok());
        ASSERT_TRUE(alpha_->Start()) << tail(alpha_->PmgrTrace(), 40) << tail(alpha_->NmgrTrace(), 40);
        ASSERT_TRUE(bravo_->Start()) << tail(bravo_->PmgrTrace(), 40) << tail(bravo_->NmgrTrace(), 40);
    }
    void TearDown() override {
        // HVNET_TRACE=<dir> keeps both network managers' traces there, whatever the outcome.
        const char* keep = getenv("HVNET_TRACE");
        for (NetMachine* m : {alpha_.get(), bravo_.get()}) {
            if (m == nullptr)
                continue;
            if (HasFailure())
                fprintf(stderr, "---- %s: end of the network manager's trace\n%s\n", m->Name().c_str(),
                        tail(m->NmgrTrace(), 80).c_str());
            if (keep != nullptr)
                hvtest::WriteFile(std::string(keep) + "/" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                      m->Name() + ".trace",
                                  m->NmgrTrace());
        }
        alpha_.reset();
        bravo_.reset();
        lab_.reset();
    }

    /* the one-way delay of the link, in milliseconds (0: the bridge, and a third namespace) */
    virtual int Delay() const { return 0; }
    /* hvnmgr.cfg lines for bravo beyond the lab's defaults */
    virtual std::string BravoConfig() const { return ""; }

    /* each machines.dat names the other */
    bool KnowEachOther(std::chrono::seconds deadline = std::chrono::seconds(15)) {
        return hvtest::WaitFor(
            [&] {
                return nettest::ReadStanzas(alpha_->File("etc/machines.dat")).count("bravo") &&
                       nettest::ReadStanzas(bravo_->File("etc/machines.dat")).count("alpha");
            },
            deadline);
    }

    /* starts the echo service on bravo; its process id */
    int32_t StartEcho() {
        size_t before = hvtest::LinesStartingWith(gNotes, "echo ").size();
        bravo_->Spawn(echoService);
        hvtest::WaitFor([&] { return hvtest::LinesStartingWith(gNotes, "echo ").size() > before; },
                        std::chrono::seconds(30));
        return echoId();
    }

    /* runs a client role on alpha to its end; its exit code */
    int OnAlpha(const std::function<int()>& body, std::chrono::seconds deadline) {
        int pid = alpha_->Spawn([&] {
            if (!nettest::JoinMachine("test client"))
                return 10;
            if (nettest::WaitMachineId("bravo", std::chrono::seconds(20)) == 0) {
                note("bravo unknown");
                return 11;
            }
            int code = body();
            ProcCleanup(code);
            return code;
        });
        return hvtest::WaitExit(pid, deadline);
    }

    std::string Notes() const { return hvtest::ReadFile(gNotes); }

    /* a thousand echoes from alpha through whatever loss the test injected */
    void ExpectThousandEchoes(int32_t echo) {
        EXPECT_EQ(OnAlpha(
                      [&] {
                          note(thousandEchoes(echo));
                          return 0;
                      },
                      std::chrono::seconds(270)),
                  0);
        EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "loss "),
                  std::vector<std::string>{"loss received 1000 in order 1000 identical 1000"});
    }

    std::unique_ptr<NetLab> lab_;
    std::unique_ptr<NetMachine> alpha_, bravo_;
};

/* ---- discovery ---- */

TEST_F(TwoMachines, FindEachOtherByBroadcastAndWriteMachinesDat) {
    ASSERT_TRUE(KnowEachOther()) << "alpha's machines.dat:\n"
                                 << hvtest::ReadFile(alpha_->File("etc/machines.dat")) << "bravo's:\n"
                                 << hvtest::ReadFile(bravo_->File("etc/machines.dat"));
    // A second round of broadcasts (5 seconds after the first) before the capture ends.
    auto broadcasts = [](const NetMachine& m) {
        std::string trace = m.NmgrTrace();
        int n = 0;
        for (size_t at = trace.find("Broadcast to "); at != std::string::npos;
             at = trace.find("Broadcast to ", at + 1))
            n++;
        return n;
    };
    EXPECT_TRUE(hvtest::WaitFor([&] { return broadcasts(*alpha_) >= 2 && broadcasts(*bravo_) >= 2; },
                                std::chrono::seconds(15)));
    ASSERT_TRUE(lab_->StopCapture());

    struct Side {
        NetMachine* self;
        std::string peer;
        int peerIndex;
    };
    for (const Side& s : {Side{alpha_.get(), "bravo", kBravo}, Side{bravo_.get(), "alpha", kAlpha}}) {
        SCOPED_TRACE(s.self->Name() + "'s machines.dat");
        nettest::StanzaText dat = nettest::ReadStanzas(s.self->File("etc/machines.dat"));
        EXPECT_EQ(dat.count(s.self->Name()), 0u) << "a machine never lists itself";
        ASSERT_EQ(dat.count(s.peer), 1u);
        std::map<std::string, std::string>& peer = dat[s.peer];
        EXPECT_GE(atoi(peer["id"].c_str()), 2);
        EXPECT_EQ(nettest::Values(peer["networks"]), std::vector<std::string>{lab_->Address(s.peerIndex)});
        EXPECT_EQ(peer["contact address"], lab_->Address(s.peerIndex));
        EXPECT_EQ(peer["preferred address"], lab_->Address(s.peerIndex));
        EXPECT_GT(atol(peer["version"].c_str()), 0)
            << "the peer's information version: its interface change time";
        EXPECT_EQ(peer["udp fragment size"], "1400");
        EXPECT_EQ(lowerCopy(peer["type"]), "unix");
        EXPECT_EQ(lowerCopy(peer["server"]), "true");
        EXPECT_EQ(lowerCopy(peer["fixed entry"]), "false");
        EXPECT_EQ(peer["hvversion"], "7010") << "the peer's version.cfg [Details] travels in its stanza";
    }

    // The capture: INFO broadcasts from both, from and to the network manager's port, at
    // least twice each, the broadcast interval apart.
    std::map<std::string, std::vector<double>> infos;
    for (const nettest::CapturedFrame& f : lab_->Frames())
        if (f.header.valid && f.header.type == 9 && f.destination == lab_->BroadcastAddress()) {
            EXPECT_EQ(f.sourcePort, nettest::kNmgrPort);
            EXPECT_EQ(f.destinationPort, nettest::kNmgrPort);
            EXPECT_EQ(f.source, lab_->Address(f.header.sourceName == "alpha" ? kAlpha : kBravo));
            EXPECT_EQ(f.header.dataOffset, 192);
            EXPECT_EQ(f.header.instance, 0) << "a broadcast INFO has no connection";
            infos[f.header.sourceName].push_back(f.time);
        }
    for (const char* name : {"alpha", "bravo"}) {
        SCOPED_TRACE(name);
        ASSERT_GE(infos[name].size(), 2u) << "INFO broadcasts in the capture";
        double gap = infos[name][1] - infos[name][0];
        EXPECT_GT(gap, 4.0);
        EXPECT_LT(gap, 7.5);
    }
}

/* ---- a request to process 1 of the other machine ---- */

TEST_F(TwoMachines, RequestToTheOtherProcessManagerIsAnswered) {
    ASSERT_TRUE(KnowEachOther());
    int code = OnAlpha(
        [] {
            MsgAddressO* manager = nullptr;
            MsgCreateAddress(&manager, "bravo", 1);
            for (int32_t id : {2, 3, 77}) {
                PmgrGetProcessStateO* body = nullptr;
                ObjCreateInternal(reinterpret_cast<void**>(&body), OBJ_SIZE_UNSPECIFIED,
                                  PMGR_GET_PROCESS_STATE_MAGIC, PMGR_GET_PROCESS_STATE_FORMAT, nullptr,
                                  MemGetDefaultPoolId());
                MsgCreateAddress(&body->address, "bravo", id);
                MsgSendObject(manager, PMGR_GET_PROCESS_STATE_MSG, body);
                ObjRelease(&body);
                MsgMessageO* answer = nullptr;
                TimeTimeoutO* limit = nullptr;
                TimeCreateAndSetTimeout(&limit, 30, 0);
                std::string line = "state " + std::to_string(id) + " none";
                while (!TimeTimeoutHasExpired(limit)) {
                    if (!MsgReceive(&answer, limit) || answer == nullptr)
                        continue;
                    PmgrGetProcessStateReturnO* r = nullptr;
                    if (MsgType(answer) == PMGR_GET_PROCESS_STATE_RETURN_MSG &&
                        MsgGetObject(&r, answer, PMGR_GET_PROCESS_STATE_RETURN_MAGIC) && r != nullptr) {
                        MsgAddressO* from = nullptr;
                        MsgGetSource(&from, answer);
                        line = "state " + std::to_string(id) + " " + addressText(r->address) + " " +
                               (r->state == -1 ? "absent" : "running") + " from " + addressText(from);
                        ObjRelease(&from);
                        ObjRelease(&r);
                        ObjRelease(&answer);
                        break;
                    }
                    ObjRelease(&answer);
                }
                ObjRelease(&limit);
                note(line);
            }
            ObjRelease(&manager);
            note("running " + std::to_string(ProcIsProcessRunning(2, "bravo")));
            return 0;
        },
        std::chrono::seconds(150));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Notes(), "state 2 bravo:2 running from bravo:1\n"
                       "state 3 bravo:3 running from bravo:1\n"
                       "state 77 bravo:77 absent from bravo:1\n"
                       "running 1\n");
}

/* ---- echoes of every size, and their frames ---- */

/* The frame lengths of a carried packet of `total` bytes split at the fragment size. */
std::vector<int> expectedFrames(int total) {
    int body = total - 192, room = kFragment - 192;
    int n = (kFragment + total - 385) / room;
    std::vector<int> frames;
    if (n == 1)
        return {total};
    for (int k = 0; k < n; k++)
        frames.push_back(k + 1 < n ? kFragment : 192 + body - (n - 1) * room);
    return frames;
}

/* The messages of one direction in the capture, rebuilt from their DATA frames in sequence
 * order (each sequence once): per message its frame lengths, and the count of the first. */
struct Carried {
    std::vector<int> lengths;
    int count = 0;
};
std::vector<Carried> carried(const std::vector<nettest::CapturedFrame>& frames, const std::string& from,
                             int32_t sourceProcess, int32_t destinationProcess) {
    std::map<int32_t, const nettest::CapturedFrame*> bySequence;
    for (const nettest::CapturedFrame& f : frames)
        if (f.header.valid && f.header.type == 4 && f.source == from &&
            f.header.sourceProcess == sourceProcess && f.header.destinationProcess == destinationProcess)
            bySequence.emplace(f.header.sequence, &f);
    std::vector<Carried> messages;
    int left = 0; /* payload bytes still to come of a split message */
    for (const auto& [sequence, f] : bySequence) {
        if (left <= 0) {
            messages.push_back(Carried{{}, f->header.count});
            left = f->header.count > 0 ? f->header.count + 192 : 0;
        }
        messages.back().lengths.push_back(f->length);
        left -= f->length - (messages.back().lengths.size() == 1 ? 0 : 192);
    }
    return messages;
}

TEST_F(TwoMachines, EchoesEverySizeByteForByteInFramesOfTheFragmentSize) {
    ASSERT_TRUE(KnowEachOther());
    int32_t echo = StartEcho();
    ASSERT_GT(echo, 3) << Notes();
    const std::vector<int32_t> sizes{1400, 1401, 3192, 1000000};
    int32_t sender = 0;
    int code = OnAlpha(
        [&] {
            note("sender " + std::to_string(ProcGetId()));
            Client client("bravo", echo);
            for (size_t i = 0; i < sizes.size(); i++)
                note("size " + std::to_string(sizes[i]) + " " + client.Echo(int32_t(i), sizes[i], 60));
            return 0;
        },
        std::chrono::seconds(280));
    EXPECT_EQ(code, 0);
    std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, "size ");
    EXPECT_EQ(lines,
              (std::vector<std::string>{"size 1400 ok", "size 1401 ok", "size 3192 ok", "size 1000000 ok"}))
        << Notes();
    std::vector<std::string> senderLine = hvtest::LinesStartingWith(gNotes, "sender ");
    ASSERT_EQ(senderLine.size(), 1u);
    sender = atoi(senderLine[0].c_str() + 7);

    ASSERT_TRUE(lab_->StopCapture());
    std::vector<nettest::CapturedFrame> frames = lab_->Frames();
    // Both directions carry the same sizes: the machine names are of one length.
    for (bool request : {true, false}) {
        SCOPED_TRACE(request ? "alpha to bravo" : "bravo to alpha");
        std::vector<Carried> messages = request ? carried(frames, lab_->Address(kAlpha), sender, echo)
                                                : carried(frames, lab_->Address(kBravo), echo, sender);
        ASSERT_EQ(messages.size(), sizes.size());
        for (size_t i = 0; i < sizes.size(); i++) {
            SCOPED_TRACE("message of " + std::to_string(sizes[i]) + " bytes");
            std::vector<int> want = expectedFrames(sizes[i]);
            EXPECT_EQ(messages[i].count, want.size() == 1 ? 0 : sizes[i] - 192);
            if (want.size() < 10)
                EXPECT_EQ(messages[i].lengths, want);
            else // the megabyte: compare the shape, not 800 numbers in a failure message
                EXPECT_TRUE(messages[i].lengths == want)
                    << messages[i].lengths.size() << " frames, want " << want.size() << " (last "
                    << messages[i].lengths.back() << ", want " << want.back() << ")";
        }
    }
}

/* ---- the listen socket ---- */

TEST_F(TwoMachines, ListenSocketIsAcceptedOnlyWhenAConnectionWaits) {
    ASSERT_TRUE(KnowEachOther());
    int32_t echo = StartEcho();
    ASSERT_GT(echo, 3) << Notes();
    int nmgr = alpha_->NmgrPid();
    ASSERT_GT(nmgr, 0);
    // strace(1) logs alpha's accept calls while two hundred echoes keep its loop turning.
    const std::string log = lab_->Dir() + "/accept.strace", attached = lab_->Dir() + "/strace.err";
    int tracer = hvtest::StartProgram(
        "/bin/sh", {"-c", "exec \"$0\" -e trace=accept,accept4 -o \"$1\" -p \"$2\" 2>\"$3\"",
                    nettest::Tool("strace"), log, std::to_string(nmgr), attached});
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return hvtest::ReadFile(attached).find("attached") != std::string::npos; },
                        std::chrono::seconds(20)))
        << hvtest::ReadFile(attached);
    int code = OnAlpha(
        [&] {
            Client client("bravo", echo);
            int ok = 0;
            for (int32_t i = 0; i < 200; i++)
                ok += client.Echo(i, 300 + i, 30) == "ok";
            note("accept echoes " + std::to_string(ok));
            return 0;
        },
        std::chrono::seconds(120));
    EXPECT_EQ(code, 0);
    kill(tracer, SIGINT);
    EXPECT_NE(hvtest::WaitExit(tracer, std::chrono::seconds(20)), -1) << "strace ends when interrupted";
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "accept echoes "),
              std::vector<std::string>{"accept echoes 200"});
    std::string calls = hvtest::ReadFile(log);
    EXPECT_EQ(calls.find("EAGAIN"), std::string::npos) << "accept was tried with nothing waiting:\n"
                                                       << calls.substr(0, 2000);
}

/* ---- loss ---- */

TEST_F(TwoMachines, ThousandEchoesArriveCompleteAndInOrderThroughLoss) {
    ASSERT_TRUE(KnowEachOther());
    int32_t echo = StartEcho();
    ASSERT_GT(echo, 3) << Notes();
    // nftables in bravo's namespace drops a tenth of the datagrams each way.
    ASSERT_TRUE(lab_->Loss(kBravo, 10));
    ExpectThousandEchoes(echo);
    EXPECT_GT(lab_->Dropped(kBravo), 50) << "the loss rules dropped datagrams";

    // The repair on the wire: DATA NAKs (no payload at all, 192 bytes, asking for at least
    // one packet from the next expected) and DATA ACKs (the 9-byte null body, 201 bytes).
    ASSERT_TRUE(lab_->StopCapture());
    std::map<int, std::set<int>> lengths; /* packet type -> frame lengths seen */
    int naks = 0, nakWithoutCount = 0;
    for (const nettest::CapturedFrame& f : lab_->Frames()) {
        if (!f.header.valid)
            continue;
        lengths[f.header.type].insert(f.length);
        if (f.header.type == 6) {
            naks++;
            nakWithoutCount += f.header.count <= 0;
        }
    }
    EXPECT_GT(naks, 0) << "lost packets are asked for";
    EXPECT_EQ(nakWithoutCount, 0);
    EXPECT_EQ(lengths[6], std::set<int>{192});
    EXPECT_EQ(lengths[5], std::set<int>{201});
    EXPECT_LE(*lengths[4].rbegin(), kFragment) << "no DATA frame above the fragment size";
}

/* bravo's own network manager loses about a tenth of what it sends and receives */
class TwoMachinesSimulatedLoss : public TwoMachines {
protected:
    std::string BravoConfig() const override { return "[Test]\nSimulated Error Rate=13\n"; }
};

TEST_F(TwoMachinesSimulatedLoss, ThousandEchoesArriveCompleteAndInOrder) {
    ASSERT_TRUE(KnowEachOther(std::chrono::seconds(30)));
    int32_t echo = StartEcho();
    ASSERT_GT(echo, 3) << Notes();
    ASSERT_TRUE(lab_->StopCapture());
    ExpectThousandEchoes(echo);
    std::string trace = bravo_->NmgrTrace();
    EXPECT_NE(trace.find("Simulate transmit error"), std::string::npos);
    EXPECT_NE(trace.find("Simulate a receive error"), std::string::npos);
}

/* 150 ms each way: every round trip outlasts the retry probe (200 ms), so unacknowledged
 * packets are sent again while the first copies are still on their way */
class TwoMachinesDelayed : public TwoMachines {
protected:
    int Delay() const override { return 150; }
};

TEST_F(TwoMachinesDelayed, ThousandEchoesArriveOnceAndInOrderAcrossALongRoundTrip) {
    ASSERT_TRUE(KnowEachOther(std::chrono::seconds(30)));
    int32_t echo = StartEcho();
    ASSERT_GT(echo, 3) << Notes();
    ExpectThousandEchoes(echo);
    // The wire saw DATA packets sent again (the same sequence twice from alpha): the
    // receiver had copies to drop, and no echo came twice or out of order.
    ASSERT_TRUE(lab_->StopCapture());
    std::map<int32_t, int> copies;
    for (const nettest::CapturedFrame& f : lab_->Frames())
        if (f.header.valid && f.header.type == 4 && f.source == lab_->Address(kAlpha))
            copies[f.header.sequence]++;
    int resent = 0;
    for (const auto& [sequence, n] : copies)
        resent += n > 1;
    EXPECT_GT(resent, 0) << copies.size() << " DATA sequences, none sent twice";
}

/* ---- a cut link, and a restarted peer ---- */

TEST_F(TwoMachines, CutLinkReportsUnreachableAndDownAndARestartedPeerIsAcceptedAgain) {
    ASSERT_TRUE(KnowEachOther());
    int32_t echo = StartEcho();
    ASSERT_GT(echo, 3) << Notes();
    const std::string cut = lab_->Dir() + "/cut", again = lab_->Dir() + "/again";

    // A second local process on alpha that only listens: it hears the machine go down.
    int watcher = alpha_->Spawn([&] {
        if (!nettest::JoinMachine("watcher"))
            return 10;
        note("watcher up");
        Client none("bravo", 1);
        std::vector<uint8_t> ignored;
        std::string what;
        while ((what = none.Await(120, &ignored)).rfind("down", 0) != 0 && !what.empty()) {
        }
        note("watcher " + (what.empty() ? std::string("heard nothing") : what));
        ProcCleanup(0);
        return 0;
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return Notes().find("watcher up") != std::string::npos; },
                                std::chrono::seconds(30)));

    int sender = alpha_->Spawn([&] {
        if (!nettest::JoinMachine("sender") || nettest::WaitMachineId("bravo", std::chrono::seconds(20)) == 0)
            return 10;
        {
            Client client("bravo", echo);
            note("before cut " + client.Echo(0, 3192, 60));
            note("cut please");
            hvtest::WaitFor([&] { return access(cut.c_str(), F_OK) == 0; }, std::chrono::seconds(60));
            // A message sent whole in one DATA packet comes back as unreachable; one split
            // into fragments is lost without notice when the connection ends.
            client.Send(1, 3192);
            client.Send(2, 1000);
            std::vector<uint8_t> echoed;
            // the unreachable notice and the machine-down notice, in either order
            for (std::string what; !(what = client.Await(40, &echoed)).empty();)
                note("after cut " + what);
        }
        note("restart please");
        hvtest::WaitFor([&] { return access(again.c_str(), F_OK) == 0; }, std::chrono::seconds(120));
        Client restarted("bravo", echoId());
        note("after restart " + restarted.Echo(2, 3192, 60));
        ProcCleanup(0);
        return 0;
    });

    ASSERT_TRUE(hvtest::WaitFor([&] { return Notes().find("cut please") != std::string::npos; },
                                std::chrono::seconds(90)))
        << Notes();
    ASSERT_TRUE(lab_->Cut(kBravo));
    hvtest::WriteFile(cut, "");
    ASSERT_TRUE(hvtest::WaitFor([&] { return Notes().find("restart please") != std::string::npos; },
                                std::chrono::seconds(200)))
        << Notes();
    ASSERT_TRUE(lab_->Heal(kBravo));
    ASSERT_TRUE(bravo_->Stop());
    ASSERT_TRUE(bravo_->Start()) << tail(bravo_->PmgrTrace(), 40);
    int32_t restartedEcho = StartEcho();
    ASSERT_GT(restartedEcho, 3) << Notes();
    hvtest::WriteFile(again, "");
    EXPECT_EQ(hvtest::WaitExit(sender, std::chrono::seconds(120)), 0);
    EXPECT_EQ(hvtest::WaitExit(watcher, std::chrono::seconds(30)), 0);

    std::string notes = Notes();
    EXPECT_NE(notes.find("before cut ok\n"), std::string::npos) << notes;
    EXPECT_NE(notes.find("after cut unreachable bravo:" + std::to_string(echo) + " " + std::to_string(kEcho) +
                         " #2\n"),
              std::string::npos)
        << notes;
    EXPECT_NE(notes.find("after cut down bravo\n"), std::string::npos) << notes;
    EXPECT_NE(notes.find("watcher down bravo\n"), std::string::npos) << notes;
    EXPECT_NE(notes.find("after restart ok\n"), std::string::npos) << notes;
    EXPECT_NE(alpha_->NmgrTrace().find("Connection has timed out"), std::string::npos);
}

TEST_F(TwoMachines, PeerRestartedUnnoticedIsAcceptedAgainAndNothingIsLostSilently) {
    ASSERT_TRUE(KnowEachOther());
    int32_t echo = StartEcho();
    ASSERT_GT(echo, 3) << Notes();
    EXPECT_EQ(OnAlpha(
                  [&] {
                      note("first " + Client("bravo", echo).Echo(0, 1000, 60));
                      return 0;
                  },
                  std::chrono::seconds(120)),
              0);
    ASSERT_NE(Notes().find("first ok\n"), std::string::npos) << Notes();

    // bravo goes and comes back while its link is cut, so alpha never hears its CLOSE and
    // still holds the old connection when the new bravo is up.
    ASSERT_TRUE(lab_->Cut(kBravo));
    ASSERT_TRUE(bravo_->Stop());
    ASSERT_TRUE(lab_->Heal(kBravo));
    ASSERT_TRUE(bravo_->Start()) << tail(bravo_->PmgrTrace(), 40);
    int32_t restarted = StartEcho();
    ASSERT_GT(restarted, 3) << Notes();

    // Every message is echoed or comes back as unreachable (a whole message on the old
    // connection); a message sent again after such a notice is echoed.
    EXPECT_EQ(OnAlpha(
                  [&] {
                      Client client("bravo", restarted);
                      std::string what;
                      for (int attempt = 1; attempt <= 3; attempt++) {
                          what = client.Echo(attempt, 1000, 60);
                          note("again " + what);
                          if (what.rfind("unreachable", 0) != 0)
                              break;
                      }
                      return 0;
                  },
                  std::chrono::seconds(240)),
              0);
    std::vector<std::string> again = hvtest::LinesStartingWith(gNotes, "again ");
    ASSERT_FALSE(again.empty()) << Notes();
    EXPECT_EQ(again.back(), "again ok") << Notes();
    for (size_t i = 0; i + 1 < again.size(); i++)
        EXPECT_EQ(again[i].rfind("again unreachable bravo:" + std::to_string(restarted) + " ", 0), 0u)
            << again[i];
}

/* ---- a forged frame naming the receiver ---- */

TEST_F(TwoMachines, ForgedFrameNamingTheReceiverIsDropped) {
    ASSERT_TRUE(KnowEachOther());
    int before = bravo_->NmgrPid();
    ASSERT_GT(before, 0);
    // CLOSE with instance 0 and CLOSED, each naming bravo, sent to bravo from the third
    // namespace: taken for bravo's own, either would end bravo's network manager.
    nettest::FrameHeader close;
    close.type = 7;
    close.sourceProcess = close.destinationProcess = 3;
    close.sourceName = "bravo";
    nettest::FrameHeader closed = close;
    closed.type = 12;
    const int forgerPort = 40001;
    ASSERT_TRUE(lab_->SendDatagrams(kForger, forgerPort, lab_->Address(kBravo), nettest::kNmgrPort,
                                    {nettest::EncodeFrame(close), nettest::EncodeFrame(closed)}));
    const std::string from =
        "Dropped a frame that names the local machine from " + lab_->AddressTrace(kForger, forgerPort);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            std::string trace = bravo_->NmgrTrace();
            size_t first = trace.find(from);
            return first != std::string::npos && trace.find(from, first + 1) != std::string::npos;
        },
        std::chrono::seconds(10)))
        << "bravo dropped both datagrams, saying why";
    // bravo still carries: alpha's request to bravo's process manager is answered. The answer
    // comes after the forged frames were handled, so a close they caused is in the trace by now.
    int code =
        OnAlpha([] { return ProcIsProcessRunning(3, "bravo") == 1 ? 0 : 1; }, std::chrono::seconds(90));
    EXPECT_EQ(code, 0);
    std::string trace = bravo_->NmgrTrace();
    EXPECT_EQ(trace.find("Local machine has closed connection"), std::string::npos);
    EXPECT_EQ(bravo_->NmgrPid(), before) << "bravo's network manager still runs";
}

} // namespace
