// Re-use, delete and blank asked from the GUI script client on the media lab, with offline Media
// records seeded beside the library's media: a cancelled re-use closes its screen and frees
// the medium for the next question; an accepted one retires the medium and both backups it
// holds and raises "Reuse";
// by media id a WORM record is refused even offline, a record of a group the user may not
// use is neither re-used nor deleted, an offline medium is re-used without a
// lock ("Unknown" described), an online one cannot be deleted, and a delete from the media management tree
// answers its tree update before the message; malformed media-id requests are "Invalid arguments"; a blank is
// queued under the blank lock and its batch leaves the medium BLANK.
#include <gtest/gtest.h>

#include "labbackup.h"
#include "labgui.h"
#include "labusers.h"
#include "logread.h"
#include "medmediatree.h"

namespace {

using namespace std::chrono_literals;
using labgui::Answer;
using labgui::On;
using labgui::Pressed;

/* ByMid - a media-view action: the GUI_TREE_DATA whose plug-in data is the media id */
labgui::Step ByMid(const std::string& tag, int32_t number, const UniqueT& mid, int32_t tree = 0,
                   int replies = 1) {
    return {tag, PLUGIN_DO_ACTION_MSG,
            [number, mid, tree](const labgui::Nodes&, void*) -> void* {
                auto* body = static_cast<MedMgrDoActionO*>(labgui::DoAction(number, nullptr));
                body->method = tree;
                GuiTreeDataO* data = nullptr;
                ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                          MemGetDefaultPoolId());
                data->object2 = ObjUniqueNewInternal(&mid);
                body->node = data;
                return body;
            },
            replies};
}

struct Offline {
    UniqueT gone = medtest::newId();  /* no longer in any library */
    UniqueT kept = medtest::newId();  /* offline, to be re-used */
    UniqueT worm = medtest::newId();  /* offline WORM media */
    UniqueT vault = medtest::newId(); /* offline, of a group other users may not use */
    labbackup::Seeded first = labbackup::New(41, 1), second = labbackup::New(42, 1); /* on T2 */
};

medialab::Layout reuseLayout(const Offline& o) {
    medialab::Layout layout = medialab::Standard();
    layout.logDaemon = true;
    layout.seedMore = [o] {
        labbackup::Seed(o.first, "T2");
        labbackup::Seed(o.second, "T2");
        labusers::Add("viewer", labusers::kPassword, {"REUSE_MEDIA", "REMOVE_MEDIA"}, {"OTHER"});
        struct Row {
            UniqueT mid;
            const char* label;
            const char* group;
            int32_t type;
        };
        for (const Row& r : {Row{o.gone, "GONE1", "", MEDMGR_CLASS_DISK_MEDIA},
                             Row{o.kept, "KEPT1", "", MEDMGR_CLASS_DISK_MEDIA},
                             Row{o.worm, "WORM1", "", MEDMGR_CLASS_WORM_TAPE_MEDIA},
                             Row{o.vault, "VAULT1", "VAULT", MEDMGR_CLASS_DISK_MEDIA}}) {
            MedMgrMediaO* record = medtest::Media(r.mid, r.label, r.group);
            record->NodeType = r.type;
            MedDbNewMedia(record);
            ObjRelease(&record);
        }
    };
    return layout;
}

const labgui::Reply* screenTitled(const std::vector<labgui::Reply>& replies, const std::string& title) {
    for (const labgui::Reply& r : replies)
        if (r.title == title)
            return &r;
    return nullptr;
}

TEST(MediaLabReuse, ReuseDeleteAndBlank) {
    Offline o;
    medialab::Lab lab(reuseLayout(o));
    ASSERT_TRUE(lab.Start()) << lab.machine->TraceText() << lab.Trace();

    labgui::Replies r =
        labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {labgui::Tree("tree"),
                      labbackup::Node("before", 32, MEDTREE_TYPE_BACKUP, "backup",
                                      [o] { return labbackup::IndexItem(o.first); }),
                      On("ask", 4, "SLOT  2"), Answer("cancel", Pressed(8)), On("again", 4, "SLOT  2"),
                      Answer("ok", Pressed(7), 2),
                      labbackup::Node("first", 32, MEDTREE_TYPE_BACKUP, "backup",
                                      [o] { return labbackup::IndexItem(o.first); }),
                      labbackup::Node("second", 32, MEDTREE_TYPE_BACKUP, "backup",
                                      [o] { return labbackup::IndexItem(o.second); }),
                      On("free", 4, "SLOT  3"), ByMid("worm", 53, o.worm), ByMid("vault", 53, o.vault),
                      ByMid("askdel", 52, o.gone), On("bad53", 53, ""), On("bad52", 52, ""),
                      On("bad108", 108, ""), ByMid("kept", 53, o.kept), Answer("keptok", Pressed(7), 2),
                      ByMid("delete", 52, o.gone, 1000020), Answer("deleteok", Pressed(7), 3)},
                     "1");
    const std::string d = labgui::Dump(r);
    ASSERT_EQ(r["ask"].size(), 1u) << d;
    EXPECT_EQ(r["ask"][0].title, "Re-use Media") << d;
    EXPECT_EQ(r["ask"][0].Text(), "Are you sure you wish to re-use") << d;
    ASSERT_EQ(r["cancel"].size(), 1u) << d;
    EXPECT_EQ(r["cancel"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << d;
    // the cancel gave the lock back: the same medium is asked about again
    ASSERT_EQ(r["again"].size(), 1u) << d;
    EXPECT_EQ(r["again"][0].title, "Re-use Media") << d;
    const labgui::Reply* done = screenTitled(r["ok"], "Reuse Media");
    ASSERT_NE(done, nullptr) << d;
    EXPECT_EQ(done->Text(), "Media marked for re-use") << d;
    // T2's first backup was there before the re-use, and both went with it
    ASSERT_EQ(r["before"].size(), 1u) << d;
    EXPECT_EQ(r["before"][0].title, "Backup Expiry") << d;
    for (const char* tag : {"first", "second"}) {
        ASSERT_EQ(r[tag].size(), 1u) << tag << "\n" << d;
        EXPECT_EQ(r[tag][0].Text(), "Backup not found in database") << tag << "\n" << d;
    }
    ASSERT_EQ(r["free"].size(), 1u) << d;
    EXPECT_EQ(r["free"][0].Text(), "Cannot re-use unlabelled media") << d;

    struct Refusal {
        const char* tag;
        const char* title;
        const char* text;
    };
    for (const Refusal& c :
         {Refusal{"worm", "Reuse Media", "WORM Media"}, Refusal{"bad53", "Reuse Media", "Invalid arguments"},
          Refusal{"bad52", "Delete Media", "Invalid arguments"},
          Refusal{"bad108", "Blank Media", "Invalid arguments"}}) {
        ASSERT_EQ(r[c.tag].size(), 1u) << c.tag << "\n" << d;
        EXPECT_EQ(r[c.tag][0].title, c.title) << c.tag;
        EXPECT_EQ(r[c.tag][0].Text(), c.text) << c.tag;
    }
    // admin may use every group: VAULT1 of group VAULT is asked about
    ASSERT_EQ(r["vault"].size(), 1u) << d;
    EXPECT_EQ(r["vault"][0].Text(), "Are you sure you wish to re-use") << d;
    // GONE1 is offline, so the delete asks; the next question on the channel ends that wait
    ASSERT_EQ(r["askdel"].size(), 1u) << d;
    EXPECT_EQ(r["askdel"][0].title, "Delete Media") << d;
    EXPECT_EQ(r["askdel"][0].Text(), "Are you sure you wish to delete") << d;
    const labgui::Reply* kept = screenTitled(r["keptok"], "Reuse Media");
    ASSERT_NE(kept, nullptr) << d;
    EXPECT_EQ(kept->Text(), "Media marked for re-use") << d;

    // from the media management tree: the tree update first, then the message
    ASSERT_EQ(r["deleteok"].size(), 3u) << d;
    EXPECT_EQ(r["deleteok"][0].type, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG) << d;
    EXPECT_EQ(r["deleteok"][1].type, PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG) << d;
    EXPECT_EQ(r["deleteok"][1].treeAction, 2) << d;
    EXPECT_EQ(r["deleteok"][2].Text(), "Media deleted from database") << d;

    const std::string events = hvtest::TraceTextIn(lab.home, "hvavp");
    EXPECT_NE(events.find("Will raise event 'Reuse'"), std::string::npos);
    EXPECT_NE(events.find("Will raise event 'Media Deleted'"), std::string::npos);
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100293, "User marked media 'Unknown' for re-use"));
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100310, "User deleted media 'GONE1' from database"));

    // an online medium cannot be deleted: T2's id from the media view
    labgui::Replies view =
        labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {{"view", PLUGIN_DO_ACTION_MSG,
                       [](const labgui::Nodes&, void*) { return labgui::DoAction(50, nullptr); }},
                      {"online", PLUGIN_DO_ACTION_MSG,
                       [](const labgui::Nodes& nodes, void*) -> void* {
                           const UniqueT* mid = nodes.find("T2");
                           auto* body = static_cast<MedMgrDoActionO*>(labgui::DoAction(52, nullptr));
                           GuiTreeDataO* data = nullptr;
                           ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                                     MemGetDefaultPoolId());
                           if (mid != nullptr)
                               data->object2 = ObjUniqueNewInternal(mid);
                           body->node = data;
                           return body;
                       }}},
                     "2");
    ASSERT_EQ(view["online"].size(), 1u) << labgui::Dump(view);
    EXPECT_EQ(view["online"][0].Text(), "Cannot delete online media") << labgui::Dump(view);

    // a user of other groups may neither re-use nor delete VAULT1, offline as it is
    labgui::Replies v = labgui::Play(lab, "viewer", labusers::kPassword,
                                     {ByMid("reuse", 53, o.vault), ByMid("delete", 52, o.vault)}, "viewer");
    ASSERT_EQ(v["reuse"].size(), 1u) << labgui::Dump(v);
    EXPECT_EQ(v["reuse"][0].Text(), "User may not re-use this media") << labgui::Dump(v);
    ASSERT_EQ(v["delete"].size(), 1u) << labgui::Dump(v);
    EXPECT_EQ(v["delete"][0].Text(), "User may not remove this media") << labgui::Dump(v);

    labgui::Replies ops = labgui::Play(lab, "ops", hvtest::kOpsPassword,
                                       {labgui::Tree("tree"), On("reuse", 4, "SLOT  1")}, "ops");
    ASSERT_EQ(ops["reuse"].size(), 1u) << labgui::Dump(ops);
    EXPECT_EQ(ops["reuse"][0].Text(), "Permission denied");

    // the blank: asked, queued under the blank lock, and the batch leaves the medium BLANK
    r = labgui::Play(lab, "admin", hvtest::kAdminPassword,
                     {labgui::Tree("tree"), On("blank", 5, "SLOT  1"), Answer("blankok", Pressed(7))}, "3");
    ASSERT_EQ(r["blank"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["blank"][0].title, "Blank Media") << labgui::Dump(r);
    EXPECT_EQ(r["blank"][0].Text(), "Are you sure you wish to blank") << labgui::Dump(r);
    ASSERT_EQ(r["blankok"].size(), 1u) << labgui::Dump(r);
    EXPECT_EQ(r["blankok"][0].type, PLUGIN_CLOSE_SCREEN_MSG) << labgui::Dump(r);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(lab.home, "hvavp").find("Will raise event 'Media Blanked'") !=
                   std::string::npos;
        },
        120s))
        << lab.Trace();
    EXPECT_NE(hvtest::TraceTextIn(lab.home, "hvavp").find("Will raise event 'Blank'"), std::string::npos);
    EXPECT_TRUE(hvtest::WaitForLoggedId(lab.home, 100702, "be blanked"));
    labgui::Replies after = labgui::Play(lab, "admin", hvtest::kAdminPassword, {labgui::Tree("tree")}, "4");
    ASSERT_EQ(after["tree"].size(), 1u) << labgui::Dump(after);
    // the medium stays in the drive that blanked it until it goes home
    bool blank = false;
    for (const std::string& n : after["tree"][0].nodes)
        blank = blank || n.find(": BLANK (B1)") != std::string::npos;
    EXPECT_TRUE(blank) << labgui::Dump(after);
}

} // namespace
