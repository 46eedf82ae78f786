/*
 * NAME
 *      pmgrprocs_test - requesters on real machines for the tests of spawning, tasks and
 *      client requests
 *
 * SYNOPSIS
 *      pmprocs::Bench m(procmgr, programs);         machine "testhost" in a network lab
 *      pmprocs::Bench m(procmgr, programs, true);   and "othermachine" beside it
 *      m.Start();                                   both up, and a peer joined on each
 *      m.order("task R Worker 2 -1 s3cret 106");    a command for the peer of that side
 *      m.seen("peer R answer 106 1 0 ...");         the wait for a fact
 *
 * DESCRIPTION
 *      The machine under test is a real one (hvpmgr, hvcmgr and hvnmgr) named "testhost",
 *      run by the network lab in a namespace of its own; its configured programs are the
 *      roles of pmgr_roles.h. With remote, a second real machine "othermachine" joins it on
 *      the lab's bridge, and the two network managers carry everything between them.
 *
 *      A peer is a process that joins a machine as one started outside (the process manager
 *      adopts it), carries out the lines appended to its command file (one command a line,
 *      each once) and writes what reaches it to testhost's roles.log. The peer L runs on
 *      testhost; the peer R on othermachine, so whatever it sends reaches testhost's
 *      process manager from another machine, through both network managers, and the
 *      answers go back the same way. Start waits until each peer has joined and, with
 *      remote, until each machine knows the other.
 *
 *      Commands (the side L or R says which peer sends; "_" in a service name stands for a
 *      blank; "-" = no password, "~" = an empty one; cookie "last" = the last cookie an
 *      answer handed out to that peer):
 *        task L|R <service> <interface type> <cookie> <password> <task id>
 *        oldtask L|R <service> <task id>
 *        state [L|R] <id>        notify <id>               cancel <id>
 *        become L|R <cookie> <password>       leave L|R <cookie> <password>
 *        describe L|R <cookie> <password> <text>
 *        file reg|del L|R <path>   PMGR_REGISTER_FILE_MSG / PMGR_DELETE_FILE_MSG
 *        raw L|R <type>            the message type without a body
 *        kill L|R <id> <mode>
 *      Facts ("peer L|R ..."): up <process id>, answer <task id> <success> <error> <process
 *      id> <cookie given 0|1>, died <id>, state <id> <state>, accepted <type> <value>,
 *      described <code> <text>.
 */
#ifndef HV_PM_TESTS_PMGRPROCS_TEST_H
#define HV_PM_TESTS_PMGRPROCS_TEST_H

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/task.h"
#include "netmachines.h"
#include "pmgr_roles.h"

namespace pmprocs {

const char kLocal[] = "testhost";
const char kRemote[] = "othermachine";

/* ---- The peer, inside a machine ---- */

struct Peer {
    std::string side;     /* "L" or "R" */
    std::string target;   /* the machine of the process manager it talks to */
    std::string commands; /* its command file */
    std::string facts;    /* testhost's roles.log */
    size_t done = 0;      /* bytes of the command file carried out */
    int32_t cookie = -1;  /* the last cookie an answer handed out */

    void note(const std::string& line) const { hvtest::AppendLine(facts, "peer " + side + " " + line); }

    /* the process manager of the target machine */
    MsgAddressO* manager() const {
        MsgAddressO* address = nullptr;
        MsgCreateAddress(&address, target.c_str(), MSG_PROCMGR_PROCESS_ID);
        return address;
    }
    /* a process of the target machine */
    MsgAddressO* processOf(int32_t id) const {
        MsgAddressO* address = nullptr;
        MsgCreateAddress(&address, target.c_str(), id);
        return address;
    }
    void send(int32_t type, void* body) const {
        MsgAddressO* to = manager();
        if (to != nullptr)
            MsgSendObject(to, type, body);
        ObjRelease(&to);
    }

    PmgrGiveServiceATaskExtO* request(const std::string& service, int32_t interfaceType,
                                      const std::string& cookieText, const std::string& password,
                                      int32_t taskId) const {
        PmgrGiveServiceATaskExtO* task = nullptr;
        if (!ObjCreate(&task, PmgrGiveServiceATaskExtO, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC,
                       PMGR_GIVE_SERVICE_A_TASK_EXT_FORMAT, MemGetDefaultPoolId()))
            return nullptr;
        ProcCreateAddress(&task->processAddress, target.c_str(), service.c_str(), interfaceType);
        task->cookie = cookieText == "last" ? cookie : atoi(cookieText.c_str());
        if (password != "-")
            task->password =
                StrDuplicateIntoPool(password == "~" ? "" : password.c_str(), MemGetDefaultPoolId());
        task->taskId = taskId;
        TaskContextO* context = nullptr;
        if (TaskCreateContext(&context))
            task->taskContext = context;
        return task;
    }

    void command(const std::string& line) {
        std::istringstream in(line);
        std::string verb, word;
        in >> verb;
        if (verb == "task") {
            std::string service, cookieText, password;
            int32_t interfaceType = 0, taskId = 0;
            in >> word >> service >> interfaceType >> cookieText >> password >> taskId;
            std::replace(service.begin(), service.end(), '_', ' ');
            PmgrGiveServiceATaskExtO* task = request(service, interfaceType, cookieText, password, taskId);
            send(PMGR_GIVE_SERVICE_A_TASK_MSG, task);
            ObjRelease(&task);
        } else if (verb == "oldtask") {
            std::string service;
            int32_t taskId = 0;
            in >> word >> service >> taskId;
            PmgrGiveServiceATaskO* task = nullptr;
            ObjCreate(&task, PmgrGiveServiceATaskO, PMGR_GIVE_SERVICE_A_TASK_MAGIC,
                      PMGR_GIVE_SERVICE_A_TASK_FORMAT, MemGetDefaultPoolId());
            ProcCreateAddress(&task->processAddress, target.c_str(), service.c_str(), 0);
            task->cookie = -1;
            task->taskId = taskId;
            send(PMGR_GIVE_SERVICE_A_TASK_MSG, task);
            ObjRelease(&task);
        } else if (verb == "state" || verb == "notify") {
            in >> word;
            if (word == "L" || word == "R")
                in >> word;
            int32_t id = atoi(word.c_str());
            PmgrNotifyOnDeathO* body = nullptr; /* both bodies are {o address} */
            ObjCreate(&body, PmgrNotifyOnDeathO,
                      verb == "state" ? PMGR_GET_PROCESS_STATE_MAGIC : PMGR_NOTIFY_ON_DEATH_MAGIC, "o;",
                      MemGetDefaultPoolId());
            body->address = processOf(id);
            send(verb == "state" ? PMGR_GET_PROCESS_STATE_MSG : PMGR_NOTIFY_ON_DEATH_MSG, body);
            ObjRelease(&body);
        } else if (verb == "cancel") {
            int32_t id = 0;
            in >> id;
            PmgrCancelNotifyOnDeathO* body = nullptr;
            ObjCreate(&body, PmgrCancelNotifyOnDeathO, PMGR_CANCEL_NOTIFY_ON_DEATH_MAGIC,
                      PMGR_CANCEL_NOTIFY_ON_DEATH_FORMAT, MemGetDefaultPoolId());
            body->address = processOf(id);
            send(PMGR_CANCEL_NOTIFY_ON_DEATH_MSG, body);
            ObjRelease(&body);
        } else if (verb == "become" || verb == "leave") {
            std::string cookieText, password;
            in >> word >> cookieText >> password;
            PmgrGiveServiceATaskExtO* credentials = request("Process Manager", 0, cookieText, password, 0);
            send(verb == "become" ? PMGR_BECOME_CLIENT_REQUEST_MSG : PMGR_DISASSOCIATE_CLIENT_REQUEST_MSG,
                 credentials);
            ObjRelease(&credentials);
        } else if (verb == "describe") {
            std::string cookieText, password, text;
            in >> word >> cookieText >> password >> text;
            /* A body of the form "s;o;": the text, then the credentials. */
            PmgrSetLocaleO* body = nullptr;
            ObjCreate(&body, PmgrSetLocaleO, PMGR_SET_LOCALE_MAGIC, PMGR_SET_LOCALE_FORMAT,
                      MemGetDefaultPoolId());
            body->locale = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
            body->spare = request("Process Manager", 0, cookieText, password, 0);
            send(PMGR_SET_MACHINE_DESCRIPTION_REQUEST_MSG, body);
            ObjRelease(&body);
        } else if (verb == "file") {
            std::string what, path;
            in >> what >> word >> path;
            ObjStringO* body = ObjStringNew(path.c_str());
            send(what == "reg" ? PMGR_REGISTER_FILE_MSG : PMGR_DELETE_FILE_MSG, body);
            ObjRelease(&body);
        } else if (verb == "raw") {
            int32_t type = 0;
            in >> word >> type;
            send(type, nullptr);
        } else if (verb == "kill") {
            int32_t id = 0, mode = 0;
            in >> word >> id >> mode;
            PmgrKillProcessO* body = nullptr;
            ObjCreate(&body, PmgrKillProcessO, PMGR_KILL_PROCESS_MAGIC, PMGR_KILL_PROCESS_FORMAT,
                      MemGetDefaultPoolId());
            body->address = processOf(id);
            body->mode = mode;
            send(PMGR_KILL_PROCESS_MSG, body);
            ObjRelease(&body);
        }
    }

    void runCommands() {
        std::string text = hvtest::ReadFile(commands);
        while (done < text.size()) {
            size_t end = text.find('\n', done);
            if (end == std::string::npos)
                return;
            command(text.substr(done, end - done));
            done = end + 1;
        }
    }

    /* what reached the peer, as a fact; empty for what it does not note */
    std::string noteOf(MsgPacketO* packet) {
        int32_t type = MsgPacketMsgType(packet);
        std::string what;
        void* body = nullptr;
        MsgObjectFromPacketInternal(&body, packet, 0);
        if (type == PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG &&
            ObjCheckTypeInternal(body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
            auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(body);
            if (answer->cookie != 0)
                cookie = answer->cookie;
            what = "answer " + std::to_string(answer->taskId) + " " + std::to_string(answer->success) + " " +
                   std::to_string(answer->errorCode) + " " +
                   std::to_string(answer->started != nullptr ? answer->started->processId : 0) + " " +
                   (answer->cookie != 0 ? "1" : "0");
        } else if (type == PMGR_PROCESS_DIED_MSG && ObjCheckTypeInternal(body, PMGR_PROCESS_DIED_MAGIC)) {
            auto* died = static_cast<PmgrProcessDiedO*>(body);
            what = "died " + std::to_string(died->address != nullptr ? died->address->processId : 0);
        } else if (type == PMGR_GET_PROCESS_STATE_RETURN_MSG && body != nullptr) {
            struct StateView {
                MsgAddressO* address;
                int32_t state;
            };
            auto* state = static_cast<StateView*>(body);
            what = "state " + std::to_string(state->address != nullptr ? state->address->processId : 0) +
                   " " + std::to_string(state->state);
        } else if (type == PMGR_BECOME_CLIENT_RESPONSE_MSG || type == PMGR_DISASSOCIATE_CLIENT_RESPONSE_MSG) {
            /* {b accepted, ...}: the first word of the body, whatever its kind */
            what = "accepted " + std::to_string(type) + " " +
                   std::to_string(body != nullptr ? *static_cast<int32_t*>(body) : -1);
        } else if (type == PMGR_SET_MACHINE_DESCRIPTION_RESPONSE_MSG && body != nullptr) {
            struct DescribedView {
                int32_t code;
                char* text;
            };
            auto* answer = static_cast<DescribedView*>(body);
            what = "described " + std::to_string(answer->code) + " " +
                   (answer->text != nullptr ? answer->text : "-");
        }
        ObjRelease(&body);
        return what;
    }

    /* the peer's life: join, wait for the machines it must know, then serve */
    int run(const std::vector<std::string>& known) {
        if (!nettest::JoinMachine(("test peer " + side).c_str())) {
            note("could not join");
            return 10;
        }
        for (const std::string& machine : known)
            if (nettest::WaitMachineId(machine, std::chrono::seconds(90)) == 0) {
                note("never learnt of " + machine);
                ProcCleanup(0);
                return 11;
            }
        note("up " + std::to_string(ProcGetId()));
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 240, 0);
        TimeTimeoutO* tick = nullptr;
        TimeOffsetO* tenth = nullptr;
        TimeCreateTimeout(&tick);
        TimeCreateOffset(&tenth, 0, 100);
        while (!TimeTimeoutHasExpired(limit) && !ProcTerminationPending()) {
            runCommands();
            TimeSetTimeoutFromOffset(tick, tenth);
            MsgPacketO* packet = nullptr;
            if (!MsgReceivePacket(&packet, tick))
                continue;
            int32_t type = MsgPacketMsgType(packet);
            std::string what = noteOf(packet);
            ObjRelease(&packet);
            if (!what.empty())
                note(what);
            if (type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_FATAL_SUBSYSTEM_ERROR_MSG)
                break;
        }
        ObjRelease(&tick);
        ObjRelease(&tenth);
        ObjRelease(&limit);
        ProcCleanup(0);
        return 0;
    }
};

/* ---- In the test ---- */

/* The stored form of a password, as security.cfg keeps it; empty when it could not be made.
 * It is made in a child: the peers are forked from the test process, which must not have
 * joined the core itself. */
inline std::string MasterPassword(const char* password) {
    hvtest::TempHome scratch;
    std::string out = scratch.file("master");
    int child = hvtest::StartChild([&] {
        char* stored = nullptr;
        if (!ContextInitialize() || !SecurityEncryptPassword(&stored, password, password))
            return 1;
        hvtest::WriteFile(out, stored);
        MemFree(&stored);
        return 0;
    });
    return hvtest::WaitExit(child, std::chrono::seconds(30)) == 0 ? hvtest::ReadFile(out) : std::string();
}

class Bench {
public:
    /* procmgr: testhost's procmgr.cfg; programs: its further programs.cfg stanzas */
    explicit Bench(const std::string& procmgr = "", const std::string& programs = "", bool remote = false)
        : lab_(std::make_unique<nettest::NetLab>(remote ? 2 : 1)) {
        if (!lab_->Ok())
            return;
        nettest::NetMachineOptions local(kLocal);
        local.server = false;
        local_ = std::make_unique<nettest::NetMachine>(*lab_, 0, local);
        if (remote)
            remote_ = std::make_unique<nettest::NetMachine>(*lab_, 1, nettest::NetMachineOptions(kRemote));
        if (!local_->Ok() || (remote_ != nullptr && !remote_->Ok()))
            return;
        hvtest::WriteFile(file("config/programs.cfg"),
                          hvtest::ReadFile(file("config/programs.cfg")) + "\n" + programs);
        hvtest::WriteFile(file("config/procmgr.cfg"), procmgr);
        for (const std::string& role : pmroles::kRoles)
            hvtest::RoleScript(local_->Home(), role, role);
        ready_ = true;
    }

    bool Ok() const { return ready_; }
    std::string Error() const {
        return lab_->Ok() ? "a machine of the lab could not be made" : lab_->Error();
    }
    const std::string& Home() const { return local_->Home(); }
    std::string file(const std::string& relative) const { return local_->File(relative); }
    void write(const std::string& relative, const std::string& text) const {
        std::string path = file(relative);
        hvtest::RunProgram("/bin/mkdir", {"-p", path.substr(0, path.rfind('/'))});
        hvtest::WriteFile(path, text);
    }
    /* what the roles noted, and the process manager's trace of testhost */
    std::string Traces() const {
        return hvtest::ReadFile(file("roles.log")) + hvtest::TraceTextIn(Home(), "hvpmgr");
    }

    /* Both machines up, a peer joined on each. */
    bool Start() {
        if (!ready_ || !local_->Start() || (remote_ != nullptr && !remote_->Start()))
            return false;
        std::vector<std::string> known;
        if (remote_ != nullptr)
            known.push_back(kRemote);
        spawnPeer(*local_, "L", known);
        if (remote_ != nullptr)
            spawnPeer(*remote_, "R", {kLocal});
        return hvtest::WaitFor([&] { return peerId("L") > 0 && (remote_ == nullptr || peerId("R") > 0); },
                               std::chrono::seconds(120));
    }

    /* The process id the peer of the side was adopted under, or -1. */
    int peerId(const std::string& side) const {
        std::vector<std::string> up = factsStarting("peer " + side + " up ");
        return up.empty() ? -1 : atoi(up[0].substr(up[0].rfind(' ') + 1).c_str());
    }

    /* Appends commands (lines) for the peer of the side each line names (L without one). */
    void order(const std::string& lines) const {
        std::istringstream in(lines);
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string verb, side;
            words >> verb >> side;
            if (verb == "file")
                words >> side;
            std::string commands = commandFile(side == "R" ? "R" : "L");
            hvtest::WriteFile(commands, hvtest::ReadFile(commands) + line + "\n");
        }
    }
    bool seen(const std::string& fact, std::chrono::seconds deadline = std::chrono::seconds(30)) const {
        return hvtest::WaitFor([&] { return hasFact(fact); }, deadline);
    }
    std::vector<std::string> factsStarting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : pmroles::Facts(Home()))
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        return found;
    }
    bool hasFact(const std::string& fact) const { return indexOf(fact) >= 0; }
    /* Index of the fact in roles.log, -1 when absent. */
    int indexOf(const std::string& fact) const {
        std::vector<std::string> all = pmroles::Facts(Home());
        for (size_t i = 0; i < all.size(); i++)
            if (all[i] == fact)
                return int(i);
        return -1;
    }

private:
    std::string commandFile(const std::string& side) const { return file("commands-" + side); }

    void spawnPeer(nettest::NetMachine& machine, const std::string& side,
                   const std::vector<std::string>& known) {
        Peer peer;
        peer.side = side;
        peer.target = kLocal;
        peer.commands = commandFile(side);
        peer.facts = file("roles.log");
        hvtest::WriteFile(peer.commands, "");
        machine.Spawn([peer, known]() mutable { return peer.run(known); });
    }

    std::unique_ptr<nettest::NetLab> lab_; /* first made, last gone */
    std::unique_ptr<nettest::NetMachine> local_;
    std::unique_ptr<nettest::NetMachine> remote_;
    bool ready_ = false;
};

} // namespace pmprocs

#endif
