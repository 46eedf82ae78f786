// Media properties from the GUI script client on the media lab: an offline medium opened from the
// media view is write protected with label, group and format disabled, and still saves its
// offsite location and marks; a media id without a record does not exist; a group without a
// label and a label of blanks are refused; OK without changes updates the record and queues
// nothing; a new label and group are queued under the label lock and written by the batch;
// and an answer made up to relabel a medium still to be imported, or by a user without
// LABEL_MEDIA, changes no label.
#include <gtest/gtest.h>

#include "labgui.h"
#include "labusers.h"
#include "logread.h"

namespace {

using namespace std::chrono_literals;
using labgui::Answer;
using labgui::On;
using labgui::Typed;

/* ByMid - action 18 on a media-view node of the type given holding the media id */
labgui::Step ByMid(const std::string& tag, const UniqueT& mid, int32_t type = MEDMGR_CLASS_DISK_MEDIA) {
    return {tag, PLUGIN_DO_ACTION_MSG, [mid, type](const labgui::Nodes&, void*) -> void* {
                auto* body = static_cast<MedMgrDoActionO*>(labgui::DoAction(18, nullptr));
                GuiTreeDataO* data = nullptr;
                ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                          MemGetDefaultPoolId());
                data->view.value = type;
                data->object2 = ObjUniqueNewInternal(&mid);
                body->node = data;
                return body;
            }};
}

Typed ok(std::vector<std::pair<int32_t, std::string>> combos,
         std::vector<std::pair<int32_t, bool>> flags = {}) {
    Typed t = labgui::Pressed(7);
    t.combos = std::move(combos);
    t.answer.flags = std::move(flags);
    return t;
}

bool disabled(const labgui::Reply& r, int32_t tag) {
    const labgui::Item* i = r.ByTag(tag);
    return i != nullptr && i->disabled;
}

bool shows(const labgui::Reply& r, const std::string& text) {
    for (const labgui::Item& i : r.items)
        if (i.value == text)
            return true;
    return false;
}

TEST(MediaLabProps, ShowAndChangeProperties) {
    const UniqueT offline = medtest::newId();
    const UniqueT missing = medtest::newId();
    medialab::Layout layout = medialab::Standard();
    layout.logDaemon = true;
    layout.seedMore = [offline] {
        labusers::Add("viewer", labusers::kPassword, {"VIEW_MEDIA_PROPERTIES", "MANAGE_DEVICES"}, {});
        MedMgrMediaO* record = medtest::Media(offline, "AWAY1");
        record->NodeType = MEDMGR_CLASS_DISK_MEDIA;
        MedDbNewMedia(record);
        ObjRelease(&record);
        // T2 is still to be imported: the screen may not relabel it
        MedMgrBarcodeO* barcode = nullptr;
        MedMgrMediaO* t2 = nullptr;
        if (MediaDbFindBarcode(&barcode, "T2") == 1 && barcode != nullptr &&
            MedDbFindMedia(&t2, &barcode->Mid) == 1) {
            t2->NeedsToBeImported = 1;
            MedDbUpdateMedia(t2);
        }
        ObjRelease(&t2);
        ObjRelease(&barcode);
    };
    medialab::Lab lab(layout);
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();

    labgui::Replies r = labgui::Play(
        lab, "admin", hvtest::kAdminPassword,
        {labgui::Tree("tree"), ByMid("away", offline), Answer("awayok", ok({{6, "VAULT-A"}}, {{11, true}})),
         ByMid("again", offline), Answer("againcancel", labgui::Pressed(8)), ByMid("missing", missing),
         On("nolabel", 17, "SLOT  4"), Answer("nolabelok", ok({{4, "G"}}), 2), On("blanks", 17, "SLOT  4"),
         Answer("blanksok", ok({{5, "   "}}), 2), On("same", 17, "SLOT  1"), Answer("sameok", ok({})),
         On("segments", 17, "SLOT  2"), Answer("crafted", ok({{5, "HACKED"}, {4, "G"}})),
         On("label", 17, "SLOT  3"), Answer("labelok", ok({{5, "NEW1"}, {4, "G"}}))},
        "1");
    const std::string d = labgui::Dump(r);

    ASSERT_EQ(r["away"].size(), 1u) << d;
    EXPECT_EQ(r["away"][0].title, "Media Properties") << d;
    EXPECT_TRUE(shows(r["away"][0], "Media is write protected")) << d;
    for (int32_t tag : {5, 4, 10})
        EXPECT_TRUE(disabled(r["away"][0], tag)) << tag << "\n" << d;
    EXPECT_FALSE(disabled(r["away"][0], 6)) << d;
    EXPECT_FALSE(disabled(r["away"][0], 11)) << d;
    ASSERT_EQ(r["awayok"].size(), 1u) << d;
    EXPECT_EQ(r["awayok"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << d;
    // opened again: the offsite location is known and read only is set
    ASSERT_EQ(r["again"].size(), 1u) << d;
    EXPECT_TRUE(shows(r["again"][0], "VAULT-A")) << d;
    ASSERT_NE(r["again"][0].ByTag(11), nullptr) << d;
    EXPECT_EQ(r["again"][0].ByTag(11)->value, "Read Only=1") << d;
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100323, "User updated media 'AWAY1' properties"));

    struct Refusal {
        const char* tag;
        const char* text;
    };
    for (const Refusal& c : {Refusal{"missing", "Media does not exist"},
                             Refusal{"nolabelok", "The group label cannot be set without a tape label"},
                             Refusal{"blanksok", "Invalid label"}}) {
        ASSERT_FALSE(r[c.tag].empty()) << c.tag << "\n" << d;
        EXPECT_EQ(r[c.tag].back().Text(), c.text) << c.tag << "\n" << d;
    }
    // OK without changes: the record is written, no label is queued
    ASSERT_EQ(r["sameok"].size(), 1u) << d;
    EXPECT_EQ(r["sameok"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << d;
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100323, "User updated media 'T1' properties"));
    // T2 is to be imported: its label boxes are disabled, and an answer that types into them
    // anyway queues nothing
    ASSERT_EQ(r["segments"].size(), 1u) << d;
    EXPECT_TRUE(disabled(r["segments"][0], 5)) << d;
    ASSERT_EQ(r["crafted"].size(), 1u) << d;
    EXPECT_EQ(r["crafted"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << d;
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100323, "User updated media 'T2' properties"));

    // the new label: queued, and the batch writes it on the blank medium of slot 3
    ASSERT_EQ(r["labelok"].size(), 1u) << d;
    EXPECT_EQ(r["labelok"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << d;
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100324, "be labelled 'NEW1' group 'G'")) << d;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            labgui::Replies t =
                labgui::Play(lab, "admin", hvtest::kAdminPassword, {labgui::Tree("tree")}, "w");
            for (const labgui::Reply& reply : t["tree"])
                for (const std::string& n : reply.nodes)
                    if (n.find(": NEW1") != std::string::npos)
                        return true;
            return false;
        },
        120s))
        << lab.Trace();
    EXPECT_FALSE(hvtest::WaitForLoggedId(lab.home, 100324, "HACKED", 0ms));

    // without LABEL_MEDIA the label boxes are disabled, and typing into them anyway queues nothing
    labgui::Replies v = labgui::Play(
        lab, "viewer", labusers::kPassword,
        {labgui::Tree("tree"), On("open", 17, "SLOT  1"), Answer("crafted", ok({{5, "SNEAK"}}))}, "viewer");
    ASSERT_EQ(v["open"].size(), 1u) << labgui::Dump(v);
    EXPECT_TRUE(disabled(v["open"][0], 5)) << labgui::Dump(v);
    ASSERT_EQ(v["crafted"].size(), 1u) << labgui::Dump(v);
    EXPECT_EQ(v["crafted"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << labgui::Dump(v);
    EXPECT_FALSE(hvtest::WaitForLoggedId(lab.home, 100324, "SNEAK", 0ms));

    labgui::Replies after =
        labgui::Play(lab, "admin", hvtest::kAdminPassword, {labgui::Tree("tree")}, "after");
    ASSERT_EQ(after["tree"].size(), 1u);
    bool t2 = false;
    for (const std::string& n : after["tree"][0].nodes)
        t2 = t2 || n.rfind("SLOT  2 : FOREIGN: T2 (T2)", 0) == 0;
    EXPECT_TRUE(t2) << labgui::Dump(after);
}

} // namespace
