/*
 * cmgrmachine - a machine around the real hvcmgr, for its tests and its benchmark.
 *
 * Machine makes a private IPC namespace for the calling process (so shared memory never
 * leaks between tests), writes the configuration of machine "testhost" with a free comms
 * port into a fresh home, starts hvcmgr from the build tree with process id 2 and plays the
 * process manager's part in a forked child: it registers as process 1, answers the ALIVE
 * status of the communications manager with PMGR_ATTACH_TO_SHM_MSG (block and handle table
 * made as the process manager makes them) and PMGR_READY_MSG, answers initial statuses of
 * other processes with their attach message (a process started outside, id 0, is first given
 * the next id from 190 with PMGR_REGISTER_PROCESS_MSG), and writes one line per message it receives
 * into the notes file ("got TYPE MACHINE-ID:PROCESS-ID", first line "ready SHM TABLE").
 * SIGUSR1 makes it send PMGR_SHUTDOWN_MSG to the communications manager. With holdReady the
 * start of day lasts until HoldFile() exists.
 *
 * Vouch(id, pid) writes a handle {id, Busy, 0, pid} into the handle table, as the process
 * manager does for a process it started. Join(id) is the start of a client child: the core
 * context, the id, the connection. Note appends a line to a notes file.
 */
#ifndef HV_PROCESSMANAGER_TESTS_CMGRMACHINE_H
#define HV_PROCESSMANAGER_TESTS_CMGRMACHINE_H

#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "core/shm.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace cmgrtest {

inline void Note(const std::string& file, const std::string& line) {
    std::ofstream(file, std::ios::app) << line << "\n";
}

inline std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(hvtest::ReadFile(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline bool HasLine(const std::string& file, const std::string& line) {
    for (const std::string& l : Lines(file))
        if (l == line)
            return true;
    return false;
}

/* Join - the start of a client child; false when it cannot connect */
inline bool Join(int32_t id) {
    return ContextInitialize() == 1 && ProcSetId(id) && MsgIpcConnect(MSG_IPC_CONNECT_PROCESS);
}

/* Await - the next message of this type within the seconds (others are dropped) */
inline MsgMessageO* Await(int32_t type, int32_t seconds) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgMessageO* found = nullptr;
    while (found == nullptr && !TimeTimeoutHasExpired(limit)) {
        MsgMessageO* m = nullptr;
        if (!MsgReceive(&m, limit))
            continue;
        if (MsgType(m) == type)
            found = m;
        else
            ObjRelease(&m);
    }
    ObjRelease(&limit);
    return found;
}

/* Ping - one MSG_PING to the address and its MSG_PONG back within the seconds */
inline bool Ping(MsgAddressO* to, int32_t seconds) {
    MsgPingO* ping = nullptr;
    if (!ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, "i;i;", MemGetDefaultPoolId()))
        return false;
    bool sent = MsgSendObject(to, MSG_PING_MSG, ping) != 0;
    ObjRelease(&ping);
    MsgMessageO* pong = sent ? Await(MSG_PONG_MSG, seconds) : nullptr;
    bool answered = pong != nullptr;
    ObjRelease(&pong);
    return answered;
}

inline MsgAddressO* Local(int32_t id) {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, "testhost", id);
    return address;
}

namespace detail {

inline volatile sig_atomic_t gShutdown = 0;
inline volatile sig_atomic_t gStop = 0;

inline void put32(unsigned char* at, int32_t value) {
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<unsigned char>(uint32_t(value) >> (8 * i));
}

struct Block {
    int32_t id = -1, tableId = -1;
    unsigned char* base = nullptr;
    unsigned char* table = nullptr;
    int32_t slotSize = SHM_SLOT_SIZE(SHM_DEFAULT_TRACE_BUFFER_SIZE);
    int32_t slots = 0, timeArea = 0, nextSlot = 1;
};

inline bool makeBlock(Block& b) {
    void* base = nullptr;
    void* table = nullptr;
    if (!ShmAllocate(&b.id, SHM_DEFAULT_BLOCK_SIZE) || !ShmAttach(&base, b.id))
        return false;
    b.base = static_cast<unsigned char*>(base);
    b.slots =
        (SHM_DEFAULT_BLOCK_SIZE -
         SHM_PROGRESS_BUFFER_SIZE(SHM_DEFAULT_PROGRESS_BUFFER_SIZE) * SHM_DEFAULT_PROGRESS_BUFFER_COUNT -
         SHM_TIME_AREA_SIZE) /
        b.slotSize;
    b.timeArea = b.slots * b.slotSize;
    for (int32_t i = 0; i < b.slots; i++) {
        put32(b.base + i * b.slotSize + SHM_SLOT_TRACE_AT, SHM_DEFAULT_TRACE_BUFFER_SIZE);
        put32(b.base + i * b.slotSize + SHM_SLOT_TRACE_AT + 4, -1);
    }
    if (!ShmAllocate(&b.tableId, 4 + 16 * b.slots) || !ShmAttach(&table, b.tableId))
        return false;
    b.table = static_cast<unsigned char*>(table);
    put32(b.table, b.slots);
    put32(b.table + 4, MSG_PROCMGR_PROCESS_ID);
    put32(b.table + 8, PROC_STATE_BUSY);
    put32(b.table + 16, int32_t(getpid()));
    return true;
}

inline void sendAttach(Block& b, MsgAddressO* to) {
    PmgrAttachToUnixShmO* attach = nullptr;
    if (b.nextSlot >= b.slots || !ObjCreate(&attach, PmgrAttachToUnixShmO, PMGR_ATTACH_TO_UNIX_SHM_MAGIC,
                                            PMGR_ATTACH_TO_UNIX_SHM_FORMAT, MemGetDefaultPoolId()))
        return;
    attach->shmId = b.id;
    attach->tableShmId = b.tableId;
    attach->slotOffset = b.nextSlot++ * b.slotSize;
    attach->timeAreaOffset = b.timeArea;
    MsgSendObject(to, PMGR_ATTACH_TO_SHM_MSG, attach);
    ObjRelease(&attach);
}

/* PMGR_REGISTER_PROCESS "b;i;i;i;", as hvpmgr sends it. */
struct RegisterProcessO {
    int32_t flag, processId, realPid, threadContext;
};
constexpr int32_t kFirstAdoptedId = 190;

/* adopt - a process started outside gets the next id: the communications manager moves its
 * connection under it, then the attach message goes to the new address */
inline void adopt(Block& b, MsgMessageO* initial, int32_t id) {
    auto* body = static_cast<PmgrProcessInitialStatusO*>(initial->body);
    RegisterProcessO* registration = nullptr;
    MsgAddressO* address = nullptr;
    if (body != nullptr && body->status != nullptr &&
        ObjCreateInternal(reinterpret_cast<void**>(&registration), int32_t(sizeof(RegisterProcessO)),
                          PMGR_REGISTER_PROCESS_MAGIC, "b;i;i;i;", nullptr, MemGetDefaultPoolId()) &&
        MsgCreateAddress(&address, "testhost", id)) {
        registration->processId = id;
        registration->realPid = body->status->osPid;
        MsgSendObject(MsgCommMgrAddress(), PMGR_REGISTER_PROCESS_MSG, registration);
        sendAttach(b, address);
    }
    ObjRelease(&address);
    ObjRelease(&registration);
}

/* endStartOfDay - PMGR_READY_MSG, then a ping to itself, which the communications manager
 * holds back until it has taken the ready message: its arrival means routing has begun */
inline void endStartOfDay() {
    MsgSendObject(MsgCommMgrAddress(), PMGR_READY_MSG, nullptr);
    MsgPingO* ping = nullptr;
    if (ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, "i;i;", MemGetDefaultPoolId()))
        MsgSendObject(MsgProcMgrAddress(), MSG_PING_MSG, ping);
    ObjRelease(&ping);
}

/* playProcessManager - the body of the process-manager child */
inline int playProcessManager(const std::string& notes, const std::string& holdReady) {
    signal(SIGUSR1, [](int) { gShutdown = 1; });
    signal(SIGTERM, [](int) { gStop = 1; });
    Block block;
    if (ContextInitialize() != 1 || !ProcSetId(MSG_PROCMGR_PROCESS_ID) || !makeBlock(block))
        return 10;
    if (!MsgIpcConnect(MSG_IPC_CONNECT_PROCESS))
        return 11;
    TimeTimeoutO* tick = nullptr;
    TimeOffsetO* step = nullptr;
    TimeCreateTimeout(&tick);
    TimeCreateOffset(&step, 0, 100);
    bool running = true;
    bool holding = false; /* the start of day lasts until the file holdReady exists */
    int32_t nextAdopted = kFirstAdoptedId;
    while (running && !gStop) {
        if (holding && access(holdReady.c_str(), F_OK) == 0) {
            holding = false;
            endStartOfDay();
        }
        if (gShutdown) {
            gShutdown = 0;
            MsgSendObject(MsgCommMgrAddress(), PMGR_SHUTDOWN_MSG, nullptr);
        }
        MsgMessageO* m = nullptr;
        TimeSetTimeoutFromOffset(tick, step);
        if (!MsgReceive(&m, tick))
            continue;
        int32_t type = MsgType(m);
        int32_t from = m->source != nullptr ? m->source->processId : -1;
        Note(notes, "got " + std::to_string(type) + " " + std::to_string(from));
        if (type == PMGR_PROCESS_STATUS_MSG && from == MSG_COMMMGR_PROCESS_ID) {
            sendAttach(block, MsgCommMgrAddress());
            Note(notes, "ready " + std::to_string(block.id) + " " + std::to_string(block.tableId));
            holding = !holdReady.empty();
            if (!holding)
                endStartOfDay();
        } else if (type == PMGR_PROCESS_INITIAL_STATUS_MSG && m->source != nullptr && from == 0) {
            adopt(block, m, nextAdopted++);
        } else if (type == PMGR_PROCESS_INITIAL_STATUS_MSG && m->source != nullptr) {
            sendAttach(block, m->source);
        }
        if (type == MSG_PING_MSG && from == MSG_PROCMGR_PROCESS_ID)
            Note(notes, "routing");
        running = type != MSG_LOST_RECEIVE_QUEUE_MSG && type != MSG_LOST_SEND_QUEUE_MSG;
        ObjRelease(&m);
    }
    MsgQuickExit(1);
    _exit(0);
}

} // namespace detail

class Machine {
public:
    /* holdReady: a file whose creation ends the start of day (none: at once) */
    explicit Machine(const std::string& extraConfigure = "", bool holdReady = false) {
        /* Every machine gets fresh IPC: segments of an earlier one stay in its namespace. */
        if (unshare(CLONE_NEWIPC) != 0)
            perror("unshare(CLONE_NEWIPC)");
        port_ = hvtest::FreeTcpPort();
        home.write("config/configure.cfg", "[Machine]\nName=testhost\nComms TcpPort=" +
                                               std::to_string(port_) + "\n\n" + extraConfigure);
        home.write("etc/machines.dat", std::string("[faraway]\nId=5\nNetworks=") +
                                           hvtest::kUnreachableNetwork + "\n\n"); /* never answers */
        /* The segments' keys are made from the process manager's program file. */
        home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n");
        home.write("bin/hvpmgr", "");
        cmgr = hvtest::StartProgram(hvtest::BuiltProgram("hvcmgr"), {"2"}, home.file("cmgr.out"));
        std::string notes = Notes();
        holding_ = holdReady;
        std::string hold = holdReady ? HoldFile() : "";
        pmgr = hvtest::StartChild([notes, hold] { return detail::playProcessManager(notes, hold); });
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine() {
        for (int pid : std::vector<int>(children_))
            Stop(pid);
        Stop(pmgr);
        Stop(cmgr);
        if (table_ != nullptr)
            shmdt(table_);
    }

    /* Ready - the communications manager is attached and (unless the start of day is held)
     * routing */
    bool Ready() {
        return hvtest::WaitFor(
            [&] {
                bool attached = false, routing = false;
                for (const std::string& line : Lines(Notes())) {
                    if (line.rfind("ready ", 0) == 0) {
                        std::istringstream in(line.substr(6));
                        in >> shmId_ >> tableId_;
                        attached = true;
                    }
                    routing = routing || line == "routing";
                }
                return attached && (holding_ || routing);
            },
            std::chrono::seconds(30));
    }

    int Start(const std::function<int()>& body) { return children_.emplace_back(hvtest::StartChild(body)); }

    /* Wait - a child's exit code within the seconds, -1 when it had to be killed */
    int Wait(int pid, int seconds = 30) {
        for (int& child : children_)
            if (child == pid)
                child = -1;
        return hvtest::WaitExit(pid, std::chrono::seconds(seconds));
    }

    /* Vouch - the handle table records the pid under the id, as for a process it started */
    bool Vouch(int32_t id, int32_t pid) {
        if (table_ == nullptr) {
            void* at = shmat(tableId_, nullptr, 0);
            if (at == reinterpret_cast<void*>(-1))
                return false;
            table_ = static_cast<unsigned char*>(at);
        }
        detail::put32(table_ + 4 + 16 * nextHandle_, id);
        detail::put32(table_ + 4 + 16 * nextHandle_ + 4, PROC_STATE_BUSY);
        detail::put32(table_ + 4 + 16 * nextHandle_ + 12, pid);
        nextHandle_++;
        return true;
    }

    std::string Notes() const { return home.file("pmgr.notes"); }
    std::string HoldFile() const { return home.file("ready.go"); }
    int Port() const { return port_; }

    /* Stop - SIGTERM to a process this machine started, and its end (SIGKILL after 10 s) */
    void Stop(int& pid) {
        for (int& child : children_)
            if (child == pid)
                child = -1;
        if (pid > 0) {
            kill(pid, SIGTERM);
            hvtest::WaitExit(pid, std::chrono::seconds(10));
        }
        pid = -1;
    }

    hvtest::TempHome home;
    int cmgr = -1;
    int pmgr = -1;

private:
    int port_ = -1;
    bool holding_ = false;
    int32_t shmId_ = -1, tableId_ = -1;
    unsigned char* table_ = nullptr;
    int32_t nextHandle_ = 2; /* handles 1 (process manager) and 2 are taken */
    std::vector<int> children_;
};

} // namespace cmgrtest

#endif
