// Stanzas and keys in memory: records, growth, key and value editing, the typed getters and
// their defaults, key builders and setters, and the scan of a directory for stanza files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/trace.h"
#include "hvtest.h"
#include "coretest.h"

namespace {

// Builds small stanzas from key lines, edits them through the library calls and compares what is
// left as plain vectors of strings. The static helpers carry data both ways: stanza() turns text
// into a record, while keywords() and values() turn records back into vectors that a failed check
// can print. Calls that may enlarge a record take the address of the caller's variable, since
// growth can move the record, so a test must go on with that variable and not with an older copy
// of the pointer. Each test releases the records it still owns; a key handed to a stanza goes with
// the stanza.
class Stnz : public hvtest::CoreTest {
protected:
    /* A stanza [T] whose keys are read from key lines as a file holds them. */
    static StnzT* stanza(const std::vector<std::string>& lines) {
        StnzT* s = nullptr;
        // The checks here are EXPECT and not ASSERT because a failed ASSERT returns without a
        // value, which does not compile in a function that returns a pointer.
        EXPECT_EQ(StnzCreate(&s, nullptr, "T", 0), 1);
        for (const std::string& line : lines) {
            StnzKeyT* key = nullptr;
            EXPECT_EQ(StnzLineToKey(&key, line.c_str()), 1) << line;
            // The stanza takes the key over, so the loop has nothing to release and starts each
            // line with a fresh null key.
            EXPECT_EQ(StnzAddKeyToStanza(&s, &key), 1);
        }
        return s;
    }
    static std::vector<std::string> keywords(const StnzT* s) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < s->keyCount; i++)
            out.emplace_back(s->keys[i]->keyword);
        return out;
    }
    /* The values of a key, "<null>" for an absent one. */
    static std::vector<std::string> values(const StnzKeyT* key) {
        std::vector<std::string> out;
        // Values are numbered from 1. An absent value is a null pointer, which std::string cannot
        // be built from, hence the placeholder text. A null key has count -1, so the loop is
        // skipped and the result is empty.
        for (int32_t i = 1; i <= StnzKeyValueCount(key); i++)
            out.emplace_back(StnzKeyValue(key, i) ? StnzKeyValue(key, i) : "<null>");
        return out;
    }
};

TEST_F(Stnz, RecordsCopyAndRelease) {
    StnzT* s = nullptr;
    // A negative capacity is refused, while 0 in the next call is raised to 1.
    EXPECT_EQ(StnzCreate(&s, "Cat", "Title", -1), 0);
    ASSERT_EQ(StnzCreate(&s, nullptr, "Title", 0), 1);
    EXPECT_EQ(s->keyCapacity, 1) << "capacity 0 means 1";
    EXPECT_EQ(s->category, nullptr);
    StnzRelease(&s);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(StnzRelease(&s), 0) << "releasing a null variable does nothing";

    // The three lines cover an absent middle value, a key without values and a keyword repeated in
    // another case, which the stanza keeps as a separate key.
    StnzT* original = stanza({"a=1,,x", "b=", "A=dup"});
    StnzT* copy = nullptr;
    ASSERT_EQ(StnzCopy(&copy, original), 1);
    EXPECT_EQ(copy->keyCapacity, original->keyCapacity);
    EXPECT_EQ(keywords(copy), keywords(original));
    for (int32_t i = 0; i < original->keyCount; i++) {
        EXPECT_NE(copy->keys[i], original->keys[i]) << "a deep copy";
        EXPECT_EQ(values(copy->keys[i]), values(original->keys[i]));
        EXPECT_EQ(copy->keys[i]->valueCapacity, original->keys[i]->valueCapacity);
    }
    EXPECT_EQ(values(copy->keys[0]), (std::vector<std::string>{"1", "<null>", "x"}));
    // The original goes first, so a copy that still shared its values would now be reading
    // released memory.
    StnzRelease(&original);
    EXPECT_EQ(values(copy->keys[0]).size(), 3u) << "the copy outlives the original";
    StnzRelease(&copy);

    StnzKeyT* key = nullptr;
    EXPECT_EQ(StnzCreateKey(&key, nullptr, 1), 0) << "a key needs a keyword";
    EXPECT_EQ(StnzKeyValueCount(nullptr), -1);
    EXPECT_EQ(StnzKeyValue(nullptr, 1), nullptr);
}

TEST_F(Stnz, GrowthMovesTheRecordAndUpdatesTheVariable) {
    StnzKeyT* key = nullptr;
    // With capacity 1, "one" fills the key and "two" finds it full, so the capacity becomes 1 + 4
    // = 5. The third value then fits without growth.
    ASSERT_EQ(StnzCreateKey(&key, "k", 1), 1);
    ASSERT_EQ(StnzAddValueToKey(&key, "one"), 1);
    ASSERT_EQ(StnzAddValueToKey(&key, "two"), 1);
    EXPECT_EQ(key->valueCapacity, 5) << "a full key grows by four slots";
    // A null value still takes a slot and is counted.
    ASSERT_EQ(StnzAddValueToKey(&key, nullptr), 1);
    EXPECT_EQ(values(key), (std::vector<std::string>{"one", "two", "<null>"}));
    // With three values the valid positions are 1 to 3. A position outside them gives null, just
    // like an absent value, so the count is needed to tell the two apart.
    EXPECT_EQ(StnzKeyValue(key, 0), nullptr);
    EXPECT_EQ(StnzKeyValue(key, 4), nullptr);

    StnzT* s = nullptr;
    ASSERT_EQ(StnzCreate(&s, "C", "T", 1), 1);
    StnzKeyT* other = nullptr;
    StnzCreateKey(&other, "other", 1);
    ASSERT_EQ(StnzAddKeyToStanza(&s, &key), 1);
    EXPECT_EQ(key, nullptr) << "the stanza takes the key over";
    ASSERT_EQ(StnzAddKeyToStanza(&s, &other), 1);
    EXPECT_EQ(s->keyCapacity, 2) << "a full stanza grows by one slot";
    EXPECT_EQ(keywords(s), (std::vector<std::string>{"k", "other"}));
    EXPECT_STREQ(s->category, "C");
    StnzRelease(&s);
}

TEST_F(Stnz, KeyEditing) {
    // Three keys match "name" when case is ignored, at indexes 1, 3 and 4.
    StnzT* s = stanza({"a=1", "Name=x", "b=2", "NAME=y", "name=z"});
    StnzKeyT* key = nullptr;
    // The stanza keeps ownership of the key it hands out here, so the test does not release it.
    ASSERT_EQ(StnzGetKey(&key, s, "nAmE"), 1);
    EXPECT_EQ(values(key), (std::vector<std::string>{"x"})) << "the first key, keyword case ignored";
    EXPECT_EQ(StnzGetKey(nullptr, s, "b"), 1) << "a null output only tests";
    EXPECT_EQ(StnzGetKey(nullptr, s, "missing"), 0);

    StnzKeyT* replacement = nullptr;
    StnzCreateKeyFromString(&replacement, "Name", "new");
    // Replacing drops every key with that keyword, whatever its case, and appends the new one.
    // Thus a, Name, b, NAME, name becomes a, b, Name: the new key goes to the end and not to the
    // place of the first match.
    ASSERT_EQ(StnzReplaceKeyInStanza(&s, &replacement), 1);
    EXPECT_EQ(keywords(s), (std::vector<std::string>{"a", "b", "Name"}));
    EXPECT_EQ(values(s->keys[2]), (std::vector<std::string>{"new"}));

    StnzRelease(&s);
    s = stanza({"k=1", "x=0", "K=2", "k=3"});
    // The last argument chooses between the first match (0) and all matches (1). From k, x, K, k
    // the first call leaves x, K, k and the second leaves x; the third finds nothing and returns
    // 0.
    EXPECT_EQ(StnzDeleteKeywordFromStanza(s, "k", 0), 1);
    EXPECT_EQ(keywords(s), (std::vector<std::string>{"x", "K", "k"}));
    EXPECT_EQ(StnzDeleteKeywordFromStanza(s, "k", 1), 1);
    EXPECT_EQ(keywords(s), (std::vector<std::string>{"x"}));
    EXPECT_EQ(StnzDeleteKeywordFromStanza(s, "k", 1), 0);

    // The pointer is kept before the removal because removing only detaches the key; afterwards
    // the stanza no longer leads to it.
    StnzKeyT* x = s->keys[0];
    ASSERT_EQ(StnzRemoveKeyFromStanza(s, x), 1);
    EXPECT_EQ(s->keyCount, 0);
    EXPECT_EQ(StnzRemoveKeyFromStanza(s, x), 0) << "a stanza without keys is left alone";
    StnzReleaseKey(&x); /* the caller owns it now */
    StnzRelease(&s);
}

TEST_F(Stnz, ValueEditing) {
    StnzKeyT* key = nullptr;
    ASSERT_EQ(StnzLineToKey(&key, "k=a,A,b,a,c"), 1);
    EXPECT_EQ(StnzDeleteValueFromKey(key, "a", 0), 1);
    EXPECT_EQ(values(key), (std::vector<std::string>{"A", "b", "a", "c"}))
        << "first equal only, case matters";
    EXPECT_EQ(StnzDeleteValueFromKey(key, "a", 1), 1);
    EXPECT_EQ(values(key), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(StnzDeleteValueFromKey(key, "B", 1), 0);
    // Removal by position closes the gap: taking out 2 from A, b, c moves c down to position 2.
    // That leaves 1 and 2 valid, so 0 and 3 are refused below.
    EXPECT_EQ(StnzRemoveValueFromKey(key, 2), 1);
    EXPECT_EQ(values(key), (std::vector<std::string>{"A", "c"}));
    EXPECT_EQ(StnzRemoveValueFromKey(key, 0), 0);
    EXPECT_EQ(StnzRemoveValueFromKey(key, 3), 0);
    StnzReleaseKey(&key);
}

TEST_F(Stnz, TypedGettersAndTheirDefaults) {
    StnzT* s = stanza({"Delay=", "Count=12", "Bad=12abc", "Neg= -7", "Big=9000000000", "T1=TRUE", "T2=True",
                       "F1=yes", "F2=1", "F3=on", "F4=false", "List=x, y ,z", "Lead=,5"});
    // This key is made from a string so that leading blanks are tried on the getter without a key
    // line being parsed first.
    StnzKeyT* padded = nullptr;
    StnzCreateKeyFromString(&padded, "Padded", "  42");
    StnzAddKeyToStanza(&s, &padded);

    struct IntCase {
        const char* keyword;
        int32_t expected;
    };
    // The default answers for a missing key, for text that is not wholly a number and for a number
    // beyond 32 bits. A key that is present but has no first value gives 0 instead, as Delay and
    // Lead show.
    for (const IntCase& c : std::vector<IntCase>{{"Delay", 0},
                                                 {"Count", 12},
                                                 {"Bad", -99},
                                                 {"Neg", -7},
                                                 {"Padded", 42},
                                                 {"Big", -99},
                                                 {"Missing", -99},
                                                 {"List", -99},
                                                 {"Lead", 0}}) {
        // The start value is neither the default nor an expected result, so an output left
        // unwritten is noticed. The getter returns 1 even when it falls back on the default.
        int32_t out = 1234;
        EXPECT_EQ(StnzGetInteger(s, c.keyword, -99, &out), 1);
        EXPECT_EQ(out, c.expected) << c.keyword;
    }
    int64_t big = 0;
    EXPECT_EQ(StnzGetInt64(s, "Big", 0, 0, &big), 1);
    EXPECT_EQ(big, 9000000000LL);
    // The low half comes first: low 1 and high 2 give 2 * 2^32 + 1. In the next call low
    // 0xffffffff and high -1 set all 64 bits, which is -1.
    EXPECT_EQ(StnzGetInt64(s, "Missing", 1, 2, &big), 1);
    EXPECT_EQ(big, 0x200000001LL) << "the default from its two halves";
    EXPECT_EQ(StnzGetInt64(s, "Bad", 0xffffffffu, -1, &big), 1);
    EXPECT_EQ(big, -1);

    struct BoolCase {
        const char* keyword;
        int32_t dflt;
        int32_t expected;
    };
    // Each default is the opposite of the expected answer where the key exists, so a pass cannot
    // come from the default. Text such as "yes", "1" or "on" counts as false and does not select
    // the default; that is kept for a missing key.
    for (const BoolCase& c : std::vector<BoolCase>{{"T1", 0, 1},
                                                   {"T2", 0, 1},
                                                   {"F1", 1, 0},
                                                   {"F2", 1, 0},
                                                   {"F3", 1, 0},
                                                   {"F4", 1, 0},
                                                   {"Delay", 1, 0},
                                                   {"Missing", 1, 1},
                                                   {"Missing", 0, 0}}) {
        int32_t out = 7;
        EXPECT_EQ(StnzGetBoolean(s, c.keyword, c.dflt, &out), 1);
        EXPECT_EQ(out, c.expected) << c.keyword;
    }

    char* text = nullptr;
    // The default is not used here because the key exists. Where a string does come back, even the
    // default, the caller has to free it.
    EXPECT_EQ(StnzGetString(s, "Delay", "dflt", &text), 1);
    EXPECT_EQ(text, nullptr) << "a key without value gives an absent string";
    EXPECT_EQ(StnzGetString(s, "List", "dflt", &text), 1);
    EXPECT_STREQ(text, "x");
    MemFree(&text);
    EXPECT_EQ(StnzGetString(s, "Missing", "dflt", &text), 1);
    EXPECT_STREQ(text, "dflt");
    MemFree(&text);
    // A null stanza is treated like one that lacks the key.
    EXPECT_EQ(StnzGetString(nullptr, "Missing", nullptr, &text), 1);
    EXPECT_EQ(text, nullptr);

    EXPECT_EQ(StnzGetInteger(s, "Count", 0, nullptr), 0);
    EXPECT_EQ(StnzGetBoolean(s, "T1", 0, nullptr), 0);
    EXPECT_EQ(StnzGetString(s, "List", nullptr, nullptr), 0);

    ListO* list = nullptr;
    // The keyword is matched without regard to case, and each value becomes a string object in the
    // new list. Releasing the list is enough to release its items.
    ASSERT_EQ(StnzGetValueList(s, "list", &list), 1);
    EXPECT_EQ(list->itemKind, OBJ_STRING_MAGIC);
    std::vector<std::string> items;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        items.emplace_back(ObjGetString(node->item));
    EXPECT_EQ(items, (std::vector<std::string>{"x", "y", "z"}));
    ObjRelease(&list);
    EXPECT_EQ(StnzGetValueList(s, "Missing", &list), 0);
    StnzRelease(&s);
}

TEST_F(Stnz, BuildersAndSetters) {
    struct Case {
        const char* name;
        int32_t made;
        std::vector<std::string> values;
    };
    StnzKeyT* keys[4] = {};
    // The builders run while this table is being filled, in the order written, so keys[i] already
    // belongs to cases[i] when the loop starts. A further case needs a larger keys array. The
    // string "a,b" stays one value, since a comma separates values only in a key line.
    const std::vector<Case> cases = {
        {"integer", StnzCreateKeyFromInteger(&keys[0], "k", -5), {"-5"}},
        {"int64", StnzCreateKeyFromInt64(&keys[1], "k", -9000000000LL), {"-9000000000"}},
        {"boolean", StnzCreateKeyFromBoolean(&keys[2], "k", 3), {"true"}},
        {"string", StnzCreateKeyFromString(&keys[3], "k", "a,b"), {"a,b"}},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(cases[i].made, 1) << cases[i].name;
        EXPECT_EQ(values(keys[i]), cases[i].values) << cases[i].name;
        EXPECT_EQ(keys[i]->valueCapacity, 1) << cases[i].name;
        StnzReleaseKey(&keys[i]);
    }
    StnzKeyT* key = nullptr;
    EXPECT_EQ(StnzCreateKeyFromBoolean(&key, "", 0), 0) << "the keyword must not be empty";
    EXPECT_EQ(StnzCreateKeyFromInteger(&key, nullptr, 0), 0);

    // The level is set before the key is built so that the message about the skipped item can be
    // found afterwards.
    TraceSetLevelInternal(TRACE_LIBVERBOSE);
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* a = ObjStringNew("a");
    ObjIntegerO* n = ObjIntegerNew(1);
    ObjStringO* b = ObjStringNew("b");
    ListPushLastItem(list, &a);
    ListPushLastItem(list, &n);
    ListPushLastItem(list, &b);
    // The integer in the middle is passed over and the call still succeeds, leaving two values
    // from three items.
    ASSERT_EQ(StnzCreateKeyFromValueList(&key, "L", list), 1);
    EXPECT_EQ(values(key), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(hvtest::Traced("Not an ObjStringO"));
    StnzReleaseKey(&key);
    EXPECT_EQ(StnzCreateKeyFromValueList(&key, "L", reinterpret_cast<ListO*>(a)), 0);

    StnzT* s = stanza({"x=1", "Mode=old", "mode=older"});
    // A last argument of 0 appends beside existing keys, 1 replaces them. The keywords go from x,
    // Mode, mode to x, Mode, mode, Count, then x, Count, MODE, then a second x is added and
    // finally L.
    EXPECT_EQ(StnzSetKeywordFromInteger(&s, "Count", 3, 0), 1);
    EXPECT_EQ(StnzSetKeywordFromString(&s, "MODE", "new", 1), 1);
    EXPECT_EQ(StnzSetKeywordFromBoolean(&s, "x", 0, 0), 1);
    EXPECT_EQ(StnzSetKeywordFromValueList(&s, "L", list, 1), 1);
    EXPECT_EQ(keywords(s), (std::vector<std::string>{"x", "Count", "MODE", "x", "L"}));
    EXPECT_EQ(values(s->keys[2]), (std::vector<std::string>{"new"}));
    EXPECT_EQ(values(s->keys[3]), (std::vector<std::string>{"false"}));
    StnzT* none = nullptr;
    EXPECT_EQ(StnzSetKeywordFromInteger(&none, "k", 1, 0), 0) << "the variable must hold a stanza";
    // The list served two calls and is still the test's to release: building a key from it does
    // not take it over.
    ObjRelease(&list);
    StnzRelease(&s);
}

// Returns nonzero to continue the walk. After the first key the size is 1, so it goes on; after
// the second it is 2, so it returns 0.
int32_t countUntil(void* cookie, StnzKeyT** slot) {
    auto* seen = static_cast<std::vector<std::string>*>(cookie);
    seen->emplace_back((*slot)->keyword);
    return seen->size() < 2;
}

TEST_F(Stnz, WalkStopsWhenTheCallbackSaysSo) {
    StnzT* s = stanza({"a=1", "b=2", "c=3"});
    std::vector<std::string> seen;
    // A walk cut short returns 0, and the third key is never visited.
    EXPECT_EQ(StnzWalk(s, countUntil, &seen), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    StnzRelease(&s);
    StnzCreate(&s, nullptr, "empty", 1);
    EXPECT_EQ(StnzWalk(s, countUntil, &seen), 1) << "no keys: true";
    // A null callback or stanza gives 0, unlike an empty stanza, even though no key is visited in
    // either case.
    EXPECT_EQ(StnzWalk(s, nullptr, &seen), 0);
    EXPECT_EQ(StnzWalk(nullptr, countUntil, &seen), 0);
    StnzRelease(&s);
}

TEST_F(Stnz, ScanDirLoadsEveryStanzaFileButLockFiles) {
    hvtest::TempHome home;
    home.write("cfg/a.cfg", "[A]\nk=1\n");
    home.write("cfg/a.cfg.lck", "");
    home.write("cfg/b.cfg", "[B1]\n[B2]\n");
    home.write("cfg/b.cfg.lck", "");
    home.write("cfg/notes.txt", "[N]\n");
    const std::string dir = home.file("cfg");
    /* The first scan registers its kinds and every open keeps its open arguments until the
     * next one: count from after a first scan. */
    ListO* warmUp = nullptr;
    ASSERT_EQ(StnzScanDirForStnzLists(&warmUp, dir.c_str(), nullptr, 0), 1);
    ObjRelease(&warmUp);
    objects_ = ObjCount();
    blocks_ = MemUsedCount();

    struct Case {
        const char* suffix;
        size_t lists;
    };
    // No suffix, whether empty or null, takes in notes.txt as well, but the lock files stay out. A
    // suffix that matches nothing is still a success, with an empty list and not a null one.
    for (const Case& c : std::vector<Case>{{".cfg", 2}, {"", 3}, {nullptr, 3}, {".none", 0}}) {
        ListO* lists = nullptr;
        ASSERT_EQ(StnzScanDirForStnzLists(&lists, dir.c_str(), c.suffix, 0), 1)
            << (c.suffix ? c.suffix : "null");
        EXPECT_EQ((size_t)lists->count, c.lists) << (c.suffix ? c.suffix : "null");
        // Each file gives one inner list, and b.cfg adds one stanza beyond one per file: two lists
        // hold 3 stanzas, three hold 4.
        size_t stanzas = 0;
        for (ListNodeO* node = lists->first; node != nullptr; node = node->next)
            stanzas += static_cast<ListO*>(node->item)->count;
        EXPECT_EQ(stanzas, c.lists == 0 ? 0u : c.lists + 1) << "b.cfg holds two stanzas";
        ObjRelease(&lists);
    }

    /* An entry that cannot be read as a stanza file: go on, or stop the scan. */
    ASSERT_EQ(mkdir(home.file("cfg/sub.cfg").c_str(), 0700), 0);
    ListO* lists = nullptr;
    // The directory sub.cfg matches the suffix but cannot be loaded. With 1 it is skipped and the
    // two real files remain; with 0 the whole scan fails and the output stays null, even if other
    // files could be loaded.
    ASSERT_EQ(StnzScanDirForStnzLists(&lists, dir.c_str(), ".cfg", 1), 1);
    EXPECT_EQ(lists->count, 2);
    ObjRelease(&lists);
    EXPECT_EQ(StnzScanDirForStnzLists(&lists, dir.c_str(), ".cfg", 0), 0);
    EXPECT_EQ(lists, nullptr);

    EXPECT_EQ(StnzScanDirForStnzLists(&lists, "", nullptr, 0), 0);
    char expected[96];
    // The message contains the address of the output variable, so the expected text can only be
    // put together at run time.
    snprintf(expected, sizeof expected, "StnzScanDirForStnzLists() - bad params %p  (null)", (void*)&lists);
    EXPECT_TRUE(hvtest::Traced(expected));
    // The last argument forgives unreadable entries, not a directory that is missing altogether.
    EXPECT_EQ(StnzScanDirForStnzLists(&lists, home.file("nowhere").c_str(), nullptr, 1), 0);
}

} // namespace
