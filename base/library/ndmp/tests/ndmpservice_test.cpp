// The TAPE, MOVER and DATA client modules against the scripted NDMP peer
// (tests/support/ndmp_peer.py) on loopback, for what a real server never sends: read replies
// with data and an error or more data than asked, space residues, version 2 and 3 reply
// forms, an undecodable listen reply, and the data connect over a list of TCP addresses.
// The peer notes every request with what it carried.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "core/objwrappers.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "ndmp/ndmp.h"
#include "ndmptest.h"

namespace {

// Calls the tape, mover and data functions on a channel opened at a chosen protocol version and
// checks what they return and what they send. open() starts the peer with options that shape its
// replies, connects, and insists on the exact version, since request and reply forms differ
// between versions. The peer's notes show the requests that went out, while the trace, the
// channel's last-error values and the direct log show how the replies were taken. Tests that run
// several rounds must disconnect, stop the peer and remove its notes before the next open(), or
// old lines would be read as new ones.
class NdmpServiceTest : public hvtest::CoreTest {
protected:
    NdmpServiceTest() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        hvtest::StartRecordingTrace();
        LogUnsetAddress(); // log records go to the home's direct-log file
        ASSERT_EQ(NdmpInitialize(&session_, nullptr), 1);
    }
    // Closes the channel before stopping the peer, so that the close still has a reader, and
    // releases the session last, after its poll handler is gone. Tests that disconnect by
    // themselves leave channel_ null and skip the first step.
    void TearDown() override {
        if (HasFailure())
            for (const auto& line : hvtest::TracedLines())
                fprintf(stderr, "trace: %s\n", line.c_str());
        if (channel_ != nullptr) {
            NdmpConnectClose(channel_);
            NdmpChannelDisconnect(&channel_);
        }
        peer_.stopByClosingInput();
        MsgPacketO* packet = nullptr;
        while (MsgReceivePopPacket(&packet))
            ObjRelease(&packet);
        MsgHandlerRemove(NdmpSessionPoll, session_);
        ObjRelease(&session_);
        hvtest::CoreTest::TearDown();
    }

    /* open - the scripted peer, and a connection to it at a version */
    void open(int32_t version, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         std::string(HV_SOURCE_DIR) + "/tests/support/ndmp_peer.py", "0",
                                         home_.file("peer.notes"), "plain"};
        argv.insert(argv.end(), options.begin(), options.end());
        peer_.start(argv, home_.file("peer.log"));
        // The port is known only from this line. On a later round it must come from the new peer,
        // which is why the loops remove the notes file.
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !hvtest::LinesStartingWith(home_.file("peer.notes"), "LISTENING").empty(); },
            std::chrono::seconds(20)))
            << hvtest::ReadFile(home_.file("peer.log"));
        port_ =
            std::stoi(hvtest::LinesStartingWith(home_.file("peer.notes"), "LISTENING ").back().substr(10));
        ASSERT_EQ(NdmpChannelConnect(&channel_, session_, "127.0.0.1", port_), 1);
        ASSERT_EQ(NdmpConnectOpen(channel_, version), 1);
        // The version passed above is only an upper limit, so a fall-back would go unnoticed and
        // the test would check the wrong message forms.
        ASSERT_EQ(NdmpVersion(channel_), version);
    }
    std::vector<std::string> noted(const std::string& prefix) {
        return hvtest::LinesStartingWith(home_.file("peer.notes"), prefix);
    }
    /* logged - the texts of the records in the home's direct-log file */
    std::vector<std::string> logged() {
        std::string file = hvtest::ReadFile(home_.file("logs/direct-log"));
        std::vector<std::string> texts;
        // Records start 20 bytes into the file. Each begins with its own length, which counts the
        // two length bytes too, so adding it leads to the next record.
        for (size_t at = 20; at + 2 <= file.size();) {
            // The low byte comes first: bytes 0x2C and 0x01 give 0x2C + 0x100 = 300.
            size_t length = uint8_t(file[at]) | uint8_t(file[at + 1]) << 8;
            // A length of 0 would keep the loop at the same place for ever, and one that reaches
            // past the end means an incomplete record.
            if (length == 0 || at + length > file.size())
                break;
            // LogGetLogString formats a log message object, so the raw record is wrapped in one
            // first.
            auto* m = ObjNew(LogdMessageO, LOGD_MESSAGE_MAGIC, LOGD_MESSAGE_FORMAT, MemGetDefaultPoolId());
            m->data.size = int32_t(length);
            m->data.data = MemAllocateFromPool(int32_t(length), MemGetDefaultPoolId());
            memcpy(m->data.data, file.data() + at, length);
            char* text = LogGetLogString(m, nullptr);
            // A record without text still adds an empty string, so the result has one entry per
            // record.
            texts.push_back(text != nullptr ? text : "");
            MemFree(&text);
            ObjRelease(&m);
            at += length;
        }
        return texts;
    }

    hvtest::TempHome home_;
    hvtest::Started peer_;
    int port_ = 0;
    NdmpO* session_ = nullptr;
    // Null whenever no connection is open; TearDown goes by this.
    NdmpChannelO* channel_ = nullptr;
};

/* tcpAddress - a common TCP address listing the ports in order, all on 127.0.0.1 */
NdmpAddressO* tcpAddress(const std::vector<uint32_t>& ports) {
    // The caller releases the result. An empty port list gives a valid address with no entries,
    // which one test needs.
    auto* address = ObjNew(NdmpAddressO, NDMP_ADDRESS_MAGIC, NDMP_ADDRESS_FORMAT, MemGetDefaultPoolId());
    address->addrType = NDMP_ADDR_TCP;
    ListO* list = ListNewFromPool(NDMP_TCP_ADDRESS_MAGIC, MemGetDefaultPoolId());
    for (uint32_t port : ports) {
        auto* tcp =
            ObjNew(NdmpTcpAddressO, NDMP_TCP_ADDRESS_MAGIC, NDMP_TCP_ADDRESS_FORMAT, MemGetDefaultPoolId());
        // The loopback address as a plain number; the peer notes it in hex as 7f000001.
        tcp->ipAddr = 0x7F000001u;
        tcp->port = port;
        // The list takes over the reference, so tcp is not released here.
        ListPushLastItem(list, &tcp);
    }
    address->addr = list;
    return address;
}

// Builds a request for one name. The backup type is left unset on purpose of the tests, which look
// for the default the library fills in, and a null directory leaves that field unset.
NdmpDataStartRecoverRequestO* recoverRequest(const char* destinationDir, const char* name) {
    auto* request = ObjNew(NdmpDataStartRecoverRequestO, NDMP_DATA_START_RECOVER_REQUEST_MAGIC,
                           NDMP_DATA_START_RECOVER_REQUEST_FORMAT, MemGetDefaultPoolId());
    request->nlist = ListNewFromPool(NDMP_NAME_MAGIC, MemGetDefaultPoolId());
    auto* n = ObjNew(NdmpNameO, NDMP_NAME_MAGIC, NDMP_NAME_FORMAT, MemGetDefaultPoolId());
    n->originalPath = StrDuplicateIntoPool("/home/x", MemGetDefaultPoolId());
    if (destinationDir != nullptr)
        n->destinationDir = StrDuplicateIntoPool(destinationDir, MemGetDefaultPoolId());
    n->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    // An arbitrary value that is easy to find again in the peer's notes and the trace.
    n->fhInfo = 77;
    ListPushLastItem(request->nlist, &n);
    return request;
}

TEST_F(NdmpServiceTest, ReadRepliesGiveTheDataTheyCarryAndKeepTheirError) {
    // The option given to the peer, then what the call has to return, the count it stores and the
    // error that remains afterwards.
    struct Case {
        const char* read;
        int32_t result, count, lastError;
    };
    // End of file is a success with its own count; data with an error hands over the data
    // and leaves the error for the next call; a reply longer than the buffer is cut to it.
    const Case cases[] = {{"eof", 1, NDMP_TAPE_READ_EOF_COUNT, 0},
                          {"data-error", 1, 100, NDMP_IO_ERR},
                          {"oversize", 1, 256, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        // Each round has its own channel, so the error left by the second case cannot show up in
        // the third.
        open(4, {std::string("read=") + c.read});
        // The last 64 bytes lie beyond the 256 offered to the call. They keep 0xee unless a reply
        // that is too long is copied whole.
        std::vector<uint8_t> buffer(256 + 64, 0xee);
        int32_t count = 0;
        EXPECT_EQ(NdmpTapeRead(&count, channel_, buffer.data(), 256), c.result);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(NdmpTapeLastError(channel_), c.lastError);
        EXPECT_EQ(buffer[256], 0xee); // nothing beyond the buffer given
        // Only the data-error case has this count. Its bytes run from 0 to 99, which shows that
        // the data was copied although the reply carried an error.
        if (c.count == 100) {
            for (int i = 0; i < 100; ++i)
                ASSERT_EQ(buffer[i], i);
        }
        // The whole buffer size is asked for in a single request, with no second read after a
        // short or failed one.
        EXPECT_EQ(noted("READ"), std::vector<std::string>{"READ 256"});
        EXPECT_EQ(NdmpMoverActive(channel_), 0);
        NdmpConnectClose(channel_);
        NdmpChannelDisconnect(&channel_);
        peer_.stopByClosingInput();
        // The next round waits for a LISTENING line and expects exactly one READ line, so neither
        // may be left over.
        unlink(home_.file("peer.notes").c_str());
    }
    EXPECT_TRUE(hvtest::Traced("TapeRead read EOF"));
    EXPECT_TRUE(hvtest::Traced("TapeRead: body error reading 256 bytes: NDMP_IO_ERR"));
}

TEST_F(NdmpServiceTest, SpacingBackwardSendsThePositiveCountAndNegatesTheResidue) {
    open(4, {"resid=1"});
    // The sign selects the operation: -3 goes out as backward spacing, operation 3, with count 3.
    // The peer reports 1 block not spaced, which is stored as -1, so -3 - (-1) = -2 blocks were
    // covered.
    EXPECT_EQ(NdmpTapeSpaceBlocks(channel_, -3), 1);
    EXPECT_EQ(NdmpTapeResidue(channel_), -1);
    EXPECT_EQ(NdmpTapeSpaceFileMarks(channel_, 2), 1);
    // Forward spacing keeps the residue as the peer sent it.
    EXPECT_EQ(NdmpTapeResidue(channel_), 1);
    EXPECT_EQ(NdmpTapeRewind(channel_), 1);
    EXPECT_EQ(NdmpTapeWriteFileMarks(channel_, 1), 1);
    EXPECT_EQ(NdmpTapeReady(channel_), 1); // version 4 sends test unit ready
    // Each note holds the operation and then the count, in the order of the five calls above.
    // Rewind and the ready test carry a count of 0.
    EXPECT_EQ(noted("MTIO"),
              (std::vector<std::string>{"MTIO 3 3", "MTIO 0 2", "MTIO 4 0", "MTIO 5 1", "MTIO 7 0"}));
    EXPECT_TRUE(hvtest::Traced("Op NDMP_MTIO_BSR (3) Count 3"));
    EXPECT_TRUE(hvtest::Traced("Residue 1"));
    // Mode 5 is sent as it is; with "Raw Mode" 5 the trace calls it special.
    if (channel_->options == nullptr)
        channel_->options = ListNewFromPool(0, MemGetDefaultPoolId());
    // The option changes only how mode 5 is named in the trace; the number sent stays the same, as
    // the OPEN note shows.
    StnzListSetKeywordFromInteger(channel_->options, nullptr, "Mover Server", "Raw Mode", 5, 1);
    EXPECT_EQ(NdmpTapeOpen(channel_, "/dev/nst0", 5), 1);
    EXPECT_EQ(noted("OPEN"), std::vector<std::string>{"OPEN /dev/nst0 5"});
    EXPECT_TRUE(hvtest::Traced("Open '/dev/nst0' for 'RAW (SPECIAL)'"));
}

TEST_F(NdmpServiceTest, TapeStateOfOlderVersionsTakesTheCommonForm) {
    // The version to connect with, then the values expected after conversion to the common reply.
    struct Case {
        int32_t version;
        uint32_t unsupported, fileNum, blockno, softErrors;
    };
    // Version 2: a file number of 0 is not valid and a total space of 0 unknown. Version 3:
    // the mask's file and block bits become 0xFFFFFFFF numbers and leave the mask.
    const Case cases[] = {{2, NDMP_TAPE_STATE_TOTAL_SPACE_INVALID, 0xFFFFFFFFu, 7, 1},
                          {3, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        open(c.version);
        NdmpTapeGetStateReplyO* state = nullptr;
        ASSERT_EQ(NdmpTapeState(&state, channel_), 1);
        // Whatever the version, the caller gets the same object type, so code that reads the state
        // needs no version check.
        ASSERT_TRUE(ObjCheckType(state, NDMP_TAPE_GET_STATE_REPLY_MAGIC));
        EXPECT_EQ(state->unsupported, c.unsupported);
        EXPECT_EQ(state->fileNum, c.fileNum);
        EXPECT_EQ(state->blockno, c.blockno);
        EXPECT_EQ(state->softErrors, c.softErrors);
        EXPECT_EQ(state->blockSize, 65536u);
        // 2 to the power of 40 does not fit in 32 bits, so a loss of the upper half would give 0
        // here.
        EXPECT_EQ(state->spaceRemain, uint64_t(1) << 40);
        ObjRelease(&state);
        // Test unit ready does not exist before version 4: nothing goes out.
        EXPECT_EQ(NdmpTapeReady(channel_), 0);
        // The error is set by the library itself, since no request was sent that a server could
        // have answered.
        EXPECT_EQ(NdmpTapeLastError(channel_), NDMP_NOT_SUPPORTED_ERR);
        EXPECT_TRUE(noted("MTIO").empty());
        NdmpConnectClose(channel_);
        NdmpChannelDisconnect(&channel_);
        peer_.stopByClosingInput();
        unlink(home_.file("peer.notes").c_str());
    }
}

TEST_F(NdmpServiceTest, AnOldListenReplyIsConvertedAndAnUndecodableOneRefused) {
    for (int32_t version : {2, 3}) {
        SCOPED_TRACE(version);
        open(version);
        NdmpAddressO* address = nullptr;
        // The address is an output that the caller releases. Both versions must give the same list
        // of one entry.
        ASSERT_EQ(NdmpMoverListen(&address, channel_, NDMP_ADDR_TCP, NDMP_MOVER_MODE_READ), 1);
        ASSERT_TRUE(ObjCheckType(address, NDMP_ADDRESS_MAGIC));
        EXPECT_EQ(address->addrType, NDMP_ADDR_TCP);
        auto* list = static_cast<ListO*>(address->addr);
        ASSERT_EQ(list->count, 1);
        EXPECT_EQ(static_cast<NdmpTcpAddressO*>(list->first->item)->ipAddr, 0x7F000001u);
        EXPECT_EQ(static_cast<NdmpTcpAddressO*>(list->first->item)->port, 4242u);
        ObjRelease(&address);
        // The space in the prefix matters: without it the peer's "LISTENING" line would match too.
        // The note gives the mode, 0 for read, and then the address type, 1 for TCP.
        EXPECT_EQ(noted("LISTEN "), std::vector<std::string>{"LISTEN 0 1"});
        NdmpConnectClose(channel_);
        NdmpChannelDisconnect(&channel_);
        peer_.stopByClosingInput();
        unlink(home_.file("peer.notes").c_str());
    }
    // The connection itself is good; only the body of the listen reply cannot be decoded, so the
    // call has to fail without leaving a partial address.
    open(2, {"listen=bad"});
    NdmpAddressO* address = nullptr;
    EXPECT_EQ(NdmpMoverListen(&address, channel_, NDMP_ADDR_TCP, NDMP_MOVER_MODE_READ), 0);
    EXPECT_EQ(address, nullptr);
    EXPECT_TRUE(hvtest::Traced("Error putting mover into TCP listen state: Failed to decode message body"));
    // A null output sends nothing.
    EXPECT_EQ(NdmpMoverListen(nullptr, channel_, NDMP_ADDR_TCP, NDMP_MOVER_MODE_READ), 0);
    // The one line belongs to the bad reply above, so the call with the null output added none.
    EXPECT_EQ(noted("LISTEN ").size(), 1u);
    // The window's two 64-bit values travel whole.
    EXPECT_EQ(NdmpMoverSetWindow(channel_, 0, 0xFFFFFFFFFFFFFFFFull), 1);
    EXPECT_EQ(noted("WINDOW"), std::vector<std::string>{"WINDOW 0 18446744073709551615"});
}

TEST_F(NdmpServiceTest, ABackupConnectsToEachTcpAddressUntilOneAnswers) {
    // The peer accepts a data connection on this port only, so the first two entries of the list
    // below are refused.
    open(3, {"accept_port=7003"});
    NdmpAddressO* mover = tcpAddress({7001, 7002, 7003});
    // In version 3 connecting and starting are separate requests: the connect is repeated along
    // the list, and the backup is sent once after one succeeds.
    EXPECT_EQ(NdmpDataStartBackup(channel_, mover, "dump", nullptr), 1);
    EXPECT_EQ(noted("DCONNECT"),
              (std::vector<std::string>{"DCONNECT TCP 7f000001:7001", "DCONNECT TCP 7f000001:7002",
                                        "DCONNECT TCP 7f000001:7003"}));
    EXPECT_EQ(noted("BACKUP"), std::vector<std::string>{"BACKUP dump"});
    EXPECT_EQ(NdmpDataActive(channel_), 0);
    int transfers = 0;
    for (const auto& text : logged())
        transfers += text == "Data transfer using a 'TCP' connection";
    // The transfer is logged for the connection that was made, not for each attempt.
    EXPECT_EQ(transfers, 1);
    // None answering: the last refusal is the data last error, and no backup starts.
    ObjRelease(&mover);
    mover = tcpAddress({7001});
    EXPECT_EQ(NdmpDataStartBackup(channel_, mover, "dump", nullptr), 0);
    // The number is the error with which the peer refused port 7001.
    EXPECT_EQ(NdmpDataLastError(channel_), 23);
    // Still the one line from the first backup, as the notes file has been kept since then.
    EXPECT_EQ(noted("BACKUP").size(), 1u);
    ObjRelease(&mover);
}

TEST_F(NdmpServiceTest, VersionTwoSendsOneStartPerAddressAndNothingForNone) {
    open(2, {"accept_port=7002"});
    NdmpAddressO* none = tcpAddress({});
    // Every request sent takes a new sequence number, so an unchanged value shows that the channel
    // sent none.
    int32_t sequence = channel_->sequence;
    EXPECT_EQ(NdmpDataStartBackup(channel_, none, "dump", nullptr), 0);
    EXPECT_EQ(channel_->sequence, sequence); // nothing was sent
    ObjRelease(&none);
    NdmpAddressO* mover = tcpAddress({7001, 7002});
    // Version 2 has the mover's address inside the start request, so trying the next address means
    // sending the whole start again: 7001 is refused and 7002 accepted.
    EXPECT_EQ(NdmpDataStartBackup(channel_, mover, "tar", nullptr), 1);
    EXPECT_EQ(noted("BACKUP"),
              (std::vector<std::string>{"BACKUP TCP 7f000001:7001 tar", "BACKUP TCP 7f000001:7002 tar"}));
    EXPECT_TRUE(noted("DCONNECT").empty());
    ObjRelease(&mover);
}

TEST_F(NdmpServiceTest, RecoverDefaultsToDumpAndJoinsVersionTwoDestinations) {
    open(2, {"accept_port=7002"});
    NdmpAddressO* mover = tcpAddress({7002});
    struct Case {
        const char* dir;
        const char* name;
        const char* noted;
    };
    // The note shows original path, destination and file history value. "/restore/" and "a" become
    // "/restore/a" with a single slash; without a directory the name stands alone.
    const Case cases[] = {{"/restore/", "a", "NAME2 /home/x|/restore/a|77"},
                          {nullptr, "a", "NAME2 /home/x|a|77"}};
    for (const auto& c : cases) {
        NdmpDataStartRecoverRequestO* recover = recoverRequest(c.dir, c.name);
        EXPECT_EQ(NdmpDataStartRecover(channel_, mover, recover), 1);
        // The default is written into the caller's own request, so it has to be read before the
        // release.
        EXPECT_STREQ(recover->buType, "dump");
        ObjRelease(&recover);
        // Both rounds use the same peer and notes file, so the last line is the one from this
        // round.
        EXPECT_EQ(noted("NAME2").back(), c.noted);
    }
    EXPECT_EQ(noted("RECOVER").back(), "RECOVER TCP 7f000001:7002 dump");
    EXPECT_TRUE(hvtest::Traced("Name '/home/x' Dest '/restore/a' FhInfo 77"));
    EXPECT_TRUE(hvtest::Traced("Mover address is TCP 7f000001:7002"));
    ObjRelease(&mover);
}

TEST_F(NdmpServiceTest, VersionThreeRecoverSendsTheCallersRequestAfterTheConnect) {
    open(3, {"accept_port=7002"});
    NdmpAddressO* mover = tcpAddress({7002});
    NdmpDataStartRecoverRequestO* recover = recoverRequest("/restore/", "a");
    // The connect takes the address, so the start that follows names only the backup type, again
    // the default "dump".
    EXPECT_EQ(NdmpDataStartRecover(channel_, mover, recover), 1);
    EXPECT_EQ(noted("DCONNECT"), std::vector<std::string>{"DCONNECT TCP 7f000001:7002"});
    EXPECT_EQ(noted("RECOVER"), std::vector<std::string>{"RECOVER dump"});
    ObjRelease(&recover);
    ObjRelease(&mover);
}

TEST_F(NdmpServiceTest, VersionTwoDataStateMarksAnUnknownTimeRemaining) {
    open(2);
    NdmpDataGetStateReplyO* state = nullptr;
    ASSERT_EQ(NdmpDataState(&state, channel_), 1);
    ASSERT_TRUE(ObjCheckType(state, NDMP_DATA_GET_STATE_REPLY_MAGIC));
    // Version 2 has no field for the remaining time, and the common form says so through this bit.
    // The other values are taken over as sent.
    EXPECT_EQ(state->unsupported, uint32_t(NDMP_DATA_STATE_EST_TIME_REMAIN_INVALID));
    EXPECT_EQ(state->operation, 1);
    EXPECT_EQ(state->bytesProcessed, 1000u);
    EXPECT_EQ(state->estBytesRemain, 5000u);
    // The common form has a connection address even for version 2, so callers can read its type
    // without testing for null.
    ASSERT_TRUE(ObjCheckType(state->dataConnectionAddr, NDMP_ADDRESS_MAGIC));
    EXPECT_EQ(state->dataConnectionAddr->addrType, NDMP_ADDR_LOCAL);
    ObjRelease(&state);
    NdmpConnectClose(channel_);
    NdmpChannelDisconnect(&channel_);
    peer_.stopByClosingInput();
    unlink(home_.file("peer.notes").c_str());
    // A header error leaves the data last error as it was; a bad handle gives -1.
    open(3);
    // A value the peer does not send, so that an untouched error can be told from one that was
    // cleared or replaced.
    channel_->dataLastError = 42;
    EXPECT_EQ(NdmpDataState(&state, channel_), 0);
    EXPECT_TRUE(hvtest::Traced("NdmpDataGetState message error: 'NDMP_NOT_SUPPORTED_ERR'"));
    EXPECT_EQ(NdmpDataLastError(channel_), 42);
    EXPECT_EQ(NdmpDataLastError(nullptr), -1);
}

TEST_F(NdmpServiceTest, AMoverStateWithAnErrorIsHandedOverForTheCallerToRead) {
    open(2);
    NdmpMoverGetStateReplyO* state = nullptr;
    // The call succeeds although the reply carries error 19: a return of 1 means that a state was
    // received, and the caller has to look at its error field.
    ASSERT_EQ(NdmpMoverState(&state, channel_), 1);
    ASSERT_TRUE(ObjCheckType(state, NDMP_MOVER_GET_STATE_REPLY_MAGIC));
    EXPECT_EQ(state->error, 19);
    EXPECT_EQ(state->mode, 0);
    EXPECT_EQ(state->state, 3);
    EXPECT_EQ(state->pauseReason, 5);
    EXPECT_EQ(state->recordSize, 65536u);
    EXPECT_EQ(state->recordNum, 4u);
    // This value and the window length below need more than 32 bits; with the upper half lost,
    // both would read as 0.
    EXPECT_EQ(state->bytesMoved, uint64_t(1) << 33);
    EXPECT_EQ(state->seekPosition, 7u);
    EXPECT_EQ(state->windowLength, uint64_t(1) << 34);
    ObjRelease(&state);
}

TEST_F(NdmpServiceTest, ADumbTapeRefusesPassThroughWithoutSending) {
    open(4);
    auto* request = ObjNew(NdmpExecuteCdbRequestO, NDMP_EXECUTE_CDB_REQUEST_MAGIC,
                           NDMP_EXECUTE_CDB_REQUEST_FORMAT, MemGetDefaultPoolId());
    NdmpExecuteCdbReplyO* reply = nullptr;
    EXPECT_EQ(NdmpTapeIsDumb(channel_), 0);
    // The mark is kept on the channel and needs no request.
    ASSERT_EQ(NdmpTapeSetDumb(channel_), 1);
    EXPECT_EQ(NdmpTapeIsDumb(channel_), 1);
    // Together with the sequence below, this shows that the refusal happens before anything is
    // sent and leaves the last error alone.
    channel_->tapeLastError = 42;
    int32_t sequence = channel_->sequence;
    EXPECT_EQ(NdmpTapeExecuteCdb(&reply, channel_, request), 0);
    EXPECT_TRUE(hvtest::Traced("Execute CDB is not supported"));
    EXPECT_EQ(channel_->sequence, sequence);
    EXPECT_EQ(NdmpTapeLastError(channel_), 42);
    // Neither a missing output nor a request of another kind goes out.
    EXPECT_EQ(NdmpTapeExecuteCdb(nullptr, channel_, request), 0);
    // A channel is an object too, but of another type, so it has to be refused before its fields
    // are read as those of a request.
    EXPECT_EQ(NdmpScsiExecuteCdb(&reply, channel_, reinterpret_cast<NdmpExecuteCdbRequestO*>(channel_)), 0);
    EXPECT_EQ(channel_->sequence, sequence);
    ObjRelease(&request);
}

/* What a handler running inside a data request could send; a handler's cookie is an object,
 * so the findings are kept here. */
struct InsideData {
    // Set by the test before the handler can run.
    NdmpChannelO* channel = nullptr;
    // The functions recorded here give 0 or 1, so -1 means that the handler did not run.
    int32_t dataActive = -1, tape = -1, data = -1;
} gInside;

// Runs while NdmpDataState is waiting for its reply. It tries one tape and one data request and
// only records the results; the test checks them after the outer call has returned.
int32_t insideData(MsgMessageO*, void*) {
    gInside.dataActive = NdmpDataActive(gInside.channel);
    gInside.tape = NdmpTapeRewind(gInside.channel);
    gInside.data = NdmpDataStop(gInside.channel);
    return eMsgWaitResultHandled;
}

TEST_F(NdmpServiceTest, ATapeRequestMayGoOutInsideADataRequestButNoSecondDataRequest) {
    open(2);
    gInside.channel = channel_;
    MsgWaitAddHandler(NDMP_MOVER_GET_STATE_REQUEST_MSG, insideData, nullptr);
    // The message waits in the program's own queue until the data request below starts waiting and
    // handles what else arrives. Its type serves only to reach the handler.
    ASSERT_EQ(MsgSendObjectToSelf(NDMP_MOVER_GET_STATE_REQUEST_MSG, nullptr), 1);
    NdmpDataGetStateReplyO* state = nullptr;
    EXPECT_EQ(NdmpDataState(&state, channel_), 1);
    ObjRelease(&state);
    // Removed before the later waits, so the handler cannot run again inside them.
    MsgWaitRemoveHandler(NDMP_MOVER_GET_STATE_REQUEST_MSG, insideData, nullptr);
    EXPECT_EQ(gInside.dataActive, 1);
    EXPECT_EQ(gInside.tape, 1);
    // The stop is refused because a data request is already under way, while the rewind belongs to
    // another service and goes through.
    EXPECT_EQ(gInside.data, 0);
    EXPECT_TRUE(hvtest::Traced("Overlapped Data Service Interchanges not allowed"));
    EXPECT_EQ(noted("MTIO"), std::vector<std::string>{"MTIO 4 0"});
    // The mark that was 1 inside the handler is cleared when the outer request ends.
    EXPECT_EQ(NdmpDataActive(channel_), 0);

    // The environment, and a state asked for without waiting, whose reply comes as a message.
    ListO* env = nullptr;
    ASSERT_EQ(NdmpDataGetEnv(&env, channel_), 1);
    ASSERT_EQ(env->count, 2);
    EXPECT_STREQ(static_cast<NdmpPvalO*>(env->first->item)->name, "LEVEL");
    ObjRelease(&env);
    EXPECT_TRUE(hvtest::Traced("Backup Environment has 2 entries"));
    // Returns after sending. The reply then arrives as an ordinary message from the channel's
    // address, so the test has to wait for it and convert it.
    ASSERT_EQ(NdmpDataStateRequest(channel_), 1);
    TimeTimeoutO* timeout = nullptr;
    TimeCreateAndSetTimeout(&timeout, 10, 0);
    MsgMessageO* reply = nullptr;
    MsgWaitMessageWithTimeout(&reply, channel_->address, NDMP_DATA_GET_STATE_REPLY_MSG, timeout);
    ObjRelease(&timeout);
    ASSERT_NE(reply, nullptr);
    // The message holds the NDMP message, and that holds the reply in its version 2 form. The
    // converted state has a reference of its own, so both are released.
    ASSERT_EQ(NdmpDataStateConvert(&state, static_cast<NdmpMessageO*>(reply->body)->body), 1);
    EXPECT_EQ(state->bytesProcessed, 1000u);
    ObjRelease(&state);
    ObjRelease(&reply);
}

// No peer is started, as a null channel has to be turned down before anything is sent. The results
// differ: the tape error query names illegal arguments, while the others here give 0.
TEST_F(NdmpServiceTest, ABadHandleTouchesNothing) {
    EXPECT_EQ(NdmpTapeLastError(nullptr), NDMP_ILLEGAL_ARGS_ERR);
    EXPECT_EQ(NdmpTapeResidue(nullptr), 0);
    EXPECT_EQ(NdmpTapeOpen(nullptr, "/dev/nst0", 0), 0);
    EXPECT_EQ(NdmpTapeIsDumb(nullptr), 0);
    EXPECT_EQ(NdmpMoverActive(nullptr), 0);
    EXPECT_EQ(NdmpDataActive(nullptr), 0);
    EXPECT_EQ(NdmpScsiOpen(nullptr, "x"), 0);
    EXPECT_EQ(NdmpTapeClose(nullptr), 0);
    // "(nil)" is how glibc prints a null pointer with %p, so this text depends on the C library.
    EXPECT_TRUE(hvtest::Traced("FALSE = NdmpTapeClose((nil))"));
}

} // namespace
