// Backup expiry and removal from media-tree nodes, played by the GUI script client on the media
// lab with a backup of one session seeded on T1 (a segment and an index record): the expiry
// screen of a backup that never retires shows "Never"; "Discard after" 3 stores 3 and
// "Never" stores -1; removing the instance from the index node and from the segment node
// asks about the same instance, and the removal from the media management tree answers its
// tree update and leaves no backup; a group that a medium names cannot be removed, while a
// name differing only in case is asked about; a viewer without MODIFY_BACKUP_EXPIRY sees the
// boxes disabled and an answer that sets them anyway changes nothing.
#include <gtest/gtest.h>

#include "labbackup.h"
#include "labgui.h"
#include "labusers.h"
#include "medmediatree.h"

namespace {

using namespace std::chrono_literals;
using labgui::Answer;
using labgui::Typed;

using labbackup::Node;

const labgui::Item* itemValued(const labgui::Reply& r, const std::string& value) {
    for (const labgui::Item& i : r.items)
        if (i.value == value)
            return &i;
    return nullptr;
}

TEST(MediaLabExpiry, ExpiryAndRemoval) {
    const labbackup::Seeded seeded = labbackup::New(77, 3);
    medialab::Layout layout = medialab::Standard();
    layout.seedMore = [seeded] {
        labbackup::Seed(seeded, "B1");
        labusers::Add("viewer", labusers::kPassword, {"VIEW_BACKUP_EXPIRY"}, {});
        MedMgrMediaO* named = medtest::Media(medtest::newId(), "GRP1", "G1");
        MedDbNewMedia(named);
        ObjRelease(&named);
    };
    medialab::Lab lab(layout);
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();

    auto segmentItem = [seeded] { return labbackup::SegmentItem(seeded); };
    auto indexItem = [seeded] { return labbackup::IndexItem(seeded); };
    Typed discard3 = labgui::Pressed(7);
    discard3.answer.flags = {{66, true}};
    discard3.numbers = {{64, 3}};
    discard3.radio = 1; /* no radio button carries tag 1: "Never" is not set */
    Typed never = labgui::Pressed(7);
    never.answer.flags = {{66, true}};
    never.radio = 63;

    // a viewer sees the boxes disabled, and his answer that sets them anyway changes nothing
    labgui::Replies v = labgui::Play(
        lab, "viewer", labusers::kPassword,
        {Node("show", 32, MEDTREE_TYPE_BACKUP, "backup", segmentItem), Answer("crafted", discard3)},
        "viewer");
    ASSERT_EQ(v["show"].size(), 1u) << labgui::Dump(v);
    for (int32_t tag : {65, 66, 60, 63, 64})
        EXPECT_TRUE(v["show"][0].ByTag(tag) != nullptr && v["show"][0].ByTag(tag)->disabled)
            << tag << "\n"
            << labgui::Dump(v);
    ASSERT_EQ(v["crafted"].size(), 1u) << labgui::Dump(v);
    EXPECT_EQ(v["crafted"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << labgui::Dump(v);

    labgui::Replies r = labgui::Play(
        lab, "admin", hvtest::kAdminPassword,
        {Node("show", 32, MEDTREE_TYPE_BACKUP, "backup", segmentItem), Answer("discard", discard3),
         Node("after3", 32, MEDTREE_TYPE_BACKUP, "backup", indexItem), Answer("never", never),
         Node("afternever", 32, MEDTREE_TYPE_BACKUP, "backup", segmentItem),
         Answer("close", labgui::Pressed(8)),
         Node("wrongtype", 32, MEDTREE_TYPE_GROUP, "backup", segmentItem),
         Node("askindex", 31, MEDTREE_TYPE_BACKUP, "backup", indexItem), Answer("cancel", labgui::Pressed(8)),
         Node("asksegment", 31, MEDTREE_TYPE_BACKUP, "backup", segmentItem, 1000020),
         Answer("removed", labgui::Pressed(7), 3),
         Node("gone", 32, MEDTREE_TYPE_BACKUP, "backup", segmentItem),
         Node("inuse", 59, MEDTREE_TYPE_GROUP, "G1", nullptr),
         Node("othercase", 59, MEDTREE_TYPE_GROUP, "g1", nullptr), Answer("groupcancel", labgui::Pressed(8))},
        "1");
    const std::string d = labgui::Dump(r);

    ASSERT_EQ(r["show"].size(), 1u) << d;
    EXPECT_EQ(r["show"][0].title, "Backup Expiry") << d;
    ASSERT_NE(r["show"][0].ByTag(60), nullptr) << d;
    EXPECT_EQ(r["show"][0].ByTag(60)->value, "Never=1") << d;
    ASSERT_NE(r["show"][0].ByTag(63), nullptr) << d;
    EXPECT_EQ(r["show"][0].ByTag(63)->value, "Never=1") << d;
    // the viewer's answer left the generations as they were
    ASSERT_NE(r["show"][0].ByTag(64), nullptr) << d;
    EXPECT_EQ(r["show"][0].ByTag(64)->value, "5") << d;
    ASSERT_EQ(r["discard"].size(), 1u) << d;
    EXPECT_EQ(r["discard"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << d;
    // "Discard after" 3 was stored: the index node shows the same entry
    ASSERT_EQ(r["after3"].size(), 1u) << d;
    EXPECT_EQ(r["after3"][0].ByTag(64)->value, "3") << d;
    EXPECT_NE(itemValued(r["after3"][0], "Discard after=1"), nullptr) << d;
    EXPECT_EQ(r["afternever"][0].ByTag(63)->value, "Never=1") << d;
    EXPECT_EQ(r["wrongtype"][0].Text(), "Invalid Request") << d;

    for (const char* tag : {"askindex", "asksegment"}) {
        ASSERT_EQ(r[tag].size(), 1u) << tag << "\n" << d;
        EXPECT_EQ(r[tag][0].title, "Remove Instance") << d;
        EXPECT_EQ(r[tag][0].Text(), "Are you sure you wish to remove") << d;
        EXPECT_NE(itemValued(r[tag][0], "instance 3 of job 77 ?"), nullptr) << tag << "\n" << d;
    }
    ASSERT_EQ(r["removed"].size(), 3u) << d;
    EXPECT_EQ(r["removed"][1].type, PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG) << d;
    EXPECT_EQ(r["removed"][1].treeAction, 2) << d;
    EXPECT_EQ(r["removed"][2].Text(), "Job instance deleted from database") << d;
    ASSERT_EQ(r["gone"].size(), 1u) << d;
    EXPECT_EQ(r["gone"][0].Text(), "Backup segment not found in database") << d;

    ASSERT_EQ(r["inuse"].size(), 1u) << d;
    EXPECT_EQ(r["inuse"][0].Text(), "Group cannot be deleted") << d;
    EXPECT_NE(itemValued(r["inuse"][0], "Group in use"), nullptr) << d;
    ASSERT_EQ(r["othercase"].size(), 1u) << d;
    EXPECT_EQ(r["othercase"][0].Text(), "Are you sure you wish to remove group") << d;

    const std::string events = hvtest::TraceTextIn(lab.home, "hvavp");
    EXPECT_NE(events.find("Will raise event 'Modify backup expiry'"), std::string::npos);
    EXPECT_NE(events.find("Will raise event 'Delete job instance'"), std::string::npos);
}

} // namespace
