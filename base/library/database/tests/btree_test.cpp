// B-tree indexes: where splits put keys, what unique and case rules refuse, how deletes
// empty a tree, key size limits, a long random run against a plain model with the checker
// after every hundred operations, and the back-out of a failed multi-index add.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "journalmode.h"
#include "keytable.h"
#include "layout.h"

using dbtest::KeyTable;
using dbtest::kHalfNodeName;
using dbtest::kLargestKey;
using dbtest::kLeafEntries;
using dbtest::kLongestName;
using dbtest::MakeRow;
using dbtest::Row;

namespace {

// Drives the index code on real index files, adding and removing whole rows so that one call
// touches the tree of each indexed field. Results are judged by the field's root, end leaves and
// depth in memory, by entry counts read from single blocks, and by checkAll, which returns an
// empty string when the trees are sound and hold the given number of keys. Several tests repeat
// the checks after reopen, so that the answer comes from the file. Where an add or remove is
// refused, the tests go on to show that the trees are as they were before.
class BtreeTest : public KeyTable {
protected:
    /* Entries of a node, read through the block layer between operations. */
    int32_t nodeCount(int32_t block) {
        void* data = nullptr;
        EXPECT_EQ(BlckGetBlock(&data, table_->indexFile, block), 1);
        int32_t n = data != nullptr ? DbGetInt32(static_cast<unsigned char*>(data) + INDX_NODE_COUNT) : -1;
        // The count has been copied out by now; data points into the block layer's memory and is
        // not used after the back-out.
        BlckBackoutAll(table_->indexFile);
        return n;
    }
};

// Rising ids put each new key at the far right. An even split would leave two half-filled leaves;
// the counts at the end require the old leaf to stay full and the new one to hold a single key.
TEST_F(BtreeTest, AscendingIdsFillALeafThenStartANewLeafWithTheNextIdAlone) {
    ASSERT_TRUE(open("Id,Num,Big,Name,Uid"));
    IndxFieldO* id = field("Id");
    for (int32_t i = 1; i <= kLeafEntries; i++)
        ASSERT_TRUE(addKeys(MakeRow(i)));
    // At depth 1 the root is itself the only leaf, so its entry count is the number of keys.
    EXPECT_EQ(id->depth, 1);
    EXPECT_EQ(nodeCount(id->root), kLeafEntries);
    ASSERT_TRUE(addKeys(MakeRow(kLeafEntries + 1)));
    EXPECT_EQ(id->depth, 2);
    // The root is now an interior node with one entry for each of its two leaves.
    EXPECT_EQ(nodeCount(id->root), 2);
    EXPECT_EQ(nodeCount(id->firstLeaf), kLeafEntries);
    EXPECT_EQ(nodeCount(id->lastLeaf), 1);
    EXPECT_EQ(ids("Id").back(), kLeafEntries + 1);
    EXPECT_EQ(checkAll(kLeafEntries + 1), "");
}

// The same rule at the low end: the numbers present start at 1001, so 5 sorts before them all.
TEST_F(BtreeTest, AKeyBelowAFullLeafGetsANewFirstLeafOfItsOwn) {
    ASSERT_TRUE(open("Id,Num;index,Big,Name,Uid"));
    IndxFieldO* num = field("Num");
    for (int32_t i = 1; i <= kLeafEntries; i++)
        ASSERT_TRUE(addKeys(MakeRow(i, 1000 + i)));
    // Saved before the add, which moves firstLeaf on to the new node.
    int32_t oldLeaf = num->firstLeaf;
    ASSERT_TRUE(addKeys(MakeRow(2000, 5)));
    EXPECT_NE(num->firstLeaf, oldLeaf);
    EXPECT_EQ(nodeCount(num->firstLeaf), 1);
    EXPECT_EQ(nodeCount(oldLeaf), kLeafEntries);
    EXPECT_EQ(num->lastLeaf, oldLeaf);
    EXPECT_EQ(ids("Num").front(), 2000);
    EXPECT_EQ(checkAll(kLeafEntries + 1), "");
}

// Num is indexed without unique, so rows 4 and 9 may share the number 7 and are then ordered by
// id. Name is unique and refuses the second "same".
TEST_F(BtreeTest, UniqueFieldsRefuseASecondValueAndOthersOrderByRecordId) {
    ASSERT_TRUE(open("Id,Num;index,Big,Name;index;unique,Uid"));
    ASSERT_TRUE(addKeys(MakeRow(9, 7, "same")));
    std::string failed;
    int32_t result = 0;
    EXPECT_FALSE(addKeys(MakeRow(4, 7, "same"), &failed, &result));
    EXPECT_EQ(failed, "Name");
    EXPECT_EQ(result, INDX_RESULT_FOUND);
    EXPECT_TRUE(hvtest::Traced("Key already exists"));
    // The same row id is used again on purpose: entries left in Id or Num by the refused add would
    // clash here or spoil the count of 2.
    ASSERT_TRUE(addKeys(MakeRow(4, 7, "other")));
    EXPECT_EQ(ids("Num"), (std::vector<int32_t>{4, 9}));
    EXPECT_EQ(checkAll(2), "");
}

TEST_F(BtreeTest, LetterCaseDecidesOnlyInCaseSensitiveFields) {
    ASSERT_TRUE(open("Id,Num,Big,Name;index;unique,Uid"));
    ASSERT_TRUE(addKeys(MakeRow(1, 0, "Tape01")));
    EXPECT_FALSE(addKeys(MakeRow(2, 0, "TAPE01")));
    close();
    ASSERT_TRUE(open("Id,Num,Big,Name;index;unique;case sensitive,Uid", "Sensitive"));
    ASSERT_TRUE(addKeys(MakeRow(1, 0, "Tape01")));
    ASSERT_TRUE(addKeys(MakeRow(2, 0, "TAPE01")));
    // Bytes decide now: 'A' is 65 and 'a' is 97, so "TAPE01" of row 2 comes before "Tape01" of row
    // 1.
    EXPECT_EQ(ids("Name"), (std::vector<int32_t>{2, 1}));
}

TEST_F(BtreeTest, DeletingTheSmallestKeyLastsAndTheLastKeyEmptiesTheTree) {
    ASSERT_TRUE(open("Id,Num;index,Big,Name,Uid"));
    for (int32_t i = 1; i <= 3; i++)
        ASSERT_TRUE(addKeys(MakeRow(i, 10 * i)));
    // Number 10 is the smallest key, the one that interior entries and the first position of a
    // leaf depend on.
    ASSERT_TRUE(removeKeys(MakeRow(1, 10)));
    reopen();
    EXPECT_EQ(ids("Num"), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(checkAll(2), "");
    std::string failed;
    int32_t result = 0;
    // The row was removed above, so a second removal must report that there is no such key.
    EXPECT_FALSE(removeKeys(MakeRow(1, 10), &failed, &result));
    EXPECT_EQ(result, INDX_RESULT_NOT_FOUND);

    IndxFieldO* num = field("Num");
    // Both root numbers are saved while they are still valid; emptying the trees sets the fields
    // to -1.
    int32_t root = num->root;
    int32_t idRoot = field("Id")->root;
    ASSERT_TRUE(removeKeys(MakeRow(2, 20)));
    ASSERT_TRUE(removeKeys(MakeRow(3, 30)));
    EXPECT_EQ(num->root, -1);
    EXPECT_EQ(num->firstLeaf, -1);
    EXPECT_EQ(num->lastLeaf, -1);
    EXPECT_EQ(num->depth, 0);
    /* both emptied roots went to the free chain, the higher number at its head */
    EXPECT_EQ(table_->indexFile->freeHead, std::max(root, idRoot));
    // The empty state must also be what the file says, not just what the field holds in memory.
    reopen();
    EXPECT_EQ(field("Num")->root, -1);
    EXPECT_EQ(checkAll(0), "");
}

TEST_F(BtreeTest, StringKeysUpToTheLargestSizeAreTakenAndNullOrLongerOnesAreNot) {
    ASSERT_TRUE(open("Id,Num,Big,Name;index,Uid"));
    ASSERT_TRUE(addKeys(MakeRow(1, 0, std::string(kLongestName, 'a'))));
    struct Case {
        std::optional<std::string> name;
        int32_t result;
    } cases[] = {{std::string(kLargestKey, 'b'), INDX_RESULT_TOO_LONG},
                 {std::nullopt, INDX_RESULT_NULL_STRING}};
    // Each refused row gets an id of its own, so a clash in the Id index cannot be the cause of
    // the refusal.
    int32_t id = 2;
    for (const Case& c : cases) {
        int32_t result = 0;
        EXPECT_FALSE(addKeys(MakeRow(id++, 0, c.name), nullptr, &result));
        EXPECT_EQ(result, c.result);
    }
    // An empty name, unlike a null one, is a valid key and sorts before any other. The final count
    // of 2 also shows that the refused rows left nothing in Id.
    ASSERT_TRUE(addKeys(MakeRow(5, 0, "")));
    EXPECT_EQ(ids("Name"), (std::vector<int32_t>{5, 1}));
    EXPECT_EQ(checkAll(2), "");
}

// Keys must compare as signed values: taken as unsigned, -1 would come after INT_MAX. Row 5's
// 64-bit value, 1 << 40, has a low word of zero and differs from row 4's 0 in the high word alone.
TEST_F(BtreeTest, NumbersOfOppositeSignOrderNegativeFirst) {
    ASSERT_TRUE(open("Id,Num;index,Big;index,Name,Uid"));
    Row rows[] = {MakeRow(1, INT_MAX, "x", INT64_MAX), MakeRow(2, INT_MIN, "x", INT64_MIN),
                  MakeRow(3, -1, "x", -1), MakeRow(4, 0, "x", 0), MakeRow(5, 1, "x", int64_t(1) << 40)};
    for (const Row& r : rows)
        ASSERT_TRUE(addKeys(r));
    EXPECT_EQ(ids("Num"), (std::vector<int32_t>{2, 3, 4, 5, 1}));
    EXPECT_EQ(ids("Big"), (std::vector<int32_t>{2, 3, 4, 5, 1}));
}

TEST_F(BtreeTest, AKeyTooLargeToSplitBesideItsNeighboursIsRefusedAndTheTreeStaysWhole) {
    ASSERT_TRUE(open("Id,Num,Big,Name;index,Uid"));
    ASSERT_TRUE(addKeys(MakeRow(1, 0, std::string(kHalfNodeName, 'a'))));
    ASSERT_TRUE(addKeys(MakeRow(3, 0, std::string(kHalfNodeName, 'c'))));
    // The 'b' name sorts between the two others, so it cannot simply start a new leaf at either
    // end as in the tests above.
    EXPECT_FALSE(addKeys(MakeRow(2, 0, std::string(kLongestName, 'b'))));
    EXPECT_EQ(ids("Name"), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(checkAll(2), "");
    /* two keys this large cannot stand side by side in a new root either */
    EXPECT_FALSE(addKeys(MakeRow(4, 0, std::string(kLongestName, 'd'))));
    EXPECT_EQ(checkAll(2), "");
    // A short name at the same place as the refused 'd' is taken, so size and not position was the
    // reason.
    ASSERT_TRUE(addKeys(MakeRow(5, 0, std::string(100, 'd'))));
    EXPECT_EQ(ids("Name"), (std::vector<int32_t>{1, 3, 5}));
    EXPECT_EQ(checkAll(3), "");
    reopen();
    EXPECT_EQ(checkAll(3), "");
}

TEST_F(BtreeTest, AClashOnTheSecondIndexAfterARootSplitOnTheFirstLeavesNoDanglingRoot) {
    ASSERT_TRUE(open("Id,Num;index,Big,Name;index;unique,Uid"));
    for (int32_t i = 1; i <= kLeafEntries; i++)
        ASSERT_TRUE(addKeys(MakeRow(i, i, "n" + std::to_string(i))));
    IndxFieldO* id = field("Id");
    IndxFieldO* num = field("Num");
    // Roots and file size are noted before the failing add, to be compared with the state after
    // it.
    int32_t idRoot = id->root, numRoot = num->root;
    int32_t allocated = table_->indexFile->allocated;
    // The case depends on root leaves that are exactly full, so that one more key forces a split.
    ASSERT_EQ(id->depth, 1);

    /* Id and Num both split their root leaf, then Name refuses the value. */
    std::string failed;
    // "n5" already belongs to row 5.
    EXPECT_FALSE(addKeys(MakeRow(kLeafEntries + 1, kLeafEntries + 1, "n5"), &failed));
    EXPECT_EQ(failed, "Name");
    EXPECT_EQ(id->root, idRoot);
    EXPECT_EQ(id->depth, 1);
    EXPECT_EQ(id->lastLeaf, idRoot);
    EXPECT_EQ(num->root, numRoot);
    // The blocks obtained for the two splits must be given back as well, or each refused add would
    // make the file grow.
    EXPECT_EQ(table_->indexFile->allocated, allocated);
    EXPECT_EQ(checkAll(kLeafEntries), "");

    // Starts with the very id that was refused. The remainder by 97 gives about thirty rows to a
    // number and sends new keys into the middle of the Num tree.
    for (int32_t i = kLeafEntries + 1; i <= 3000; i++)
        ASSERT_TRUE(addKeys(MakeRow(i, i % 97, "n" + std::to_string(i))));
    EXPECT_EQ(checkAll(3000), "");
    reopen();
    EXPECT_EQ(checkAll(3000), "");
    std::vector<int32_t> expected(3000);
    for (int32_t i = 0; i < 3000; i++)
        expected[size_t(i)] = i + 1;
    EXPECT_EQ(ids("Id"), expected);
}

/* The index file's descriptor made to point at another open file. */
void replaceDescriptor(BlckControlO* control, const char* path, int flags) {
    int other = ::open(path, flags);
    ASSERT_GE(other, 0);
    ASSERT_GE(dup2(other, BlckDescriptor(control)), 0);
    ::close(other);
}

TEST_F(BtreeTest, AnIndexThatCannotBeWrittenOrGrownFailsTheOperation) {
    ASSERT_TRUE(open("Id,Num;index,Big,Name,Uid"));
    ASSERT_TRUE(addKeys(MakeRow(1, 1)));
    ASSERT_TRUE(removeKeys(MakeRow(1, 1))); /* both roots go to the free chain */
    ASSERT_NE(table_->indexFile->freeHead, -1);
    /* a new root must come from the chain, whose link cannot be read */
    replaceDescriptor(table_->indexFile, indexFile().c_str(), O_WRONLY);
    // With a write-only descriptor each read fails, and both roots must still be -1 afterwards.
    EXPECT_FALSE(addKeys(MakeRow(2, 2)));
    EXPECT_EQ(field("Id")->root, -1);
    EXPECT_EQ(field("Num")->root, -1);
    /* a node that cannot be written makes the end of the operation fail */
    IndxReleaseTable(&table_);
    ASSERT_TRUE(open("Id,Num;index,Big,Name,Uid", "Other"));
    ASSERT_TRUE(addKeys(MakeRow(1, 1)));
    // Read-only is the reverse case: existing nodes can be fetched, and only writing them back
    // fails.
    replaceDescriptor(table_->indexFile, indexFile("Other").c_str(), O_RDONLY);
    EXPECT_FALSE(addKeys(MakeRow(3, 3)));
    EXPECT_TRUE(hvtest::TracedContaining("Failed to write block"));
}

/* The order the Name and Num indexes must give a model's rows. */
std::vector<int32_t> modelOrder(const std::map<int32_t, Row>& model, bool byName) {
    std::vector<int32_t> out;
    for (const auto& [id, row] : model)
        out.push_back(id);
    // Folding must go to upper case because '_' (95) lies between the two ranges: "ab" sorts
    // before "a_" since 'B' is 66, but folding to lower case would turn them round.
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
        return s;
    };
    std::stable_sort(out.begin(), out.end(), [&](int32_t a, int32_t b) {
        const Row& ra = model.at(a);
        const Row& rb = model.at(b);
        if (byName) {
            std::string na = upper(*ra.name), nb = upper(*rb.name);
            if (na != nb)
                return na < nb;
        } else if (ra.num != rb.num) {
            return ra.num < rb.num;
        }
        return a < b;
    });
    return out;
}

TEST_F(BtreeTest, ALongRandomRunAgreesWithAPlainModel) {
    dbtest::UnflushedJournal unflushed;
    ASSERT_TRUE(open("Id,Num;index,Big;index,Name;index,Uid;index"));
    // A fixed seed lets a failure be repeated with the same build.
    std::mt19937 random(20261226);
    std::map<int32_t, Row> model;
    int32_t nextId = 1;
    auto randomName = [&]() {
        static const char letters[] = "abcXYZ019_-";
        // One name in ten has 2000 to 6999 characters, the others 1 to 40, so nodes fill up by
        // bytes as well as by entry count.
        size_t length = random() % 10 == 0 ? 2000 + random() % 5000 : 1 + random() % 40;
        std::string s(length, 'a');
        for (char& c : s)
            c = letters[random() % (sizeof letters - 1)];
        return s;
    };
    for (int op = 1; op <= 6000; op++) {
        // Two operations in three are adds, so the tree keeps growing while removals run through
        // it.
        if (model.empty() || random() % 3 != 0) {
            Row r = MakeRow(nextId, int32_t(random() % 50) - 25, randomName(), int64_t(random()) << 20);
            // An add may be refused, for instance when a long name cannot be fitted beside its
            // neighbours. The model then leaves the row out, and its id is not used again.
            if (addKeys(r))
                model[nextId] = r;
            nextId++;
        } else {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            // A row in the model was added successfully, so its removal has no valid reason to
            // fail.
            ASSERT_TRUE(removeKeys(it->second)) << it->first;
            model.erase(it);
        }
        if (op % 100 == 0) {
            ASSERT_EQ(checkAll(int64_t(model.size())), "") << "after operation " << op;
            ASSERT_EQ(ids("Name"), modelOrder(model, true)) << "after operation " << op;
            ASSERT_EQ(ids("Num"), modelOrder(model, false)) << "after operation " << op;
        }
    }
    reopen();
    EXPECT_EQ(checkAll(int64_t(model.size())), "");
    EXPECT_EQ(ids("Name"), modelOrder(model, true));
    EXPECT_EQ(ids("Num"), modelOrder(model, false));
}

} // namespace
