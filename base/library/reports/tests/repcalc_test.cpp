// Totals and averages: integer fields widened so that totals beyond 32 bits stay exact,
// averages truncated toward zero, values that are absent or not numbers left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "reports/repcalc.h"
#include "reports/reptables.h"
#include "replang.h"
#include "reptest.h"

namespace {

using replang::Cell;
using replang::Encoded;
using replang::InState;
using reptest::ReportsTest;

// Checks RepCalculate against a small table that is built afresh for each test. SetUp makes three
// fields and an empty record list, then derives the summary field list from the table's fields.
// The tests append rows with add(), pass the table and the summary list together to RepCalculate,
// and compare the resulting records as text through row(). The fixture releases the table and the
// summary list, while each test releases the total and average records it receives.
class CalcTest : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        ObjCreate(&table_, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId());
        table_->fields = replang::FieldList(
            {{"COUNT", REP_TYPE_INTEGER}, {"NAME", REP_TYPE_STRING}, {"BYTES", REP_TYPE_INT64}});
        table_->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
        // A fatal failure here keeps the test body from running, so the tests use summary_ without
        // checking it.
        ASSERT_EQ(RepMakeSummaryFields(&summary_, table_->fields), 1);
    }
    void TearDown() override {
        ObjRelease(&summary_);
        ObjRelease(&table_);
        ReportsTest::TearDown();
    }
    // Cells go by position, so they must come in the order COUNT, NAME, BYTES.
    void add(const std::vector<Cell>& cells) {
        RepRecordO* record = replang::NewRecord(cells);
        ListPushLastItem(table_->records, &record);
    }
    /* "state:value" per position of a row */
    static std::vector<std::string> row(RepRecordO* record) {
        std::vector<std::string> out;
        for (ListNodeO* node = record->values->first; node != nullptr; node = node->next) {
            auto* field = static_cast<RepRecordFieldO*>(node->item);
            std::string text = std::to_string(field->state);
            // A value is read only in the Normal state; other states give the bare number, so a
            // total of 23 reads "0:23" and N/A reads "1". Both integer widths are accepted.
            if (field->state == REP_STATE_NORMAL)
                text += ":" + std::to_string(ObjCheckType(field->value, OBJ_INT64_MAGIC)
                                                 ? ObjGetInt64(field->value)
                                                 : ObjGetInteger(field->value));
            out.push_back(text);
        }
        return out;
    }

    RepTableO* table_ = nullptr;
    ListO* summary_ = nullptr;
};

TEST_F(CalcTest, SummaryFieldsWidenIntegersInACopy) {
    // The walk has no end check, so i must be below the length of the list.
    auto type = [](ListO* list, int i) {
        ListNodeO* node = list->first;
        while (i-- > 0)
            node = node->next;
        return static_cast<RepFieldO*>(node->item)->type;
    };
    EXPECT_EQ(type(summary_, 0), REP_TYPE_INT64);
    EXPECT_EQ(type(summary_, 1), REP_TYPE_STRING);
    EXPECT_EQ(type(table_->fields, 0), REP_TYPE_INTEGER); /* the table's own list is untouched */
    EXPECT_TRUE(hvtest::Traced("Promoting field 'COUNT' to int64"));
}

TEST_F(CalcTest, TotalsAreExactBeyond32BitsAndAveragesTruncateTowardZero) {
    struct Case {
        std::vector<int32_t> counts; /* -1 stands for N/A */
        std::string total;
        std::string average;
    };
    // The sum -15 over 2 is -7.5 and must give -7, where rounding down would give -8. The third
    // sum, 4294967304, would wrap to 8 in 32 bits. In the last case 11 is divided by the 2 numbers
    // present; dividing by all 4 rows would give 2.
    const Case cases[] = {
        {{7, 8, 8}, "0:23", "0:7"},
        {{-7, -8}, "0:-15", "0:-7"},
        {{2147483647, 2147483647, 10}, "0:4294967304", "0:1431655768"},
        {{5, -1, -1, 6}, "0:11", "0:5"}, /* N/A adds nothing and is not counted */
    };
    for (const Case& c : cases) {
        // Without this, the rows of the previous case would be added to this one.
        ListReleaseAll(table_->records);
        for (int32_t n : c.counts)
            add({n == -1 ? InState(REP_STATE_NA) : Cell{REP_STATE_NORMAL, ObjIntegerNew(n)},
                 Encoded("text", REP_TYPE_STRING), InState(REP_STATE_UNKNOWN)});
        RepRecordO *total = nullptr, *average = nullptr;
        ASSERT_EQ(RepCalculate(table_, summary_, 1, 1, &total, &average), 1);
        ASSERT_NE(total, nullptr);
        ASSERT_NE(average, nullptr);
        /* the string and the never-Normal int64 stay N/A */
        EXPECT_EQ(row(total), (std::vector<std::string>{c.total, "1", "1"}));
        EXPECT_EQ(row(average), (std::vector<std::string>{c.average, "1", "1"}));
        ObjRelease(&total);
        ObjRelease(&average);
    }
}

TEST_F(CalcTest, RowsAreMadeOnlyWhenWantedAndThereAreRecords) {
    RepRecordO *total = nullptr, *average = nullptr;
    // An empty table is a success, yet no row is made although both are asked for.
    EXPECT_EQ(RepCalculate(table_, summary_, 1, 1, &total, &average), 1);
    EXPECT_EQ(total, nullptr);
    EXPECT_EQ(average, nullptr);
    EXPECT_TRUE(hvtest::Traced("No records to process!"));
    add({{REP_STATE_NORMAL, ObjIntegerNew(1)},
         Encoded("a", REP_TYPE_STRING),
         {REP_STATE_NORMAL, ObjInt64New(int64_t(1) << 40)}});
    EXPECT_EQ(RepCalculate(table_, summary_, 0, 0, &total, &average), 1);
    EXPECT_EQ(total, nullptr);
    EXPECT_TRUE(hvtest::Traced("No SUM or AVERAGE required"));
    // The first flag asks for the total and the second for the average.
    EXPECT_EQ(RepCalculate(table_, summary_, 1, 0, &total, &average), 1);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(average, nullptr);
    EXPECT_EQ(row(total), (std::vector<std::string>{"0:1", "1", "0:1099511627776"}));
    ObjRelease(&total);
}

} // namespace
