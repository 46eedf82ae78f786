// Stanza lists: identity, replace and remove order, typed getters, setters, filters, walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzlist.h"

namespace {

struct KeySpec {
    const char* keyword;
    const char* argument; // null: a key without values
};

struct StanzaSpec {
    const char* category;
    const char* title;
    std::vector<KeySpec> keys;
};

StnzT* makeStanza(const StanzaSpec& spec) {
    StnzT* stanza = nullptr;
    EXPECT_EQ(StnzCreate(&stanza, spec.category, spec.title, 1), 1);
    for (const KeySpec& k : spec.keys) {
        StnzKeyT* key = nullptr;
        EXPECT_EQ(StnzCreateKey(&key, k.keyword, 1), 1);
        if (k.argument != nullptr) {
            EXPECT_EQ(StnzAddValueToKey(&key, k.argument), 1);
        }
        EXPECT_EQ(StnzAddKeyToStanza(&stanza, &key), 1);
    }
    return stanza;
}

ListO* makeList(const std::vector<StanzaSpec>& specs) {
    ListO* list = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    for (const StanzaSpec& spec : specs) {
        ObjStanzaO* item = ObjStanzaNew(makeStanza(spec));
        EXPECT_EQ(ListPushLastItem(list, &item), 1);
    }
    return list;
}

// "category:title" of each item in order ("title" without category).
std::vector<std::string> identities(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        StnzT* s = ObjGetStanza(node->item);
        out.push_back(s->category ? std::string(s->category) + ":" + s->title : std::string(s->title));
    }
    return out;
}

std::string firstValue(ListO* list, const char* category, const char* title, const char* keyword) {
    StnzKeyT* key = nullptr;
    if (!StnzListGetKey(&key, list, category, title, keyword))
        return "<missing>";
    const char* v = StnzKeyValue(key, 1);
    return v ? v : "<absent>";
}

class StnzList : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        baseline = ObjCount();
    }
    void TearDown() override {
        ObjRelease(&list);
        EXPECT_EQ(ObjCount(), baseline); // every item and stanza released
    }
    ListO* list = nullptr;
    int32_t baseline = 0;
};

} // namespace

TEST_F(StnzList, FindMatchesIdentityWithoutCaseAndAbsentCategoryEqualsEmpty) {
    list = makeList({{nullptr, "Machine", {{"Name", "alpha"}}},
                     {"Start of Day", "Router", {{"Run", "yes"}}},
                     {"", "Plain", {}}});
    StnzT* found = nullptr;
    EXPECT_EQ(StnzListFindStanza(&found, list, nullptr, "MACHINE"), 1);
    EXPECT_STREQ(found->title, "Machine");
    EXPECT_EQ(StnzListFindStanza(&found, list, "", "machine"), 1);
    EXPECT_EQ(StnzListFindStanza(&found, list, "start of day", "router"), 1);
    EXPECT_EQ(StnzListFindStanza(&found, list, nullptr, "Router"), 0); // category differs
    EXPECT_EQ(StnzListFindStanza(&found, list, nullptr, "Plain"), 1);  // "" equals absent
    EXPECT_EQ(StnzListFindStanza(&found, list, nullptr, ""), 0);
    EXPECT_EQ(StnzListFindStanza(&found, list, nullptr, nullptr), 0);

    ObjStanzaO* item = nullptr;
    EXPECT_EQ(StnzListFindStanzaObject(&item, list, "Start of Day", "Router"), 1);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->stanza->title, "Router");
    ObjRelease(&item); // the find gave a new reference
    EXPECT_EQ(StnzListFindStanzaObject(nullptr, list, nullptr, "Machine"), 1);

    ObjIntegerO* notAList = ObjIntegerNew(3);
    EXPECT_EQ(StnzListFindStanza(&found, reinterpret_cast<ListO*>(notAList), nullptr, "Machine"), 0);
    ObjRelease(&notAList);
}

TEST_F(StnzList, ReplaceMovesToTheEndAndDropsOnlyTheFirstOfAnIdentity) {
    list = makeList(
        {{nullptr, "A", {{"k", "1"}}}, {nullptr, "B", {}}, {nullptr, "C", {}}, {nullptr, "a", {{"k", "2"}}}});
    EXPECT_EQ(StnzListReplaceStanza(list, makeStanza({nullptr, "A", {{"k", "new"}}})), 1);
    EXPECT_EQ(identities(list), (std::vector<std::string>{"B", "C", "a", "A"}));
    // The second stanza of the identity (written "a") is now the first one found.
    EXPECT_EQ(firstValue(list, nullptr, "A", "k"), "2");

    // Handing back the very stanza the list holds moves it without freeing it.
    StnzT* held = nullptr;
    ASSERT_EQ(StnzListFindStanza(&held, list, nullptr, "B"), 1);
    EXPECT_EQ(StnzListReplaceStanza(list, held), 1);
    EXPECT_EQ(identities(list), (std::vector<std::string>{"C", "a", "A", "B"}));

    StnzT* untitled = makeStanza({nullptr, "", {}});
    EXPECT_EQ(StnzListReplaceStanza(list, untitled), 0); // the caller still owns it
    StnzRelease(&untitled);
}

TEST_F(StnzList, RemoveAndGetsTakeTheFirstOfTwoEqualIdentities) {
    list = makeList({{"Cat", "Dup", {{"Where", "first"}}}, {"cat", "DUP", {{"Where", "second"}}}});
    char* text = nullptr;
    EXPECT_EQ(StnzListGetString(&text, list, "Cat", "Dup", "Where", "dflt"), 1);
    EXPECT_STREQ(text, "first");
    MemFree(&text);
    EXPECT_EQ(StnzListRemoveStanza(list, "CAT", "dup"), 1);
    EXPECT_EQ(firstValue(list, "Cat", "Dup", "Where"), "second");
    EXPECT_EQ(StnzListRemoveStanza(list, "Cat", "Dup"), 1);
    EXPECT_EQ(StnzListRemoveStanza(list, "Cat", "Dup"), 0);
    EXPECT_EQ(list->count, 0);
}

TEST_F(StnzList, TypedGettersFollowTheStanzaRules) {
    list = makeList({{nullptr,
                      "S",
                      {{"Delay", nullptr},
                       {"Count", "12"},
                       {"Bad", "12abc"},
                       {"Big", "1099511627776"},
                       {"On", "True"},
                       {"Yes", "yes"},
                       {"Name", "x"}}}});
    struct Case {
        const char* keyword;
        int32_t integer;    // default 30
        int32_t boolean;    // default 1
        const char* string; // default "d"; null: absent
    };
    const Case cases[] = {
        {"Delay", 0, 0, nullptr}, // a key without value: 0, false, absent
        {"Count", 12, 0, "12"},   {"Bad", 30, 0, "12abc"}, {"On", 30, 1, "True"},
        {"Yes", 30, 0, "yes"},    {"Missing", 30, 1, "d"}, // a missing key gives the defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        int32_t integer = -1, boolean = -1;
        char* string = nullptr;
        EXPECT_EQ(StnzListGetInteger(&integer, list, nullptr, "S", c.keyword, 30), 1);
        EXPECT_EQ(integer, c.integer);
        EXPECT_EQ(StnzListGetBoolean(&boolean, list, nullptr, "S", c.keyword, 1), 1);
        EXPECT_EQ(boolean, c.boolean);
        EXPECT_EQ(StnzListGetString(&string, list, nullptr, "S", c.keyword, "d"), 1);
        if (c.string == nullptr) {
            EXPECT_EQ(string, nullptr);
        } else {
            EXPECT_STREQ(string, c.string);
        }
        MemFree(&string);
    }
    int64_t big = 0;
    EXPECT_EQ(StnzListGetInt64(&big, list, nullptr, "S", "Big", 0, 0), 1);
    EXPECT_EQ(big, int64_t(1) << 40);
    EXPECT_EQ(StnzListGetInt64(&big, list, "Other", "S", "Big", 0x5u, 0x1), 1); // missing stanza
    EXPECT_EQ(big, (int64_t(1) << 32) + 5);
    int32_t unused = 0;
    EXPECT_EQ(StnzListGetInteger(nullptr, list, nullptr, "S", "Count", 30), 0);
    EXPECT_EQ(StnzListGetInteger(&unused, list, nullptr, "S", "", 30), 1);
    EXPECT_EQ(unused, 30);

    ListO* values = nullptr;
    EXPECT_EQ(StnzListGetValueList(&values, list, nullptr, "S", "Missing"), 0);
    ASSERT_EQ(StnzListGetValueList(&values, list, nullptr, "S", "Name"), 1);
    EXPECT_EQ(values->count, 1);
    ObjRelease(&values);
}

TEST_F(StnzList, SettersAppendOrReplaceAndCreateMissingStanzas) {
    list = makeList({{nullptr, "First", {{"k", "1"}, {"k", "2"}, {"other", "o"}}}});
    // A stanza made with room for one key grows as keys are added; the item follows it.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(StnzListSetKeywordFromInteger(list, nullptr, "First", "n", i, 0), 1);
    StnzT* first = nullptr;
    ASSERT_EQ(StnzListFindStanza(&first, list, nullptr, "First"), 1);
    EXPECT_EQ(first->keyCount, 8);

    EXPECT_EQ(StnzListSetKeywordFromString(list, nullptr, "First", "K", "only", 1), 1);
    ASSERT_EQ(StnzListFindStanza(&first, list, nullptr, "First"), 1);
    EXPECT_EQ(first->keyCount, 7);
    EXPECT_STREQ(first->keys[first->keyCount - 1]->keyword, "K"); // the replacement stands last
    EXPECT_EQ(firstValue(list, nullptr, "First", "k"), "only");

    EXPECT_EQ(StnzListSetKeywordFromString(list, "New", "Second", "Path", "/tmp", 0), 1);
    EXPECT_EQ(identities(list), (std::vector<std::string>{"First", "New:Second"}));
    StnzT* second = nullptr;
    ASSERT_EQ(StnzListFindStanza(&second, list, "New", "Second"), 1);
    EXPECT_EQ(second->keyCount, 1);

    EXPECT_EQ(StnzListSetKeywordFromBoolean(list, nullptr, "First", "flag", 1, 1), 1);
    EXPECT_EQ(firstValue(list, nullptr, "First", "flag"), "true");

    ListO* values = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* a = ObjStringNew("a");
    ObjIntegerO* skipped = ObjIntegerNew(7);
    ObjStringO* b = ObjStringNew("b");
    ListPushLastItem(values, &a);
    ListPushLastItem(values, &skipped);
    ListPushLastItem(values, &b);
    EXPECT_EQ(StnzListSetKeywordFromValueList(list, nullptr, "First", "list", values, 1), 1);
    ObjRelease(&values);
    StnzKeyT* key = nullptr;
    ASSERT_EQ(StnzListGetKey(&key, list, nullptr, "First", "list"), 1);
    ASSERT_EQ(StnzKeyValueCount(key), 2);
    EXPECT_STREQ(StnzKeyValue(key, 2), "b");

    EXPECT_EQ(StnzListDeleteKeywordFromStanza(list, nullptr, "First", "n"), 1);
    EXPECT_EQ(StnzListGetKey(&key, list, nullptr, "First", "n"), 0);
    EXPECT_EQ(StnzListDeleteKeywordFromStanza(list, nullptr, "First", "n"), 0);

    StnzKeyT* none = nullptr;
    EXPECT_EQ(StnzListAddKey(list, nullptr, "First", &none), 0);
}

TEST_F(StnzList, FiltersSelectStanzaItemsInOrder) {
    list = makeList({{nullptr, "NoKey", {}},
                     {nullptr, "True", {{"Enabled", "TRUE"}}},
                     {nullptr, "False", {{"Enabled", "false"}}},
                     {nullptr, "Word", {{"Enabled", "on"}}}});
    struct Case {
        int32_t wanted, dflt;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {1, 1, {"NoKey", "True"}},
        {1, 0, {"True"}},
        {0, 0, {"NoKey", "False", "Word"}},
    };
    for (const Case& c : cases) {
        ListO* out = nullptr;
        ASSERT_EQ(StnzListFilterByBooleanKeyword(&out, list, "enabled", c.wanted, c.dflt), 1);
        EXPECT_EQ(identities(out), c.kept);
        ObjRelease(&out);
    }
    ListO* out = nullptr;
    ASSERT_EQ(StnzListFilterByKeyword(&out, list, "ENABLED"), 1);
    EXPECT_EQ(identities(out), (std::vector<std::string>{"True", "False", "Word"}));
    ObjRelease(&out);

    ListO* mixed = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(mixed, list->first->item);
    ObjIntegerO* stranger = ObjIntegerNew(1);
    ListPushLastItem(mixed, &stranger);
    EXPECT_EQ(StnzListFilterByKeyword(&out, mixed, "Enabled"), 0);
    EXPECT_EQ(out, nullptr);
    ObjRelease(&mixed);
}

TEST_F(StnzList, WalkVisitsInOrderAndStopsOnFailure) {
    list = makeList({});
    int calls = 0;
    auto count = [](void* cookie, StnzT*) -> int32_t {
        ++*static_cast<int*>(cookie);
        return 1;
    };
    EXPECT_EQ(StnzListWalk(list, count, &calls), 1);
    EXPECT_EQ(calls, 0);
    ObjRelease(&list);

    list = makeList({{nullptr, "a", {}}, {nullptr, "b", {}}, {nullptr, "c", {}}});
    std::vector<std::string> seen;
    auto collect = [](void* cookie, StnzT* s) -> int32_t {
        auto* v = static_cast<std::vector<std::string>*>(cookie);
        v->push_back(s->title);
        return v->size() < 2;
    };
    EXPECT_EQ(StnzListWalk(list, collect, &seen), 0); // the callback stopped it
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

    ListO* mixed = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjIntegerO* stranger = ObjIntegerNew(1);
    ListPushLastItem(mixed, &stranger);
    calls = 0;
    EXPECT_EQ(StnzListWalk(mixed, count, &calls), 0);
    EXPECT_EQ(calls, 0);
    ObjRelease(&mixed);
    EXPECT_EQ(StnzListWalk(nullptr, count, &calls), 0);
}
