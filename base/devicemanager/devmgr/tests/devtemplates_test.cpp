// The template cache over a temporary home: a type's list is fetched once and then served
// from the cache even when the templates on disk change; a type whose list could not be
// had is fetched again on its next call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/objwrappers.h"
#include "coretest.h"
#include "devtemplates.h"
#include "hvtest.h"

namespace {

class TemplateCache : public hvtest::CoreTest {
protected:
    TemplateCache() { checkBlocks_ = false; }
    void TearDown() override {
        objects_ = ObjCount(); /* the cache keeps its lists for the life of the process */
        hvtest::CoreTest::TearDown();
    }
    void writeLibrary(const std::string& name) const {
        home_.write("devices/" + name + ".tpl",
                    "[Device]\nType=SCSI Library\nVendor=V\nProduct=" + name + "\n\n");
    }
    hvtest::TempHome home_;
};

TEST_F(TemplateCache, SecondCallForATypeIsServedFromTheCache) {
    writeLibrary("one");
    home_.write("devices/tape.tpl", "[Device]\nType=SCSI Tape\nVendor=V\nProduct=T\n\n");
    ListO* first = DevTemplatesGetList(5);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->count, 1);
    writeLibrary("two"); /* a fresh fetch would see two templates */
    ListO* again = DevTemplatesGetList(5);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->count, 1);
    ListO* tapes = DevTemplatesGetList(1); /* another type has an entry of its own */
    ASSERT_NE(tapes, nullptr);
    EXPECT_NE(tapes, first);
    EXPECT_EQ(DevTemplatesGetList(5), first);
}

TEST_F(TemplateCache, TypeThatFailedIsAskedAgain) {
    /* no devices folder: the fetch fails and nothing is cached */
    EXPECT_EQ(DevTemplatesGetList(5), nullptr);
    EXPECT_EQ(DevTemplatesGetList(99), nullptr); /* no such interface type */
    writeLibrary("one");
    ListO* list = DevTemplatesGetList(5);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 1);
}

} // namespace
