// The provider's in-process services: field identifiers from a field list, the provided-field
// check, and acknowledgements that name no live send.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "hvtest.h"
#include "reports/repfields.h"
#include "reports/reptabprov.h"
#include "reptest.h"

namespace {

// Builds the field lists that the tests hand to the provider, once as the fields asked for and
// once as the fields provided. The test that calls fields() owns the list and has to release it.
class RepTableProvider : public reptest::ReportsTest {
protected:
    // Type and width are the same for each field, so results can differ only through names and
    // their order. The list takes over each pushed field, which is why none is released here.
    ListO* fields(const std::vector<const char*>& names) {
        ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        for (const char* name : names) {
            RepFieldO* f = nullptr;
            EXPECT_EQ(ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId()), 1);
            f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
            f->type = REP_TYPE_INTEGER;
            f->characters = 8;
            ListPushLastItem(list, &f);
        }
        return list;
    }
};

// Identifiers start at 11, so a table index returned by mistake would not pass for one. The entry
// with the null name ends the table.
const RepDGIdPair kIds[] = {{11, "JOBID"}, {12, "TITLE"}, {13, "SIZE"}, {14, "WHEN"}, {0, nullptr}};

TEST_F(RepTableProvider, IdentifierBlockFollowsTheFieldOrderAndEndsWithMinusOne) {
    ListO* list = fields({"size", "JobId", "WHEN"});
    ObjDataT block{0, nullptr};
    ASSERT_EQ(RepDGIdArrayFromFieldList(&block, kIds, list), 1);
    // Three identifiers and the closing -1 make four int32_t values: 4 * 4 = 16 bytes.
    ASSERT_EQ(block.size, 16);
    std::vector<int32_t> ids(4);
    memcpy(ids.data(), block.data, 16);
    // The order is that of the list, not of kIds: "size" gives 13, "JobId" 11 and "WHEN" 14,
    // whatever the case of the letters.
    EXPECT_EQ(ids, (std::vector<int32_t>{13, 11, 14, -1}));
    EXPECT_TRUE(hvtest::Traced("Succesfully found local field ids for 3 fields"));
    MemFree(&block.data);
    ObjRelease(&list);
}

TEST_F(RepTableProvider, IdentifierBlockIsNotWrittenOnFailure) {
    ListO* list = fields({"TITLE", "MISSING"});
    ObjDataT block{0, nullptr};
    // TITLE is found before MISSING fails, so this also covers a failure after part of the work is
    // done. The block must still be untouched.
    EXPECT_EQ(RepDGIdArrayFromFieldList(&block, kIds, list), 0);
    EXPECT_EQ(block.size, 0);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_TRUE(hvtest::Traced("Failed to find a local field id for 'MISSING'"));
    EXPECT_TRUE(hvtest::Traced("Failed to find local field id's for all 2 fields"));
    EXPECT_EQ(RepDGIdArrayFromFieldList(&block, nullptr, list), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("RepDGIdArrayFromFieldList("));
    ObjRelease(&list);
}

TEST_F(RepTableProvider, ProvidedFieldCheckIgnoresCase) {
    ListO* provided = fields({"JOBID", "TITLE"});
    ListO* asked = fields({"jobid", "Title"});
    EXPECT_EQ(ListWalk(asked, RepCheckProvideFieldsCB, provided), 1);
    EXPECT_TRUE(hvtest::Traced("Do provide field 'jobid'"));
    // TITLE is provided and OTHER is not, so the 0 has to come from the second item of the walk.
    ListO* more = fields({"TITLE", "OTHER"});
    EXPECT_EQ(ListWalk(more, RepCheckProvideFieldsCB, provided), 0);
    ObjRelease(&more);
    ObjRelease(&asked);
    ObjRelease(&provided);
}

TEST_F(RepTableProvider, AcknowledgementOfAnUnknownSendIsIgnored) {
    LibRepReceivedRecordsO* ack = nullptr;
    ASSERT_EQ(ObjCreate(&ack, LibRepReceivedRecordsO, LIB_REP_RECEIVED_RECORDS_MAGIC,
                        LIB_REP_RECEIVED_RECORDS_FORMAT, MemGetDefaultPoolId()),
              1);
    // No send was started here, so neither zero, a small number, a negative one nor the largest
    // int32_t can name a live one.
    for (int32_t handle : {0, 7, -1, 0x7fffffff}) {
        ack->handle = handle;
        EXPECT_EQ(RepHandleMyRecReceivedMsg(ack), 0);
    }
    EXPECT_EQ(RepHandleMyRecReceivedMsg(nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid received records object. Doing nothing."));
    ObjRelease(&ack);
}

} // namespace
