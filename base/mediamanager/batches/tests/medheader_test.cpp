// Media headers in one process: what a drive's first block says the media is (a table of
// blocks), the identity a header answer gives a media item, the label block built for
// labelling (cut texts, the default block size, relabelling refused for media in use), and
// the last checks before a write or a read.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../../tests/medfixture.h"
#include "hv/bytes.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "mediamanager/medmedia.h"
#include "medbatch.h"
#include "medbatchheader.h"
#include "medheader.h"
#include "medmgr.h"
#include "plugin/tapefmt.h"

namespace {

using hv::ScopedObject;

// Lays out a header body by hand, so that the reader is checked against fixed offsets and not
// against the code that builds labels: magic at 0, block size at 4, label at 8, group at 136,
// media id at 264. Label and group have 128 bytes each; a text must be shorter, so that one of the
// zeros filled in beforehand still ends it.
std::string bodyOf(const UniqueT& mid, const char* label, const char* group, int32_t blockSize,
                   uint32_t magic = 0xC93513B2u) {
    std::string body(MEDMGR_MEDIA_HEADER_SIZE, '\0');
    hv::PutLe32(body.data(), magic);
    hv::PutLe32(body.data() + 4, uint32_t(blockSize));
    memcpy(body.data() + 8, label, strlen(label));
    memcpy(body.data() + 136, group, strlen(group));
    memcpy(body.data() + 264, mid.bytes, UNIQUE_SIZE);
    return body;
}

// Puts a body into a cpio label block of 32768 bytes, as it would be read from tape. The copy goes
// by size because the block contains zero bytes, where a plain C string would end.
std::string cpioLabel(const std::string& body) {
    ScopedObject<TapeDataO> block;
    EXPECT_EQ(
        TapeCreateLabel(block.out(), 32768, "x", 0, 0, body.data(), int32_t(body.size()), TAPE_FORMAT_CPIO),
        1);
    return std::string(static_cast<const char*>(block.p->data.data), size_t(block.p->data.size));
}

// Builds the answer a drive gives to a header read; the caller owns it. With empty bytes no data
// buffer is attached, which is how the tests present an empty block.
DevMgrHeaderO* header(const std::string& bytes, bool writeProtected = false) {
    DevMgrHeaderO* h = nullptr;
    ObjCreate(&h, DevMgrHeaderO, DEVMGR_HEADER_MAGIC, DEVMGR_HEADER_FORMAT, MemGetDefaultPoolId());
    h->writeProtected = writeProtected;
    h->mediaString = medtest::dup("LTO");
    if (!bytes.empty()) {
        h->data.data = MemAllocateFromPool(int64_t(bytes.size()), MemGetDefaultPoolId());
        memcpy(h->data.data, bytes.data(), bytes.size());
        h->data.size = int32_t(bytes.size());
    }
    return h;
}

// An ANSI volume label: "VOL1", the six-character volume id ABC123, one more character, then
// spaces up to the 80 bytes of such a label.
std::string vol1() {
    std::string label = "VOL1ABC123";
    label.resize(80, ' ');
    return label;
}

// Fixture with one tape media node sitting in a drive of bay 1. The tests share the media item's
// fields between their cases, so a case can depend on what the one before left there.
class MediaHeader : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        TreeNodeO* lib = library("lib");
        drive_ = drive(bay(lib, 1), "medhost");
        MedDevTreeMediaNodeCreate(&media_, drive_, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 1, nullptr, 0);
        batch_ = MedMgrBatchNew(nullptr);
        // A fixed id lets a test choose who holds the media: an lLock of 41 is this batch, another
        // value is a different one.
        batch_->Id = 41;
    }
    void TearDown() override {
        ObjRelease(&batch_);
        MedBatchListRelease();
        MedTest::TearDown();
    }
    MedMgrItemO* item() { return MedDevTreeItem(media_); }
    // Gives the database record of a media id, or null when there is none. The caller has to
    // release the record.
    MedMgrMediaO* stored(const UniqueT& mid) {
        MedMgrMediaO* r = nullptr;
        return MedDbFindMedia(&r, &mid) ? r : nullptr;
    }
    // A request to label media as cpio in group "Weekly". The texts are duplicated because the
    // request owns them; the caller owns the request.
    MedMgrLabelO* labelRequest(const std::string& text, const UniqueT& mid) {
        MedMgrLabelO* l = nullptr;
        ObjCreate(&l, MedMgrLabelO, MEDMGR_LABEL_MAGIC, MEDMGR_LABEL_FORMAT, MemGetDefaultPoolId());
        l->tapeFormat = TAPE_FORMAT_CPIO;
        l->logicalId = medtest::dup(text.c_str());
        l->group = medtest::dup("Weekly");
        l->mediaId = mid;
        return l;
    }
    /* transferFor - a new, empty transfer for a prepare step to fill */
    static DevMgrDataTransferO* transferFor() {
        DevMgrDataTransferO* transfer = nullptr;
        ObjCreate(&transfer, DevMgrDataTransferO, DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT,
                  MemGetDefaultPoolId());
        return transfer;
    }
    /* runStep - runs a step on slots that the test keeps owning */
    int32_t runStep(MedBatchDoT step, std::initializer_list<void*> slots) {
        MedBatchDataO* data = MedBatchDataNew();
        int i = 0;
        for (void* object : slots)
            data->Slot[i++] = object;
        int32_t result = step(batch_, data);
        // Emptying the slots first keeps the release of the data from dropping objects that still
        // belong to the test, which would otherwise be released twice.
        for (void*& s : data->Slot)
            s = nullptr;
        ObjRelease(&data);
        return result;
    }
    TreeNodeO* drive_ = nullptr;
    TreeNodeO* media_ = nullptr;
    MedBatchO* batch_ = nullptr;
};

// The result depends on how far a block can be read. Bytes in no known format are OTHER, while a
// proper cpio label whose body has a different magic is BAD. Only a body with the right magic
// makes the media valid.
TEST_F(MediaHeader, AnalysisTellsOwnBlankBadForeignAndAnsiMediaApart) {
    UniqueT mid = medtest::newId();
    struct Case {
        const char* name;
        std::string block;
        int32_t result;
        int32_t blockSize; /* given only for own media */
    } cases[] = {
        {"empty block", "", MEDMGR_MEDIA_BLANK, -1},
        {"foreign bytes", std::string(4096, '\x5a'), MEDMGR_MEDIA_OTHER, -1},
        {"cpio label of another body", cpioLabel(bodyOf(mid, "x", "g", 65536, 0x01020304u)), MEDMGR_MEDIA_BAD,
         -1},
        {"own cpio label", cpioLabel(bodyOf(mid, "Weekly 1", "Weekly", 65536)), MEDMGR_MEDIA_VALID, 65536},
        {"ANSI VOL1 label", vol1(), MEDMGR_MEDIA_ANSI, -1},
    };
    for (const Case& c : cases) {
        ScopedObject<DevMgrHeaderO> h;
        h.p = header(c.block);
        uint8_t body[MEDMGR_MEDIA_HEADER_SIZE];
        // Starting from -1 shows whether the call wrote a block size: it must do so for valid
        // media (65536) and leave the variable alone for the rest.
        int32_t blockSize = -1, format = -1;
        EXPECT_EQ(MedBatchAnalysePhysicalHeader(body, &blockSize, &format, h.p), c.result) << c.name;
        EXPECT_EQ(blockSize, c.blockSize) << c.name;
    }
    // An object of another type must be answered with BAD instead of being read as a header. Null
    // is accepted for the block size and the format when the caller does not want them.
    ScopedObject<ObjIntegerO> notHeader;
    notHeader.p = ObjIntegerNew(3);
    uint8_t body[MEDMGR_MEDIA_HEADER_SIZE];
    EXPECT_EQ(MedBatchAnalysePhysicalHeader(body, nullptr, nullptr, notHeader.p), MEDMGR_MEDIA_BAD);
}

TEST_F(MediaHeader, IdentificationNamesTheMediaAndRecordsOwnMediaMetForTheFirstTime) {
    UniqueT mid = medtest::newId();
    struct Case {
        const char* name;
        int32_t status;
        std::string block;
        int32_t result;
        int32_t mediaStatus;
        const char* shown; /* the start of the item's name */
    } cases[] = {
        {"filemark", 258, "", MEDMGR_BATCH_NEXT, MEDMGR_MEDIA_BLANK, "BLANK"},
        {"blank check", 269, "", MEDMGR_BATCH_NEXT, MEDMGR_MEDIA_BLANK, "BLANK"},
        {"empty block", 0, "", MEDMGR_BATCH_NEXT, MEDMGR_MEDIA_BLANK, "BLANK"},
        {"foreign bytes", 0, std::string(512, '\x11'), MEDMGR_BATCH_NEXT, MEDMGR_MEDIA_OTHER, "OTHER"},
        {"device failure", 1, "", MEDMGR_BATCH_ABORT, MEDMGR_MEDIA_BAD, "BAD"},
        {"ANSI", 0, vol1(), MEDMGR_BATCH_NEXT, MEDMGR_MEDIA_ANSI, ""},
        {"own media", 0, cpioLabel(bodyOf(mid, "Weekly 1", "Weekly", 65536)), MEDMGR_BATCH_NEXT,
         MEDMGR_MEDIA_VALID, "FOREIGN: Weekly 1"},
    };
    // The cases run on one media item in the order of the table. Own media comes last because the
    // checks after the loop look at the identity that this case leaves behind.
    for (const Case& c : cases) {
        UniqueT before = item()->uMediaId;
        ScopedObject<DevMgrHeaderO> h;
        h.p = header(c.block, true);
        EXPECT_EQ(MedBatchIdentifyMedia(batch_, drive_, media_, c.status, h.p), c.result) << c.name;
        EXPECT_EQ(item()->lMediaStatus, c.mediaStatus) << c.name;
        // rfind with position 0 tests for a prefix, so the empty text of the ANSI case accepts
        // whatever name the item gets.
        EXPECT_EQ(std::string(MedUtilGetItemName(item())).rfind(c.shown, 0), 0u)
            << c.name << ": " << MedUtilGetItemName(item());
        EXPECT_TRUE(item()->bWriteProtected) << c.name;
        EXPECT_TRUE(item()->bHeaderSeen) << c.name;
        // Blank, foreign and bad media carry no identity of their own, so each identification must
        // give the item a new id. Otherwise it would keep the id of the media seen before.
        if (c.mediaStatus != MEDMGR_MEDIA_VALID && c.mediaStatus != MEDMGR_MEDIA_ANSI) {
            EXPECT_NE(UniqueCompare(&before, &item()->uMediaId), 0) << c.name << " gets a new media id";
        }
    }
    /* ANSI media keeps its six-character volume id; own media takes the label's id */
    EXPECT_EQ(UniqueCompare(&item()->uMediaId, &mid), 0);
    // Own media without a record gets one from what was read: block size and group come from the
    // label, the media type from the drive's answer. The label does not tell how full the tape is,
    // hence -1 for both sizes.
    ScopedObject<MedMgrMediaO> r;
    r.p = stored(mid);
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ(r.p->SegmentCount, 1);
    EXPECT_EQ(r.p->SpaceUsed, -1);
    EXPECT_EQ(r.p->SpaceLeft, -1);
    EXPECT_TRUE(r.p->NeedsToBeImported);
    EXPECT_EQ(r.p->BlockSize, 65536);
    EXPECT_STREQ(r.p->Group, "Weekly");
    EXPECT_STREQ(r.p->MediaType, "LTO");
    EXPECT_EQ(r.p->Statistics->importTime, medtest::ClockTime());

    ScopedObject<DevMgrHeaderO> ansi;
    ansi.p = header(vol1());
    MedBatchIdentifyMedia(batch_, drive_, media_, 0, ansi.p);
    // Seven bytes are compared, so the zero after the volume id counts too. The explicit length is
    // needed because the text would otherwise end before that zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item()->uMediaId.bytes), 7),
              std::string("ABC123\0", 7));

    /* a second read of known media changes no field of its record */
    ScopedObject<DevMgrHeaderO> again;
    again.p = header(cpioLabel(bodyOf(mid, "Weekly 1", "Weekly", 65536)));
    // A value that a newly made record cannot have: if the second read registered the media again,
    // SpaceLeft would be back at -1 instead of 5242880.
    r.p->SpaceLeft = 5 << 20;
    ASSERT_EQ(MedDbUpdateMedia(r.p), 1);
    MedBatchIdentifyMedia(batch_, drive_, media_, 0, again.p);
    ScopedObject<MedMgrMediaO> after;
    after.p = stored(mid);
    EXPECT_EQ(after.p->SpaceLeft, 5 << 20);
    EXPECT_EQ(after.p->SegmentCount, 1);
}

TEST_F(MediaHeader, LabelBlockCutsTextsUsesTheDefaultBlockSizeAndStoresAnUnavailableRecord) {
    UniqueT mid = medtest::newId();
    ScopedObject<MedMgrLabelO> label;
    // 200 characters are more than the label field holds. Its 128 bytes keep 127 characters and
    // the closing zero, and the database record must be cut in the same way so that both show one
    // name.
    label.p = labelRequest(std::string(200, 'L'), mid);
    void* made = nullptr;
    ASSERT_EQ(MedBatchCreatePhysicalHeader(&made, batch_, item(), MedDevTreeItem(drive_), label.p), 1);
    ScopedObject<DevMgrHeaderO> h;
    // From here on the scoped object owns the block that the call returned.
    h.p = static_cast<DevMgrHeaderO*>(made);
    EXPECT_EQ(h.p->data.size, 32768) << "a drive without \"Block Size\" labels with 32768";
    uint8_t body[MEDMGR_MEDIA_HEADER_SIZE];
    int32_t blockSize = 0;
    // Reading the block back through the analysis shows that the label just built is recognised as
    // own media.
    ASSERT_EQ(MedBatchAnalysePhysicalHeader(body, &blockSize, nullptr, h.p), MEDMGR_MEDIA_VALID);
    MedMgrMediaHeaderT fields;
    ASSERT_EQ(MedHeaderRead(&fields, body), 1);
    EXPECT_EQ(std::string(fields.logicalId), std::string(127, 'L'));
    EXPECT_EQ(UniqueCompare(&fields.mediaId, &mid), 0);
    ScopedObject<MedMgrMediaO> r;
    r.p = stored(mid);
    ASSERT_NE(r.p, nullptr);
    // The record is already stored when the label block is built, but marked unavailable and with
    // no space in either direction.
    EXPECT_TRUE(r.p->Unavailable);
    EXPECT_EQ(r.p->SpaceLeft, 0);
    EXPECT_EQ(r.p->SpaceUsed, 0);
    EXPECT_EQ(std::string(r.p->LogicalId), std::string(127, 'L'));
    EXPECT_EQ(r.p->BlockSize, 32768);

    label.p->tapeFormat = 7;
    void* none = nullptr;
    EXPECT_EQ(MedBatchCreatePhysicalHeader(&none, batch_, item(), MedDevTreeItem(drive_), label.p), 0);
    EXPECT_EQ(none, nullptr) << "an unsupported format builds nothing";
}

// The refusal has to come before the first change to the database. The old media therefore has a
// record with three segments counted and a real segment row, so that a partial clean-up would show
// in one or the other.
TEST_F(MediaHeader, RelabellingMediaAnotherBatchHoldsIsRefusedAndItsBackupsStay) {
    UniqueT old = medtest::newId(), fresh = medtest::newId();
    ScopedObject<MedMgrMediaO> m;
    m.p = medtest::Media(old, "Old");
    m.p->SegmentCount = 3;
    m.p->SpaceLeft = 1000;
    ASSERT_EQ(MedDbNewMedia(m.p), 1);
    ScopedObject<MedMgrSegmentInfoO> held;
    held.p = medtest::Segment(old, medtest::newId(), 0, 4096);
    ASSERT_EQ(MedDbAddSegment(held.p), 1);
    item()->uMediaId = old;
    // The batch has id 41, so a lock of 99 belongs to someone else.
    item()->lLock = 99; /* another batch */
    ScopedObject<MedMgrLabelO> label;
    label.p = labelRequest("New", fresh);
    void* made = nullptr;
    EXPECT_EQ(MedBatchCreatePhysicalHeader(&made, batch_, item(), MedDevTreeItem(drive_), label.p), 0);
    EXPECT_EQ(made, nullptr);
    ScopedObject<MedMgrMediaO> kept, added;
    kept.p = stored(old);
    added.p = stored(fresh);
    ASSERT_NE(kept.p, nullptr);
    EXPECT_EQ(kept.p->SegmentCount, 3) << "nothing of the old record was given up";
    EXPECT_EQ(added.p, nullptr) << "no record for the refused label";
    ScopedObject<ListO> segments;
    ASSERT_EQ(MedDbGetMediaSegments(segments.out(), &old), 1);
    EXPECT_EQ(segments.p != nullptr ? segments.p->count : 0, 1) << "the media's segments were not retired";

    // With the lock changed to the batch's own id, the same request goes through, which shows that
    // the lock alone caused the refusal.
    item()->lLock = batch_->Id; /* its own batch may relabel */
    ASSERT_EQ(MedBatchCreatePhysicalHeader(&made, batch_, item(), MedDevTreeItem(drive_), label.p), 1);
    ObjRelease(&made);
}

/* A backup request of the given size, its queue entry and a transfer to fill. */
struct WriteCase {
    const char* name;
    int64_t spaceLeft;
    int64_t wanted;
    bool readOnly;
    bool ownLock; /* the read-only lock is the batch's own job instance */
    bool passes;
};

// A write passes when the media has space left, the wanted size is not above it, and the media is
// either not read-only or locked by the same job instance. With 4096 left, 4096 passes and 4097
// does not; with nothing left even size 0 is refused.
TEST_F(MediaHeader, PreparingAWriteChecksSpaceAndReadOnlyLocks) {
    UniqueT session;
    UniqueCreateSessionId(&session, 12, 3, 1);
    batch_->SessionId = session;
    const WriteCase cases[] = {
        {"size equal to the space left", 4096, 4096, false, false, true},
        {"size above the space left", 4096, 4097, false, false, false},
        {"no space left, size 0", 0, 0, false, false, false},
        {"read-only media locked by the same job instance", 4096, 10, true, true, true},
        {"read-only media of another job", 4096, 10, true, false, false},
    };
    for (const WriteCase& c : cases) {
        UniqueT mid = medtest::newId();
        ScopedObject<MedMgrMediaO> m;
        m.p = medtest::Media(mid, "W");
        m.p->SpaceLeft = c.spaceLeft;
        m.p->SegmentCount = 4;
        m.p->BlockSize = 65536;
        m.p->ReadOnly = c.readOnly;
        if (c.ownLock) {
            // The lock differs from the batch's session in byte 28 only, so the comparison must
            // leave the phase out. The other read-only case uses job 77 and has to fail.
            m.p->ReadOnlyLock = session; /* the same job instance, another phase */
            m.p->ReadOnlyLock.bytes[28] = 2;
        } else if (c.readOnly)
            UniqueCreateSessionId(&m.p->ReadOnlyLock, 77, 1, 1);
        ASSERT_EQ(MedDbNewMedia(m.p), 1);
        // The one item stands for new media in each case. What it remembers of the previous media
        // is dropped after the id changes, so that the step works with the record just stored.
        item()->uMediaId = mid;
        MedUtilForgetMediaData(item());

        ScopedObject<MedMgrMediaRequestO> details;
        ObjCreate(details.out(), MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        details.p->requiredSize = c.wanted;
        details.p->startPosition = 777;
        ScopedObject<MedMgrRequestO> request;
        ObjCreate(request.out(), MedMgrRequestO, MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        // Both the scoped object and the request release the details, so the request needs a
        // reference of its own.
        ObjIncRefCount(details.p);
        request.p->details = details.p;
        ScopedObject<DevMgrDataTransferO> transfer;
        transfer.p = transferFor();
        int32_t result = runStep(MedBatchDoPrepareWriteTransfer, {request.p, drive_, media_, transfer.p});
        EXPECT_EQ(result, c.passes ? MEDMGR_BATCH_NEXT : MEDMGR_BATCH_ABORT) << c.name;
        if (c.passes) {
            // The transfer may use all the space left, not just the wanted size: the read-only
            // case that passes wants 10 and still gets 4096. The offset comes from the request's
            // start position, the segment number from the media's segment count.
            EXPECT_EQ(transfer.p->segmentLength, c.spaceLeft) << c.name;
            EXPECT_EQ(transfer.p->streamOffset, 777) << c.name;
            EXPECT_EQ(transfer.p->segmentNumber, 4) << c.name;
            EXPECT_EQ(transfer.p->blockSize, 65536) << c.name << ": the media's own block size";
        }
    }
}

} // namespace

namespace {

TEST_F(MediaHeader, PreparingAReadNeedsTheMediaThatHoldsTheSegment) {
    UniqueT mid = medtest::newId(), stream = medtest::newId();
    // The item starts out as valid media with this id. The mismatch case turns it BAD and
    // therefore comes last.
    item()->uMediaId = mid;
    MediaUtilSetMediaItemName(item(), MEDMGR_MEDIA_VALID);
    struct Case {
        const char* name;
        UniqueT segmentMid;
        int32_t result;
        int32_t mediaStatus;
    } cases[] = {
        {"the segment's media", mid, MEDMGR_BATCH_NEXT, MEDMGR_MEDIA_VALID},
        {"other media", medtest::newId(), MEDMGR_BATCH_ABORT, MEDMGR_MEDIA_BAD},
    };
    for (const Case& c : cases) {
        ScopedObject<MedMgrSegmentInfoO> segment;
        // The segment starts at 4096 in its stream and is 8192 long. The expected transfer below
        // repeats these two values and takes its segment number from Position and its id from the
        // stream.
        segment.p = medtest::Segment(c.segmentMid, stream, 4096, 8192);
        segment.p->Position = 7;
        segment.p->BlockSize = 65536;
        ScopedObject<DevMgrDataTransferO> transfer;
        transfer.p = transferFor();
        // Slot 0 stays empty: preparing a read gets by without a request and takes what it needs
        // from the segment and the media.
        int32_t result = runStep(MedBatchDoPrepareReadTransfer, {nullptr, segment.p, media_, transfer.p});
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(item()->lMediaStatus, c.mediaStatus) << c.name;
        if (c.result == MEDMGR_BATCH_NEXT) {
            EXPECT_EQ(transfer.p->segmentLength, 8192) << c.name;
            EXPECT_EQ(transfer.p->streamOffset, 4096) << c.name;
            EXPECT_EQ(transfer.p->segmentNumber, 7) << c.name;
            EXPECT_EQ(transfer.p->blockSize, 65536) << c.name;
            EXPECT_EQ(UniqueCompare(&transfer.p->unique, &stream), 0) << c.name;
        }
    }
}

TEST_F(MediaHeader, TheNativeCapacityExtensionCrossesToAnotherProcessWhole) {
    /* A device manager sends the extension in a Media record; the media manager reads it
     * back from the bytes alone, as a separate process would. */
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on each path, so it never returns into the test runner it was
    // copied from. The codes 2, 3 and 4 tell a failed creation, serialization or write apart.
    if (child == 0) {
        close(fds[0]);
        MedMgrMediaNativeCapacityO* capacity = nullptr;
        if (ObjCreate(&capacity, MedMgrMediaNativeCapacityO, MEDMGR_MEDIA_NATIVE_CAPACITY_MAGIC,
                      MEDMGR_MEDIA_NATIVE_CAPACITY_FORMAT, MemGetDefaultPoolId()) != 1)
            _exit(2);
        // The value needs more than 32 bits, so a field cut to an int would lose the upper part
        // and be noticed.
        capacity->bytes = (int64_t(5) << 40) + 12345;
        capacity->spare = 7;
        capacity->extra = ObjStringNew("extra");
        std::vector<uint8_t> buffer(4096);
        // The size goes in as the room in the buffer and comes back as the number of bytes used.
        int32_t size = int32_t(buffer.size());
        if (ObjSerializeToMemory(capacity, buffer.data(), &size) != 1)
            _exit(3);
        uint32_t length = uint32_t(size);
        bool sent = write(fds[1], &length, 4) == 4 && write(fds[1], buffer.data(), length) == ssize_t(length);
        _exit(sent ? 0 : 4);
    }
    // The parent has to close its copy of the write end; with it open, the read loop would never
    // see the end of the data.
    close(fds[1]);
    std::vector<uint8_t> got;
    uint8_t chunk[4096];
    // A read may return only part of the data, so the pieces are collected until the pipe ends.
    // Waiting for the child comes after this, so a child still writing cannot get stuck.
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        got.insert(got.end(), chunk, chunk + n);
    close(fds[0]);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_GE(got.size(), 4u);
    uint32_t length = 0;
    memcpy(&length, got.data(), 4);
    // The four bytes in front hold the length, and nothing may be missing or left over behind
    // them.
    ASSERT_EQ(got.size(), 4u + length);

    ScopedObject<void> hold;
    // The call returns the number of bytes it used. Requiring the full length shows that the
    // reader and the writer agree on where the object ends.
    ASSERT_EQ(ObjReconstructFromMemorySized(hold.out(), got.data() + 4, int32_t(length)), int32_t(length));
    void* object = hold.p;
    ASSERT_TRUE(ObjCheckType(object, MEDMGR_MEDIA_NATIVE_CAPACITY_MAGIC));
    auto* capacity = static_cast<MedMgrMediaNativeCapacityO*>(object);
    EXPECT_EQ(capacity->bytes, (int64_t(5) << 40) + 12345);
    EXPECT_EQ(capacity->spare, 7);
    ASSERT_NE(capacity->extra, nullptr);
    EXPECT_STREQ(ObjGetString(capacity->extra), "extra");
    // The format must keep matching the fields the child filled in, in their order: bytes, spare
    // and extra. A change on one side alone would break the exchange between processes.
    ASSERT_NE(ObjKindFind(MEDMGR_MEDIA_NATIVE_CAPACITY_MAGIC), nullptr);
    EXPECT_STREQ(ObjKindFind(MEDMGR_MEDIA_NATIVE_CAPACITY_MAGIC)->format, "I;i;o;");
}

} // namespace
