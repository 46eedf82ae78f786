// The "Local Clients" rule of duplicate.cfg and verify.cfg: how an entry is split into
// client names and which machine names it matches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "jobmgr.h"

namespace {

std::vector<std::string> split(const char* text) {
    ListO* items = JobMgrSplitClientList(text);
    std::vector<std::string> out;
    for (ListNodeO* n = items != nullptr ? items->first : nullptr; n != nullptr; n = n->next)
        out.push_back(ObjGetString(n->item));
    ObjRelease(&items);
    return out;
}

bool matches(const std::vector<const char*>& entries, const char* machine) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* e : entries) {
        ObjStringO* s = ObjStringNew(e);
        ListAddLastItem(list, s);
        ObjRelease(&s);
    }
    bool found = JobMgrLocalClientsMatch(list, machine) == 1;
    ObjRelease(&list);
    return found;
}

class LocalClients : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ContextInitialize()); }
};

TEST_F(LocalClients, AnEntryIsSplitAtCommasWithBlanksAroundItemsDropped) {
    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {" alpha, beta ,gamma", {"alpha", "beta", "gamma"}},
        {"a,\t b\t,c", {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}}, // an empty item in the middle stays
        {"a,b,", {"a", "b"}},     // nothing after the last comma adds nothing
        {"a!,b,c", {"a,b", "c"}}, // '!' takes the next character as it is
        {"x!ny", {"x\ny"}},       // "!n" is a new-line
        {"a! ,b", {"a ", "b"}},   // a blank taken literally is not dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(split(c.text), c.items) << c.text;
}

TEST_F(LocalClients, MachinesMatchAnEntryOrOneOfItsItemsWithoutRegardToCase) {
    EXPECT_TRUE(matches({" alpha, beta ,gamma"}, "BETA"));
    EXPECT_FALSE(matches({" alpha, beta ,gamma"}, "delta"));
    EXPECT_TRUE(matches({"first", "Delta"}, "delta"));
    EXPECT_FALSE(matches({"delta host"}, "delta"));
    EXPECT_FALSE(matches({}, "delta"));
}

} // namespace
