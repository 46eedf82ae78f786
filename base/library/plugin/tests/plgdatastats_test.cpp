// The data-channel statistics report, in-process: channels of each type with chosen
// counters are reported, and the log record the report sends is caught before it leaves
// and read back: its id, level, session, text and the screen it carries.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/datachannel.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "coretest.h"
#include "hv/bytes.h"
#include "plugin/plgdatastats.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

namespace {

// Drives the statistics report on hand-built channels and looks at what reaches the log's send
// callback. The fixture installs catchRecord as that callback; it copies a record's fields into a
// Caught and walks the record's screen with collect to gather the label and button texts. The
// copies pile up in gCaught, which SetUp empties, and the tests read them by index in the order
// the reports were made. Channels come from the channel() helper and belong to the fixture, which
// frees them after the test body. The last test needs no channel and asks for the histogram labels
// directly.
struct Caught {
    int32_t logId = 0;
    int32_t level = 0;
    UniqueT session{};
    std::string text;
    std::string title;
    std::vector<std::string> labels; /* every label's text, in screen order */
    std::vector<std::string> buttons;
};
// Global because catchRecord ignores its first argument and so has no way to reach the running
// test; leftovers of an earlier test would shift the indexes.
std::vector<Caught> gCaught;

// Called by TreeWalk with the Caught as cookie. Texts are kept in the order of the walk, which
// valueOf relies on to find a value right after its name.
int32_t collect(void* cookie, TreeNodeO* node) {
    auto* c = static_cast<Caught*>(cookie);
    auto* item = static_cast<ScreenItemO*>(node->object);
    // The item's own type is checked first, so typePart is not read from a node that holds
    // something else.
    if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && ObjCheckType(item->typePart, LABEL_MAGIC))
        c->labels.push_back(static_cast<LabelO*>(item->typePart)->text);
    // A push button's text is read through LabelO, which holds only while both kinds keep the text
    // at the same place.
    if (ObjCheckType(item, SCREEN_ITEM_MAGIC) && ObjCheckType(item->typePart, PUSH_BUTTON_MAGIC))
        c->buttons.push_back(static_cast<LabelO*>(item->typePart)->text);
    return 1;
}

// Copies what the tests need into strings and values, then gives back the text and the object it
// fetched, so a Caught stays usable after the record is gone.
int32_t catchRecord(void*, int32_t, void* record) {
    Caught c;
    c.logId = LogGetLogId(record);
    c.level = LogGetWarnLevel(record);
    LogGetSessionId(record, &c.session);
    char* text = LogGetLogString(record, nullptr);
    c.text = text != nullptr ? text : "";
    MemFree(&text);
    void* object = LogGetObject(record);
    // A record without a screen leaves the title and both lists empty.
    if (ObjCheckType(object, PLG_SCREEN_MAGIC)) {
        auto* screen = static_cast<PlgScreenO*>(object);
        c.title = screen->title != nullptr ? screen->title : "";
        TreeWalk(screen->tree, collect, &c, 0);
    }
    // Released only after the walk, because the title and the tree are read from the screen.
    ObjRelease(&object);
    gCaught.push_back(c);
    return 1;
}

class PlgDataStats : public hvtest::CoreTest {
protected:
    PlgDataStats() { checkBlocks_ = false; } /* kind templates and the locale cache stay */
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        gCaught.clear();
        LogSetSendCallback(catchRecord);
    }
    void TearDown() override {
        // The callback goes first, so nothing logged during the rest of the teardown ends up in
        // gCaught.
        LogSetSendCallback(nullptr);
        for (DataChannelO*& c : channels_) {
            // Channels made without statistics have no block to free. Size is set to 0 as well, so
            // pointer and size agree when the channel is released.
            if (c->statistics.data != nullptr)
                MemFree(&c->statistics.data);
            c->statistics.size = 0;
            // The qualifier is released here, so a test that hands one to a channel must not
            // release it itself.
            ObjRelease(&c->qualifier);
            ObjRelease(&c);
        }
        hvtest::CoreTest::TearDown();
    }

    /* A channel of the type with the counters (index, value) set, or no statistics. */
    DataChannelO* channel(int32_t type, int32_t sends, std::vector<std::pair<int, int32_t>> counters,
                          bool statistics = true) {
        DataChannelO* c = nullptr;
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(ObjCreate(&c, DataChannelO, DATA_CHANNEL_MAGIC, DATA_CHANNEL_FORMAT, MemGetDefaultPoolId()),
                  1);
        c->type = type;
        c->sends = sends;
        c->blockSize = 65536;
        // Job id 77 is what the first test expects to find in the session of the logged record.
        UniqueCreateSessionId(&c->channelId, 77, 1, 1);
        if (statistics) {
            c->statistics.data = MemAllocateFromPool(DATA_CHANNEL_STATS_SIZE, MemGetDefaultPoolId());
            // Counters a test does not list must read 0, or stray histogram rows would show up.
            memset(c->statistics.data, 0, DATA_CHANNEL_STATS_SIZE);
            c->statistics.size = DATA_CHANNEL_STATS_SIZE;
            // Counters are 32-bit little-endian values, four bytes apart: index 19 is written at
            // byte 76. An index must stay below DATA_CHANNEL_STATS_SIZE / 4.
            for (auto [index, value] : counters)
                hv::PutLe32(static_cast<uint8_t*>(c->statistics.data) + index * 4, uint32_t(value));
        }
        channels_.push_back(c);
        return c;
    }

    std::vector<DataChannelO*> channels_;
};

bool has(const std::vector<std::string>& labels, const std::string& text) {
    for (const std::string& l : labels)
        if (l == text)
            return true;
    return false;
}

/* The value label that follows the row's name label, or "(none)". */
std::string valueOf(const std::vector<std::string>& labels, const std::string& name) {
    // Written as i + 1 < size so that an empty list gives no pass and labels[i + 1] exists. A name
    // that is the last label yields "(none)".
    for (size_t i = 0; i + 1 < labels.size(); i++)
        if (labels[i] == name)
            return labels[i + 1];
    return "(none)";
}

TEST_F(PlgDataStats, TheFirstRowsAlwaysHistogramRowsOnlyWithCounts) {
    // Indexes 0 to 2 are the three fixed rows and the histogram starts at 3: index 4 is bucket 1,
    // index 8 is bucket 5 (16 to 31 milliseconds), index 19 is bucket 16.
    DataChannelO* c = channel(DATA_CHANNEL_TCP, 1, {{0, 12}, {1, 3}, {2, 40}, {4, 2}, {8, 1}, {19, 5}});
    c->bytesTransferred = 1572864;
    c->bytesOnWire = 1572864;
    // Without a title the heading follows sends: 1 gives the send heading here, 0 gives the
    // receive heading in the next test.
    PlgDataChannelLogStatistics(c, nullptr);
    ASSERT_EQ(gCaught.size(), 1u);
    const Caught& got = gCaught[0];
    EXPECT_EQ(got.logId, 100060);
    EXPECT_EQ(got.level, 16);
    EXPECT_EQ(UniqueGetSessionJobId(&got.session), 77u);
    EXPECT_EQ(got.text, "Data channel send statistics");
    EXPECT_EQ(got.title, "Data channel statistics");
    EXPECT_EQ(got.buttons, std::vector<std::string>{"  OK  "});
    ASSERT_FALSE(got.labels.empty());
    EXPECT_EQ(got.labels[0], "Data channel send statistics");
    EXPECT_EQ(valueOf(got.labels, "Times requested buffer"), "12");
    EXPECT_EQ(valueOf(got.labels, "Total times blocked"), "3");
    EXPECT_EQ(valueOf(got.labels, "Time Blocked (msec)"), "40");
    EXPECT_EQ(valueOf(got.labels, "Blocked 1 millisecond"), "2");
    EXPECT_EQ(valueOf(got.labels, "Blocked between 16 and 31 milliseconds"), "1");
    EXPECT_EQ(valueOf(got.labels, "Blocked more than 32767 milliseconds"), "5");
    // These are buckets 0, 2 and 15, whose counters at indexes 3, 5 and 18 were left at 0.
    for (const char* absent : {"Blocked less than a millisecond", "Blocked between 2 and 3 milliseconds",
                               "Blocked between 16384 and 32767 milliseconds"})
        EXPECT_FALSE(has(got.labels, absent)) << absent;
    EXPECT_EQ(valueOf(got.labels, "Block size"), "64 Kbytes");
    // 1572864 / 1048576 = 1.5. The same count on the wire means there is no ratio to show.
    EXPECT_EQ(valueOf(got.labels, "Data transferred"), "1.50 Mbytes");
    EXPECT_FALSE(has(got.labels, "Network compression")) << "nothing was compressed";
    EXPECT_FALSE(has(got.labels, "Network buffer size")) << "the buffer size was never set";
    EXPECT_FALSE(has(got.labels, "Shared memory buffer size"));
}

TEST_F(PlgDataStats, CompressionBufferingAndHeadingsByTypeAndDirection) {
    DataChannelO* socket = channel(DATA_CHANNEL_TCP, 0, {});
    socket->bytesTransferred = 3000;
    socket->bytesOnWire = 1000;
    PlgDataChannelLogStatistics(socket, nullptr);
    ASSERT_EQ(gCaught.size(), 1u);
    EXPECT_EQ(gCaught[0].text, "Data channel receive statistics");
    EXPECT_EQ(valueOf(gCaught[0].labels, "Network compression"), "3.00:1");
    for (const char* shown : {"Times requested buffer", "Total times blocked", "Time Blocked (msec)"})
        EXPECT_EQ(valueOf(gCaught[0].labels, shown), "0") << shown;

    DataChannelShmemQualifierO* q = nullptr;
    ASSERT_EQ(ObjCreate(&q, DataChannelShmemQualifierO, DATA_CHANNEL_SHMEM_QUALIFIER_MAGIC,
                        DATA_CHANNEL_SHMEM_QUALIFIER_FORMAT, MemGetDefaultPoolId()),
              1);
    // The buffer size shown is sections times block size: 8 * 65536 = 524288 bytes, or 512 Kbytes.
    q->sections = 8;
    DataChannelO* shm = channel(DATA_CHANNEL_SHMEM, 1, {});
    shm->qualifier = q;
    shm->bytesTransferred = 3000;
    shm->bytesOnWire = 1000;
    PlgDataChannelLogStatistics(shm, "Plugin data transfer statistics (Device side)");
    ASSERT_EQ(gCaught.size(), 2u);
    EXPECT_EQ(gCaught[1].text, "Plugin data transfer statistics (Device side)");
    EXPECT_EQ(valueOf(gCaught[1].labels, "Shared memory buffer size"), "512 Kbytes");
    EXPECT_FALSE(has(gCaught[1].labels, "Network compression")) << "only a socket compresses";

    // Same byte counts as the socket that showed 3.00:1, so the type alone keeps the row out.
    DataChannelO* ndmp = channel(DATA_CHANNEL_NDMP, 1, {});
    ndmp->bytesTransferred = 3000;
    ndmp->bytesOnWire = 1000;
    PlgDataChannelLogStatistics(ndmp, nullptr);
    ASSERT_EQ(gCaught.size(), 3u);
    for (const char* absent : {"Network compression", "Network buffer size", "Shared memory buffer size"})
        EXPECT_FALSE(has(gCaught[2].labels, absent)) << absent;

    DataChannelO* empty = channel(DATA_CHANNEL_TCP, 1, {}); /* compressed to nothing on the wire: no ratio */
    empty->bytesTransferred = 3000;
    PlgDataChannelLogStatistics(empty, nullptr);
    ASSERT_EQ(gCaught.size(), 4u);
    EXPECT_FALSE(has(gCaught[3].labels, "Network compression"));
}

TEST_F(PlgDataStats, NoStatisticsNoChannelOrAnotherObjectLogNothing) {
    PlgDataChannelLogStatistics(channel(DATA_CHANNEL_TCP, 1, {}, false), nullptr);
    PlgDataChannelLogStatistics(nullptr, nullptr);
    // A live object of another kind behind a channel pointer: the report has to tell by the type
    // mark, not by a null check.
    ObjStringO* other = ObjStringNew("not a channel");
    PlgDataChannelLogStatistics(reinterpret_cast<DataChannelO*>(other), "title");
    ObjRelease(&other);
    EXPECT_TRUE(gCaught.empty());
}

TEST_F(PlgDataStats, HistogramLabelsByBucketAndNoneOutsideTheRange) {
    // The cases take both ends of the range and the last bounded bucket, 15, which runs from 2^14
    // = 16384 to 2^15 - 1 = 32767.
    struct Case {
        int32_t bucket;
        const char* label;
    } cases[] = {{0, "Blocked less than a millisecond"},
                 {1, "Blocked 1 millisecond"},
                 {2, "Blocked between 2 and 3 milliseconds"},
                 {15, "Blocked between 16384 and 32767 milliseconds"},
                 {16, "Blocked more than 32767 milliseconds"}};
    for (const Case& c : cases) {
        const char* got = PlgBlockedHistogramLabel(c.bucket);
        ASSERT_NE(got, nullptr) << "bucket " << c.bucket;
        EXPECT_STREQ(got, c.label) << "bucket " << c.bucket;
    }
    EXPECT_EQ(PlgBlockedHistogramLabel(-1), nullptr);
    EXPECT_EQ(PlgBlockedHistogramLabel(17), nullptr);
}

} // namespace
