/*
 * NAME
 *      ndmpmsg - NDMP messages between a connection and the process's message loop
 *
 * DESCRIPTION
 *      Every outgoing request, post or reply gets a header with the connection's next
 *      sequence number and goes out as one XDR record. Every incoming message is decoded
 *      and pushed onto the process's own receive queue as a system message of the type the
 *      message tables give, whose source and destination are the connection's message
 *      address and whose object is an NdmpMessageO; an interchange is a send followed by a
 *      wait for one type from that address. Replies are matched against the connection's
 *      pending requests by sequence: a reply to no request, or of another code, is dropped.
 *      Loss of the connection posts NDMP_CHANNEL_DOWN_MSG and MSG_CHANNEL_DOWN_MSG, which
 *      also ends an interchange waiting on it.
 *
 *      NDMP HEADER (XDR, 24 bytes)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     sequence
 *      4       4     time stamp (sender's clock, seconds)
 *      8       4     message type: 0 request or post, 1 reply
 *      12      4     message code
 *      16      4     reply sequence (a reply: the request it answers)
 *      20      4     error
 *
 * DIAGNOSTICS
 *      Sending a code the connection's tables lack is a programming error: traced, the
 *      crash routine called, and 0 returned when it does not end the process.
 */
#include <string.h>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeconv.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "ndmp/ndmp.h"

HV_TRACE_MODULE("NDMP")

namespace {

using hv::orNull;
using hv::ScopedObject;

bool isChannel(const void* object) {
    return object != nullptr && ObjCheckType(object, NDMP_CHANNEL_MAGIC);
}

bool isSession(const void* object) {
    return object != nullptr && ObjCheckType(object, NDMP_MAGIC);
}

const char* kindName(const void* body) {
    return body != nullptr ? orNull(ObjNameFromObject(body)) : "(null)";
}

void traceHeader(int32_t id, const char* format, const NdmpHeaderO* h) {
    ModuleTrace(id, 0, TRACE_LIBNORMAL, format, (unsigned long)h->sequence, (unsigned long)h->timeStamp,
                (unsigned long)h->messageType, (unsigned long)h->message, (unsigned long)h->replySequence,
                (unsigned long)h->error);
}

/* definition - the row of a code; a code the tables lack is a programming error */
const NdmpMessageRowT* definition(NdmpChannelO* channel, int32_t code) {
    const NdmpMessageRowT* row = nullptr;
    if (NdmpMessageDefinitionFind(&row, channel, code))
        return row;
    ModuleTrace(200, 1, TRACE_ALWAYS, "Failed to get definition for message %lx", (unsigned long)code);
    ProcCrash(0);
    return nullptr;
}

NdmpHeaderO* newHeader(NdmpChannelO* channel, int32_t type, int32_t code, int32_t replySequence,
                       int32_t error) {
    auto* h = ObjNew(NdmpHeaderO, NDMP_HEADER_MAGIC, NDMP_HEADER_FORMAT, MemGetDefaultPoolId());
    channel->sequence += 1;
    h->sequence = uint32_t(channel->sequence);
    h->timeStamp = uint32_t(TimeNow());
    h->messageType = type;
    h->message = code;
    h->replySequence = uint32_t(replySequence);
    h->error = error;
    return h;
}

/* deliver - push a system message from the connection onto the process's own queue */
void deliver(NdmpChannelO* channel, MsgAddressO* address, int32_t type, void* object) {
    MsgPacketO* packet = nullptr;
    if (MsgCreatePacket(&packet, address, address, type, object) && packet != nullptr)
        MsgReceivePushPacket(&packet);
    ObjRelease(&packet);
    (void)channel;
}

struct Texts {
    const char* start;
    const char* header;
    const char* body;
    const char* finish;
};

/* sendRecord - one header and body as one record; a record that cannot be finished loses
 * the connection */
int32_t sendRecord(NdmpChannelO* channel, NdmpHeaderO* header, void* body, const Texts& texts) {
    XdrChannelO* xdr = channel->xdr;
    if (!XdrChannelRecordStart(xdr)) {
        ModuleTrace(201, 1, TRACE_ALWAYS, "%s", texts.start);
        return 0;
    }
    if (!XdrChannelObjectSend(xdr, header)) {
        ModuleTrace(202, 1, TRACE_ALWAYS, "%s", texts.header);
        return 0;
    }
    if (body != nullptr && !XdrChannelObjectSend(xdr, body)) {
        ModuleTrace(203, 1, TRACE_ALWAYS, "%s", texts.body);
        return 0;
    }
    if (!XdrChannelRecordSend(xdr)) {
        ModuleTrace(204, 1, TRACE_ALWAYS, "%s", texts.finish);
        NdmpChannelLost(channel);
        return 0;
    }
    return 1;
}

/* sendMessage - a request (reply expected) or a post */
int32_t sendMessage(NdmpChannelO* channel, const NdmpMessageRowT* row, void* body, bool expectReply) {
    if (!isChannel(channel))
        return 0;
    if (channel->down) {
        ModuleTrace(210, 1, TRACE_ALWAYS, "Connection down");
        return 0;
    }
    if ((body != nullptr || row->requestKind != 0) &&
        (body == nullptr || !ObjCheckType(body, row->requestKind))) {
        ModuleTrace(211, 1, TRACE_ALWAYS, "Invalid Object '%s' for message %lx", kindName(body),
                    (unsigned long)row->code);
        return 0;
    }
    ModuleTrace(212, 0, TRACE_LIBNORMAL, "NdmpChannelSendRequest(%p, %s, %s)", static_cast<void*>(channel),
                row->name, kindName(body));
    ScopedObject<NdmpHeaderO> header(newHeader(channel, 0, row->code, 0, 0));
    if (expectReply) {
        auto* pending = ObjNew(NdmpPendingReplyO, NDMP_PENDING_REPLY_MAGIC, NDMP_PENDING_REPLY_FORMAT,
                               MemGetDefaultPoolId());
        pending->sequence = int32_t(header.p->sequence);
        pending->code = row->code;
        ListPushLastItem(channel->pending, &pending);
    }
    traceHeader(213, "SEND2: Sequence %6lu Time %10lu Type %2lu Message %4lx Reply %6lu Error %4lu",
                header.p);
    return sendRecord(channel, header.p, body,
                      {"Failed to start send message record", "Failed to build message header",
                       "Failed to build message body", "Failed to send request message"});
}

/* takePending - remove the pending entry of a reply sequence; false when there is none */
bool takePending(NdmpChannelO* channel, uint32_t replySequence, int32_t* code) {
    for (ListNodeO* node = channel->pending->first; node != nullptr; node = node->next) {
        auto* pending = static_cast<NdmpPendingReplyO*>(node->item);
        if (uint32_t(pending->sequence) == replySequence) {
            *code = pending->code;
            ListRemoveItem(node);
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" {

int32_t NdmpChannelSendRequest(NdmpChannelO* channel, int32_t code, void* body) {
    if (!isChannel(channel))
        return 0;
    const NdmpMessageRowT* row = definition(channel, code);
    return row != nullptr ? sendMessage(channel, row, body, true) : 0;
}

int32_t NdmpChannelSendPost(NdmpChannelO* channel, int32_t code, void* body) {
    if (!isChannel(channel)) {
        ModuleTrace(220, 1, TRACE_ALWAYS, "Invalid NDMP Channel");
        ProcCrash(0);
        return 0;
    }
    const NdmpMessageRowT* row = definition(channel, code);
    return row != nullptr ? sendMessage(channel, row, body, false) : 0;
}

/* NdmpChannelSendReply - answer a request of the server */
int32_t NdmpChannelSendReply(NdmpChannelO* channel, int32_t code, int32_t replySequence, int32_t error,
                             void* body) {
    if (!isChannel(channel))
        return 0;
    if (channel->down) {
        ModuleTrace(221, 1, TRACE_ALWAYS, "Connection down");
        return 0;
    }
    const NdmpMessageRowT* row = nullptr;
    if (!NdmpMessageDefinitionFind(&row, channel, code)) {
        ModuleTrace(222, 1, TRACE_ALWAYS, "Unknown message %lx, Object '%s'", (unsigned long)code,
                    kindName(body));
        return 0;
    }
    if ((body != nullptr || row->replyKind != 0) &&
        (body == nullptr || !ObjCheckType(body, row->replyKind))) {
        ModuleTrace(223, 1, TRACE_ALWAYS, "Invalid Object '%s' for message %lx", kindName(body),
                    (unsigned long)code);
        return 0;
    }
    ScopedObject<NdmpHeaderO> header(newHeader(channel, 1, code, replySequence, error));
    return sendRecord(channel, header.p, body,
                      {"Failed to start reply message record", "Failed to build reply message header",
                       "Failed to build reply message body", "Failed to send reply message record"});
}

/* NdmpChannelSendError - answer a request of the server with an error and no body */
int32_t NdmpChannelSendError(NdmpChannelO* channel, int32_t code, int32_t replySequence, int32_t error) {
    const NdmpMessageRowT* row = nullptr;
    if (!isChannel(channel) || channel->down || error < 1 ||
        !NdmpMessageDefinitionFind(&row, channel, code) || row->replyKind == 0)
        return 0;
    ScopedObject<NdmpMessageO> message(
        ObjNew(NdmpMessageO, NDMP_MESSAGE_MAGIC, NDMP_MESSAGE_FORMAT, MemGetDefaultPoolId()));
    message.p->header = newHeader(channel, 1, code, replySequence, error);
    if (!NdmpMessageSend(channel->xdr, message.p)) {
        ModuleTrace(224, 1, TRACE_ALWAYS, "Failed to send error reply message");
        return 0;
    }
    return 1;
}

/* NdmpMessageSend - send a message unchanged: its header and its body when present */
int32_t NdmpMessageSend(XdrChannelO* xdr, NdmpMessageO* message) {
    if (message == nullptr || !ObjCheckType(message, NDMP_MESSAGE_MAGIC) || message->header == nullptr)
        return 0;
    traceHeader(225, "SEND1: Sequence %6lu Time %10lu Type %2lu Message %4lx Reply %6lu Error %4lu",
                message->header);
    if (!XdrChannelRecordStart(xdr)) {
        ModuleTrace(226, 1, TRACE_ALWAYS, "Failed to start new send record");
        return 0;
    }
    if (!XdrChannelObjectSend(xdr, message->header)) {
        ModuleTrace(227, 1, TRACE_ALWAYS, "Failed to build message header");
        return 0;
    }
    if (message->body != nullptr && !XdrChannelObjectSend(xdr, message->body)) {
        ModuleTrace(228, 1, TRACE_ALWAYS, "Failed to build message body");
        return 0;
    }
    if (!XdrChannelRecordSend(xdr)) {
        ModuleTrace(229, 1, TRACE_ALWAYS, "Failed to send message");
        return 0;
    }
    return 1;
}

/* NdmpMessageInterchange - send a request and wait for its reply */
int32_t NdmpMessageInterchange(NdmpMessageO** out, NdmpChannelO* channel, int32_t code, void* body) {
    if (!isChannel(channel)) {
        ModuleTrace(230, 1, TRACE_ALWAYS, "Invalid NDMP Channel");
        ProcCrash(0);
        return 0;
    }
    if (!isSession(channel->session)) {
        ModuleTrace(231, 1, TRACE_ALWAYS, "Invalid NDMP Object");
        ProcCrash(0);
        return 0;
    }
    if (out == nullptr) {
        ModuleTrace(232, 1, TRACE_ALWAYS, "No reply pointer");
        ProcCrash(0);
        return 0;
    }
    *out = nullptr;
    const NdmpMessageRowT* row = definition(channel, code);
    if (row == nullptr)
        return 0;
    if (channel->down) {
        ModuleTrace(233, 1, TRACE_ALWAYS, "Channel is down");
        return 0;
    }
    if (channel->closed) {
        ModuleTrace(234, 1, TRACE_ALWAYS, "Channel is closed");
        return 0;
    }
    if (channel->proxied) {
        void* reply = nullptr;
        if (!MsgWaitInterchangeInternal(&reply, channel->proxy, row->requestType, body, row->replyType,
                                        NDMP_MESSAGE_MAGIC) ||
            !ObjCheckType(reply, NDMP_MESSAGE_MAGIC)) {
            ObjRelease(&reply);
            ModuleTrace(235, 1, TRACE_ALWAYS, "Failed to receive reply %lx", (unsigned long)code);
            return 0;
        }
        *out = static_cast<NdmpMessageO*>(reply);
        return 1;
    }
    if (!sendMessage(channel, row, body, true)) {
        ModuleTrace(236, 1, TRACE_ALWAYS, "Failed to send request %lx", (unsigned long)code);
        return 0;
    }
    ModuleTrace(237, 0, TRACE_LIBNORMAL, "Wait for reply on channel %s:%lu",
                orNull(channel->address->machineName), (unsigned long)channel->address->processId);
    ScopedObject<MsgMessageO> reply;
    if (!MsgWaitMessageWithTimeout(reply.out(), channel->address, row->replyType, nullptr) ||
        reply.p == nullptr) {
        ModuleTrace(238, 1, TRACE_ALWAYS, "Failed to receive reply %lx", (unsigned long)code);
        return 0;
    }
    if (!ObjCheckType(reply.p->body, NDMP_MESSAGE_MAGIC)) {
        ModuleTrace(239, 1, TRACE_ALWAYS, "Reply was not a NdmpMessageO, message %lx", (unsigned long)code);
        return 0;
    }
    ObjIncRefCount(reply.p->body);
    *out = static_cast<NdmpMessageO*>(reply.p->body);
    return 1;
}

int32_t NdmpMessageIsFromChannel(NdmpChannelO* channel, MsgMessageO* message) {
    if (!isChannel(channel) || message == nullptr)
        return 0;
    return MsgIsFrom(message, channel->proxied ? channel->proxy : channel->address);
}

int32_t NdmpDebugSend(NdmpChannelO* channel, const char* path) {
    return isChannel(channel) ? XdrDebugSend(channel->xdr, path) : 0;
}

int32_t NdmpDebugReceive(NdmpChannelO* channel, const char* path) {
    return isChannel(channel) ? XdrDebugReceive(channel->xdr, path) : 0;
}

/* NdmpChannelLost - mark the connection down and tell the process */
void NdmpChannelLost(NdmpChannelO* channel) {
    if (!isChannel(channel) || channel->down)
        return;
    channel->down = 1;
    ModuleTrace(240, 0, TRACE_ALWAYS, "Ndmp channel has disconnected");
    deliver(channel, channel->address, NDMP_CHANNEL_DOWN_MSG, nullptr);
    if (!channel->proxied) {
        XdrChannelDisconnect(&channel->xdr);
        deliver(channel, channel->address, MSG_CHANNEL_DOWN_MSG, nullptr);
    } else {
        deliver(channel, channel->proxy, MSG_CHANNEL_DOWN_MSG, nullptr);
    }
}

/* NdmpChannelReceiveMessage - decode the record waiting on the connection and deliver it */
int32_t NdmpChannelReceiveMessage(NdmpChannelO* channel) {
    ScopedObject<NdmpHeaderO> header;
    if (!XdrChannelObjectReceive(reinterpret_cast<void**>(header.out()), channel->xdr, NDMP_HEADER_MAGIC)) {
        ModuleTrace(250, 1, TRACE_ALWAYS, "Error decoding message header");
        return 0;
    }
    NdmpHeaderO* h = header.p;
    traceHeader(251, "RECV:  Sequence %6lu Time %10lu Type %2lu Message %4lx Reply %6lu Error %4lu", h);
    if (h->messageType == 1) {
        ModuleTrace(252, 0, TRACE_LIBNORMAL, "Waiting for %ld replies", long(channel->pending->count));
        int32_t expected = 0;
        if (!takePending(channel, h->replySequence, &expected)) {
            ModuleTrace(253, 0, TRACE_ALWAYS, "Discard unexpected reply %lu",
                        (unsigned long)h->replySequence);
            return 0;
        }
        ModuleTrace(254, 0, TRACE_LIBNORMAL, "Valid Reply Sequence");
        if (expected != h->message) {
            ModuleTrace(255, 0, TRACE_ALWAYS, "Unexpected message type, expected %lx got %lx",
                        (unsigned long)expected, (unsigned long)h->message);
            return 0;
        }
    }
    ScopedObject<NdmpMessageO> message(
        ObjNew(NdmpMessageO, NDMP_MESSAGE_MAGIC, NDMP_MESSAGE_FORMAT, MemGetDefaultPoolId()));
    message.p->header = header.take();
    h = message.p->header;
    const NdmpMessageRowT* row = nullptr;
    if (!NdmpMessageDefinitionFind(&row, channel, h->message)) {
        h->error = NDMP_NOT_SUPPORTED_ERR;
        deliver(channel, channel->address, NDMP_UNSUPPORTED_MSG, message.p);
        return 1;
    }
    ModuleTrace(256, 0, TRACE_LIBNORMAL, "Got a '%s' message", row->name);
    int32_t type = 0;
    uint32_t kind = 0;
    const char* failure = nullptr;
    if (h->messageType == 0) {
        type = row->requestType;
        kind = row->requestKind;
        failure = "Failed to decode request message body";
    } else if (h->messageType == 1) {
        type = row->replyType;
        kind = row->replyKind;
        failure = "Failed to decode reply message body";
    }
    if (type == 0)
        return 0;
    if (h->error == 0 && kind != 0 && !XdrChannelObjectReceive(&message.p->body, channel->xdr, kind)) {
        h->error = NDMP_XDR_DECODE_ERR;
        ModuleTrace(257, 1, TRACE_ALWAYS, "%s", failure);
    }
    deliver(channel, channel->address, type, message.p);
    return 1;
}

/* NdmpSessionPoll - after each wait on the sockets, move the bytes of every live connection */
void NdmpSessionPoll(NetSelectMask* masks, void* cookie) {
    (void)masks;
    auto* session = static_cast<NdmpO*>(cookie);
    if (!isSession(session) || session->connections == nullptr)
        return;
    /* Hold each connection while it is served: a loss posts messages but frees nothing. */
    for (ListNodeO* node = session->connections->first; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* channel = static_cast<NdmpChannelO*>(node->item);
        if (isChannel(channel) && !channel->down && channel->xdr != nullptr) {
            int32_t code = XdrChannelCheck(channel->xdr);
            if (code == XDR_CHECK_RECORD) {
                if (channel->xdr->receive->cursor != nullptr)
                    NdmpChannelReceiveMessage(channel);
            } else if (code == XDR_CHECK_CLOSED) {
                ModuleTrace(260, 0, TRACE_ALWAYS, "Ndmp Channel closed");
                NdmpChannelLost(channel);
            } else if (code == XDR_CHECK_ERROR || code == XDR_CHECK_BAD_BUFFER) {
                ModuleTrace(261, 1, TRACE_ALWAYS, "Error on Ndmp Channel (%ld)", long(code));
                NdmpChannelLost(channel);
            }
        }
        node = next;
    }
}

} // extern "C"
