// The client groups in the auditor's own process: a fresh home's clientgroups.bin read back,
// GIDs never given twice (across a reload and a damaged cookie too), made-up and duplicate
// names, an unreadable file kept aside, the access rule as a table, the filter and the
// allowed clients of ordinary and local-access-only users, the local-access rule of logon,
// and a removed client taken out of every group, every entry of it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "auditor/audlogon.h"
#include "clientgroups.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "messages/nmgr.h"
#include "plugin/plgpath.h"
#include "avptest.h"

namespace {

using avptest::text;

/* One group of clientgroups.bin as read back. */
struct StoredGroup {
    std::string name, description;
    int gid = -1;
    bool all = false;
    std::vector<std::string> members;
    bool operator==(const StoredGroup&) const = default;
};

std::vector<std::string> names(ListO* list) {
    std::vector<std::string> out;
    if (ObjCheckType(list, LIST_MAGIC))
        for (ListNodeO* n = list->first; n != nullptr; n = n->next)
            out.push_back(ObjCheckType(n->item, OBJ_STRING_MAGIC) ? text(ObjGetString(n->item)) : "?");
    return out;
}

/* clientgroups.bin read back with the object reader; cookie gets the list cookie's value, or
 * -999 when it is no OBJ_INTEGER. */
std::vector<StoredGroup> stored(const std::string& path, int* cookie = nullptr) {
    void* read = nullptr;
    std::vector<StoredGroup> out;
    if (!ObjReconstructFromFile(&read, path.c_str()) || !ObjCheckType(read, LIST_MAGIC)) {
        ObjRelease(&read);
        return out;
    }
    auto* list = static_cast<ListO*>(read);
    if (cookie != nullptr)
        *cookie = ObjCheckType(list->cookie, OBJ_INTEGER_MAGIC) ? ObjGetInteger(list->cookie) : -999;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
        auto* g = static_cast<AudClientGroupO*>(n->item);
        if (ObjCheckType(g, AUD_CLIENTGROUP_MAGIC))
            out.push_back(
                {text(g->name), text(g->description), g->gid, g->allClients != 0, names(g->members)});
    }
    ObjRelease(&read);
    return out;
}

class ClientGroups : public ::testing::Test {
protected:
    void SetUp() override {
        /* One home for the whole program: the core keeps the home directory it first saw. */
        static hvtest::TempHome shared;
        home_ = &shared;
        ASSERT_EQ(ContextInitialize(), 1);
        ASSERT_EQ(system(("rm -rf " + home_->file("db") + " " + home_->file("config")).c_str()), 0);
        mkdir(home_->file("db").c_str(), 0755);
        mkdir(home_->file("config").c_str(), 0755);
        ASSERT_EQ(AudLoadUsers(), 1);
        ASSERT_EQ(AudLoadClientGroups(), 1);
    }
    void TearDown() override {
        AudUnloadClientGroups();
        AudUnloadUsers();
    }

    std::string file() const { return home_->file("db/clientgroups.bin"); }

    /* add - AudAddClientGroup of the name (null: made up); its GID, or -1 with the text */
    int add(const char* name, std::string* error = nullptr) {
        AudAddClientGroupRequestO* request = nullptr;
        ObjCreate(&request, AudAddClientGroupRequestO, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC,
                  AUD_ADD_CLIENTGROUP_REQUEST_FORMAT, MemGetDefaultPoolId());
        if (name != nullptr)
            request->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        char* why = nullptr;
        int32_t ok = AudAddClientGroup(request, &why);
        ObjRelease(&request);
        if (error != nullptr)
            *error = text(why);
        if (why != nullptr)
            MemFree(&why);
        if (!ok)
            return -1;
        auto* list = AudClientGroupList();
        return static_cast<AudClientGroupO*>(list->last->item)->gid;
    }

    /* group - a new group with the members, its GID */
    int group(const char* name, const std::vector<const char*>& members, bool all = false) {
        int gid = add(name);
        AudClientGroupO* g = AudFindClientGroup(gid);
        for (const char* m : members) {
            ObjStringO* s = ObjStringNew(m);
            ListAddLastItem(g->members, s);
            ObjRelease(&s);
        }
        g->allClients = all ? 1 : 0;
        return gid;
    }

    /* user - a record (not in the user list) with memberships by GID */
    AudUserO* user(const std::vector<int>& gids, bool allGroups = false, bool local = false) {
        AudUserO* u = nullptr;
        ObjCreate(&u, AudUserO, AUD_USER_MAGIC, AUD_USER_FORMAT, MemGetDefaultPoolId());
        u->account = StrDuplicateIntoPool("someone", MemGetDefaultPoolId());
        u->uid = 77;
        u->clientGroups = membershipList(gids);
        u->allClientGroups = allGroups ? 1 : 0;
        u->localAccessOnly = local ? 1 : 0;
        return u;
    }

    static ListO* membershipList(const std::vector<int>& gids) {
        ListO* list = ListNewFromPool(AUD_CLIENTGROUP_MEMBERSHIP_MAGIC, MemGetDefaultPoolId());
        for (int gid : gids) {
            AudClientGroupMembershipO* m = nullptr;
            ObjCreate(&m, AudClientGroupMembershipO, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC,
                      AUD_CLIENTGROUP_MEMBERSHIP_FORMAT, MemGetDefaultPoolId());
            m->gid = gid;
            ListAddLastItem(list, m);
            ObjRelease(&m);
        }
        return list;
    }

    hvtest::TempHome* home_ = nullptr;
};

TEST_F(ClientGroups, AFreshHomeHoldsOnlyTheBuiltInGroupAndGidsAreNeverGivenTwice) {
    int cookie = -1;
    EXPECT_EQ(stored(file(), &cookie),
              (std::vector<StoredGroup>{{"default", "Default Client Group", 0, true, {}}}));
    EXPECT_EQ(cookie, 0);
    struct stat st {};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(add(nullptr), 1);
    /* The group of the highest GID removed and the list saved: its GID is not given again,
     * not even after a reload. */
    ListO* list = AudClientGroupList();
    ListRemoveItem(list->last);
    ASSERT_EQ(AudSaveClientGroups(), 1);
    ASSERT_EQ(AudLoadClientGroups(), 1);
    EXPECT_EQ(add("Servers"), 2);

    /* Made-up names skip those taken; another letter case is the same name. */
    std::string error;
    EXPECT_EQ(add("New Client Group [2]"), 3);
    EXPECT_EQ(add(nullptr), 4);
    EXPECT_EQ(add(nullptr), 5);
    EXPECT_EQ(add("SERVERS", &error), -1);
    EXPECT_EQ(error, "A client group with this name already exists");
    EXPECT_EQ(add("new client group", &error), -1);
    EXPECT_EQ(error, "A client group with this name already exists");

    std::vector<StoredGroup> groups = stored(file(), &cookie);
    std::vector<std::string> seen;
    for (const StoredGroup& g : groups)
        seen.push_back(g.name + " " + std::to_string(g.gid) + (g.all ? " all" : "") + " " + g.description);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "default 0 all Default Client Group", "Servers 2 New Client Group",
                        "New Client Group [2] 3 New Client Group", "New Client Group 4 New Client Group",
                        "New Client Group [3] 5 New Client Group"}));
    EXPECT_EQ(cookie, 5);

    /* A file whose cookie is lost still never gives a GID of its list again. */
    ObjRelease(&AudClientGroupList()->cookie);
    ASSERT_EQ(AudWriteStoreFile(file().c_str(), AudClientGroupList()), 1);
    ASSERT_EQ(AudLoadClientGroups(), 1);
    EXPECT_EQ(add("Desktops"), 6);
}

TEST_F(ClientGroups, AnUnreadableFileIsKeptAsideAndTheBuiltInGroupWritten) {
    AudUnloadClientGroups();
    hvtest::WriteFile(file(), "not a serialised list");
    EXPECT_EQ(AudLoadClientGroups(), 1);
    EXPECT_EQ(hvtest::ReadFile(file() + ".unreadable"), "not a serialised list");
    EXPECT_EQ(stored(file()), (std::vector<StoredGroup>{{"default", "Default Client Group", 0, true, {}}}));
}

TEST_F(ClientGroups, TheAccessRule) {
    const int servers = group("Servers", {"alpha", "Beta"});
    const int desktops = group("Desktops", {"gamma"});
    const int gone = group("Gone", {"delta"});
    ListO* list = AudClientGroupList();
    ListRemoveItem(list->last);
    AudClientGroupO* builtIn = AudFindClientGroup(0);

    struct Case {
        const char* what;
        std::vector<int> gids;
        bool allGroups;
        bool defaultAll;
        const char* client;
        int32_t access;
    } cases[] = {
        {"member of all groups, default includes all", {}, true, true, "anything", 1},
        {"member of all groups, default lists none: a listed client", {}, true, false, "GAMMA", 1},
        {"member of all groups, default lists none: an unlisted client", {}, true, false, "epsilon", 0},
        {"a listed member, in another case", {servers}, false, false, "BETA", 1},
        {"a client of a group the user is not in", {servers}, false, true, "gamma", 0},
        {"a membership of a deleted group is skipped", {gone, desktops}, false, false, "gamma", 1},
        {"only a deleted group", {gone}, false, false, "delta", 0},
        {"the built-in group by membership", {0}, false, true, "zeta", 1},
        {"no memberships", {}, false, true, "alpha", 0},
    };
    for (const Case& c : cases) {
        builtIn->allClients = c.defaultAll ? 1 : 0;
        AudUserO* u = user(c.gids, c.allGroups);
        EXPECT_EQ(AudUserHasClientAccess(u, c.client), c.access) << c.what;
        ObjRelease(&u);
    }
    builtIn->allClients = 1;
}

/* A filter list of the three kinds a client can stand as, and one of another kind. */
struct Candidates {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    std::vector<void*> items;

    void addDetails(const char* name) {
        NmgrMachineDetailsO* d = nullptr;
        ObjCreate(&d, NmgrMachineDetailsO, NMGR_MACHINE_DETAILS_MAGIC, NMGR_MACHINE_DETAILS_FORMAT,
                  MemGetDefaultPoolId());
        StnzCreate(&d->stanza, nullptr, name, 1);
        push(d);
    }
    void addString(const char* name) { push(ObjStringNew(name)); }
    void addNode(const char* name) {
        GuiTreeDataO* g = nullptr;
        ObjCreate(&g, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        g->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        push(g);
    }
    void addInteger(int value) { push(ObjIntegerNew(value)); }
    void push(void* item) {
        ListAddLastItem(list, item);
        items.push_back(item);
        ObjRelease(&item);
    }
    /* which - the indexes of the kept items, which must be the very objects */
    std::vector<int> which(ListO* kept) const {
        std::vector<int> out;
        for (ListNodeO* n = kept->first; n != nullptr; n = n->next)
            for (size_t k = 0; k < items.size(); ++k)
                if (items[k] == n->item)
                    out.push_back(int(k));
        return out;
    }
    ~Candidates() { ObjRelease(&list); }
};

TEST_F(ClientGroups, FilterAndAllowedClientsForOrdinaryAndLocalAccessOnlyUsers) {
    const int servers = group("Servers", {"alpha", "Beta"});
    const int mixed = group("Mixed", {"BETA", "delta"});
    const int everything = group("Everything", {}, true);
    void* cookie = nullptr;
    ASSERT_EQ(AudCreateLogonCookie(&cookie, "someone", nullptr, "alpha", 77), 1);

    Candidates c;
    c.addDetails("alpha");
    c.addString("beta");
    c.addNode("ALPHA");
    c.addInteger(5);
    c.addString("gamma");

    struct Case {
        const char* what;
        std::vector<int> gids;
        bool local;
        std::vector<int> kept;
        bool all;
        std::vector<std::string> allowed;
    } cases[] = {
        {"ordinary, two groups", {servers, mixed}, false, {0, 1, 2}, false, {"alpha", "Beta", "delta"}},
        {"ordinary, a group of all clients after a listing one",
         {servers, everything},
         false,
         {0, 1, 2, 4},
         true,
         {}},
        {"local only, logged on from alpha", {servers, mixed}, true, {0, 2}, false, {"alpha"}},
        {"local only, all clients", {everything}, true, {0, 2}, false, {"alpha"}},
        {"local only, alpha outside its groups", {mixed}, true, {}, false, {}},
    };
    for (const Case& k : cases) {
        AudUserO* u = user(k.gids, false, k.local);
        ListO* kept = nullptr;
        ASSERT_EQ(AudFilterClientItems(u, cookie, c.list, &kept), 1) << k.what;
        EXPECT_EQ(c.which(kept), k.kept) << k.what;
        ObjRelease(&kept);
        int32_t all = -1;
        ListO* allowed = nullptr;
        EXPECT_EQ(AudGetAllowedClients(u, cookie, &all, &allowed), 1) << k.what;
        EXPECT_EQ(all, k.all ? 1 : 0) << k.what;
        if (k.all)
            EXPECT_EQ(allowed, nullptr) << k.what;
        else
            EXPECT_EQ(names(allowed), k.allowed) << k.what;
        ObjRelease(&allowed);
        ObjRelease(&u);
    }
    EXPECT_EQ(CheckLocalAccess(cookie, "ALPHA"), 1);
    EXPECT_EQ(CheckLocalAccess(cookie, "beta"), 0);
    ObjRelease(&cookie);
}

TEST_F(ClientGroups, ALocalAccessOnlyAccountLogsOnOnlyFromAClientOfItsGroups) {
    const int servers = group("Servers", {"alpha"});
    void* made = nullptr;
    AudNewUser(&made);
    auto* u = static_cast<AudUserO*>(made);
    MemFree(&u->account);
    u->account = StrDuplicateIntoPool("kiosk", MemGetDefaultPoolId());
    u->localAccessOnly = 1;
    ObjRelease(&u->clientGroups);
    u->clientGroups = membershipList({servers});
    ASSERT_EQ(AudAddUser(nullptr, made), 1);
    const int uid = u->uid;
    ObjRelease(&made);

    auto logon = [](const char* machine) {
        AudLogonRequestO* request = nullptr;
        ObjCreate(&request, AudLogonRequestO, AUD_LOGON_REQUEST_MAGIC, AUD_LOGON_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request->account = StrDuplicateIntoPool("kiosk", MemGetDefaultPoolId());
        void* cookie = nullptr;
        int32_t ok = AudLogon(request, machine, &cookie);
        ObjRelease(&request);
        ObjRelease(&cookie);
        return ok;
    };
    /* Refused by the access rule before the password is looked at: the trail has UID -1. */
    EXPECT_EQ(logon("gamma"), 0);
    std::vector<avptest::Audit> audits = avptest::AuditEntries(home_->file("db/audit.bin"));
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].uid, -1);
    /* From a client of its group the account gets to the password test (it has none, which
     * passes from this machine). */
    ObjStringO* local = ObjStringNew(SysLocalMachineName());
    ListAddLastItem(AudFindClientGroup(servers)->members, local);
    ObjRelease(&local);
    EXPECT_EQ(logon(SysLocalMachineName()), 1);
    audits = avptest::AuditEntries(home_->file("db/audit.bin"));
    ASSERT_EQ(audits.size(), 2u);
    EXPECT_EQ(audits[1].uid, uid);
    EXPECT_TRUE(audits[1].granted);
}

/* clientRemoved - an AUD_EVENT_RAISED "Client Removed" carrying the details, or none */
void clientRemoved(const char* client) {
    AudEventRaisedO* event = nullptr;
    ObjCreate(&event, AudEventRaisedO, AUD_EVENT_RAISED_MAGIC, AUD_EVENT_RAISED_FORMAT,
              MemGetDefaultPoolId());
    event->name = StrDuplicateIntoPool("Client Removed", MemGetDefaultPoolId());
    event->eventClass = StrDuplicateIntoPool("Machines", MemGetDefaultPoolId());
    ListO* objects = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjStringO* other = ObjStringNew("an unrelated attachment");
    ListAddLastItem(objects, other);
    ObjRelease(&other);
    if (client != nullptr) {
        CoreClientEventDetailsO* details = nullptr;
        ObjCreate(&details, CoreClientEventDetailsO, CORE_CLIENT_EVENT_DETAILS_MAGIC,
                  CORE_CLIENT_EVENT_DETAILS_FORMAT, MemGetDefaultPoolId());
        details->client = StrDuplicateIntoPool(client, MemGetDefaultPoolId());
        ListAddLastItem(objects, details);
        ObjRelease(&details);
    }
    event->objects = objects;
    AudClientRemoved(event);
    ObjRelease(&event);
}

TEST_F(ClientGroups, ARemovedClientLeavesEveryGroupWithEveryEntry) {
    /* Two entries of alpha in one group, as a file of an older release may hold them. */
    group("Servers", {"alpha", "beta", "ALPHA"});
    group("Mixed", {"Alpha", "gamma"});
    ASSERT_EQ(AudSaveClientGroups(), 1);
    const std::string before = hvtest::ReadFile(file());

    clientRemoved(nullptr);
    EXPECT_EQ(hvtest::ReadFile(file()), before);

    clientRemoved("alpha");
    std::vector<StoredGroup> groups = stored(file());
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1].members, (std::vector<std::string>{"beta"}));
    EXPECT_EQ(groups[2].members, (std::vector<std::string>{"gamma"}));
    AudUserO* u = user({groups[1].gid, groups[2].gid});
    EXPECT_EQ(AudUserHasClientAccess(u, "alpha"), 0);
    ObjRelease(&u);
}

TEST_F(ClientGroups, ABackupCopiesTheFileAndARestoreReloadsIt) {
    group("Servers", {"alpha"});
    ASSERT_EQ(AudSaveClientGroups(), 1);
    const std::string copy = home_->file("db/clientgroups.tmp");
    EXPECT_EQ(AudClientGroupsSetBackupState(3), 1);
    EXPECT_EQ(hvtest::ReadFile(copy), hvtest::ReadFile(file()));
    EXPECT_EQ(AudClientGroupsSetBackupState(4), 1);
    EXPECT_NE(access(copy.c_str(), F_OK), 0);

    /* A restore puts back an older file from outside; the groups are read from it again. */
    const std::string older = hvtest::ReadFile(file());
    group("Desktops", {"gamma"});
    ASSERT_EQ(AudSaveClientGroups(), 1);
    EXPECT_EQ(AudClientGroupsSetBackupState(1), 1);
    hvtest::WriteFile(file(), older);
    EXPECT_EQ(AudClientGroupsSetBackupState(2), 1);
    std::vector<std::string> seen;
    for (ListNodeO* n = AudClientGroupList()->first; n != nullptr; n = n->next)
        seen.push_back(text(static_cast<AudClientGroupO*>(n->item)->name));
    EXPECT_EQ(seen, (std::vector<std::string>{"default", "Servers"}));
    EXPECT_EQ(AudClientGroupsSetBackupState(9), 0);
}

} // namespace
