// The message tables of versions 4, 3 and 2: which codes each version knows, which record a
// message carries on which version, extension tables searched after the version table, and
// the error names.
#include <gtest/gtest.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "coretest.h"
#include "ndmp/ndmp.h"

namespace {

class NdmpTablesTest : public hvtest::CoreTest {
protected:
    /* Registering a kind takes blocks for the life of the process; objects are still counted. */
    NdmpTablesTest() { checkBlocks_ = false; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        channel_ = ObjNew(NdmpChannelO, NDMP_CHANNEL_MAGIC, NDMP_CHANNEL_FORMAT, MemGetDefaultPoolId());
        channel_->extensions = ListNewFromPool(NDMP_MESSAGE_EXTENSION_MAGIC, MemGetDefaultPoolId());
    }
    void TearDown() override {
        ObjRelease(&channel_);
        hvtest::CoreTest::TearDown();
    }
    void useVersion(int32_t version) {
        for (const NdmpVersionEntryT* v = gNdmpVersions; v->version != -1; ++v)
            if (v->version == version)
                channel_->version = v;
    }
    const NdmpMessageRowT* find(int32_t code) {
        const NdmpMessageRowT* row = nullptr;
        return NdmpMessageDefinitionFind(&row, channel_, code) ? row : nullptr;
    }
    NdmpChannelO* channel_ = nullptr;
};

TEST_F(NdmpTablesTest, VersionsOfferedInOrderFourThreeTwo) {
    EXPECT_EQ(gNdmpVersions[0].version, 4);
    EXPECT_EQ(gNdmpVersions[1].version, 3);
    EXPECT_EQ(gNdmpVersions[2].version, 2);
    EXPECT_EQ(gNdmpVersions[3].version, -1);
}

TEST_F(NdmpTablesTest, EachVersionKnowsItsOwnCodes) {
    struct Case {
        int32_t code;
        bool v2, v3, v4;
    } cases[] = {
        {0x101, true, false, false},  // CONFIG_GET_BUTYPE_ATTR
        {0xf001, false, true, false}, // the vendor message
        {0x108, false, true, true},   // CONFIG_GET_SERVER_INFO
        {0x10a, false, false, true},  // CONFIG_GET_EXT_LIST
        {0x600, true, false, false},  // LOG_LOG
        {0x409, false, true, true},   // DATA_LISTEN
        {0x900, true, true, true},    // CONNECT_OPEN
        {0x1234, false, false, false},
    };
    for (const auto& c : cases) {
        useVersion(2);
        EXPECT_EQ(find(c.code) != nullptr, c.v2) << std::hex << c.code;
        useVersion(3);
        EXPECT_EQ(find(c.code) != nullptr, c.v3) << std::hex << c.code;
        useVersion(4);
        EXPECT_EQ(find(c.code) != nullptr, c.v4) << std::hex << c.code;
    }
    EXPECT_EQ(find(-1), nullptr);
    channel_->version = nullptr;
    EXPECT_EQ(find(0x900), nullptr);
}

TEST_F(NdmpTablesTest, RecordsAndDeliveryTypesFollowTheVersion) {
    useVersion(3);
    const NdmpMessageRowT* halted = find(0x503);
    ASSERT_NE(halted, nullptr);
    EXPECT_EQ(halted->requestKind, NDMP_NOTIFY_MOVER_HALTED_POST_V2_MAGIC);
    EXPECT_EQ(halted->requestType, 3073);
    EXPECT_EQ(halted->replyType, 0);
    EXPECT_EQ(find(0x302)->replyKind, NDMP_TAPE_GET_STATE_REPLY_V3_MAGIC);
    useVersion(4);
    EXPECT_EQ(find(0x503)->requestKind, NDMP_NOTIFY_MOVER_HALTED_POST_MAGIC);
    EXPECT_EQ(find(0x206)->requestType, 3125);
    EXPECT_EQ(find(0x307)->requestType, 3126);
    EXPECT_EQ(find(0x307)->replyType, 3038);
    const NdmpMessageRowT* close = find(0x902);
    EXPECT_EQ(close->requestKind, 0u);
    EXPECT_EQ(close->replyKind, 0u);
    EXPECT_EQ(close->requestType, 3005);
    EXPECT_EQ(close->replyType, 3006);
    useVersion(2);
    EXPECT_EQ(find(0x100)->replyKind, NDMP_CONFIG_GET_HOST_INFO_REPLY_V2_MAGIC);
    EXPECT_EQ(find(0x401)->requestKind, NDMP_DATA_START_BACKUP_REQUEST_V2_MAGIC);
}

TEST_F(NdmpTablesTest, ExtensionTablesAreSearchedAfterTheVersionTable) {
    useVersion(3);
    EXPECT_EQ(find(0x10a), nullptr);
    auto* extension = ObjNew(NdmpMessageExtensionO, NDMP_MESSAGE_EXTENSION_MAGIC,
                             NDMP_MESSAGE_EXTENSION_FORMAT, MemGetDefaultPoolId());
    extension->table = gNdmpV3ExtensionTable;
    ListPushLastItem(channel_->extensions, &extension);
    ASSERT_NE(find(0x10a), nullptr);
    EXPECT_EQ(find(0x10a)->replyType, 3122);
    EXPECT_EQ(find(0x109)->requestKind, NDMP_CONFIG_SET_EXT_LIST_REQUEST_MAGIC);
}

TEST_F(NdmpTablesTest, ErrorNames) {
    EXPECT_STREQ(NdmpErrorString(0), "NDMP_NO_ERR");
    EXPECT_STREQ(NdmpErrorString(18), "NDMP_XDR_DECODE_ERR");
    EXPECT_STREQ(NdmpErrorString(30), "NDMP_EXT_DANDN_ILLEGAL_ERR");
    EXPECT_STREQ(NdmpErrorString(31), "Unknown error 31");
    EXPECT_STREQ(NdmpErrorString(-1), "Unknown error -1");
}

} // namespace
