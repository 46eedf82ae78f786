// The report control object without a machine: the fields its output needs, its accessors,
// and the production that stops at once when no domain time can be had.
#include <gtest/gtest.h>

#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "reports/repcontrol.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/repprod.h"
#include "replang.h"
#include "reptest.h"

namespace {

using reptest::ReportsTest;

// The control is put together by hand instead of by RepControlAlloc, which would have to load the
// fields of the class. Tests can so choose the fields and leave parts of the control null.
class ControlTest : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        ASSERT_EQ(
            ObjCreate(&control_, RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT, MemGetDefaultPoolId()),
            1);
        control_->params = RepParamsAlloc();
        RepParamsSetClass(control_->params, "Jobs");
        // These are the names that a format may refer to; %NOSUCH fails below because it is not
        // among them.
        control_->possibleFields = replang::FieldList(
            {{"JOBID", REP_TYPE_INTEGER}, {"TITLE", REP_TYPE_STRING}, {"SIZE", REP_TYPE_INTEGER}});
        // Starts empty, and the production test checks that it still is after the early failure.
        control_->neededFields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    }
    void TearDown() override {
        ObjRelease(&control_);
        ReportsTest::TearDown();
    }
    // Joins the names in list order with single spaces, so that order and repeats show in one
    // comparison. An empty list gives "".
    static std::string names(ListO* list) {
        std::string out;
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            out += std::string(out.empty() ? "" : " ") + static_cast<RepFieldO*>(node->item)->name;
        return out;
    }

    RepControlO* control_ = nullptr;
};

TEST_F(ControlTest, TheOutputNeedsTheFieldsOfItsFormatForTheThreeOutputTypes) {
    struct Case {
        int32_t type;
        const char* format;
        int32_t result;
        const char* fields;
    };
    // The first format shows that %jobid finds JOBID whatever its case and that a field used twice
    // is listed twice. In the second, %% is a plain percent sign and names no field.
    const Case cases[] = {
        {0, "%TITLE::20 then %jobid and %TITLE", 1, "TITLE JOBID TITLE"},
        {1, "<b>%SIZE</b> 100%% done", 1, "SIZE"},
        {2, "no fields", 1, ""},
        {2, "", 1, ""},
        {0, "%TITLE %NOSUCH", 0, nullptr},
        {3, "%TITLE", 0, nullptr},
        {-1, "%TITLE", 0, nullptr},
    };
    for (const Case& c : cases) {
        RepParamsSetOutputType(control_->params, c.type);
        RepParamsSetFormat(control_->params, c.format);
        ListO* fields = nullptr;
        EXPECT_EQ(RepListOutputFields(&fields, control_), c.result) << c.format;
        // A null expectation marks a failure, which must leave the list null. An empty string is a
        // success with a list that has no entries, as for a format without fields.
        if (c.fields != nullptr) {
            ASSERT_NE(fields, nullptr);
            EXPECT_EQ(names(fields), c.fields) << c.format;
        } else {
            EXPECT_EQ(fields, nullptr) << c.format;
        }
        ObjRelease(&fields);
    }
    // Written for the types 3 and -1, which lie just outside the range 0 to 2.
    EXPECT_TRUE(hvtest::Traced("Unknown output type - cannot list fields required to output it"));
}

TEST_F(ControlTest, AccessorsGiveCopiesAndCounts) {
    // Without a table the count is 0 rather than an error, and the same holds below for a table
    // without a record list.
    EXPECT_EQ(RepGiveNumRecords(control_), 0);
    ASSERT_EQ(
        ObjCreate(&control_->classTable, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId()),
        1);
    EXPECT_EQ(RepGiveNumRecords(control_), 0); /* no record list */
    control_->classTable->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    for (int i = 0; i < 3; i++) {
        RepRecordO* record = replang::NewRecord({replang::Encoded(std::to_string(i), REP_TYPE_INTEGER)});
        ListPushLastItem(control_->classTable->records, &record);
    }
    EXPECT_EQ(RepGiveNumRecords(control_), 3);
    char* fields = RepControlGetFieldString(control_);
    // Each name is followed by a newline, the last one too. The caller frees the string.
    EXPECT_STREQ(fields, "JOBID\nTITLE\nSIZE\n");
    MemFree(&fields);
    RepParamsO* copy = RepControlGetParams(control_);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, control_->params);
    EXPECT_STREQ(RepParamsGetClass(copy), "Jobs");
    // Changing the copy must not reach the control, which would otherwise be produced for another
    // class.
    RepParamsSetClass(copy, "Other");
    EXPECT_STREQ(RepParamsGetClass(control_->params), "Jobs");
    ObjRelease(&copy);
}

TEST_F(ControlTest, WithoutTheDomainTimeProductionFailsFirstWithItsText) {
    // The format is a valid one, so the failure below cannot come from it.
    RepParamsSetFormat(control_->params, "%JOBID");
    char* error = nullptr;
    EXPECT_EQ(RepControlProduceReport(&error, control_, 1, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "Cannot get current time");
    EXPECT_TRUE(hvtest::Traced("Failed to get tarn time"));
    // Production gave up before it worked out the fields it needs. The error text is the caller's
    // to free.
    EXPECT_EQ(control_->neededFields->count, 0);
    MemFree(&error);
}

TEST_F(ReportsTest, AControlForAClassThatCannotBeLoadedIsNotMade) {
    RepParamsO* params = RepParamsAlloc();
    RepParamsSetClass(params, "No such class");
    // The failure gives null and leaves params with the caller, who still releases them at the
    // end.
    EXPECT_EQ(RepControlAlloc(params), nullptr);
    EXPECT_TRUE(hvtest::Traced("Failed to load possible class fields"));
    EXPECT_EQ(RepControlAlloc(nullptr), nullptr);
    ObjRelease(&params);
}

} // namespace
