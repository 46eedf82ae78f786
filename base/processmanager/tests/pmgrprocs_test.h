/*
 * pmgrprocs_test - roles and a machine for the tests of spawning, tasks and client requests.
 *
 * ProcsMachine is a pmtest::Machine (own home, own IPC namespace, child subreaper) whose
 * network manager is the "peer" role below and whose programs.cfg names the built daemons
 * through links in the home's bin directory. The peer plays this machine's network manager
 * and, through it, every other machine: it registers as process 3, carries out the lines
 * appended to $HVHOME/commands (one command a line, each once) and writes what reaches it
 * to roles.log. A command sent "R" leaves with the source othermachine:5001 (machine id 5
 * in etc/machines.dat), exactly as the network manager delivers a packet from another
 * machine; its answers come back to the peer because they are for another machine.
 *
 * Commands (L = source testhost:3, R = source othermachine:5001; "_" in a service name
 * stands for a blank; "-" = no password,
 * "~" = an empty one; cookie "last" = the last cookie an answer handed out):
 *   task L|R <service> <interface type> <cookie> <password> <task id>
 *   oldtask L|R <service> <task id>
 *   state <id>                notify <id>               cancel <id>
 *   become L|R <cookie> <password>       leave L|R <cookie> <password>
 *   describe L|R <cookie> <password> <text>
 *   file reg|del L|R <path>   PMGR_REGISTER_FILE_MSG / PMGR_DELETE_FILE_MSG
 *   raw L|R <type>            the message type without a body
 *   kill L|R <id> <mode>
 * Facts ("peer L|R ..."): answer <task id> <success> <error> <process id> <cookie given 0|1>,
 * died <id>, state <id> <state>, accepted <type> <value>, described <code> <text>.
 *
 * The "svc" role is a service that waits for tasks: "svc <name> <id> start <pid>", and per
 * task "svc <name> <id> task <interface type> <task id> <requester id>"; it ends after its
 * task when $HVHOME/exit-<name> exists.
 */
#ifndef HV_PM_TESTS_PMGRPROCS_TEST_H
#define HV_PM_TESTS_PMGRPROCS_TEST_H

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/task.h"
#include "pmgr_machine.h"

namespace pmprocs {

const char kRemote[] = "othermachine";
const int32_t kRemoteProcess = 5001;

/* PMGR_TASK_EXT as a service receives it (PMGR_TASK has the first four fields). */
struct TaskView {
    MsgAddressO* requester;
    int32_t interfaceType;
    void* data;
    int32_t taskId;
    void* context;
};

inline std::string home() {
    const char* h = getenv("HVHOME");
    return h != nullptr ? h : "";
}

inline int32_t onSvcTask(MsgMessageO* message, void*) {
    auto* task = static_cast<TaskView*>(message->body);
    if (task == nullptr ||
        !(ObjCheckTypeInternal(task, PMGR_TASK_EXT_MAGIC) || ObjCheckTypeInternal(task, PMGR_TASK_MAGIC)))
        return eMsgWaitResultNotHandled;
    std::string name = ProcName();
    pmtest::appendFact("svc " + name + " " + std::to_string(ProcGetId()) + " task " +
                       std::to_string(task->interfaceType) + " " + std::to_string(task->taskId) + " " +
                       std::to_string(task->requester != nullptr ? task->requester->processId : 0));
    if (access((home() + "/exit-" + name).c_str(), F_OK) == 0)
        return eMsgWaitResultExit;
    return eMsgWaitResultHandled;
}

inline int runSvc(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_END))
        return 10;
    pmtest::appendFact("svc " + std::string(ProcName()) + " " + id + " start " + std::to_string(getpid()));
    MsgWaitAddHandler(PMGR_TASK_MSG, onSvcTask, nullptr);
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, pmtest::onKill, nullptr);
    pmtest::serveForAMinute();
    return 0;
}

/* ---- The peer ---- */

struct Peer {
    size_t done = 0;     /* bytes of the command file carried out */
    int32_t cookie = -1; /* the last cookie an answer handed out */
};

inline MsgAddressO* sourceOf(const std::string& side) {
    MsgAddressO* address = nullptr;
    if (side == "R")
        MsgCreateAddress(&address, kRemote, kRemoteProcess);
    else
        MsgCreateAddress(&address, MsgLocalAddress()->machineName, MsgLocalAddress()->processId);
    return address;
}

inline void send(const std::string& side, int32_t type, void* body) {
    MsgAddressO* source = sourceOf(side);
    MsgPacketO* packet = nullptr;
    if (source != nullptr && MsgCreatePacket(&packet, MsgProcMgrAddress(), source, type, body))
        MsgDispatch(&packet);
    ObjRelease(&packet);
    ObjRelease(&source);
}

inline PmgrGiveServiceATaskExtO* request(Peer& peer, const std::string& service, int32_t interfaceType,
                                         const std::string& cookie, const std::string& password,
                                         int32_t taskId) {
    PmgrGiveServiceATaskExtO* task = nullptr;
    if (!ObjCreate(&task, PmgrGiveServiceATaskExtO, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC,
                   PMGR_GIVE_SERVICE_A_TASK_EXT_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    ProcCreateAddress(&task->processAddress, MsgLocalAddress()->machineName, service.c_str(), interfaceType);
    task->cookie = cookie == "last" ? peer.cookie : atoi(cookie.c_str());
    if (password != "-")
        task->password = StrDuplicateIntoPool(password == "~" ? "" : password.c_str(), MemGetDefaultPoolId());
    task->taskId = taskId;
    TaskContextO* context = nullptr;
    if (TaskCreateContext(&context))
        task->taskContext = context;
    return task;
}

inline MsgAddressO* localAddress(int32_t id) {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, MsgLocalAddress()->machineName, id);
    return address;
}

inline void command(Peer& peer, const std::string& line) {
    std::istringstream in(line);
    std::string verb, side;
    in >> verb;
    if (verb == "task") {
        std::string service, cookie, password;
        int32_t interfaceType = 0, taskId = 0;
        in >> side >> service >> interfaceType >> cookie >> password >> taskId;
        std::replace(service.begin(), service.end(), '_', ' ');
        PmgrGiveServiceATaskExtO* task = request(peer, service, interfaceType, cookie, password, taskId);
        send(side, PMGR_GIVE_SERVICE_A_TASK_MSG, task);
        ObjRelease(&task);
    } else if (verb == "oldtask") {
        std::string service;
        int32_t taskId = 0;
        in >> side >> service >> taskId;
        PmgrGiveServiceATaskO* task = nullptr;
        ObjCreate(&task, PmgrGiveServiceATaskO, PMGR_GIVE_SERVICE_A_TASK_MAGIC,
                  PMGR_GIVE_SERVICE_A_TASK_FORMAT, MemGetDefaultPoolId());
        ProcCreateAddress(&task->processAddress, MsgLocalAddress()->machineName, service.c_str(), 0);
        task->cookie = -1;
        task->taskId = taskId;
        send(side, PMGR_GIVE_SERVICE_A_TASK_MSG, task);
        ObjRelease(&task);
    } else if (verb == "state" || verb == "notify") {
        int32_t id = 0;
        in >> id;
        PmgrNotifyOnDeathO* body = nullptr; /* both bodies are {o address} */
        ObjCreate(&body, PmgrNotifyOnDeathO,
                  verb == "state" ? PMGR_GET_PROCESS_STATE_MAGIC : PMGR_NOTIFY_ON_DEATH_MAGIC, "o;",
                  MemGetDefaultPoolId());
        body->address = localAddress(id);
        send("L", verb == "state" ? PMGR_GET_PROCESS_STATE_MSG : PMGR_NOTIFY_ON_DEATH_MSG, body);
        ObjRelease(&body);
    } else if (verb == "cancel") {
        int32_t id = 0;
        in >> id;
        PmgrCancelNotifyOnDeathO* body = nullptr;
        ObjCreate(&body, PmgrCancelNotifyOnDeathO, PMGR_CANCEL_NOTIFY_ON_DEATH_MAGIC,
                  PMGR_CANCEL_NOTIFY_ON_DEATH_FORMAT, MemGetDefaultPoolId());
        body->address = localAddress(id);
        send("L", PMGR_CANCEL_NOTIFY_ON_DEATH_MSG, body);
        ObjRelease(&body);
    } else if (verb == "become" || verb == "leave") {
        std::string cookie, password;
        in >> side >> cookie >> password;
        PmgrGiveServiceATaskExtO* credentials = request(peer, "Process Manager", 0, cookie, password, 0);
        send(side, verb == "become" ? PMGR_BECOME_CLIENT_REQUEST_MSG : PMGR_DISASSOCIATE_CLIENT_REQUEST_MSG,
             credentials);
        ObjRelease(&credentials);
    } else if (verb == "describe") {
        std::string cookie, password, text;
        in >> side >> cookie >> password >> text;
        /* A body of the form "s;o;": the text, then the credentials. */
        PmgrSetLocaleO* body = nullptr;
        ObjCreate(&body, PmgrSetLocaleO, PMGR_SET_LOCALE_MAGIC, PMGR_SET_LOCALE_FORMAT,
                  MemGetDefaultPoolId());
        body->locale = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
        body->spare = request(peer, "Process Manager", 0, cookie, password, 0);
        send(side, PMGR_SET_MACHINE_DESCRIPTION_REQUEST_MSG, body);
        ObjRelease(&body);
    } else if (verb == "file") {
        std::string what, path;
        in >> what >> side >> path;
        ObjStringO* body = ObjStringNew(path.c_str());
        send(side, what == "reg" ? PMGR_REGISTER_FILE_MSG : PMGR_DELETE_FILE_MSG, body);
        ObjRelease(&body);
    } else if (verb == "raw") {
        int32_t type = 0;
        in >> side >> type;
        send(side, type, nullptr);
    } else if (verb == "kill") {
        int32_t id = 0, mode = 0;
        in >> side >> id >> mode;
        PmgrKillProcessO* body = nullptr;
        ObjCreate(&body, PmgrKillProcessO, PMGR_KILL_PROCESS_MAGIC, PMGR_KILL_PROCESS_FORMAT,
                  MemGetDefaultPoolId());
        body->address = localAddress(id);
        body->mode = mode;
        send(side, PMGR_KILL_PROCESS_MSG, body);
        ObjRelease(&body);
    }
}

inline void runCommands(Peer& peer) {
    std::string text = hvtest::ReadFile(home() + "/commands");
    while (peer.done < text.size()) {
        size_t end = text.find('\n', peer.done);
        if (end == std::string::npos)
            return;
        command(peer, text.substr(peer.done, end - peer.done));
        peer.done = end + 1;
    }
}

/* answerFact - what reached the peer, as a fact; empty for what it does not note */
inline std::string noteOf(Peer& peer, MsgPacketO* packet) {
    int32_t type = MsgPacketMsgType(packet);
    const std::string side =
        pmtest::get32(static_cast<char*>(packet->data.data) + MSG_PACKET_DESTINATION_OFFSET) == 1 ? "L" : "R";
    std::string note;
    void* body = nullptr;
    MsgObjectFromPacketInternal(&body, packet, 0);
    if (type == PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG &&
        ObjCheckTypeInternal(body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(body);
        if (answer->cookie != 0)
            peer.cookie = answer->cookie;
        note = "answer " + std::to_string(answer->taskId) + " " + std::to_string(answer->success) + " " +
               std::to_string(answer->errorCode) + " " +
               std::to_string(answer->started != nullptr ? answer->started->processId : 0) + " " +
               (answer->cookie != 0 ? "1" : "0");
    } else if (type == PMGR_PROCESS_DIED_MSG && ObjCheckTypeInternal(body, PMGR_PROCESS_DIED_MAGIC)) {
        auto* died = static_cast<PmgrProcessDiedO*>(body);
        note = "died " + std::to_string(died->address != nullptr ? died->address->processId : 0);
    } else if (type == PMGR_GET_PROCESS_STATE_RETURN_MSG && body != nullptr) {
        struct StateView {
            MsgAddressO* address;
            int32_t state;
        };
        auto* state = static_cast<StateView*>(body);
        note = "state " + std::to_string(state->address != nullptr ? state->address->processId : 0) + " " +
               std::to_string(state->state);
    } else if (type == PMGR_BECOME_CLIENT_RESPONSE_MSG || type == PMGR_DISASSOCIATE_CLIENT_RESPONSE_MSG) {
        /* {b accepted, ...}: the first word of the body, whatever its kind */
        note = "accepted " + std::to_string(type) + " " +
               std::to_string(body != nullptr ? *static_cast<int32_t*>(body) : -1);
    } else if (type == PMGR_SET_MACHINE_DESCRIPTION_RESPONSE_MSG && body != nullptr) {
        struct DescribedView {
            int32_t code;
            char* text;
        };
        auto* answer = static_cast<DescribedView*>(body);
        note = "described " + std::to_string(answer->code) + " " +
               (answer->text != nullptr ? answer->text : "-");
    }
    ObjRelease(&body);
    return note.empty() ? note : "peer " + side + " " + note;
}

inline int runPeer(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_END))
        return 10;
    pmtest::appendFact("peer up");
    Peer peer;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 90, 0);
    TimeTimeoutO* tick = nullptr;
    TimeOffsetO* tenth = nullptr;
    TimeCreateTimeout(&tick);
    TimeCreateOffset(&tenth, 0, 100);
    while (!TimeTimeoutHasExpired(limit) && !ProcTerminationPending()) {
        runCommands(peer);
        TimeSetTimeoutFromOffset(tick, tenth);
        MsgPacketO* packet = nullptr;
        if (!MsgReceivePacket(&packet, tick))
            continue;
        int32_t type = MsgPacketMsgType(packet);
        std::string note = noteOf(peer, packet);
        ObjRelease(&packet);
        if (!note.empty())
            pmtest::appendFact(note);
        if (type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_FATAL_SUBSYSTEM_ERROR_MSG)
            break;
        if (type == PMGR_SHUTDOWN_MSG) {
            pmtest::appendFact("peer down");
            break;
        }
    }
    ObjRelease(&tick);
    ObjRelease(&tenth);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

/* The role hook of these tests (HVPM_PROCS_ROLE), run before main. */
struct ProcsRoleHook {
    ProcsRoleHook() {
        const char* role = getenv("HVPM_PROCS_ROLE");
        if (role == nullptr)
            return;
        std::string which = role;
        unsetenv("HVPM_PROCS_ROLE");
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');)
            args.push_back(arg);
        std::string id = args.size() > 1 ? args[1] : "";
        _exit(which == "peer" ? runPeer(id) : runSvc(id));
    }
};
inline ProcsRoleHook gProcsRoleHook;

/* A machine whose network manager is the peer; extra holds more programs.cfg stanzas. */
class ProcsMachine : public pmtest::Machine {
public:
    explicit ProcsMachine(const std::string& procmgr = "", const std::string& extra = "")
        : pmtest::Machine(procmgr, "") {
        link("hvpmgr");
        link("hvcmgr");
        script("peer");
        script("svc");
        home.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n\n[Communication Manager]\n"
                                          "unix=bin/hvcmgr\n\n[Network Manager]\nunix=bin/peer.sh\n\n" +
                                              extra);
        home.write("etc/machines.dat", std::string("[") + kRemote + "]\nId=5\n");
    }

    /* Appends one peer command. */
    void order(const std::string& line) const {
        hvtest::WriteFile(home.file("commands"), hvtest::ReadFile(home.file("commands")) + line + "\n");
    }
    /* Waits until the fact is in roles.log. */
    bool seen(const std::string& fact, std::chrono::seconds deadline = std::chrono::seconds(20)) const {
        return hvtest::WaitFor([&] { return hasFact(fact); }, deadline);
    }
    /* The facts that begin with prefix, in order. */
    std::vector<std::string> factsStarting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : pmtest::lines(rolesLog()))
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        return found;
    }
    /* Index of the fact in roles.log, -1 when absent. */
    int indexOf(const std::string& fact) const {
        std::vector<std::string> all = pmtest::lines(rolesLog());
        for (size_t i = 0; i < all.size(); i++)
            if (all[i] == fact)
                return int(i);
        return -1;
    }

private:
    void link(const std::string& program) {
        std::string target = hvtest::BuiltProgram(program);
        std::string at = home.file("bin/" + program);
        unlink(at.c_str());
        if (symlink(target.c_str(), at.c_str()) != 0)
            perror("symlink");
    }
    void script(const std::string& role) {
        std::string file = "bin/" + role + ".sh";
        home.write(file,
                   "#!/bin/sh\nHVPM_PROCS_ROLE=" + role + " exec '" + pmtest::selfPath() + "' \"$@\"\n");
        chmod(home.file(file).c_str(), 0755);
    }
};

/* A programs.cfg stanza for a service of the svc role. */
inline std::string service(const std::string& name, const std::string& more = "") {
    return "[" + name + "]\nunix=bin/svc.sh\n" + more + "\n";
}

} // namespace pmprocs

#endif
