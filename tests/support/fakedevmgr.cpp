/*
 * fakedevmgr - a stand-in device manager: offers data channels to a plug-in, records what the
 * plug-in asks of it and, with a media directory, keeps the stream's segments in files and
 * serves extents back from them (see fakedevmgr.h). Retired once the real one exists.
 *
 * CATALOG ("catalog" in the media directory, one line per ended segment)
 *      START LENGTH FILE MEDIA FILEPOS     stream position of the first byte, bytes, the
 *                                          segment's file (leaf), media number from 1,
 *                                          segment number on that media from 0
 */
#include "fakedevmgr.h"

#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>

#include "core/datachannel.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/timeout.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "messages/datachannel.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

// Index of the flag inside a block's flag area, as DataChannelSetFlag takes it. The constant after
// it is the byte position of the same flag from the start of the block, which receiveOne reads
// directly. The two must not be swapped.
constexpr int32_t kRequestFlag = DATA_BLOCK_FLAG_END;
constexpr int32_t kRequestFlagAt = DATA_BLOCK_FLAGS_AT + DATA_BLOCK_FLAG_END;

/* The device manager's bodies as the streams define them. */
struct SpaceLeftBody { /* DEVMGR_SEGMENT_SPACE_LEFT "I;I;I;" */
    int64_t value;
    int64_t position;
    int64_t remaining;
};
// This one is only read: Drive::message checks the body's magic before it touches serves, and
// notes a body of another kind as malformed.
struct WindowReplyBody { /* DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY "b;o;" */
    int32_t serves;
    void* object;
};
// The type decides what follows a continue request: with 1 on an NDMP channel the drive moves to
// new media at position, with another value it does no more than note the request and send the
// scripted reply.
struct ContinueBody { /* DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST "I;i;o;" */
    int64_t position;
    int32_t type;
    void* object;
};
// raiseWarning fills in position alone and leaves object and value as ObjCreate made them.
struct EomWarningBody { /* DEVMGR_EOM_WARNING_REQUEST "I;o;i;" */
    int64_t position;
    void* object;
    int32_t value;
};

/* channelOptions - statistics and the size of the shared-memory ring, as options */
ListO* channelOptions(const FakeDevMgrScript& script) {
    // The caller owns the list and releases it once the channel is created. A null result means
    // the list could not be made; an option that fails to build is left out and the rest still go
    // in.
    ListO* list = nullptr;
    if (!ListCreateFromPool(&list, 0, MemGetDefaultPoolId()))
        return nullptr;
    // Each option is a stanza named by category and title whose setting sits under the keyword
    // "Value", so numbers travel as text too.
    auto add = [&](const char* category, const char* title, const std::string& value) {
        StnzT* stanza = nullptr;
        ObjStanzaO* item = nullptr;
        if (!StnzCreate(&stanza, category, title, 2))
            return;
        StnzSetKeywordFromString(&stanza, "Value", value.c_str(), 1);
        if (ObjStanzaCreate(&item, stanza))
            ListPushLastItemInternal(list, reinterpret_cast<void**>(&item));
    };
    if (script.statistics)
        add("Statistics", "Data Channel", "TRUE");
    if (!script.mediaDir.empty()) {
        // Room for the given number of sections, each a block plus its overhead, and 24 bytes
        // more. The section count is widened first so that the product is worked out in 64 bits.
        int64_t total = int64_t(script.sections) * (script.blockSize + DATA_BLOCK_OVERHEAD) + 24;
        add("Device", "Total Buffer Size", std::to_string(total));
    }
    return list;
}

/* offer - a channel towards the requester, connected; null when either step failed. An NDMP
 * channel's mover requests go to `listener` with `cookie`. */
DataChannelO* offer(const FakeDevMgrScript& script, MsgMessageO* request,
                    DataChannelListenerT listener = nullptr, void* cookie = nullptr) {
    // The message's source is turned into the sender's address, which is the far end of the
    // channel. The same helper gives connect the address whose death it watches.
    MsgAddressO* peer = nullptr;
    if (!MsgSenderAddressFromSourceAddress(&peer, request->source) || peer == nullptr)
        return nullptr;
    ListO* options = channelOptions(script);
    // The direction is seen from this side: a plug-in that asks to read needs a channel on which
    // the device manager sends, so a read request gives 1 and a write request 0.
    int32_t sends = request->type == DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG ? 1 : 0;
    DataChannelO* channel = nullptr;
    UniqueT session{};
    UniqueCreateSessionId(&session, 7, 1, 1);
    if (!DataChannelCreateTyped(&channel, peer, script.channelType, sends, 0, script.blockSize, &session,
                                options))
        channel = nullptr;
    ObjRelease(&options);
    ObjRelease(&peer);
    // The listener has to be in place before the connect loop below. A channel that cannot take it
    // is released, which leaves the pointer null and skips the loop.
    if (channel != nullptr && script.channelType == DATA_CHANNEL_NDMP &&
        !DataChannelSetListener(channel, listener, cookie))
        DataChannelRelease(&channel);
    int32_t result = DC_RETRY;
    // DC_RETRY is the one result that is tried again, at most 400 times. Another error, or running
    // out of tries, releases the channel, so the caller gets either a connected channel or null.
    for (int i = 0; channel != nullptr && i < 400 && result == DC_RETRY; i++)
        result = DataChannelConnect(channel);
    if (channel != nullptr && result != DC_OK)
        DataChannelRelease(&channel);
    return channel;
}

// Writes "position P L zero" or "position P L set", where the last word tells whether the session
// id holds a nonzero byte. A request at 65536 for 131072 bytes with an id is noted "position 65536
// 131072 set".
void notePosition(const FakeDevMgrScript& script, MsgMessageO* message) {
    auto* body = static_cast<DevMgrOffsetPositionO*>(message->body);
    if (!ObjCheckType(body, DEVMGR_OFFSET_POSITION_MAGIC)) {
        AppendLine(script.notes, "position malformed");
        return;
    }
    static const uint8_t zero[UNIQUE_SIZE] = {};
    AppendLine(script.notes, "position " + std::to_string(body->position) + " " +
                                 std::to_string(body->length) +
                                 (memcmp(body->sessionId.bytes, zero, UNIQUE_SIZE) == 0 ? " zero" : " set"));
}

void answerNdmp(const FakeDevMgrScript& script, MsgMessageO* message) {
    auto* body = static_cast<DevMgrNdmpTransferStartO*>(message->body);
    static const uint8_t zero[UNIQUE_SIZE] = {};
    // A body of the wrong kind leaves no note, but the request is still answered below according
    // to the script.
    if (ObjCheckType(body, DEVMGR_NDMP_TRANSFER_START_MAGIC))
        AppendLine(script.notes, "ndmp " + std::to_string(body->offset) + " " + std::to_string(body->bytes) +
                                     " " + (body->server != nullptr ? body->server : "(null)") + " " +
                                     std::to_string(body->addressTypes) +
                                     (memcmp(body->id.bytes, zero, UNIQUE_SIZE) == 0 ? " zero" : " set"));
    DevMgrNdmpAddressO* reply = nullptr;
    if (!ObjCreate(&reply, DevMgrNdmpAddressO, DEVMGR_NDMP_ADDRESS_MAGIC, DEVMGR_NDMP_ADDRESS_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    reply->success = script.ndmpAccepts ? 1 : 0;
    ListO* movers = nullptr;
    // A refusal carries success 0 and no address list. An acceptance carries a list with the
    // single string "mover".
    if (script.ndmpAccepts && ListCreateFromPool(&movers, OBJ_STRING_MAGIC, MemGetDefaultPoolId())) {
        ObjStringO* mover = ObjStringNew("mover");
        ListAddLastItem(movers, mover);
        ObjRelease(&mover);
        // The list now belongs to the reply, so releasing the reply at the end is all the cleanup
        // there is for it. The string was released on its own because the list keeps its own hold
        // on it.
        reply->addresses = movers;
    }
    MsgSendObject(message->source, DEVMGR_NDMP_TRANSFER_START_REPLY_MSG, reply);
    ObjRelease(&reply);
}

/* The file-backed drive: one stream across its connections. */
class Drive {
public:
    // The script is kept by reference and must outlive the drive. Segments listed by an earlier
    // run are loaded, so they can be served and file numbers go on after them: with three catalog
    // lines the next file is segment-4. Registering in current() means one drive at a time per
    // process.
    explicit Drive(const FakeDevMgrScript& script) : script_(script) {
        TimeCreateAndSetTimeout(&immediate_, 0, 0);
        TimeCreateAndSetTimeout(&pause_, 0, 200);
        catalog_ = ReadFakeCatalog(script.mediaDir);
        segmentFiles_ = int32_t(catalog_.size());
        current() = this;
    }
    ~Drive() {
        // Cleared before the channel goes, so a mover request that arrives during the teardown
        // finds no drive and is reported as not handled.
        current() = nullptr;
        releaseChannel();
        ObjRelease(&peer_);
        ObjRelease(&immediate_);
        ObjRelease(&pause_);
    }

    bool busy() const {
        // True while work() has something to move: blocks to take from a writer, an extent to
        // serve, or a connected mover to drain. An NDMP writer does not count, since its data
        // bypasses the channel and would keep the loop spinning for nothing.
        return (channel_ != nullptr && writing_ && !dataDone_ && !ndmp()) || serving_ || moverSocket_ != -1;
    }
    TimeTimeoutO* wait() {
        // The choice of timeout sets the pace of runDrive. With data pending the receive just
        // looks for a message and returns, so that work() runs again at once; otherwise it waits
        // for the short pause.
        TimeSetTimeoutImmediate(immediate_);
        if (busy())
            return immediate_;
        // The pause is made anew for each wait, because a timeout counts from when it was set and
        // the previous one may already have run out.
        ObjRelease(&pause_);
        TimeCreateAndSetTimeout(&pause_, 0, 200);
        return pause_;
    }

    /* message - one message for the drive; false when it is not one of the drive's */
    bool message(MsgMessageO* m) {
        switch (m->type) {
        case DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG:
        case DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG:
            connect(m);
            return true;
        case DEVMGR_SEGMENT_END_MSG:
            // The end request and the block flagged as the segment's last can arrive in either
            // order. Whichever comes second ends the segment: here if the block was already taken,
            // in receiveOne if it was not. After a posted warning no such block is waited for.
            endRequested_ = true;
            if (sawEndBlock_ || postWarning_ || ndmp()) /* a mover has its data already */
                endSegment();
            return true;
        case DATA_CHANNEL_NDMP_CONNECT_REQUEST_MSG:
            answerMover(m);
            return true;
        case DATA_CHANNEL_NDMP_TRANSFER_EOD_MSG: {
            auto* eod = static_cast<DataNdmpTransferEodO*>(m->body);
            AppendLine(script_.notes,
                       ObjCheckType(eod, DATA_CHANNEL_NDMP_TRANSFER_EOD_MAGIC)
                           ? "eod " + std::to_string(eod->amount) + " " + std::to_string(eod->value)
                           : std::string("eod malformed"));
            // A mark of 6 in the value means the transfer is starting, not ending, and sets off
            // the cues scripted for moment -2.
            if (ObjCheckType(eod, DATA_CHANNEL_NDMP_TRANSFER_EOD_MAGIC) && eod->value == kNdmpStartMark)
                cuesAt(-2, m->source);
            return true;
        }
        case DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MSG: {
            auto* body = static_cast<ContinueBody*>(m->body);
            const bool valid = ObjCheckType(body, DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MAGIC);
            AppendLine(script_.notes,
                       valid ? "continue " + std::to_string(body->position) + " " + std::to_string(body->type)
                             : std::string("continue malformed"));
            // The scripted reply goes out before the space-left message of newNdmpMedia, so the
            // plug-in sees the answer to its request first.
            scripted(m);
            if (valid && body->type == 1 && ndmp())
                newNdmpMedia(body->position);
            return true;
        }
        case DEVMGR_EOM_WARNING_REPLY_MSG:
            AppendLine(script_.notes, "eom reply");
            return true;
        case DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY_MSG: {
            auto* reply = static_cast<WindowReplyBody*>(m->body);
            AppendLine(script_.notes, std::string("window reply ") +
                                          (ObjCheckType(reply, DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY_MAGIC)
                                               ? std::to_string(reply->serves)
                                               : std::string("malformed")));
            return true;
        }
        case DEVMGR_DATA_CONNECTION_POSITION_MSG:
            // The note is written before the request is judged, so a position that the drive
            // ignores, such as one on a writing channel, still shows in the notes.
            notePosition(script_, m);
            position(m);
            return true;
        case DEVMGR_DATA_CONNECTION_TRUNCATE_MSG:
            AppendLine(script_.notes, "truncate");
            // The extent is dropped before the empty closing block is sent. That block is flagged
            // 3, end of request, so the reader learns that nothing more follows for what it had
            // asked.
            serving_ = false;
            closeServeFile();
            sendEmpty(BACKUP_END_OF_REQUEST);
            return true;
        case DEVMGR_DATA_CONNECTION_CLOSE_MSG:
            AppendLine(script_.notes, "close");
            // A segment still open is entered in the catalog without a segment-ended message. The
            // closed reply goes to the message's own source, before releaseChannel drops the reply
            // address.
            if (segmentOpen_)
                finishSegment();
            MsgSendObject(m->source, DEVMGR_DATA_CONNECTION_CLOSED_MSG, nullptr);
            releaseChannel();
            return true;
        default:
            break;
        }
        // Everything else is left to the script. False means that no reply was scripted, and
        // runDrive then simply drops the message.
        return scripted(m);
    }

    /* scripted - the script's reply to the request, if it has one */
    bool scripted(MsgMessageO* m) {
        // The first entry for a type wins and is not used up, so each repeat of the request gets
        // the same answer. The body is a factory called per send, which gives every reply its own
        // object to release.
        for (const FakeDevMgrReply& r : script_.replies)
            if (r.request == m->type) {
                AppendLine(script_.notes, "request " + std::to_string(m->type));
                void* body = r.body ? r.body() : nullptr;
                MsgSendObject(m->source, r.reply, body);
                ObjRelease(&body);
                return true;
            }
        return false;
    }

    /* cuesAt - the cues of a moment that counts no blocks (afterBlocks -1 or -2) */
    void cuesAt(int64_t moment, MsgAddressO* to) {
        // Moment -1 follows an NDMP transfer start and -2 the start mark in an EOD message. Unlike
        // cues(), nothing remembers that they were sent, so they go out again each time the moment
        // comes.
        for (const FakeDevMgrSend& s : script_.sends)
            if (s.afterBlocks == moment) {
                void* body = s.body ? s.body() : nullptr;
                MsgSendObject(to, s.type, body);
                ObjRelease(&body);
                AppendLine(script_.notes, "sent " + std::to_string(s.type));
            }
    }

    /* afterNdmpStart - the cues for after an NDMP transfer start (afterBlocks -1) */
    void afterNdmpStart(MsgAddressO* to) { cuesAt(-1, to); }

    /* work - one step of data: a block taken from a writer or sent to a reader */
    void work() {
        // The mover is polled before the NDMP check, as that is the case in which it carries the
        // data. The rest moves at most one block per call, which lets runDrive look for messages
        // between blocks.
        pollMover();
        if (ndmp())
            return; /* the data goes to the mover, never through the channel */
        if (channel_ != nullptr && writing_ && !dataDone_)
            receiveOne();
        else if (serving_)
            sendOne();
    }

private:
    static constexpr int32_t BACKUP_END_OF_REQUEST = 3;
    static constexpr int32_t kNdmpStartMark = 6;

    /* newNdmpMedia - the transfer goes on onto new media: its space left, as for a connection */
    void newNdmpMedia(int64_t position) {
        // Same counters as a new write connection, but the channel stays and the reported position
        // is the one the request named, not streamPosition_.
        media_++;
        usedOnMedia_ = 0;
        filePosition_ = 0;
        SpaceLeftBody* left = nullptr;
        if (replyTo_ != nullptr && ObjCreate(&left, SpaceLeftBody, DEVMGR_SEGMENT_SPACE_LEFT_MAGIC,
                                             DEVMGR_SEGMENT_SPACE_LEFT_FORMAT, MemGetDefaultPoolId())) {
            left->position = position;
            left->remaining = script_.mediaSize;
            MsgSendObject(replyTo_, DEVMGR_SEGMENT_SPACE_LEFT_MSG, left);
            ObjRelease(&left);
            AppendLine(script_.notes,
                       "space " + std::to_string(position) + " " + std::to_string(script_.mediaSize));
        }
    }

    void connect(MsgMessageO* m) {
        // One channel at a time: the old one, its held blocks, its mover and its reply address go
        // first. What is kept is the stream itself, so a backup can go on over a second
        // connection.
        releaseChannel();
        writing_ = m->type == DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG;
        channel_ = offer(script_, m, moverListener, nullptr);
        AppendLine(script_.notes, std::string("offered ") + (channel_ != nullptr ? "1" : "0"));
        if (channel_ == nullptr)
            return;
        DataChannelSetHeartBeat(channel_, 1);
        // Done once, for the first requester. Its death comes back as PMGR_PROCESS_DIED_MSG, which
        // is what ends runDrive with 0.
        if (peer_ == nullptr && MsgSenderAddressFromSourceAddress(&peer_, m->source) && peer_ != nullptr)
            ProcInformOnDeath(peer_);
        ObjRelease(&replyTo_);
        replyTo_ = m->source;
        // runDrive releases the message after it is handled, so the address needs a reference of
        // its own to outlive it.
        ObjIncRefCount(replyTo_);
        dataDone_ = false;
        if (!writing_)
            return;
        // Each write connection stands for fresh media. If the first took 3000000 bytes, the
        // second starts as media 2 with nothing used and segment number 0, while the space-left
        // message gives position 3000000 and the full media size.
        media_++;
        usedOnMedia_ = 0;
        filePosition_ = 0;
        warned_ = false;
        postWarning_ = false;
        // With both warning flags cleared as well, the new media takes data again; without that,
        // data() would go on dropping blocks.
        holdLeft_ = 0;
        SpaceLeftBody* left = nullptr;
        if (ObjCreate(&left, SpaceLeftBody, DEVMGR_SEGMENT_SPACE_LEFT_MAGIC, DEVMGR_SEGMENT_SPACE_LEFT_FORMAT,
                      MemGetDefaultPoolId())) {
            left->position = streamPosition_;
            left->remaining = script_.mediaSize;
            MsgSendObject(replyTo_, DEVMGR_SEGMENT_SPACE_LEFT_MSG, left);
            ObjRelease(&left);
        }
        if (blocksTaken_ == 0)
            cues(); /* the cues for "at once" follow the space left */
    }

    void releaseHeld() {
        // Oldest first, so blocks return to the channel in the order they were taken.
        while (!held_.empty()) {
            DataChannelReleaseBuffer(held_.front(), channel_);
            held_.pop_front();
        }
    }

    void releaseChannel() {
        closeMover();
        if (channel_ != nullptr) {
            // The held pointers are forgotten, not given back one by one, because the channel they
            // belong to is released on the next line.
            held_.clear();
            DataChannelRelease(&channel_);
        }
        closeServeFile();
        serving_ = false;
        writing_ = false;
        ObjRelease(&replyTo_);
    }

    // Asked of the live channel, so it is false when there is none. Holding blocks back and the
    // early warning apply to shared memory alone.
    bool shm() const { return channel_ != nullptr && DataChannelType(channel_) == DATA_CHANNEL_SHMEM; }
    bool ndmp() const { return channel_ != nullptr && DataChannelType(channel_) == DATA_CHANNEL_NDMP; }

    /* ---- the mover of an NDMP channel: a loopback listener that takes the raw data ---- */

    /* the channel keeps a reference to its listener's cookie, so the drive is found here */
    static Drive*& current() {
        static Drive* drive = nullptr;
        return drive;
    }
    static int32_t moverListener(MsgMessageO* m, void*) {
        // The cookie carries nothing, so the drive comes from current(). With no drive the message
        // is reported as not handled, which leaves it to others.
        if (current() == nullptr)
            return eMsgWaitResultNotHandled;
        current()->answerMover(m);
        return eMsgWaitResultHandled;
    }

    /* answerMover - the data side asks where the mover is: it listens on loopback and says so */
    void answerMover(MsgMessageO* m) {
        auto* request = static_cast<DataNdmpConnectRequestO*>(m->body);
        AppendLine(script_.notes, ObjCheckType(request, DATA_CHANNEL_NDMP_CONNECT_REQUEST_MAGIC)
                                      ? "mover request " + std::to_string(request->startPosition)
                                      : std::string("mover request malformed"));
        // The listening socket is made for the first request and reused for later ones, so
        // repeated requests on a channel get the same port until closeMover shuts it.
        if (listenSocket_ == -1) {
            listenSocket_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof a;
            // The port in the address is 0, which makes the kernel choose a free one; getsockname
            // then reads back which. If a step fails the socket is closed and the request gets no
            // reply.
            if (listenSocket_ == -1 || bind(listenSocket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                listen(listenSocket_, 1) != 0 ||
                getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
                AppendLine(script_.notes, "mover listen failed");
                closeMover();
                return;
            }
            moverPort_ = ntohs(a.sin_port);
        }
        DataNdmpConnectReplyO* reply = nullptr;
        if (!ObjCreate(&reply, DataNdmpConnectReplyO, DATA_CHANNEL_NDMP_CONNECT_REPLY_MAGIC,
                       DATA_CHANNEL_NDMP_CONNECT_REPLY_FORMAT, MemGetDefaultPoolId()))
            return;
        reply->addresses = ListNewFromPool(0, MemGetDefaultPoolId());
        MsgIpcConnectO* item = nullptr; /* any kind whose fields begin type, IPv4 (host order), port */
        if (ObjCreate(&item, MsgIpcConnectO, MSG_IPC_CONNECT_MAGIC, MSG_IPC_CONNECT_FORMAT,
                      MemGetDefaultPoolId())) {
            item->kind = DATA_NDMP_ADDRESS_TCP;
            item->processId = int32_t(INADDR_LOOPBACK);
            item->osId = moverPort_;
            ListPushLastItem(reply->addresses, &item);
        }
        MsgSendReply(m, DATA_CHANNEL_NDMP_CONNECT_REPLY_MSG, reply);
        ObjRelease(&reply);
    }

    void pollMover() {
        // The listening socket is non-blocking, so this costs nothing when nobody has connected.
        // One mover connection is served at a time, and its byte count starts at 0.
        if (listenSocket_ != -1 && moverSocket_ == -1) {
            moverSocket_ = accept4(listenSocket_, nullptr, nullptr, SOCK_NONBLOCK);
            if (moverSocket_ != -1)
                moverBytes_ = 0;
        }
        if (moverSocket_ == -1)
            return;
        uint8_t buffer[65536];
        // Reads until the socket has no more for now. The bytes are counted and thrown away; the
        // total is all that reaches the notes.
        for (;;) {
            ssize_t n = recv(moverSocket_, buffer, sizeof buffer, 0);
            if (n > 0) {
                moverBytes_ += n;
                continue;
            }
            // Zero means the sender closed its side, and a real error ends the connection too;
            // both write the total as "mover N". When there is just nothing to read yet, the
            // socket stays open for the next call.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                AppendLine(script_.notes, "mover " + std::to_string(moverBytes_));
                ::close(moverSocket_);
                moverSocket_ = -1;
            }
            return;
        }
    }

    void closeMover() {
        if (moverSocket_ != -1) {
            // Takes in what has already arrived, so the total is complete. This call may meet the
            // end of the stream and write the note itself, hence the second check, which keeps the
            // note from being written twice.
            pollMover();
            if (moverSocket_ != -1) {
                AppendLine(script_.notes, "mover " + std::to_string(moverBytes_));
                ::close(moverSocket_);
                moverSocket_ = -1;
            }
        }
        if (listenSocket_ != -1) {
            ::close(listenSocket_);
            listenSocket_ = -1;
        }
    }

    void openSegment() {
        // Called for every write, but acts on the first bytes of a segment only. A segment without
        // data therefore gets no file and no catalog line.
        if (segmentOpen_)
            return;
        segmentOpen_ = true;
        segmentStart_ = streamPosition_;
        segmentLength_ = 0;
        segmentName_ = "segment-" + std::to_string(++segmentFiles_);
        // With discardData the file stays null, yet the lengths are still counted and the segment
        // still reaches the catalog.
        if (!script_.discardData)
            file_ = fopen((script_.mediaDir + "/" + segmentName_).c_str(), "wb");
    }

    void write(const uint8_t* data, int64_t n) {
        if (n <= 0)
            return;
        openSegment();
        // Data beyond the media size is cut off and noted. With 100 bytes of media and 90 used, a
        // write of 20 stores 10 and the stream moves on by 10.
        if (usedOnMedia_ + n > script_.mediaSize) {
            AppendLine(script_.notes, "overrun");
            n = std::max<int64_t>(0, script_.mediaSize - usedOnMedia_);
        }
        if (file_ != nullptr && n > 0)
            fwrite(data, 1, size_t(n), file_);
        // The three counters move together, with or without a file. Segment length and media use
        // start over; the stream position runs on across segments and media.
        segmentLength_ += n;
        streamPosition_ += n;
        usedOnMedia_ += n;
    }

    void finishSegment() {
        // The file is closed before the catalog line is added, so its data is flushed by the time
        // a reader can find the segment.
        if (file_ != nullptr) {
            fclose(file_);
            file_ = nullptr;
        }
        if (segmentOpen_) {
            FakeSegment s{segmentStart_, segmentLength_, segmentName_, media_, filePosition_};
            catalog_.push_back(s);
            AppendLine(script_.mediaDir + "/catalog",
                       std::to_string(s.start) + " " + std::to_string(s.length) + " " + s.file + " " +
                           std::to_string(s.media) + " " + std::to_string(s.filePosition));
            AppendLine(script_.notes, "segment " + std::to_string(s.start) + " " + std::to_string(s.length));
        }
        segmentOpen_ = false;
        // Counted even when no segment was open, so an empty segment still takes up a number on
        // the media.
        filePosition_++;
    }

    void endSegment() {
        finishSegment();
        // Both flags are cleared so that the next segment needs its own end request and its own
        // closing block.
        endRequested_ = false;
        sawEndBlock_ = false;
        // Reports the space left on the media: 700 after 300 of 1000 bytes. Once the warning mark
        // was reached it is 0, whatever remains behind the mark.
        ObjInt64O* left = ObjInt64New(warned_ ? 0 : script_.mediaSize - usedOnMedia_);
        if (replyTo_ != nullptr)
            MsgSendObject(replyTo_, DEVMGR_SEGMENT_ENDED_MSG, left);
        ObjRelease(&left);
    }

    /* reset - the stream cut back: segments end where it now goes on */
    void reset(int64_t to) {
        streamPosition_ = to;
        AppendLine(script_.notes, "reset " + std::to_string(to));
        std::string lines;
        for (FakeSegment& s : catalog_) {
            // With segments 0 to 100 and 100 to 200, a reset to 150 shortens the second to 50
            // bytes. A reset to 50 cuts the first to 50 and the second to 0; an empty entry stays
            // listed but holding() cannot match it.
            if (s.start + s.length > to)
                s.length = std::max<int64_t>(0, to - s.start);
            lines += std::to_string(s.start) + " " + std::to_string(s.length) + " " + s.file + " " +
                     std::to_string(s.media) + " " + std::to_string(s.filePosition) + "\n";
        }
        // Lengths of lines already on disk have changed, so the catalog is rewritten whole instead
        // of appended to.
        WriteFile(script_.mediaDir + "/catalog", lines);
    }

    void raiseWarning() {
        // The order matters to the writer: the channel is marked and the warning sent while the
        // held blocks are still kept back, and just then are they released. A writer waiting for a
        // free buffer thus gets one after the warning is out.
        DataChannelSetEOM(channel_, 1);
        EomWarningBody* body = nullptr;
        if (ObjCreate(&body, EomWarningBody, DEVMGR_EOM_WARNING_REQUEST_MAGIC,
                      DEVMGR_EOM_WARNING_REQUEST_FORMAT, MemGetDefaultPoolId())) {
            body->position = warnPosition_;
            MsgSendObject(replyTo_, DEVMGR_EOM_WARNING_REQUEST_MSG, body);
            ObjRelease(&body);
        }
        AppendLine(script_.notes, "warn " + std::to_string(warnPosition_));
        postWarning_ = true;
        releaseHeld();
    }

    void cues() {
        // Sends what is scripted for the current block count. sentAt_ is updated after the loop,
        // so several cues for the same count all go out, while a second call at that count sends
        // nothing.
        for (const FakeDevMgrSend& s : script_.sends)
            if (s.afterBlocks == blocksTaken_ && replyTo_ != nullptr && blocksTaken_ != sentAt_) {
                void* body = s.body ? s.body() : nullptr;
                MsgSendObject(replyTo_, s.type, body);
                ObjRelease(&body);
                AppendLine(script_.notes, "sent " + std::to_string(s.type));
            }
        sentAt_ = blocksTaken_;
    }

    /* data - a writer's data block: on the media up to the warning mark */
    void data(const uint8_t* bytes, int32_t used) {
        // Example: media of 1000000 with an early warning of 200000 puts the mark at 800000. With
        // 790000 used, a block of 65536 has its first 10000 bytes written and the rest dropped,
        // and the warning names the stream position at the mark.
        const int64_t mark = script_.mediaSize - script_.earlyWarning;
        // Past the mark nothing is stored until a new write connection clears the flag.
        if (warned_)
            return;
        if (script_.earlyWarning > 0 && shm() && usedOnMedia_ + used >= mark) {
            write(bytes, mark - usedOnMedia_);
            warnPosition_ = streamPosition_;
            warned_ = true;
            // How many further blocks to take before the warning is sent; with 0 it goes out on
            // the block that crossed the mark.
            holdLeft_ = script_.warnHold;
            return;
        }
        write(bytes, used);
    }

    void receiveOne() {
        void* got = nullptr;
        int32_t r = DataChannelGetReceiveBuffer(&got, channel_);
        if (r == DC_RETRY)
            return;
        // DC_EOM still delivers a block and is handled like DC_OK. With another result the channel
        // is given up, and the held pointers are forgotten first, since they point into it.
        if (r != DC_OK && r != DC_EOM) {
            AppendLine(script_.notes, "channel lost " + std::to_string(r));
            held_.clear();
            DataChannelRelease(&channel_);
            return;
        }
        auto* b = static_cast<uint8_t*>(got);
        int32_t used = 0, offset = 0;
        DataBlockGetBytesUsed(b, &used);
        DataBlockGetOffset(b, &offset);
        // The payload begins behind the header area and the block's own offset, which the writer
        // may have set.
        const uint8_t* bytes = b + DATA_BLOCK_HEADER_AREA + offset;
        const int32_t flag = b[kRequestFlagAt];
        if (script_.noteBlocks)
            AppendLine(script_.notes, "block " + std::to_string(flag) + " " + std::to_string(used));
        blocksTaken_++;
        bool holdThis = shm();
        if (warned_ && !postWarning_) {
            /* taken, not written: the media is past its mark */
            held_.push_back(b);
            if (--holdLeft_ <= 0)
                raiseWarning();
            if (endRequested_ && postWarning_)
                endSegment();
            cues();
            return;
        }
        switch (flag) {
        case 0:
        case 2:
        case 3:
            // Plain blocks and both kinds of end block may carry data. Flag 2 marks the last block
            // of a segment, flag 3 the last of the request, after which receiving stops.
            data(bytes, used);
            if (flag == 2 && !warned_)
                sawEndBlock_ = true;
            if (flag == 3)
                dataDone_ = true;
            break;
        case 5:
            if (!warned_)
                reset(int64_t(hv::GetLe64(b + DATA_BLOCK_HEADER_AREA)));
            break;
        default: /* 8 discard, 6 NDMP start */
            break;
        }
        if (warned_ && !postWarning_) {
            /* this block crossed the mark: it and the ones before stay with the drive; after a
             * block that ends the segment or the request nothing more comes to wait for */
            if (flag == 2 || flag == 3)
                holdLeft_ = 0;
            held_.push_back(b);
            if (holdLeft_ <= 0)
                raiseWarning();
            if (endRequested_ && postWarning_)
                endSegment();
            cues();
            return;
        }
        if (endRequested_ && (sawEndBlock_ || postWarning_))
            endSegment(); /* after the block that closes the segment, and after any warning */
        if (warned_)
            holdThis = false;
        if (holdThis) {
            held_.push_back(b);
            // On shared memory the newest blocks are kept and older ones returned. With holdBack 4
            // four stay held; with 0 or 1 the latest one still does.
            while (int32_t(held_.size()) > std::max(1, script_.holdBack)) {
                DataChannelReleaseBuffer(held_.front(), channel_);
                held_.pop_front();
            }
        } else {
            // Blocks held earlier go back before this one, which keeps the return in order.
            releaseHeld();
            DataChannelReleaseBuffer(b, channel_);
        }
        cues();
    }

    /* ---- reading ---- */

    const FakeSegment* holding(int64_t at) const {
        // Searched from the newest, so that where two entries cover the same position, the one
        // written later is served. The end is exclusive: a segment at 0 of length 100 holds 99 but
        // not 100.
        for (auto it = catalog_.rbegin(); it != catalog_.rend(); ++it)
            if (at >= it->start && at < it->start + it->length)
                return &*it;
        return nullptr;
    }

    void closeServeFile() {
        if (serveFile_ != nullptr) {
            fclose(serveFile_);
            serveFile_ = nullptr;
        }
    }

    void position(MsgMessageO* m) {
        auto* body = static_cast<DevMgrOffsetPositionO*>(m->body);
        // A new position replaces the extent being served. On a writing or NDMP channel, or with a
        // malformed body, the old extent ends and nothing new begins.
        closeServeFile();
        serving_ = false;
        if (!ObjCheckType(body, DEVMGR_OFFSET_POSITION_MAGIC) || channel_ == nullptr || writing_ || ndmp())
            return;
        const FakeSegment* s = holding(body->position);
        // A position that no segment holds, or an empty length, is answered with an empty block
        // flagged 1, so the reader is not left waiting. A file that cannot be opened or positioned
        // gets the same answer.
        if (s == nullptr || body->length <= 0) {
            sendEmpty(1);
            return;
        }
        servePos_ = body->position;
        const int64_t segmentEnd = s->start + s->length;
        // An extent is served from one segment. For a segment from 0 to 100, a request at 60 for
        // 80 bytes stops at 100 and pastSegment_ makes sendOne flag the last block 2; a request
        // for 30 bytes ends in flag 3.
        serveEnd_ = std::min(body->position + body->length, segmentEnd);
        pastSegment_ = body->position + body->length > segmentEnd;
        serveFile_ = fopen((script_.mediaDir + "/" + s->file).c_str(), "rb");
        if (serveFile_ == nullptr || fseeko(serveFile_, servePos_ - s->start, SEEK_SET) != 0) {
            closeServeFile();
            sendEmpty(1);
            return;
        }
        firstBlock_ = true;
        serving_ = true;
    }

    uint8_t* freeBlock() {
        // Tries up to 100 times while the reader has no buffer free, and handles one waiting
        // message between tries. Callers must expect the drive's state to have changed on return.
        for (int i = 0; i < 100 && channel_ != nullptr; i++) {
            void* b = nullptr;
            int32_t r = DataChannelGetSendBuffer(&b, channel_);
            if (r == DC_OK || r == DC_EOM)
                return static_cast<uint8_t*>(b);
            if (r != DC_RETRY)
                break;
            MsgMessageO* m = nullptr; /* a close may be waiting: handle it first */
            TimeSetTimeoutImmediate(immediate_);
            if (MsgReceive(&m, immediate_) && m != nullptr) {
                int32_t type = m->type;
                message(m);
                ObjRelease(&m);
                // These three change or end what was being sent, so the caller must not carry on
                // with its old block. Null tells it to stop.
                if (type == DEVMGR_DATA_CONNECTION_CLOSE_MSG || type == DEVMGR_DATA_CONNECTION_POSITION_MSG ||
                    type == DEVMGR_DATA_CONNECTION_TRUNCATE_MSG)
                    return nullptr;
            }
        }
        return nullptr;
    }

    /* send - the block handed to the reader; a block once stamped must go, or the reader
     * would lose its place in the sequence */
    void send(uint8_t* b) {
        void* block = b;
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 300, 0);
        int32_t r = DC_RETRY;
        // Repeats on DC_RETRY for as long as 300 seconds. Messages are not handled meanwhile, so a
        // reader that stalls holds up the whole drive.
        while (r == DC_RETRY && channel_ != nullptr && !TimeTimeoutHasExpired(limit))
            r = DataChannelSendBuffer(&block, channel_);
        ObjRelease(&limit);
        if (r != DC_OK)
            AppendLine(script_.notes, "send failed " + std::to_string(r));
    }

    void sendEmpty(int32_t flag) {
        // There is nobody to read on a writing channel or without one.
        if (channel_ == nullptr || writing_)
            return;
        uint8_t* b = freeBlock();
        if (b == nullptr)
            return;
        DataBlockSetBytesUsed(b, 0);
        DataChannelSetFlag(channel_, b, kRequestFlag, flag);
        // Flag 2 of the block marks the first one of an extent. It is an index into the flag area,
        // not to be confused with the value 2 of the request flag.
        DataChannelSetFlag(channel_, b, 2, firstBlock_ ? 1 : 0);
        send(b);
    }

    void sendOne() {
        uint8_t* b = freeBlock();
        // freeBlock may have handled a message that stopped the serving, so this is checked again
        // after it returns.
        if (b == nullptr || !serving_)
            return;
        // Full blocks until the rest is smaller: 70000 bytes at a block size of 65536 go as 65536
        // and then 4464.
        const int64_t n = std::min<int64_t>(script_.blockSize, serveEnd_ - servePos_);
        size_t got = n > 0 ? fread(b + DATA_BLOCK_HEADER_AREA, 1, size_t(n), serveFile_) : 0;
        DataBlockSetBytesUsed(b, int32_t(got));
        DataBlockSetOffset(b, 0);
        DataChannelSetFlag(channel_, b, 2, firstBlock_ ? 1 : 0);
        firstBlock_ = false;
        servePos_ += int64_t(got);
        int32_t flag = 0;
        // The last block is recognised before it is sent, so the end flag travels with the data. A
        // file shorter than the catalog says gives got 0 and ends the extent too, instead of
        // looping.
        if (servePos_ >= serveEnd_ || got == 0) {
            flag = pastSegment_ ? 2 : BACKUP_END_OF_REQUEST;
            serving_ = false;
            closeServeFile();
        }
        DataChannelSetFlag(channel_, b, kRequestFlag, flag);
        send(b);
    }

    const FakeDevMgrScript& script_;
    TimeTimeoutO* immediate_ = nullptr;
    TimeTimeoutO* pause_ = nullptr;
    DataChannelO* channel_ = nullptr;
    // The first requester, kept for the death notice; replyTo_ is the requester of the current
    // connection and changes with each one.
    MsgAddressO* peer_ = nullptr;
    MsgAddressO* replyTo_ = nullptr;
    bool writing_ = false;
    bool dataDone_ = false;
    int32_t media_ = 0;
    int64_t usedOnMedia_ = 0;
    // The position in the whole stream. It survives connections and changes of media, and only
    // reset() moves it back.
    int64_t streamPosition_ = 0;
    int32_t filePosition_ = 0;
    std::vector<FakeSegment> catalog_;
    int32_t segmentFiles_ = 0;
    bool segmentOpen_ = false;
    int64_t segmentStart_ = 0;
    int64_t segmentLength_ = 0;
    std::string segmentName_;
    FILE* file_ = nullptr;
    bool sawEndBlock_ = false;
    bool endRequested_ = false;
    // Set when the mark is reached, while postWarning_ is set when the warning has been sent.
    // Between the two, blocks are taken and held but not written.
    bool warned_ = false;
    bool postWarning_ = false;
    int32_t holdLeft_ = 0;
    int64_t warnPosition_ = 0;
    std::deque<void*> held_;
    int64_t blocksTaken_ = 0;
    // The block count whose cues were last sent; -1 lets the cues for count 0 go out.
    int64_t sentAt_ = -1;
    bool serving_ = false;
    bool pastSegment_ = false;
    bool firstBlock_ = false;
    int64_t servePos_ = 0;
    int64_t serveEnd_ = 0;
    FILE* serveFile_ = nullptr;
    int listenSocket_ = -1;
    int moverSocket_ = -1;
    int32_t moverPort_ = 0;
    int64_t moverBytes_ = 0;
};

// Returns 0 when the watched requester dies and 11 when the time limit runs out. Each turn handles
// at most one message and then does one step of data work.
int runDrive(const FakeDevMgrScript& script, TimeTimeoutO* limit) {
    Drive drive(script);
    while (!TimeTimeoutHasExpired(limit)) {
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, drive.wait()) && message != nullptr) {
            int32_t type = message->type;
            if (type == MSG_PING_MSG) {
                MsgPong(message);
            } else if (type == PMGR_PROCESS_DIED_MSG) {
                ObjRelease(&message);
                return 0;
            } else if (type == DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG) {
                answerNdmp(script, message);
                // The cues follow the reply to the transfer start, so the requester has its answer
                // before a scripted message reaches it.
                drive.afterNdmpStart(message->source);
            } else {
                drive.message(message);
            }
            ObjRelease(&message);
        }
        drive.work();
    }
    return 11;
}

} // namespace

std::vector<FakeSegment> ReadFakeCatalog(const std::string& mediaDir) {
    // A missing catalog gives an empty result, and a line without all five fields is skipped.
    // Fields are split at blanks, so a file name must not contain one.
    std::vector<FakeSegment> out;
    std::ifstream in(mediaDir + "/catalog");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        FakeSegment s;
        if (fields >> s.start >> s.length >> s.file >> s.media >> s.filePosition)
            out.push_back(s);
    }
    return out;
}

int RunFakeDevMgr(const FakeDevMgrScript& script) {
    // Joining the machine comes first, since messages depend on it; the result is 10 when it
    // fails, 0 after a regular end and 11 when the time ran out.
    if (!ProcInitializeTags(-2, 9, "Fake device manager", -1))
        return 10;
    AppendLine(script.notes, "devmgr " + std::to_string(ProcGetId()));
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, script.seconds, 0);
    // A media directory selects the file-backed drive. Without one the loop below only answers and
    // notes requests, and an offered channel carries no data from this side.
    if (!script.mediaDir.empty()) {
        int result = runDrive(script, limit);
        ObjRelease(&limit);
        if (result == 0)
            ProcCleanup(0);
        return result;
    }
    DataChannelO* channel = nullptr;
    int result = 11;
    bool done = false;
    while (!done && !TimeTimeoutHasExpired(limit)) {
        MsgMessageO* message = nullptr;
        // Waits on the overall limit itself, so the loop sleeps until a message comes or time is
        // up, and the condition is then checked again.
        if (!MsgReceive(&message, limit) || message == nullptr)
            continue;
        int32_t type = message->type;
        if (type == MSG_PING_MSG) {
            MsgPong(message);
        } else if (type == DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG ||
                   type == DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG) {
            auto* options = static_cast<DevMgrDataConnectionOptionsO*>(message->body);
            AppendLine(script.notes,
                       std::string("connect ") +
                           (type == DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG ? "read " : "write ") +
                           (ObjCheckType(options, DEVMGR_DATA_CONNECTION_OPTIONS_MAGIC)
                                ? std::to_string(options->value)
                                : std::string("malformed")));
            // Die ends the process without answering the request, Refuse ends it after a refusal;
            // both count as a regular end with 0.
            if (script.cue == FakeDevMgrCue::Die) {
                result = 0;
                done = true;
            } else if (script.cue == FakeDevMgrCue::Refuse) {
                MsgSendObject(message->source, DEVMGR_CONNECTION_REFUSED_MSG, nullptr);
                result = 0;
                done = true;
            } else {
                channel = offer(script, message);
                AppendLine(script.notes, std::string("offered ") + (channel != nullptr ? "1" : "0"));
            }
        } else if (type == DEVMGR_DATA_CONNECTION_POSITION_MSG) {
            notePosition(script, message);
        } else if (type == DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG) {
            answerNdmp(script, message);
        } else if (type == DEVMGR_DATA_CONNECTION_TRUNCATE_MSG) {
            AppendLine(script.notes, "truncate");
        } else if (type == DEVMGR_DATA_CONNECTION_CLOSE_MSG) {
            AppendLine(script.notes, "close");
            MsgSendObject(message->source, DEVMGR_DATA_CONNECTION_CLOSED_MSG, nullptr);
            result = 0;
            done = true;
        }
        ObjRelease(&message);
    }
    // The channel is released while the process is still part of the machine; ProcCleanup comes
    // last and runs just for a result of 0.
    if (channel != nullptr)
        DataChannelRelease(&channel);
    ObjRelease(&limit);
    if (result == 0)
        ProcCleanup(0);
    return result;
}

} // namespace hvtest
