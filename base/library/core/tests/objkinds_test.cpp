// The kind registry: every magic keeps the rule, no two kinds share a magic unless one is
// declared another shape of the other, the table is in name order, and every format is
// one the template maker accepts.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <set>
#include <string>

#include "core/context.h"
#include "core/objbase.h"
#include "core/objkinds.h"

TEST(ObjKinds, MagicsKeepTheRuleAndNeverRepeat) {
    int32_t count = 0;
    const ObjKindT* table = ObjKindTable(&count);
    ASSERT_GT(count, 0);
    std::map<uint32_t, std::string> primary;
    for (int32_t i = 0; i < count; i++) {
        const ObjKindT& kind = table[i];
        SCOPED_TRACE(kind.name);
        EXPECT_EQ(kind.magic & 0xf8000000u, 0xc8000000u);
        if (kind.shape == 0) {
            EXPECT_TRUE(primary.emplace(kind.magic, kind.name).second)
                << "magic repeats " << primary[kind.magic];
        }
    }
    // Another name or shape of a magic needs its primary row, which comes first and wins.
    for (int32_t i = 0; i < count; i++) {
        if (table[i].shape == 0)
            continue;
        SCOPED_TRACE(table[i].name);
        ASSERT_EQ(primary.count(table[i].magic), 1u);
        const ObjKindT* first = ObjKindFind(table[i].magic);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->shape, 0);
        EXPECT_LT(first, &table[i]);
    }
}

TEST(ObjKinds, TableIsInNameOrderAndMatchesTheConstants) {
    int32_t count = 0;
    const ObjKindT* table = ObjKindTable(&count);
    std::set<std::string> names;
    for (int32_t i = 0; i < count; i++) {
        EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
        if (i > 0) {
            EXPECT_LT(strcmp(table[i - 1].name, table[i].name), 0) << table[i].name;
        }
    }
    EXPECT_EQ(ObjKindFind(LIST_MAGIC)->format, std::string(LIST_FORMAT));
    EXPECT_STREQ(ObjKindFind(0xc8a2f9b9u)->name, "LIST");
    EXPECT_STREQ(ObjKindFind(0xc8550014u)->name, "SYS_STAT");
    EXPECT_STREQ(ObjKindFind(0xc8550014u)->format, "I;I;i;i;i;i;i;i;i;i;i;i;i;i;");
    EXPECT_STREQ(ObjKindFind(0xc9251dd9u)->name, "BLCK_CONTROL");
    EXPECT_EQ(ObjKindFind(0x12345678u), nullptr);
}

TEST(ObjKinds, EveryFormatMakesATemplateNamedFromTheTable) {
    ASSERT_EQ(ContextInitialize(), 1);
    int32_t count = 0;
    const ObjKindT* table = ObjKindTable(&count);
    for (int32_t i = 0; i < count; i++) {
        const ObjKindT& kind = table[i];
        if (kind.shape != 0)
            continue;
        SCOPED_TRACE(kind.name);
        ObjTemplateT* t = nullptr;
        ASSERT_EQ(ObjTemplateCreateInternal(&t, OBJ_SIZE_UNSPECIFIED, kind.magic, kind.format, nullptr), 1);
        EXPECT_STREQ(ObjNameFromMagic(kind.magic), kind.name);
        // Every letter of the format became a field: nothing was cut short.
        int32_t letters = 0;
        for (const char* p = kind.format; *p != '\0'; p = ObjNextComponent(p))
            letters++;
        EXPECT_EQ(t->db.fieldCount, letters);
    }
}
