/*
 * guiscript - the GUI script client (see guiscript.h). Test tooling: a scripted client that
 * reaches a server's service through the real GUI foreman and GUI proxy (or the real
 * command-line proxy) and plays scripted screen answers, recording what comes back.
 */
#include "guiscript.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "auditor/audlogon.h"
#include "cli/clisession.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "messages/fman.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

void record(const GuiScript& script, int n, MsgMessageO* message) {
    AppendLine(script.notes, "reply " + std::to_string(n) + " " + std::to_string(message->type));
    if (message->body == nullptr)
        return;
    ObjSerializeToFile(message->body, (script.replies + "/reply-" + std::to_string(n) + ".obj").c_str());
    if (ObjCheckType(message->body, OBJ_STRING_MAGIC))
        AppendLine(
            script.notes,
            "text " + std::to_string(n) + " " +
                std::string(ObjGetString(message->body) != nullptr ? ObjGetString(message->body) : ""));
}

/* logOn - the logon over the channel to the auditor; 0, or the failed step's status */
int logOn(const GuiScript& script, MsgAddressO* to, TimeTimeoutO* limit) {
    AudLogonRequestO* request = nullptr;
    ObjCreate(&request, AudLogonRequestO, AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->account = StrDuplicateIntoPool(script.account.c_str(), MemGetDefaultPoolId());
    if (!script.password.empty())
        SecurityEncryptPassword(&request->password, script.password.c_str(), script.password.c_str());
    bool sent = MsgSendObject(to, AUD_LOGON_REQUEST_MSG, request) == 1;
    ObjRelease(&request);
    if (!sent)
        return 16;
    while (!TimeTimeoutHasExpired(limit)) {
        MsgMessageO* message = nullptr;
        if (!MsgReceive(&message, limit) || message == nullptr)
            continue;
        if (message->type == MSG_PING_MSG)
            MsgPong(message);
        bool answer = message->type == AUD_LOGON_RESPONSE_MSG && MsgIsFrom(message, to) &&
                      ObjCheckType(message->body, AUD_LOGON_RESPONSE_MAGIC);
        if (answer) {
            auto* response = static_cast<AudLogonResponseO*>(message->body);
            AppendLine(script.notes, "logon " + std::to_string(response->success));
        }
        ObjRelease(&message);
        if (answer)
            return 0;
    }
    return 17;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

/* askForeman - FMAN_REQUEST_PLUGIN_MSG for the service on the machine, on the interface, carrying the
 * script's object when it has one */
bool askForeman(const GuiScript& script, int32_t request, const std::string& machine,
                const std::string& service, int32_t interfaceType, bool withObject) {
    MsgAddressO* foreman = nullptr;
    if (!MsgCreateAddress(&foreman,
                          (script.foremanMachine.empty() ? script.machine : script.foremanMachine).c_str(),
                          script.foreman))
        return false;
    FmanRequestPluginO* r = nullptr;
    bool sent = false;
    if (ObjCreate(&r, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                  MemGetDefaultPoolId())) {
        r->server = StrDuplicateIntoPool(machine.c_str(), MemGetDefaultPoolId());
        ProcAddressO* plugin = nullptr;
        ProcCreateAddress(&plugin, machine.c_str(), service.c_str(), interfaceType);
        r->plugin = plugin;
        r->request = request;
        if (withObject && script.object)
            r->object = script.object();
        sent = MsgSendObject(foreman, FMAN_REQUEST_PLUGIN_MSG, r) == 1;
        ObjRelease(&r);
    }
    ObjRelease(&foreman);
    return sent;
}

/* listeningFor - the foreman's "listening" line of the request, answering pings while it
 * is awaited; empty when the request failed or the time ran out */
std::vector<std::string> listeningFor(const GuiScript& script, int32_t request, TimeTimeoutO* limit) {
    const std::string id = std::to_string(request);
    while (!TimeTimeoutHasExpired(limit)) {
        for (const std::string& line : LinesStartingWith(script.foremanOut, "listening " + id + " "))
            if (std::vector<std::string> w = words(line); w.size() == 6)
                return w;
        if (!LinesStartingWith(script.foremanOut, "failed " + id + " ").empty())
            return {};
        TimeTimeoutO* step = nullptr;
        TimeCreateAndSetTimeout(&step, 0, 100);
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, step) && message != nullptr && message->type == MSG_PING_MSG)
            MsgPong(message);
        ObjRelease(&message);
        ObjRelease(&step);
    }
    return {};
}

/* throughProxy - the GUI's side of a request through the foreman: the channel to the
 * proxy's listener, completed as the connect the foreman was told of (its port and token)
 * and opened with MSG_CONNECTED_OK_MSG; null when any of it fails. The request id is the
 * GUI's, unique among the foreman's open requests. */
MsgAddressO* throughProxy(const GuiScript& script, int32_t request, const std::string& machine,
                          const std::string& service, int32_t interfaceType, bool withObject,
                          TimeTimeoutO* limit) {
    if (!askForeman(script, request, machine, service, interfaceType, withObject))
        return nullptr;
    std::vector<std::string> w = listeningFor(script, request, limit);
    if (w.empty() || w[5].size() != 2 * MSG_CONNECT_TOKEN_SIZE)
        return nullptr;
    AppendLine(script.notes, "listening " + w[3] + " " + w[4]);
    MsgConnectO* connect = nullptr;
    MsgConnectInetO* inet = nullptr;
    if (!ObjCreate(&connect, MsgConnectO, MSG_CONNECT_MAGIC, MSG_CONNECT_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    if (!ObjCreate(&inet, MsgConnectInetO, MSG_CONNECT_INET_MAGIC, MSG_CONNECT_INET_FORMAT,
                   MemGetDefaultPoolId())) {
        ObjRelease(&connect);
        return nullptr;
    }
    connect->ready = 1;
    connect->family = AF_INET;
    inet->port = std::stoi(w[4]);
    connect->inet = inet;
    for (size_t i = 0; i < MSG_CONNECT_TOKEN_SIZE; i++)
        connect->token[i] = char(std::stoi(w[5].substr(2 * i, 2), nullptr, 16));
    MsgMessageO* message = nullptr;
    MsgAddressO* channel = nullptr;
    if (MsgCreate(&message, MsgLocalAddress(), MSG_CONNECT_MSG, connect)) {
        /* As from the proxy's machine: the connection goes to its listener there. */
        ObjRelease(&message->source);
        MsgCreateAddress(&message->source, machine.c_str(), 0);
        if (!MsgChannelCompleteInternal(&channel, message, 0, 1, 1))
            channel = nullptr;
    }
    ObjRelease(&message);
    ObjRelease(&connect);
    return channel;
}

ScreenItemO* itemOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, SCREEN_ITEM_MAGIC)
               ? static_cast<ScreenItemO*>(node->object)
               : nullptr;
}

void setText(char** field, const std::string& text) {
    if (*field != nullptr)
        MemFree(field);
    *field = StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

} // namespace

void* GuiScreenAnswer(void* object, const GuiAnswer& answer) {
    PluginScreenCallbackO* callback = nullptr;
    ObjCreate(&callback, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
              MemGetDefaultPoolId());
    callback->closed = answer.closed ? 1 : 0;
    callback->value = answer.pressed;
    auto* screen = static_cast<PlgScreenO*>(object);
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC) || screen->tree == nullptr)
        return callback;
    callback->tree = screen->tree;
    ObjIncRefCount(screen->tree);
    TreeSetCookie(screen->tree, screen->userData);
    if (ScreenItemO* pressed = itemOf(PlgGetScreenTreeNodeFromUserTag(screen->tree, answer.pressed)))
        callback->id = pressed->id;
    for (const auto& [tag, text] : answer.texts) {
        ScreenItemO* item = itemOf(PlgGetScreenTreeNodeFromUserTag(screen->tree, tag));
        if (item != nullptr && item->type == PLG_ITEM_EDIT_BOX)
            setText(&static_cast<EditBoxO*>(item->typePart)->text, text);
    }
    for (const auto& [tag, flag] : answer.flags) {
        ScreenItemO* item = itemOf(PlgGetScreenTreeNodeFromUserTag(screen->tree, tag));
        if (item != nullptr && item->type == PLG_ITEM_SELECTION)
            static_cast<SelectionItemO*>(item->typePart)->selected = flag ? 1 : 0;
        else if (item != nullptr && item->type == PLG_ITEM_RADIO_BUTTON)
            static_cast<RadioButtonO*>(item->typePart)->selected = flag ? 1 : 0;
    }
    for (const auto& [tag, texts] : answer.selected) {
        TreeNodeO* box = PlgGetScreenTreeNodeFromUserTag(screen->tree, tag);
        for (TreeNodeO* entry = box != nullptr ? box->firstChild : nullptr; entry != nullptr;
             entry = entry->next) {
            ScreenItemO* item = itemOf(entry);
            if (item != nullptr && item->type == PLG_ITEM_WIZZY_ROW) {
                /* a row of a multi-column list is chosen by the text of its first column */
                auto* row = static_cast<WizzyRowO*>(item->typePart);
                const char* first = row != nullptr && row->values != nullptr && row->values->first != nullptr
                                        ? ObjGetString(row->values->first->item)
                                        : nullptr;
                for (const std::string& text : texts)
                    if (first != nullptr && text == first)
                        row->selected = 1;
                continue;
            }
            if (item == nullptr || item->type != PLG_ITEM_LIST_ITEM)
                continue;
            auto* part = static_cast<ListItemO*>(item->typePart);
            for (const std::string& text : texts)
                if (part->text != nullptr && text == part->text)
                    part->selected = 1;
        }
    }
    return callback;
}

namespace {

/* cliSession - the command-line tool's road: the session of the script's type through the
 * machine's command-line proxy, logged on as the account; the channel, or null */
MsgAddressO* cliSession(const GuiScript& script) {
    setenv(CLI_ACCOUNT_VARIABLE, script.account.c_str(), 1);
    setenv(CLI_PASSWORD_VARIABLE, script.password.c_str(), 1);
    MsgAddressO* channel = nullptr;
    char* error = nullptr;
    if (CliInitSession(&channel, &error, script.machine.c_str(), script.cli) != 1) {
        AppendLine(script.notes, "session " + std::string(error != nullptr ? error : ""));
        channel = nullptr;
    }
    if (error != nullptr)
        MemFree(&error);
    return channel;
}

/* guiRoad - the GUI's road: the logon over a channel to the auditor of the logon's machine
 * (that machine's GUI proxy keeps it for the services it joins later), then the service's own
 * channel; each through the foreman and the proxy. The service's channel, or null; the
 * auditor's in *auditor. */
MsgAddressO* guiRoad(const GuiScript& script, TimeTimeoutO* limit, MsgAddressO** auditor, int* result) {
    const int32_t base = int32_t(getpid()) * 2;
    const std::string& logonMachine = script.logonMachine.empty() ? script.machine : script.logonMachine;
    const bool auditorsOwn = script.service == "Auditor" && script.interfaceType == 1 && !script.object &&
                             logonMachine == script.machine;
    if (!script.account.empty()) {
        *auditor = throughProxy(script, base, logonMachine, "Auditor", 1, false, limit);
        if (*auditor == nullptr) {
            *result = 12;
            return nullptr;
        }
        AppendLine(script.notes, "auditor " + std::to_string((*auditor)->processId));
        *result = logOn(script, *auditor, limit);
        if (*result != 0)
            return nullptr;
        if (auditorsOwn) {
            MsgAddressO* channel = *auditor;
            *auditor = nullptr;
            AppendLine(script.notes, "channel " + std::to_string(channel->processId));
            return channel;
        }
    }
    MsgAddressO* channel =
        throughProxy(script, base + 1, script.machine, script.service, script.interfaceType, true, limit);
    *result = channel != nullptr ? 0 : 12;
    if (channel != nullptr)
        AppendLine(script.notes, "channel " + std::to_string(channel->processId));
    return channel;
}

} // namespace

/* awaitCloses - the channels closed here until their far ends have closed too (they leave
 * the linger list), at most the time given; what arrives meanwhile is dropped */
static void awaitCloses(std::chrono::seconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    for (;;) {
        int32_t lingering = 0;
        ListGetItemCount(MsgChannelLingerList(), &lingering);
        if (lingering == 0 || std::chrono::steady_clock::now() >= until)
            break;
        MsgPacketO* packet = nullptr;
        while (MsgReceivePopPacket(&packet))
            ObjRelease(&packet);
        TimeTimeoutO* tick = nullptr;
        if (TimeCreateAndSetTimeout(&tick, 0, 100))
            MsgUpdateReceiveList(tick);
        ObjRelease(&tick);
    }
}

int RunGuiScript(const GuiScript& script) {
    if (!ProcInitializeTags(-2, 9, "GUI script", -1))
        return 10;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, script.seconds, 0);
    MsgAddressO* channel = nullptr;
    MsgAddressO* auditor = nullptr;
    int result = 0;
    GuiForeman own;
    GuiScript road = script;
    if (script.cli > 0) {
        channel = cliSession(script);
        result = channel != nullptr ? 0 : 12;
        if (channel != nullptr)
            AppendLine(script.notes, "channel " + std::to_string(channel->processId));
    } else {
        /* Without a foreman of the test's, one of this process's own, ended with it. */
        if (road.foreman <= 0) {
            if (own.Start(script.notes + ".foreman-" + std::to_string(getpid())))
                own.Use(&road, script.service);
            else
                result = 11;
        }
        if (result == 0)
            channel = guiRoad(road, limit, &auditor, &result);
        /* A road that failed: what the foreman said of it, for the test's message. */
        if (result != 0 && !road.foremanOut.empty())
            for (const std::string& line : LinesStartingWith(road.foremanOut, ""))
                AppendLine(script.notes, "foreman: " + line);
    }
    int replies = 0;
    void* last = nullptr;
    for (const GuiScriptStep& step : script.steps) {
        if (result != 0)
            break;
        if (!step.cue.empty() && !WaitFor([&] { return !LinesStartingWith(script.notes, step.cue).empty(); },
                                          std::chrono::seconds(script.seconds))) {
            result = 13;
            break;
        }
        void* body = step.body ? step.body(last) : nullptr;
        auto sentAt = std::chrono::steady_clock::now();
        bool sent = MsgSendObject(channel, step.type, body) == 1;
        ObjRelease(&body);
        if (!sent) {
            result = 14;
            break;
        }
        for (int got = 0; got < step.replies && result == 0;) {
            MsgMessageO* message = nullptr;
            if (TimeTimeoutHasExpired(limit)) {
                result = 15;
                break;
            }
            if (!MsgReceive(&message, limit) || message == nullptr)
                continue;
            if (message->type == MSG_PING_MSG)
                MsgPong(message);
            if (MsgIsFrom(message, channel)) {
                record(script, ++replies, message);
                if (step.seen)
                    step.seen(message->type, message->body,
                              std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - sentAt)
                                  .count());
                bool interim =
                    std::find(step.interim.begin(), step.interim.end(), message->type) != step.interim.end();
                if (!interim) {
                    ObjRelease(&last);
                    last = message->body;
                    if (last != nullptr)
                        ObjIncRefCount(last);
                    got++;
                }
            }
            ObjRelease(&message);
        }
    }
    ObjRelease(&last);
    ObjRelease(&limit);
    if (channel != nullptr)
        MsgChannelClose(&channel);
    if (auditor != nullptr)
        MsgChannelClose(&auditor);
    /* The death of the GUI's foreman ends the proxy at once, with what the GUI sent still in
     * its channels unrelayed: as a GUI does, the foreman outlives the closes, each ended when
     * the proxy has closed the far end (after relaying all that came before the close). */
    awaitCloses(std::chrono::seconds(script.seconds));
    own.Stop();
    if (result == 0)
        ProcCleanup(0); /* ends the process with status 0 */
    return result;
}

void* GuiScreenAnswerTyped(void* screen, const GuiAnswer& answer,
                           const std::vector<std::pair<int32_t, std::string>>& combos,
                           const std::vector<std::pair<int32_t, std::string>>& passwords) {
    auto* callback = static_cast<PluginScreenCallbackO*>(GuiScreenAnswer(screen, answer));
    if (callback->tree == nullptr)
        return callback;
    for (const auto& [tag, text] : combos) {
        ScreenItemO* item = itemOf(PlgGetScreenTreeNodeFromUserTag(callback->tree, tag));
        if (item != nullptr && item->type == PLG_ITEM_COMBO_BOX)
            setText(&static_cast<ComboBoxO*>(item->typePart)->text, text);
    }
    for (const auto& [tag, typed] : passwords) {
        ScreenItemO* item = itemOf(PlgGetScreenTreeNodeFromUserTag(callback->tree, tag));
        if (item == nullptr || item->type != PLG_ITEM_GET_PASSWORD)
            continue;
        auto* box = static_cast<GetPasswordBoxO*>(item->typePart);
        if (box->stored != nullptr)
            MemFree(&box->stored);
        SecurityEncryptPassword(&box->stored, typed.c_str(), box->key != nullptr ? box->key : "");
    }
    return callback;
}

bool GuiForeman::Start(const std::string& out) {
    Stop();
    out_ = out;
    WriteFile(out_, "");
    pid_ = StartProgram(BuiltProgram("hvguiforeman"), {}, out_);
    if (pid_ <= 0 ||
        !WaitFor([&] { return !LinesStartingWith(out_, "foreman ").empty(); }, std::chrono::seconds(30)))
        return false;
    std::vector<std::string> w = words(LinesStartingWith(out_, "foreman ")[0]);
    if (w.size() != 3)
        return false;
    machine_ = w[1];
    id_ = std::stoi(w[2]);
    return true;
}

void GuiForeman::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        WaitExit(pid_, std::chrono::seconds(20));
    }
    pid_ = -1;
    id_ = 0;
}

void GuiForeman::Use(GuiScript* script, const std::string& service) const {
    script->foreman = id_;
    script->foremanMachine = machine_;
    script->foremanOut = out_;
    script->service = service;
}

GuiScript GuiScriptFor(const std::string& service, const std::string& notes, const std::string& home,
                       const std::string& account, const std::string& password) {
    GuiScript script;
    script.service = service;
    script.notes = notes;
    script.replies = home;
    script.account = account;
    script.password = password;
    return script;
}

int PlayGuiScript(const GuiScript& script, int seconds) {
    return WaitExit(StartChild([script] { return RunGuiScript(script); }), std::chrono::seconds(seconds));
}

std::string NotedOnce(const std::string& notes, const std::string& label) {
    std::vector<std::string> lines = LinesStartingWith(notes, label + ": ");
    return lines.size() == 1 ? lines[0].substr(label.size() + 2) : "lines " + std::to_string(lines.size());
}

} // namespace hvtest
