/*
 * standin_gui - a headless GUI: starts a plug-in on the browse interface, takes its channel
 * and plays scripted screen answers, recording what comes back (see standin_gui.h).
 */
#include "standin_gui.h"

#include <chrono>
#include <string>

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
#include "core/timeout.h"
#include "fakejobmgr.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

constexpr int32_t kBrowseInterface = 1;

// Numbers run across the whole script, not per step: if step one takes two replies, the first
// reply of step two is number 3. A reply without a body leaves only its "reply" line, with no
// object file.
void record(const GuiStandinScript& script, int n, MsgMessageO* message) {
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

} // namespace

// The result code tells how far the script came: 10 no process set-up, 11 no plug-in, 12 no
// channel, 13 cue not seen, 14 send failed, 15 replies late. The first failure skips the remaining
// steps but still runs the releases below.
int RunGuiStandin(const GuiStandinScript& script) {
    if (!ProcInitializeTags(-2, 9, "GUI stand-in", -1))
        return 10;
    MsgAddressO* plugin =
        StartService(script.machine.c_str(), script.service.c_str(), kBrowseInterface, nullptr);
    if (plugin == nullptr)
        return 11;
    AppendLine(script.notes, "plugin " + std::to_string(plugin->processId));
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, script.seconds, 0);
    // This one limit covers the channel and all replies of all steps together, whereas each cue
    // wait gets the full number of seconds afresh.
    MsgAddressO* channel = AcceptChannelFrom(plugin, limit);
    int result = channel != nullptr ? 0 : 12;
    int replies = 0;
    void* last = nullptr;
    for (const GuiStandinStep& step : script.steps) {
        if (result != 0)
            break;
        // A cue is the start of a line in the notes file, so a line already there satisfies it at
        // once.
        if (!step.cue.empty() && !WaitFor([&] { return !LinesStartingWith(script.notes, step.cue).empty(); },
                                          std::chrono::seconds(script.seconds))) {
            result = 13;
            break;
        }
        // The step builds its body from the last reply's body, which is null before the first
        // reply.
        void* body = step.body ? step.body(last) : nullptr;
        bool sent = MsgSendObject(channel, step.type, body) == 1;
        ObjRelease(&body);
        if (!sent) {
            result = 14;
            break;
        }
        for (int got = 0; got < step.replies && result == 0;) {
            MsgMessageO* message = nullptr;
            // A failed receive just loops again, so this test is what ends the waiting.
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
                ObjRelease(&last);
                last = message->body;
                // The extra reference keeps the body usable for the next step after the message is
                // released below.
                if (last != nullptr)
                    ObjIncRefCount(last);
                got++;
            }
            ObjRelease(&message);
        }
    }
    ObjRelease(&last);
    ObjRelease(&limit);
    if (channel != nullptr)
        MsgChannelClose(&channel);
    ObjRelease(&plugin);
    if (result == 0)
        ProcCleanup(0); /* ends the process with status 0 */
    return result;
}

} // namespace hvtest
