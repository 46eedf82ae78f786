// The look-up of a message type by its name must give what a walk of the name map in its
// own order (by type) gives: the first entry whose name equals the name without regard to
// the case of a to z. Checked for every built-in name, for names added at run time (also
// one equal to a built-in name), across a change of the lead-byte state, and after the map
// is made again.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/map.h"
#include "core/msgpacket.h"
#include "core/strbase.h"
#include "coretest.h"
#include "messages/msgtypes.h"

namespace {

struct Row {
    const char* name;
    int32_t type;
};

const std::vector<Row> kTable = {
#define HV_MESSAGE_TYPE(name, number) {#name, number},
#include "messages/msgtypes.def"
};

int32_t sameName(void* entry, void* argument) {
    const char* name = static_cast<const MsgNameEntryT*>(entry)->name;
    return name != nullptr && StrCompareNoCase(name, static_cast<const char*>(argument)) == 0;
}

/* The reference: the first entry of the map, in its order, whose name matches. */
int32_t byWalk(const char* name) {
    void* found = nullptr;
    auto* map = static_cast<MapO*>(gtHvContext.messages.nameMap);
    if (map == nullptr || !MapSearch(&found, map, sameName, const_cast<char*>(name)))
        return 0;
    return static_cast<const MsgNameEntryT*>(found)->type;
}

int32_t byName(const char* name) {
    int32_t type = 0;
    return MsgTypeFromName(&type, name) ? type : 0;
}

std::string caseChanged(const char* name, int32_t how) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); i++) {
        char c = out[i];
        bool lower = how == 0 || (how == 2 && i % 2 == 0);
        if (lower && c >= 'A' && c <= 'Z')
            out[i] = char(c - 'A' + 'a');
    }
    return out;
}

class MsgNames : public hvtest::CoreTest {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        MsgNameMapCreate(&gtHvContext); /* made once per process: not counted as left behind */
        CoreTest::SetUp();
    }
    void TearDown() override {
        gtHvContext.locale.leadByteState = 0;
        /* The names added here go with the map; a fresh one holds the built-in names. */
        MsgNameMapRelease(&gtHvContext);
        MsgNameMapCreate(&gtHvContext);
        CoreTest::TearDown();
    }
};

TEST_F(MsgNames, EveryBuiltInNameInAnyCase) {
    // 1277 names of the core's table and the four foreman messages (1807, 1808, 1811, 1812)
    // that the GUI support library names.
    ASSERT_EQ(kTable.size(), 1281u);
    for (const Row& row : kTable) {
        for (int32_t how : {0, 1, 2}) {
            std::string name = caseChanged(row.name, how);
            ASSERT_EQ(byName(name.c_str()), row.type) << name;
            ASSERT_EQ(byWalk(name.c_str()), row.type) << name;
        }
    }
    for (const char* name : {"", "PMGR_TASK", "PMGR_TASK_MSGS", " PMGR_TASK_MSG", "PMGR-TASK-MSG", "~"})
        EXPECT_EQ(byName(name), 0) << name;
    int32_t type = 5;
    EXPECT_EQ(MsgTypeFromName(nullptr, "PMGR_TASK_MSG"), 0);
    EXPECT_EQ(MsgTypeFromName(&type, "NO_SUCH_MSG"), 0);
    EXPECT_EQ(type, 5);
}

TEST_F(MsgNames, AddedNamesAndTheFirstOfEqualNames) {
    EXPECT_EQ(byName("local_extra_msg"), 0);
    ASSERT_EQ(MsgSetMsgName(77001, "LOCAL_EXTRA_MSG"), 1);
    EXPECT_EQ(byName("local_extra_msg"), 77001);
    /* Equal names: the one with the lower type comes first in the map, and is found. */
    ASSERT_EQ(MsgSetMsgName(2, "pmgr_task_msg"), 1);
    ASSERT_EQ(MsgSetMsgName(99001, "Msg_Ping_Msg"), 1);
    for (const char* name : {"PMGR_TASK_MSG", "MSG_PING_MSG", "local_EXTRA_msg"})
        EXPECT_EQ(byName(name), byWalk(name)) << name;
    EXPECT_EQ(byName("PMGR_TASK_MSG"), 2);
    EXPECT_EQ(byName("msg_ping_msg"), MSG_PING_MSG);

    MsgNameMapRelease(&gtHvContext);
    ASSERT_EQ(MsgNameMapCreate(&gtHvContext), 1);
    EXPECT_EQ(byName("local_extra_msg"), 0);
    EXPECT_EQ(byName("PMGR_TASK_MSG"), PMGR_TASK_MSG);
}

TEST_F(MsgNames, LeadBytesDecideHowNamesCompare) {
    /* With lead bytes "\x81" and the byte after it are one character, which has no case. */
    ASSERT_EQ(MsgSetMsgName(88001, "\x81\x61_LEAD_MSG"), 1);
    ASSERT_EQ(MsgSetMsgName(88002, "\x81\x41_LEAD_MSG"), 1);
    ASSERT_EQ(MsgSetMsgName(88003, "Z\x81z_MSG"), 1);
    const std::vector<const char*> names = {"\x81\x61_lead_msg", "\x81\x41_LEAD_MSG", "\x81\x41_lead_msg",
                                            "z\x81Z_msg",        "Z\x81z_MSG",        "\x81"};
    for (int32_t state : {0, 1, 0}) {
        gtHvContext.locale.leadByteState = state;
        for (const char* name : names)
            EXPECT_EQ(byName(name), byWalk(name)) << "lead bytes " << state << ": " << name;
    }
    gtHvContext.locale.leadByteState = 1;
    EXPECT_EQ(byName("\x81\x61_lead_msg"), 88001);
    EXPECT_EQ(byName("\x81\x41_lead_msg"), 88002);
    gtHvContext.locale.leadByteState = 0;
    EXPECT_EQ(byName("\x81\x41_lead_msg"), 88001);
}

} // namespace
