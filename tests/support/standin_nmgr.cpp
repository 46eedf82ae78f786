/*
 * NAME
 *      hvstandin_nmgr - test stand-in for the network manager (system process id 3)
 *
 * SYNOPSIS
 *      hvstandin_nmgr [ID]
 *
 * DESCRIPTION
 *      Until the network manager exists, the process manager starts this program in its
 *      place (programs.cfg names it), with the process id as its one argument (3 when none
 *      is given). It joins the machine like any process of the system (initial status, the
 *      attach message of its shared-memory slot) and then receives every packet whose
 *      routing word is 3:
 *
 *      - a packet for another machine cannot be carried, there being no network: it goes back
 *        to its sender as NMGR_MACHINE_UNREACHABLE_MSG (1308) from this process, with the
 *        body NMGR_MACHINE_UNREACHABLE {0, the destination address, the message type, the
 *        message body} (a returned notice is never returned again);
 *      - NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG (1318) is answered with the response
 *        (1319): found for the local machine and for a machine that machines.dat in the etc
 *        directory names, with the machine's name;
 *      - NMGR_MACHINE_PING_REQUEST_MSG (1322) is answered with the response (1323): failure,
 *        reason "no real client answers", since no other machine can be reached;
 *      - MSG_PING_MSG is answered; PMGR_KILL_YOURSELF_MSG is ignored, as the network
 *        manager ignores it; PMGR_SHUTDOWN_MSG, PMGR_OK_TO_DIE_MSG and SIGTERM end it with
 *        status 0, a lost connection to the communications manager with status 1.
 *
 *      Every other message is dropped.
 */
#include <stdio.h>
#include <string.h>

#include "core/context.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"

namespace {

/* NMGR_MACHINE_UNREACHABLE "i;o;i;o;": the message that could not be carried. */
struct MachineUnreachableO {
    int32_t reserved;         /* i: 0 */
    MsgAddressO* destination; /* o: where it was going */
    int32_t type;             /* i: its type */
    void* body;               /* o: its body */
};

int32_t word(const MsgPacketO* packet, int32_t offset) {
    const auto* at = static_cast<const unsigned char*>(packet->data.data) + offset;
    return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

/* registerRequests - the kinds of the requests must be known before they can be read */
void registerRequests() {
    const struct {
        int32_t size;
        uint32_t magic;
        const char* format;
    } requests[] = {
        {int32_t(sizeof(NmgrGetCurrentMachineDetailsRequestO)),
         NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC, NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT},
        {int32_t(sizeof(NmgrPingRequestO)), NMGR_PING_REQUEST_MAGIC, NMGR_PING_REQUEST_FORMAT},
    };
    for (const auto& request : requests) {
        ObjTemplateT* t = nullptr;
        ObjTemplateCreateInternal(&t, request.size, request.magic, request.format, nullptr);
    }
}

/* returnToSender - the packet for another machine comes back as unreachable */
void returnToSender(MsgPacketO* packet) {
    if (word(packet, MSG_PACKET_TYPE_OFFSET) == NMGR_MACHINE_UNREACHABLE_MSG)
        return;
    const auto* bytes = static_cast<const unsigned char*>(packet->data.data);
    MsgAddressO* sender = nullptr;
    MachineUnreachableO* notice = nullptr;
    if (MsgAddressFromPacketAddress(&sender, bytes + MSG_PACKET_SOURCE_OFFSET) &&
        ObjCreate(&notice, MachineUnreachableO, NMGR_MACHINE_UNREACHABLE_MAGIC,
                  NMGR_MACHINE_UNREACHABLE_FORMAT, MemGetDefaultPoolId())) {
        MsgAddressFromPacketAddress(&notice->destination, bytes + MSG_PACKET_DESTINATION_OFFSET);
        notice->type = word(packet, MSG_PACKET_TYPE_OFFSET);
        MsgObjectFromPacketInternal(&notice->body, packet, 0);
        MsgSendObject(sender, NMGR_MACHINE_UNREACHABLE_MSG, notice);
    }
    ObjRelease(&notice);
    ObjRelease(&sender);
}

void answerDetails(MsgMessageO* message) {
    auto* request = static_cast<NmgrGetCurrentMachineDetailsRequestO*>(message->body);
    const char* name =
        request != nullptr && ObjCheckType(request, NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC)
            ? request->machineName
            : nullptr;
    NmgrGetCurrentMachineDetailsResponseO* answer = nullptr;
    if (!ObjCreate(&answer, NmgrGetCurrentMachineDetailsResponseO,
                   NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC,
                   NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT, MemGetDefaultPoolId()))
        return;
    int32_t id = 0;
    answer->found = name != nullptr && MsgMachineNameToId(&id, name);
    if (answer->found)
        answer->machineName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    MsgSendReply(message, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MSG, answer);
    ObjRelease(&answer);
}

void answerPing(MsgMessageO* message) {
    NmgrPingResponseO* answer = nullptr;
    if (!ObjCreate(&answer, NmgrPingResponseO, NMGR_PING_RESPONSE_MAGIC, NMGR_PING_RESPONSE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    answer->reason = ObjStringNew("no real client answers");
    MsgSendReply(message, NMGR_MACHINE_PING_RESPONSE_MSG, answer);
    ObjRelease(&answer);
}

/* serve - one message for this process; the exit code to end with, or -1 to go on */
int serve(MsgMessageO* message) {
    switch (MsgType(message)) {
    case NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG:
        answerDetails(message);
        return -1;
    case NMGR_MACHINE_PING_REQUEST_MSG:
        answerPing(message);
        return -1;
    case MSG_PING_MSG:
        MsgPong(message);
        return -1;
    case PMGR_SHUTDOWN_MSG:
    case PMGR_OK_TO_DIE_MSG:
        return 0;
    case MSG_LOST_RECEIVE_QUEUE_MSG:
    case MSG_LOST_SEND_QUEUE_MSG:
    case MSG_UNEXPECTED_RECEIVE_ERROR_MSG:
    case MSG_UNEXPECTED_SEND_ERROR_MSG:
        return 1;
    default:
        return -1;
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* id = argc > 1 ? argv[1] : "3";
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id, PROC_TAG_TITLE, "Network Manager stand-in",
                            PROC_TAG_END)) {
        fprintf(stderr, "hvstandin_nmgr: cannot join the machine\n");
        return 1;
    }
    registerRequests();
    TimeTimeoutO* tick = nullptr;
    TimeOffsetO* second = nullptr;
    TimeCreateTimeout(&tick);
    TimeCreateOffset(&second, 1, 0);
    int status = -1;
    while (status < 0 && !ProcTerminationPending()) {
        MsgPacketO* packet = nullptr;
        TimeSetTimeoutFromOffset(tick, second);
        if (!MsgReceivePacket(&packet, tick) || packet == nullptr)
            continue;
        int32_t machine = word(packet, MSG_PACKET_DESTINATION_OFFSET);
        MsgMessageO* message = nullptr;
        if (machine != MSG_MACHINE_ID_LOCAL && machine != MSG_MACHINE_ID_CHANNEL)
            returnToSender(packet);
        else if (MsgMessageFromPacket(&message, packet))
            status = serve(message);
        ObjRelease(&message);
        ObjRelease(&packet);
    }
    ObjRelease(&tick);
    ObjRelease(&second);
    ProcCleanup(status < 0 ? 0 : status);
    return status < 0 ? 0 : status;
}
