// Path wrappers: paths joined from key values, string lists and home components.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "hvtest.h"

namespace {

// Checks how path pieces become one string, either relative or under the home directory, from
// variadic arguments, string lists and a stanza key. The fixture's home member is constructed
// before SetUp starts the context, so the expected paths can be built from it. Results pass
// through a helper that copies and frees them, which lets absent and empty paths be compared as
// plain strings.
class PathWrappers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }
    hvtest::TempHome home; // HVHOME is read once, when the context starts
};

// Takes the result and frees it; "<null>" for an absent one.
std::string take(char* path) {
    // The copy must come before MemFree, since the text is gone afterwards. Mapping null to a
    // marker keeps it distinct from "".
    std::string text = path ? path : "<null>";
    MemFree(&path);
    return text;
}

ListO* strings(const std::vector<const char*>& texts) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* t : texts) {
        ObjStringO* item = ObjStringNew(t);
        ListPushLastItem(list, &item);
    }
    return list;
}

} // namespace

TEST_F(PathWrappers, HomeBuildPutsOneSlashBeforeEachComponent) {
    const std::string h = home.path();
    EXPECT_EQ(take(PathHomeBuild("config", "x.cfg", nullptr)), h + "/config/x.cfg");
    EXPECT_EQ(take(PathHomeBuild("/config", nullptr)), h + "/config");
    EXPECT_EQ(take(PathHomeBuild("etc", "/hvpmgr.pid", nullptr)), h + "/etc/hvpmgr.pid");
}

TEST_F(PathWrappers, ValueListsAndKeys) {
    const std::string h = home.path();
    struct Case {
        std::vector<const char*> items;
        const char* relative;
        std::string underHome; // "<null>" for none
    };
    // For {"", "a", "b"} the relative form gains no leading slash and gives "a/b", while the home
    // form writes a slash per item, giving home + "/" + "/a" + "/b". An empty list gives ""
    // relatively but null under home.
    const Case cases[] = {
        {{"a", "b", "c"}, "a/b/c", h + "/a/b/c"},
        {{"", "a", "b"}, "a/b", h + "//a/b"},
        {{"/abs", "x"}, "/abs/x", h + "//abs/x"}, // the home form puts "/" even before "/"
        {{}, "", "<null>"},
    };
    for (const Case& c : cases) {
        ListO* list = strings(c.items);
        EXPECT_EQ(take(PathRelativeFromValueList(list)), c.relative);
        EXPECT_EQ(take(PathHomeBuildFromValueList(list)), c.underHome);
        ObjRelease(&list);
    }
    EXPECT_EQ(take(PathRelativeFromValueList(nullptr)), "");
    EXPECT_EQ(take(PathHomeBuildFromValueList(nullptr)), "<null>");

    StnzKeyT* key = nullptr;
    ASSERT_EQ(StnzCreateKey(&key, "Path", 1), 1);
    // A key without values acts like an empty list.
    EXPECT_EQ(take(PathRelativeFromKey(key)), "");
    for (const char* v : {"a", "b", "c"})
        StnzAddValueToKey(&key, v);
    EXPECT_EQ(take(PathRelativeFromKey(key)), "a/b/c");
    StnzReleaseKey(&key);
}
