// Cursors: searches by value and by exact key, both ends, steps both ways across many
// leaves, next-matching walks, untrusted cursors after deletes, and the results of every
// edge the cursor reports.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "keytable.h"
#include "layout.h"

using dbtest::KeyTable;
using dbtest::MakeRow;

namespace {

class CursorTest : public KeyTable {
protected:
    void SetUp() override {
        KeyTable::SetUp();
        ASSERT_TRUE(open("Id,Num;index,Big,Name;index;unique,Uid;index"));
    }
    void TearDown() override {
        for (IndxCursorO*& c : cursors_)
            IndxReleaseCursor(&c);
        KeyTable::TearDown();
    }

    IndxCursorO* cursor(const char* name) {
        IndxCursorO* c = nullptr;
        EXPECT_EQ(IndxGetFieldCursor(&c, table_, name), 1);
        cursors_.push_back(c);
        return c;
    }

    int32_t idOf(IndxCursorO* c) {
        int32_t id = -1;
        EXPECT_EQ(IndxCursorGetId(&id, c), 0);
        return id;
    }

    int32_t findNum(IndxCursorO* c, int32_t value, int32_t id = 0) {
        ObjIntegerO* v = ObjIntegerNew(value);
        int32_t r = IndxFindKey(c, id, v);
        ObjRelease(&v);
        return r;
    }

    int32_t findName(IndxCursorO* c, const char* value) {
        ObjStringO* v = ObjStringNew(value);
        int32_t r = IndxFindKey(c, 0, v);
        ObjRelease(&v);
        return r;
    }

    std::vector<IndxCursorO*> cursors_;
};

TEST_F(CursorTest, SearchesLandOnTheFirstEqualKeyOrTheNextGreater) {
    for (int32_t id : {4, 9, 12})
        ASSERT_TRUE(addKeys(MakeRow(id, id == 12 ? 30 : 20, "n" + std::to_string(id))));
    IndxCursorO* c = cursor("Num");
    EXPECT_EQ(findNum(c, 20), INDX_RESULT_FOUND);
    EXPECT_EQ(idOf(c), 4);
    EXPECT_EQ(IndxNextMatchingKey(c), INDX_RESULT_FOUND);
    EXPECT_EQ(idOf(c), 9);
    EXPECT_EQ(IndxNextMatchingKey(c), INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(idOf(c), 12); /* stays on the key of the other value */
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_ON_KEY);

    EXPECT_EQ(findNum(c, 20, 9), INDX_RESULT_FOUND);
    EXPECT_EQ(idOf(c), 9);
    EXPECT_EQ(findNum(c, 25), INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(idOf(c), 12);
    EXPECT_EQ(IndxNextKey(c), INDX_RESULT_NOTHING);
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_EOI);
    EXPECT_EQ(findNum(c, 10), INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(idOf(c), 4);
    EXPECT_EQ(IndxNextKey(c), INDX_RESULT_NOT_FOUND); /* a step keeps the result word */
    EXPECT_EQ(idOf(c), 9);
    EXPECT_EQ(findNum(c, 31), INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_EOI);

    IndxCursorO* id = cursor("Id");
    EXPECT_EQ(IndxFindKey(id, 9, nullptr), INDX_RESULT_FOUND);
    EXPECT_EQ(id->keyInfo->recordOffset, 900);
    EXPECT_EQ(IndxFindKey(id, 10, nullptr), INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(idOf(id), 12);

    IndxCursorO* uid = cursor("Uid");
    ObjUniqueO* u = nullptr;
    ASSERT_EQ(ObjUniqueCreateInternal(&u, reinterpret_cast<const UniqueT*>(MakeRow(9).uid.data())), 1);
    EXPECT_EQ(IndxFindKey(uid, 0, u), INDX_RESULT_FOUND);
    EXPECT_EQ(idOf(uid), 9);
    ObjRelease(&u);
}

TEST_F(CursorTest, WrongOrUnusableSearchValuesLeaveTheCursorWhereItWas) {
    ASSERT_TRUE(addKeys(MakeRow(1, 5, "a")));
    ASSERT_TRUE(addKeys(MakeRow(2, 6, "b")));
    IndxCursorO* c = cursor("Name");
    ASSERT_EQ(findName(c, "b"), INDX_RESULT_FOUND);
    ObjIntegerO* number = ObjIntegerNew(3);
    ObjStringO* null = ObjStringNew(nullptr);
    ObjStringO* empty = ObjStringNew("");
    ObjStringO* tooLong = ObjStringNew(std::string(dbtest::kLargestKey, 'x').c_str());
    ObjStringO* longest = ObjStringNew(std::string(dbtest::kLongestName, 'x').c_str());
    struct Case {
        void* value;
        int32_t result;
    } cases[] = {{number, INDX_RESULT_WRONG_VALUE},
                 {nullptr, INDX_RESULT_WRONG_VALUE},
                 {null, INDX_RESULT_NULL_STRING},
                 {tooLong, INDX_RESULT_TOO_LONG}};
    for (const Case& k : cases) {
        EXPECT_EQ(IndxFindKey(c, 0, k.value), k.result);
        EXPECT_EQ(idOf(c), 2);
        EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_ON_KEY);
    }
    EXPECT_EQ(IndxFindKey(c, 0, empty), INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(idOf(c), 1);
    EXPECT_EQ(IndxFindKey(c, 0, longest), INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_EOI);
    for (auto* o : {static_cast<void*>(number), static_cast<void*>(null), static_cast<void*>(empty),
                    static_cast<void*>(tooLong), static_cast<void*>(longest)})
        ObjRelease(&o);

    EXPECT_EQ(IndxCursorStatus(reinterpret_cast<IndxCursorO*>(table_)), 5);
    EXPECT_EQ(IndxCursorStatus(nullptr), 5);
    EXPECT_TRUE(hvtest::Traced("Not an index cursor"));
    EXPECT_EQ(IndxCursorResult(nullptr), 12);
    EXPECT_EQ(IndxNextKey(nullptr), 11);
    EXPECT_EQ(IndxFindKey(nullptr, 0, nullptr), 11);
    EXPECT_EQ(IndxCursorBOI(nullptr), 0);

    IndxCursorO* none = nullptr;
    IndxFieldO* big = field("Big");
    EXPECT_EQ(IndxGetCursor(&none, big), 0);
    EXPECT_EQ(IndxError(), INDX_ERROR_NOT_INDEXED);
    EXPECT_TRUE(hvtest::Traced("Field is not indexed"));
    EXPECT_EQ(IndxGetFieldCursor(&none, table_, "Nothing"), 0);
    EXPECT_EQ(IndxError(), INDX_ERROR_NO_FIELD);
}

TEST_F(CursorTest, TheEndsOfAnEmptyIndexAndOfAnUnpositionedCursor) {
    IndxCursorO* c = cursor("Num");
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_NEW);
    EXPECT_EQ(IndxNextKey(c), INDX_RESULT_NOT_POSITIONED);
    EXPECT_EQ(IndxPreviousKey(c), INDX_RESULT_NOT_POSITIONED);
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_NEW);
    EXPECT_EQ(IndxFirstKey(c), INDX_RESULT_NOTHING);
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_EOI);
    EXPECT_EQ(IndxLastKey(c), INDX_RESULT_NOTHING);
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_BOI);
    EXPECT_EQ(findNum(c, 1), INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_EOI);
    EXPECT_EQ(IndxPreviousKey(c), INDX_RESULT_NOTHING);
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_BOI);
    EXPECT_EQ(IndxCursorBOI(c), 1);
    EXPECT_EQ(IndxNextKey(c), INDX_RESULT_NOTHING);
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_EOI);
    EXPECT_EQ(IndxNextMatchingKey(cursor("Name")), INDX_RESULT_NOT_FOUND);
}

TEST_F(CursorTest, StepsWalkEveryKeyInOrderBothWaysAcrossManyLeaves) {
    std::multimap<int32_t, int32_t> byNum; /* value -> id, ids ascending within a value */
    for (int32_t id = 1; id <= 5000; id++) {
        int32_t num = (id * 7919) % 1300 - 650;
        ASSERT_TRUE(addKeys(MakeRow(id, num, "n" + std::to_string(id))));
        byNum.emplace(num, id);
    }
    std::vector<int32_t> expected;
    for (const auto& [num, id] : byNum)
        expected.push_back(id);
    IndxCursorO* c = cursor("Num");
    std::vector<int32_t> forward, backward;
    ASSERT_EQ(IndxCursorBOI(c), 1);
    while (IndxNextKey(c) == INDX_RESULT_FOUND)
        forward.push_back(idOf(c));
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_EOI);
    while (IndxPreviousKey(c) == INDX_RESULT_FOUND)
        backward.push_back(idOf(c));
    EXPECT_EQ(IndxCursorStatus(c), INDX_STATUS_BOI);
    EXPECT_EQ(forward, expected);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(IndxLastKey(c), INDX_RESULT_FOUND);
    EXPECT_EQ(idOf(c), expected.back());
    EXPECT_EQ(IndxFirstKey(c), INDX_RESULT_FOUND);
    EXPECT_EQ(idOf(c), expected.front());
    /* every value's run, found by value and followed with next-matching */
    for (int32_t value : {-650, 0, 649}) {
        std::vector<int32_t> run;
        auto range = byNum.equal_range(value);
        for (auto it = range.first; it != range.second; ++it)
            run.push_back(it->second);
        std::vector<int32_t> got;
        for (int32_t r = findNum(c, value); r == INDX_RESULT_FOUND; r = IndxNextMatchingKey(c))
            got.push_back(idOf(c));
        EXPECT_EQ(got, run) << value;
    }
    EXPECT_EQ(checkAll(5000), "");
}

TEST_F(CursorTest, DeletingUnderACursorMakesItUntrustedAndItResumesAfterTheKey) {
    for (int32_t id = 1; id <= 6; id++)
        ASSERT_TRUE(addKeys(MakeRow(id, id <= 4 ? 7 : 8, "n" + std::to_string(id))));
    IndxCursorO* walk = cursor("Num");
    IndxCursorO* other = cursor("Num");
    ASSERT_EQ(findNum(walk, 7), INDX_RESULT_FOUND);
    ASSERT_EQ(findNum(other, 8, 6), INDX_RESULT_FOUND);
    /* delete every record of value 7 while walking it */
    std::vector<int32_t> deleted;
    int32_t r = INDX_RESULT_FOUND;
    while (r == INDX_RESULT_FOUND) {
        int32_t id = idOf(walk);
        ASSERT_TRUE(removeKeys(MakeRow(id, 7, "n" + std::to_string(id))));
        EXPECT_EQ(IndxCursorStatus(walk), INDX_STATUS_UNTRUSTED);
        deleted.push_back(id);
        r = IndxNextMatchingKey(walk);
    }
    EXPECT_EQ(deleted, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(r, INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(idOf(walk), 5);
    EXPECT_EQ(ids("Num"), (std::vector<int32_t>{5, 6}));
    /* the other cursor was untrusted too, and its key is still there */
    EXPECT_EQ(IndxCursorStatus(other), INDX_STATUS_UNTRUSTED);
    EXPECT_EQ(IndxCurrentKey(other), INDX_RESULT_FOUND);
    EXPECT_EQ(idOf(other), 6);

    ASSERT_TRUE(removeKeys(MakeRow(6, 8, "n6")));
    EXPECT_EQ(IndxCurrentKey(other), INDX_RESULT_NOT_FOUND);
    EXPECT_EQ(IndxCursorStatus(other), INDX_STATUS_EOI);

    ASSERT_EQ(findNum(walk, 8), INDX_RESULT_FOUND);
    ASSERT_TRUE(addKeys(MakeRow(10, 1, "n10")));
    ASSERT_TRUE(addKeys(MakeRow(11, 9, "n11")));
    ASSERT_TRUE(removeKeys(MakeRow(5, 8, "n5")));
    EXPECT_EQ(IndxPreviousKey(walk), INDX_RESULT_FOUND); /* the key before the deleted one */
    EXPECT_EQ(idOf(walk), 10);
    ASSERT_TRUE(removeKeys(MakeRow(10, 1, "n10")));
    EXPECT_EQ(IndxNextKey(walk), INDX_RESULT_FOUND); /* the key after the deleted one */
    EXPECT_EQ(idOf(walk), 11);
    ASSERT_TRUE(removeKeys(MakeRow(11, 9, "n11")));
    EXPECT_EQ(IndxNextKey(walk), INDX_RESULT_NOTHING);
    EXPECT_EQ(IndxCursorStatus(walk), INDX_STATUS_EOI);
}

TEST_F(CursorTest, AReadingCursorEndsItsOwnOperationButNotAnOpenOne) {
    ASSERT_TRUE(addKeys(MakeRow(1, 1, "a")));
    IndxCursorO* c = cursor("Num");
    ASSERT_EQ(IndxFirstKey(c), INDX_RESULT_FOUND);
    EXPECT_EQ(BlckInOperation(table_->indexFile), 0);
    void* data = nullptr;
    ASSERT_EQ(BlckGetBlock(&data, table_->indexFile, field("Num")->root), 1);
    ASSERT_EQ(IndxLastKey(c), INDX_RESULT_FOUND);
    EXPECT_EQ(BlckInOperation(table_->indexFile), 1);
    BlckBackoutAll(table_->indexFile);
}

} // namespace
