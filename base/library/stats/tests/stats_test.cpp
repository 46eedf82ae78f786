// The statistics client in-process: collection off (connect fails, announce and post say not
// connected, nothing is sent) and a task that cannot be given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "coretest.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

namespace {

ListO* statFields() {
    ListO* fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : {std::pair{"SEQ", REP_TYPE_INTEGER}, std::pair{"DRIVE", REP_TYPE_STRING}}) {
        RepFieldO* f = nullptr;
        if (ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()) != 1)
            return fields;
        f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        f->type = type;
        f->characters = 8;
        ListPushLastItem(fields, &f);
    }
    return fields;
}

/* ---- In-process: collection off, and a task that cannot be given ---- */

class StatsOff : public hvtest::CoreTest {
protected:
    StatsOff() { checkBlocks_ = false; }
    void SetUp() override {
        setenv("HVHOME", home_.path().c_str(), 1);
        CoreTest::SetUp();
    }
    /* one home for the process: the core reads HVHOME once */
    static inline hvtest::TempHome home_;
};

TEST_F(StatsOff, WithoutTheKeyNothingConnectsAndNothingIsSent) {
    for (const char* text : {"", "[Reports]\nEnableStatsCollection=false\n"}) {
        home_.write("config/reports.cfg", text);
        EXPECT_EQ(StatsEnabled(), 0);
        EXPECT_EQ(StatsConnect(), 0);
        EXPECT_TRUE(hvtest::Traced("Stats collection is not enabled - fail to connect"));
        int32_t id = -5;
        ListO* fields = statFields();
        EXPECT_EQ(StatAnnounceRecords(&id, fields, "drives", "srv", 50), 4);
        EXPECT_EQ(id, -5);
        RepRecordO* record = RepMakeBlankRecord(fields, 0);
        EXPECT_EQ(StatPostRecord(1, record, "drives", "srv"), 4);
        EXPECT_TRUE(hvtest::Traced("StatPostRecord - Cannot post, not connected"));
        ObjRelease(&record);
        ObjRelease(&fields);
    }
    // The key is read anew on every call.
    home_.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n");
    EXPECT_EQ(StatsEnabled(), 1);
}

TEST_F(StatsOff, AnnounceWithoutAProcessManagerIsResultTwo) {
    home_.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n");
    ASSERT_EQ(StatsConnect(), 1);
    EXPECT_TRUE(hvtest::Traced("Connect success to local stats mngr"));
    ListO* fields = statFields();
    int32_t id = -5;
    EXPECT_EQ(StatAnnounceRecords(&id, fields, "drives", "srv", 50), 2);
    EXPECT_EQ(id, -5);
    ObjRelease(&fields);
    EXPECT_TRUE(hvtest::Traced("Failed to give task to stats mngr"));
    // The connection's two words stay for the life of the process.
    PlgDataT* data = static_cast<PlgDataT*>(ContextGetPluginData());
    ObjRelease(&data->statsAddress);
    ObjRelease(&data->statsEnvelope);
    objects_ = ObjCount(); /* the message layer keeps what a failed give left */
}

} // namespace
