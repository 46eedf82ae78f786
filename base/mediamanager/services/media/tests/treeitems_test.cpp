/*
 * treeitems_test - opening and refreshing items of the media tree as the GUI asks (actions
 * 55 to 58): the node that comes back, its state and children, the status page that follows
 * an opened media, the members of a group, and the silence that meets a request without a node.
 */
#include <string.h>

#include <functional>

#include "../../../tests/infoscreen.h"
#include "meddevsvc.h"
#include "medmediatree.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

int32_t admitAll(MsgMessageO*, const char*) {
    return 1;
}

class TreeItemsTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        MedDevSvcSetPrivilegeCheck(admitAll);
    }
    void TearDown() override {
        MedDevSvcSetPrivilegeCheck(nullptr);
        RestoreTest::TearDown();
    }

    UniqueT stored(const char* label, const char* group = "") {
        UniqueT mid = newId();
        mediaRecord(mid, label);
        if (group[0] != '\0') {
            MedMgrMediaO* m = nullptr;
            EXPECT_EQ(MedDbFindMedia(&m, &mid), 1);
            snprintf(m->Group, sizeof m->Group, "%s", group);
            EXPECT_EQ(MedDbUpdateMedia(m), 1);
            ObjRelease(&m);
        }
        return mid;
    }

    static GuiTreeDataO* mediaNode(const UniqueT& mid, const char* text = "T") {
        return node(MEDMGR_CLASS_TAPE_MEDIA, text, ObjUniqueNewInternal(&mid));
    }

    /* "+TEXT sSTATE" per node, two blanks per level, "+" for open nodes; the nodes the GUI
     * sends carry state 255 until an action sets it */
    static std::vector<std::string> lines(TreeO* tree) {
        std::vector<std::string> out;
        std::function<void(TreeNodeO*, int)> walk = [&](TreeNodeO* n, int depth) {
            for (; n != nullptr; n = n->next) {
                auto* d = static_cast<GuiTreeDataO*>(n->object);
                out.push_back(std::string(size_t(depth * 2), ' ') + (n->open ? "+" : "") +
                              hv::orNull(d->view.text) + " s" + std::to_string(d->integer));
                walk(n->firstChild, depth + 1);
            }
        };
        walk(tree != nullptr ? tree->first : nullptr, 0);
        return out;
    }

    struct Reply {
        int32_t type;
        std::vector<std::string> tree; /* an update's lines */
        void* body;
    };

    /* act - the action on the node (the message takes it); every answer in order */
    std::vector<Reply> act(int32_t action, void* data) {
        ClearAnswers();
        MsgMessageO* m = request(action, {}, nullptr);
        static_cast<MedMgrDoActionO*>(m->body)->node = data;
        EXPECT_EQ(MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body)), 1);
        ObjRelease(&m);
        std::vector<Reply> out;
        for (Answer& a : Answers()) {
            Reply r{a.type, {}, a.body};
            if (ObjCheckType(a.body, PLUGIN_UPDATE_TREE_MAGIC)) {
                auto* u = static_cast<PluginUpdateTreeO*>(a.body);
                EXPECT_EQ(u->action, 2);
                EXPECT_EQ(u->node, nullptr);
                r.tree = lines(u->tree);
            }
            out.push_back(r);
        }
        return out;
    }
};

TEST_F(TreeItemsTest, OpeningALoadedMediaGivesItsBackupsThenItsStatusPage) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* loaded = slotMedia(lib, 1);
    MedMgrMediaO* m = record(loaded, 0, 0, "", "LOADED");
    UniqueT mid = m->Mid;
    ObjRelease(&m);
    Stored b = store({.client = "alpha"});
    MedMgrSegmentInfoO* seg = Segment(mid, b.streams[0], 0, 10);
    seg->BackupId = b.backupId;
    ASSERT_EQ(MedDbAddSegment(seg), 1);
    ObjRelease(&seg);
    MedMgrBackupRecordO* r = nullptr;
    ASSERT_EQ(MedDbFindBackup(&r, &b.backupId), 1);
    std::string backup = hv::orNull(MedUtilBackupDescription(r));
    ObjRelease(&r);

    auto replies = act(55, mediaNode(mid, "LOADED"));
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].type, PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG);
    EXPECT_EQ(replies[0].tree, (std::vector<std::string>{"+LOADED s2", "  +" + backup + " s0"}));
    EXPECT_EQ(replies[1].type, PLUGIN_INWINDOW_SCREEN_MSG);
    ASSERT_TRUE(ObjCheckType(replies[1].body, PLG_SCREEN_MAGIC));
    infotest::Pages pages(static_cast<PlgScreenO*>(replies[1].body));
    EXPECT_EQ(infotest::Pages::value(pages["Details"], "Name"), "LOADED");

    /* out of its library: a refresh says so, and brings no children */
    TreeNodeO* gone = loaded;
    ASSERT_EQ(MedDevTreeRemoveMediaNode(&gone), 1);
    replies = act(56, mediaNode(mid, "LOADED"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, PLUGIN_UPDATE_TREE_MSG);
    EXPECT_EQ(replies[0].tree, (std::vector<std::string>{"LOADED s0"}));
}

TEST_F(TreeItemsTest, AMediaWhoseRecordIsGoneComesBackAloneWithoutAPage) {
    auto replies = act(55, mediaNode(newId(), "LOST"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, PLUGIN_UPDATE_TREE_MSG);
    EXPECT_EQ(replies[0].tree, (std::vector<std::string>{"+LOST s0"}));
}

TEST_F(TreeItemsTest, AGroupListsItsMediaByLabelIgnoringCase) {
    stored("beta", "OFFSITE");
    stored("Alpha", "offsite");
    stored("gamma", "Vault");
    stored("Delta", "Offsite");
    stored("loose");
    auto replies = act(57, node(MEDTREE_TYPE_GROUP, "Offsite"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, PLUGIN_UPDATE_TREE_MSG);
    EXPECT_EQ(replies[0].tree,
              (std::vector<std::string>{"+Offsite s255", "  Alpha s0", "  beta s0", "  Delta s0"}));

    replies = act(57, node(MEDTREE_TYPE_GROUP, "Nowhere"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].tree, (std::vector<std::string>{"+Nowhere s255"}));
}

TEST_F(TreeItemsTest, ARequestWithoutANodeIsNotAnsweredButAnEchoIs) {
    for (int32_t action : {55, 56, 57}) {
        SCOPED_TRACE(action);
        EXPECT_TRUE(act(action, nullptr).empty());
        EXPECT_TRUE(act(action, ObjStringNew("not a node")).empty());
    }
    /* 58 hands back whatever it was given, as its one root */
    auto replies = act(58, node(MEDTREE_TYPE_BACKUP, "as it was"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, PLUGIN_UPDATE_TREE_MSG);
    EXPECT_EQ(replies[0].tree, (std::vector<std::string>{"as it was s255"}));
}

} // namespace
} // namespace medtest
