// Option stanzas: which stanza is the option, the getters' defaults, and setting a boolean.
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
#include "core/stnzoption.h"

namespace {

struct OptionSpec {
    const char* category;
    const char* title;
    std::vector<const char*> values; // of the key "Value"; {} with hasValue: a key without values
    bool hasValue = true;
};

ListO* makeOptions(const std::vector<OptionSpec>& specs) {
    ListO* list = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    for (const OptionSpec& spec : specs) {
        StnzT* stanza = nullptr;
        EXPECT_EQ(StnzCreate(&stanza, spec.category, spec.title, 1), 1);
        if (spec.hasValue) {
            StnzKeyT* key = nullptr;
            EXPECT_EQ(StnzCreateKey(&key, "Value", 1), 1);
            for (const char* v : spec.values)
                EXPECT_EQ(StnzAddValueToKey(&key, v), 1);
            EXPECT_EQ(StnzAddKeyToStanza(&stanza, &key), 1);
        }
        ObjStanzaO* item = ObjStanzaNew(stanza);
        EXPECT_EQ(ListPushLastItem(list, &item), 1);
    }
    return list;
}

std::vector<std::string> titles(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        StnzT* s = ObjGetStanza(node->item);
        out.push_back(std::string(s->category ? s->category : "") + ":" + s->title);
    }
    return out;
}

class StnzOption : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        baseline = ObjCount();
        options = makeOptions({
            {nullptr, "Retries", {"99"}}, // no category: never an option
            {"A", "Retries", {"3"}},
            {"B", "Retries", {"7"}},
            {"A", "Verbose", {"TRUE"}},
            {"A", "Empty", {}},
            {"B", "NoValueKey", {}, false},
            {"B", "Paths", {"x", "y"}},
            {"B", "Huge", {"1099511627776"}},
            {"B", "Junk", {"12abc"}},
        });
    }
    void TearDown() override {
        ObjRelease(&options);
        EXPECT_EQ(ObjCount(), baseline);
    }
    ListO* options = nullptr;
    int32_t baseline = 0;
};

} // namespace

TEST_F(StnzOption, TheFirstStanzaWithACategoryAndTheNameIsTheOption) {
    struct Case {
        const char* category;
        const char* name;
        int32_t expected; // default -1
    };
    const Case cases[] = {
        {nullptr, "retries", 3}, // A comes before B; the stanza without category is skipped
        {"B", "Retries", 7},      {"b", "RETRIES", 7},
        {"C", "Retries", -1},     {"A", "Empty", 0}, // an option without value gives 0
        {"B", "NoValueKey", -1},                     // no "Value" key: a missing option
        {"B", "Junk", -1},                           // not a number: the default stays
        {nullptr, "Missing", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t value = 1234;
        EXPECT_EQ(StnzOptionGetInteger(&value, options, c.category, c.name, -1), 1);
        EXPECT_EQ(value, c.expected);
    }
    int32_t value = 0;
    EXPECT_EQ(StnzOptionGetInteger(&value, nullptr, nullptr, "Retries", 5), 1); // no list: the default
    EXPECT_EQ(value, 5);
    EXPECT_EQ(StnzOptionGetInteger(&value, options, nullptr, "", 5), 0);
    ObjIntegerO* notAList = ObjIntegerNew(1);
    EXPECT_EQ(StnzOptionGetInteger(&value, reinterpret_cast<ListO*>(notAList), nullptr, "Retries", 5), 0);
    ObjRelease(&notAList);
}

TEST_F(StnzOption, OtherGettersAndTheirDefaults) {
    int32_t flag = -1;
    EXPECT_EQ(StnzOptionGetBoolean(&flag, options, "A", "Verbose", 0), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(StnzOptionGetBoolean(&flag, options, "A", "Retries", 1), 1); // "3" is not "true"
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(StnzOptionGetBoolean(&flag, options, "A", "Missing", 1), 1);
    EXPECT_EQ(flag, 1);

    int64_t huge = 0;
    EXPECT_EQ(StnzOptionGetInt64(&huge, options, "B", "Huge", 0, 0), 1);
    EXPECT_EQ(huge, int64_t(1) << 40);
    EXPECT_EQ(StnzOptionGetInt64(&huge, options, "B", "Missing", 0xffffffffu, -1), 1);
    EXPECT_EQ(huge, -1);

    char* text = nullptr;
    EXPECT_EQ(StnzOptionGetString(&text, options, nullptr, "Paths", "d"), 1);
    EXPECT_STREQ(text, "x");
    MemFree(&text);
    EXPECT_EQ(StnzOptionGetString(&text, options, nullptr, "Missing", "d"), 1);
    EXPECT_STREQ(text, "d");
    MemFree(&text);

    ListO* values = nullptr;
    ASSERT_EQ(StnzOptionGetValueList(&values, options, "B", "Paths"), 1);
    ASSERT_EQ(values->count, 2);
    EXPECT_STREQ(ObjGetString(values->last->item), "y");
    ListO* before = values;
    EXPECT_EQ(StnzOptionGetValueList(&values, options, "B", "Missing"), 1); // untouched
    EXPECT_EQ(values, before);
    ObjRelease(&values);
}

TEST_F(StnzOption, SetBooleanChangesOnlyExistingOptions) {
    int32_t flag = 0;
    EXPECT_EQ(StnzOptionSetBoolean(options, "B", "Retries", 1), 1);
    EXPECT_EQ(StnzOptionGetBoolean(&flag, options, "B", "Retries", 0), 1);
    EXPECT_EQ(flag, 1);
    int32_t number = 0;
    StnzOptionGetInteger(&number, options, "A", "Retries", -1);
    EXPECT_EQ(number, 3); // the option of the other category is untouched

    int32_t count = options->count;
    EXPECT_EQ(StnzOptionSetBoolean(options, "B", "Missing", 1), 0);
    EXPECT_EQ(StnzOptionSetBoolean(options, nullptr, "Retries", 0), 1); // the first: A
    EXPECT_EQ(StnzOptionGetBoolean(&flag, options, "A", "Retries", 1), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(options->count, count);
}

TEST_F(StnzOption, CollectingOptionsSkipsStanzasWithoutCategory) {
    ListO* out = ListNewFromPool(0, MemGetDefaultPoolId());
    ASSERT_EQ(StnzOptionGetAll(out, options), 1);
    EXPECT_EQ(out->count, options->count - 1);
    ObjRelease(&out);

    out = ListNewFromPool(0, MemGetDefaultPoolId());
    ASSERT_EQ(StnzOptionGetCatagory(out, options, "a"), 1);
    EXPECT_EQ(titles(out), (std::vector<std::string>{"A:Retries", "A:Verbose", "A:Empty"}));
    EXPECT_EQ(StnzOptionGetCatagory(out, options, ""), 0);
    EXPECT_EQ(StnzOptionGetAll(nullptr, options), 0);
    ObjRelease(&out);
}
