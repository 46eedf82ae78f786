/*
 * The restore browse tree as the GUI asks for it: the clients in the auditor's order, the
 * registered placeholder plug-ins, the date filter, the order of backups, their states, and
 * the requests that get no answer.
 */
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// Plays the GUI's part against the restore browse tree: a test stores backups and plug-in
// registrations, sets in Admitted() which clients the auditor lets through, then calls expand()
// with a path and a filter and checks the tree update that comes back. A null result stands for a
// request that got no answer. Stored backups and registrations stay in place through a test, so
// later checks build on earlier steps, such as the registration that is shown first and then
// undone.
class BrowseTest : public RestoreTest {
protected:
    /* A registration (or its undoing) from a data plug-in on the machine. */
    void registration(int32_t type, const char* machine, const char* plugin, int32_t id, int32_t nodeType,
                      int32_t state) {
        MedMgrRegisterPluginO* body = nullptr;
        ObjCreate(&body, MedMgrRegisterPluginO, MEDMGR_REGISTER_PLUGIN_MAGIC, MEDMGR_REGISTER_PLUGIN_FORMAT,
                  MemGetDefaultPoolId());
        // ObjCreate gives the test a reference to the body; it is dropped as soon as the message
        // has been made from it, and the message itself is released at the end of the helper.
        body->pszPlugin = dup(plugin);
        body->lPluginId = id;
        body->bSetServer = 1;
        // Setting the server while saying that it is not this machine makes the placeholder carry
        // the name of the registering client, which the "delta" check on the server field relies
        // on.
        body->bServerIsThisMachine = 0;
        body->lNodeType = nodeType;
        body->lNodeState = state;
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, body);
        ObjRelease(&body);
        // The address that MsgCreate put in is released before a new one is written to the same
        // pointer. The machine in this source is what ties the registration to a client, and an
        // empty one gets the registration ignored.
        ObjRelease(&m->source);
        MsgCreateAddress(&m->source, machine, 30);
        if (type == MMGR_REGISTER_PLUGIN_MSG)
            MedMgrRegisterPlugin(m);
        else
            MedMgrUnregisterPlugin(m);
        ObjRelease(&m);
    }

    // Action 30 asks for the children of the last element of the path; an empty path means the top
    // node, "Restore". The node is sent as MEDMGR_NODE_CLIENT at any depth, so {"alpha", "Files"}
    // sends a client node called "Files" and the level has to be worked out from the path and the
    // filter's view.
    PluginUpdateTreeO* expand(std::vector<std::string> path, RestoreFilterO* f) {
        const char* name = path.empty() ? "Restore" : path.back().c_str();
        return act(request(30, path, node(MEDMGR_NODE_CLIENT, name), f));
    }
};

// The expected order gamma, delta, alpha is neither the order of storing nor the alphabet, so it
// can only come from Admitted(). It also shows that a client with no backup, delta, is listed on
// the strength of its registration, and that Beta is left out although it has a backup.
TEST_F(BrowseTest, ClientsComeInTheAuditorsOrderWithPlaceholders) {
    store({.client = "alpha"});
    store({.client = "Beta"});
    store({.client = "gamma"});
    store({.client = "ALPHA"}); /* the same client in another case */
    registration(MMGR_REGISTER_PLUGIN_MSG, "delta", "Mail", 41, 1008001, 9);
    registration(MMGR_REGISTER_PLUGIN_MSG, "delta", "Mail", 41, 1008001, 9); /* kept once */
    registration(MMGR_REGISTER_PLUGIN_MSG, "", "Mail", 41, 1008001, 9);      /* ignored */
    Admitted() = {"gamma", "delta", "alpha"};                                /* Beta may not be seen */

    PluginUpdateTreeO* top = expand({}, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->action, 2);
    auto clients = listed(top, true);
    EXPECT_EQ(namesOf(clients), (std::vector<std::string>{"gamma", "delta", "alpha"}));
    EXPECT_EQ(clients[0]->view.value, MEDMGR_NODE_CLIENT);
    EXPECT_STREQ(clients[0]->server, "medhost");
    EXPECT_EQ(clients[0]->integer, 255);

    /* the client known only from its registration shows that plug-in, once, as it asked */
    PluginUpdateTreeO* plugins = expand({"delta"}, filter(1));
    ASSERT_NE(plugins, nullptr);
    auto items = listed(plugins);
    ASSERT_EQ(namesOf(items), std::vector<std::string>{"Mail"});
    EXPECT_EQ(items[0]->view.value, 1008001);
    EXPECT_EQ(items[0]->integer, 9);
    EXPECT_STREQ(items[0]->server, "delta") << "set-server without this machine names the client";
    ASSERT_TRUE(ObjCheckType(items[0]->object2, BROWSE_BACKUP_INFO_MAGIC));
    EXPECT_STREQ(static_cast<BrowseBackupInfoO*>(items[0]->object2)->plugin, "Mail");
    EXPECT_EQ(listed(expand({"delta"}, filter(3))).size(), 0u) << "placeholders are not jobs";

    /* a client the auditor refuses gets no answer below the top either */
    EXPECT_EQ(expand({"Beta"}, filter(1)), nullptr);

    // The machine is given in another case, and the node type and state as 0, so the registration
    // must be found without regard to case and without comparing those two values.
    registration(MMGR_UNREGISTER_PLUGIN_MSG, "DELTA", "Mail", 41, 0, 0);
    EXPECT_EQ(listed(expand({"delta"}, filter(1))).size(), 0u);
}

// Of the six backups stored, four belong to the nightly job of alpha; the weekly one and the one
// of client "other" must stay out of the counts whatever the dates.
TEST_F(BrowseTest, BackupsAreFilteredByDateAndOrderedBySession) {
    Admitted() = {"alpha"};
    const int32_t day = 1700000000;
    store({.job = "weekly", .date = day - 100});
    // The three backups of the same date are stored in the reverse of the order expected later, so
    // the order of storing cannot make the check pass by chance.
    store({.job = "nightly", .date = day, .instance = 2, .phase = 1});
    store({.job = "nightly", .date = day, .instance = 1, .phase = 2});
    store({.job = "nightly", .date = day, .instance = 1, .phase = 1});
    store({.job = "nightly", .date = day + 1});
    store({.client = "other", .job = "nightly", .date = day});

    // A bound of -1 is open and both bounds are inclusive: {day, day} keeps the three backups at
    // day and drops the one at day + 1. The last range does cover the weekly backup at day - 100,
    // yet gives 0 because that one belongs to another job.
    struct Case {
        int32_t from, to;
        size_t count;
    } cases[] = {{-1, -1, 4}, {day, day, 3}, {day - 1, -1, 4}, {-1, day - 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        PluginUpdateTreeO* u = expand({"alpha", "nightly"}, filter(3, c.from, c.to));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(listed(u).size(), c.count);
    }
    // With the range cut to one moment the dates are equal, so only the session can decide the
    // order: instance first, then phase.
    PluginUpdateTreeO* u = expand({"alpha", "nightly"}, filter(3, day, day));
    std::vector<std::tuple<uint32_t, int32_t>> order;
    for (GuiTreeDataO* b : listed(u)) {
        auto* i = static_cast<BrowseBackupInfoO*>(b->object2);
        hv::ScopedObject<MedMgrBackupRecordO> r;
        // The session is read from the database record, found by the backup id that the tree item
        // carries; the scoped holder releases that record at the end of each pass.
        MedDbFindBackup(r.out(), &i->backupId);
        order.emplace_back(UniqueGetSessionInstance(&r.p->sessionId), UniqueGetSessionPhase(&r.p->sessionId));
        EXPECT_EQ(b->view.value, MEDMGR_NODE_BACKUP);
    }
    EXPECT_EQ(order, (std::vector<std::tuple<uint32_t, int32_t>>{{1, 1}, {1, 2}, {2, 1}}));

    /* the job view lists each job once, sorted without regard to case */
    EXPECT_EQ(namesOf(listed(expand({"alpha"}, filter(3)))), (std::vector<std::string>{"nightly", "weekly"}));
}

TEST_F(BrowseTest, BackupStatesShowDataOnlineIndexMissingAndCompression) {
    Admitted() = {"alpha"};
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* here = slotMedia(lib, 1);
    // The id in "away" belongs to no media in the device tree, so data stored on it counts as not
    // online.
    const UniqueT inTree = MedDevTreeItem(here)->uMediaId, away = newId();
    // The dates 1 to 4 fix the order in which the four states are read back. All of "a" is in the
    // library and gives 2; "b" is there too but lacks its index, which outranks being online and
    // gives 3; "c" has only 60 of its 100 bytes in the library and gives 1; "d" is queued for
    // compression and gives 4.
    Stored online = store({.job = "a", .date = 1});
    Stored noIndex = store({.job = "b", .date = 2, .withIndex = false});
    Stored partly = store({.job = "c", .date = 3});
    Stored queued = store({.job = "d", .date = 4});
    segment(inTree, online.streams[0], 0, 100);
    segment(inTree, noIndex.streams[0], 0, 100);
    segment(inTree, partly.streams[0], 0, 60);
    segment(away, partly.streams[0], 60, 40);
    MedCompressQueueIndex(nullptr, 0, nullptr, nullptr, queued.indexPath.c_str());

    std::vector<int32_t> states;
    // The last filter argument asks for the online check. Without it, in the second pass, "a"
    // falls back from 2 to 1 while the other three keep their states.
    for (GuiTreeDataO* b : listed(expand({"alpha", "Files"}, filter(1, -1, -1, true))))
        states.push_back(b->integer);
    EXPECT_EQ(states, (std::vector<int32_t>{2, 3, 1, 4}));
    states.clear();
    for (GuiTreeDataO* b : listed(expand({"alpha", "Files"}, filter(1))))
        states.push_back(b->integer);
    EXPECT_EQ(states, (std::vector<int32_t>{1, 3, 1, 4})) << "online is asked for by the filter";

    GuiTreeDataO* first = listed(expand({"alpha", "Files"}, filter(1)))[0];
    auto* i = static_cast<BrowseBackupInfoO*>(first->object2);
    EXPECT_TRUE(UniqueEqual(&i->backupId, &online.backupId));
    EXPECT_EQ(std::string(i->text3), online.indexPath);
    EXPECT_STREQ(i->text2, "alpha");
}

TEST_F(BrowseTest, RequestsThatCannotBeServedGetNoAnswer) {
    Admitted() = {"alpha"};
    store({});
    EXPECT_EQ(expand({"alpha", "Files", "more"}, filter(1)), nullptr);
    EXPECT_EQ(expand({"alpha"}, filter(4)), nullptr);
    EXPECT_EQ(expand({"alpha"}, nullptr), nullptr) << "no filter below the top";
    EXPECT_TRUE(hvtest::TracedContaining("Expansion of unknown view requested"));
    /* not over a channel */
    MsgMessageO* m = request(30, {}, node(MEDMGR_NODE_CLIENT, "Restore"));
    // The source is swapped for an address without a channel before act() hands the message over,
    // since the handler looks at the source to decide whether to answer.
    ObjRelease(&m->source);
    MsgCreateAddress(&m->source, "medhost", 3);
    EXPECT_EQ(act(m), nullptr);
    EXPECT_TRUE(hvtest::TracedContaining("List clients message must be from a channel"));
    /* opening answers the node alone */
    PluginUpdateTreeO* opened = act(request(2, {}, node(MEDMGR_NODE_CLIENT, "Restore")));
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(opened->tree->first, nullptr);
    EXPECT_EQ(opened->tree->first->firstChild, nullptr);
}

// The handler is called directly here, not through act(), and must send exactly one answer. The
// numbers 1 to 3 in it are the view numbers that the other tests pass to filter().
TEST_F(BrowseTest, ViewsComeInViewOrder) {
    MsgMessageO* m = nullptr;
    ObjIntegerO* body = ObjIntegerNew(0);
    MsgCreate(&m, MsgLocalAddress(), MMGR_QUERY_RESTORE_VIEWS_MSG, body);
    ObjRelease(&body);
    MedMgrRestoreQueryViews(m);
    ObjRelease(&m);
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].type, MMGR_RESTORE_VIEWS_MSG);
    std::vector<std::string> texts;
    for (ListNodeO* n = static_cast<ListO*>(Answers()[0].body)->first; n != nullptr; n = n->next)
        texts.push_back(std::to_string(static_cast<RestoreViewO*>(n->item)->lView) + " " +
                        static_cast<RestoreViewO*>(n->item)->pszText);
    EXPECT_EQ(texts, (std::vector<std::string>{"1 Plugin", "2 Backup Set", "3 Job"}));
}

} // namespace
} // namespace medtest
