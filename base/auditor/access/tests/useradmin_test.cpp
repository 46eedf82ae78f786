// User administration through the real auditor: the GUI script client, reaching it through the real
// GUI foreman and GUI proxy and logged on over that channel, as admin adds, lists, renames and removes
// accounts (the real scheduler gives a removed account's jobs to the remover), and is refused what must be
// refused; a user without USER_ADMIN sees and changes only its own account; local probes ask for job quotas
// and media information, the media groups the real media manager finds in its database, and drive a backup
// and a restore of the auditor's files.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "auditor/audnottree.h"
#include "avpadmin.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "core/tree.h"
#include "core/msgwait.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "mediagroups.h"
#include "netmachines.h"
#include "messages/msgtypes.h"
#include "messages/msgaud.h"
#include "notify.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "admmedia.h"
#include "guiscript.h"

#include "avptest.h"

namespace {

using namespace std::chrono_literals;
using avptest::ReplyObject;
using avptest::ReplyTypes;
using avptest::text;
using avptest::TextReply;

// AudNewUser accounts get the next UID: the tree later in this file lists default as 0 and admin
// as 1, so the first seeded account, ops, becomes 2. Seeding another account ahead of ops would
// shift this number and the ones the tests spell out.
constexpr int kOpsUid = 2;

/* Started with HVTEST_ADM_SEED set, this program writes users.bin of $HVHOME and ends:
 * "ops" (no privileges, a job quota of 7), and "carol" too when the value is "carol". */
struct SeedRole {
    // Runs while the program's globals are constructed, before main. Without the variable it
    // returns at once and the tests run as usual. With it, the process ends through _exit on every
    // path, so no test runs in a seeding process.
    SeedRole() {
        const char* seed = getenv("HVTEST_ADM_SEED");
        if (seed == nullptr)
            return;
        // The exit codes tell the failures apart: 20 when the context or the user list can't be
        // loaded, 21 when an account can't be added, 0 when the accounts are stored.
        if (!ContextInitialize() || !AudLoadUsers())
            _exit(20);
        // The order matters twice. ops comes first so that it gets UID 2 with either value, and
        // carol comes last so that the break can simply end the loop. With "ops" one account is
        // added, with "carol" both.
        for (std::string name : {"ops", "carol"}) {
            if (name == "carol" && std::string(seed) != "carol")
                break;
            void* user = nullptr;
            AudNewUser(&user);
            auto* u = static_cast<AudUserO*>(user);
            // AudNewUser has already filled in an account name, so that string is freed before the
            // pointer is overwritten. The new one comes from the default pool, like the other
            // strings set on these objects.
            MemFree(&u->account);
            u->account = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
            u->allPrivileges = 0;
            u->infiniteJobs = 0;
            // A quota of 7 only shows when infiniteJobs is off, which is why both are set. The
            // quota test expects exactly these values back for ops: infinite 0, quota 7.
            u->jobQuota = 7;
            if (!AudAddUser(nullptr, user))
                _exit(21);
            ObjRelease(&user);
        }
        _exit(0);
    }
};
// Exists only for the side effect of its constructor; nothing reads it.
SeedRole gSeedRole;

// The second argument becomes the value that SeedRole reads from the environment. It must run
// before the machine starts, as the auditor takes its accounts from the users.bin written here.
bool seed(const std::string& home, const std::string& what) {
    return avptest::SeedHome(home, "HVTEST_ADM_SEED", what);
}

/* ---- Bodies the GUI sends ---- */

void* pool(uint32_t magic, const char* format, int32_t size) {
    // Creates the object in the default pool and hands its one reference to the caller, who must
    // release it or store it in an object that takes it over. The arguments are in a different
    // order from those of ObjCreateInternal, which wants the size first.
    void* object = nullptr;
    ObjCreateInternal(&object, size, magic, format, nullptr, MemGetDefaultPoolId());
    return object;
}

// Takes the size from T, so T, the magic and the format must all belong to the same object. The
// compiler can't check that: a wrong pairing gives a struct whose fields don't match its format.
template <typename T> T* made(uint32_t magic, const char* format) {
    return static_cast<T*>(pool(magic, format, int32_t(sizeof(T))));
}

char* dup(const char* t) {
    return StrDuplicateIntoPool(t, MemGetDefaultPoolId());
}

/* action - a PLUGIN_DO_ACTION: number, list version seen (or none), selected user node */
std::function<void*(void*)> action(int32_t number, int version = -1, const char* name = nullptr,
                                   int uid = -1) {
    // Returns a builder, not a body: the object is made when the step is played, in the client's
    // process. The name is captured as a pointer, so it must stay valid until then; the tests pass
    // string literals.
    return [=](void*) -> void* {
        auto* a = made<AudDoActionO>(PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT);
        a->action = number;
        // Version 0 is a real version and is sent, while a negative one leaves the cookie null.
        // The administrator test needs the difference: action(1, 0) claims to have seen version 0
        // and gets the whole tree back.
        if (version >= 0)
            a->cookie = ObjIntegerNew(version);
        if (name != nullptr) {
            auto* node = made<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
            // The same value comes back on the user nodes of the auditor's tree, as in
            // "ops(2,1051001)", so the node sent here looks like one picked from that tree. The
            // UID travels in object2.
            node->view.value = 1051001;
            node->view.text = dup(name);
            node->object2 = ObjIntegerNew(uid);
            a->node = node;
        }
        return a;
    };
}

/* listAgain - action 1 with the version of the last tree reply */
std::function<void*(void*)> listAgain() {
    // The argument is the body of the reply before this step, so the step has to follow directly
    // on one answered with a tree. After "version 2" it sends cookie 2; after any other reply it
    // falls back to -1 and asks without a version.
    return [](void* last) -> void* {
        auto* update = static_cast<PluginUpdateTreeO*>(last);
        int seen = ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) && update->node != nullptr
                       ? ObjGetInteger(update->node)
                       : -1;
        // action() only builds the builder, so it is called at once. Null is enough as its
        // argument because that builder ignores the last reply.
        return action(1, seen)(nullptr);
    };
}

/* press - the callback of the last screen with the tag pressed and password boxes filled */
std::function<void*(void*)> press(int32_t tag, std::vector<std::pair<int32_t, std::string>> boxes = {}) {
    // Works on the screen of the previous reply, so a press step must come right after the step
    // that brought the screen. GuiScreenAnswer makes the callback with the pressed tag, then the
    // boxes are filled in its own copy of the screen tree.
    return [tag, boxes](void* last) -> void* {
        // This local hides the template made() for the rest of the lambda.
        void* made = hvtest::GuiScreenAnswer(last, {tag, {}, {}, {}});
        auto* callback = static_cast<PluginScreenCallbackO*>(made);
        for (const auto& [boxTag, value] : boxes) {
            TreeNodeO* node = ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)
                                  ? PlgGetScreenTreeNodeFromUserTag(callback->tree, boxTag)
                                  : nullptr;
            auto* item = node != nullptr ? static_cast<ScreenItemO*>(node->object) : nullptr;
            // Only a password item has a GetPasswordBoxO behind typePart, so the type is checked
            // before the cast. A tag that isn't found, or belongs to another kind of item, is
            // passed over silently; the reply then shows that the box was not filled.
            if (item != nullptr && item->type == PLG_ITEM_GET_PASSWORD)
                static_cast<GetPasswordBoxO*>(item->typePart)->stored = dup(value.c_str());
        }
        return made;
    };
}

// Starts from AudNewUser and not from made(), so the request carries the defaults of a new account
// and only the name differs. The UID is not chosen here: the auditor gives it out, and the test
// expects 3 after ops.
std::function<void*(void*)> addUser(const char* name) {
    return [name](void*) -> void* {
        void* user = nullptr;
        AudNewUser(&user);
        auto* u = static_cast<AudUserO*>(user);
        MemFree(&u->account);
        u->account = dup(name);
        return user;
    };
}

std::function<void*(void*)> setDetails(int uid, const char* account, const char* realName) {
    return [=](void*) -> void* {
        auto* request = made<AudSetUserDetailsRequestO>(AUD_SET_USER_DETAILS_REQUEST_MAGIC,
                                                        AUD_SET_USER_DETAILS_REQUEST_FORMAT);
        request->uid = uid;
        request->details = made<AudUserDetailsO>(AUD_USER_DETAILS_MAGIC, AUD_USER_DETAILS_FORMAT);
        request->details->account = dup(account);
        // fields is an array of detail texts whose first entry is the real name; the other entries
        // are left as created. The administrator test reads another of them, fields[9], from the
        // admin account.
        request->details->fields[0] = dup(realName);
        return request;
    };
}

// The requests that carry nothing but a UID share one struct and differ in magic and format, so
// the caller passes those two as a pair that also has to fit the message type of the step.
std::function<void*(void*)> uidRequest(uint32_t magic, const char* format, int uid) {
    return [=](void*) -> void* {
        auto* request = made<AudUidRequestO>(magic, format);
        request->uid = uid;
        return request;
    };
}

/* setPrivileges - a set-privileges request with the named privileges */
std::function<void*(void*)> setPrivileges(int uid, std::vector<const char*> names) {
    // Names are taken as given, duplicates included. The administrator test relies on this: it
    // sends USER_ADMIN twice to see that the auditor stores it once.
    return [=](void*) -> void* {
        auto* request = made<AudUidObjectRequestO>(AUD_SET_USER_PRIVILEGES_REQUEST_MAGIC,
                                                   AUD_SET_USER_PRIVILEGES_REQUEST_FORMAT);
        request->uid = uid;
        auto* p = made<AudUserPrivilegesO>(AUD_USER_PRIVILEGES_MAGIC, AUD_USER_PRIVILEGES_FORMAT);
        ListO* list = ListNewFromPool(AUD_PRIVILEGE_SPEC_MAGIC, MemGetDefaultPoolId());
        for (const char* name : names) {
            auto* spec = made<AudPrivilegeSpecO>(AUD_PRIVILEGE_SPEC_MAGIC, AUD_PRIVILEGE_SPEC_FORMAT);
            spec->name = dup(name);
            ListAddLastItem(list, spec);
            // The local reference is dropped once the list holds the item. The same pattern
            // follows in the other list builders; leaving out the release would leak one object
            // for each name.
            ObjRelease(&spec);
        }
        // The list is not released after this, nor is p below: each assignment hands over the only
        // reference, and releasing the list here would leave p pointing at a freed object.
        p->privileges = list;
        p->jobQuota = 3;
        request->object = p;
        return request;
    };
}

/* setMemberships - one media group, not all of them, local access only */
std::function<void*(void*)> setMemberships(int uid, const char* group) {
    // The flag for all media groups is not set, and the test expects to read it back as 0.
    // Together with the single group and local access, this makes a value that differs from
    // unrestricted membership in each of the three parts.
    return [=](void*) -> void* {
        auto* request = made<AudUidObjectRequestO>(AUD_SET_USER_MEMBERSHIPS_REQUEST_MAGIC,
                                                   AUD_SET_USER_MEMBERSHIPS_REQUEST_FORMAT);
        request->uid = uid;
        auto* m = made<AudUserMembershipsO>(AUD_USER_MEMBERSHIPS_MAGIC, AUD_USER_MEMBERSHIPS_FORMAT);
        ListO* groups = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        void* name = ObjStringNew(group);
        ListAddLastItem(groups, name);
        ObjRelease(&name);
        m->mediaGroups = groups;
        m->localAccessOnly = 1;
        request->object = m;
        return request;
    };
}

/* setNotification - one entry whose method runs the script */
std::function<void*(void*)> setNotification(int uid, const char* script) {
    // Three levels are built: a list, one entry in it, and the method inside the entry. The script
    // name is what the tests vary: "../x.sh" and "/bin/sh" are to be refused, the bare name
    // "page.sh" accepted.
    return [=](void*) -> void* {
        auto* request = made<AudUidObjectRequestO>(AUD_SET_USER_NOTIFICATION_REQUEST_MAGIC,
                                                   AUD_SET_USER_NOTIFICATION_REQUEST_FORMAT);
        request->uid = uid;
        ListO* list = ListNewFromPool(AUD_EVENT_NOTIFICATION_MAGIC, MemGetDefaultPoolId());
        auto* entry =
            made<AudEventNotificationO>(AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT);
        entry->name = dup("Drive Failed");
        entry->eventClass = dup("Tape Library");
        auto* method = made<NotMethodInfoO>(NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT);
        method->name = dup("Page");
        method->method = dup(script);
        // The entry takes over the method, so only the entry is released after it has gone into
        // the list.
        entry->method = method;
        ListAddLastItem(list, entry);
        ObjRelease(&entry);
        request->object = list;
        return request;
    };
}

/* ---- Replies read back ---- */

/* treeReply - "action A version V|none: name(uid) ..." */
std::string treeReply(const std::string& dir, int n) {
    // The scoped object releases the reply on return, so everything needed is copied into the
    // string first. n is the number of the reply, counted from 1, not of the step; a step that
    // expects two replies uses two numbers.
    hv::ScopedObject<void> object(ReplyObject(dir, n));
    auto* update = static_cast<PluginUpdateTreeO*>(object.p);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
        return "not a tree reply";
    std::string out = "action " + std::to_string(update->action) + " version " +
                      (update->node != nullptr ? std::to_string(ObjGetInteger(update->node)) : "none") + ":";
    // A missing tree and an empty one read differently. Null gives "action 0 version 2: no tree",
    // the answer to a client that is up to date, while a tree without nodes gives "action 2
    // version none:" with nothing after the colon.
    if (update->tree == nullptr)
        return out + " no tree";
    // Walks the top level only, where the accounts are; children of a node would not appear in the
    // text. Each entry carries the UID and the view value, such as "admin(1,1051001)".
    for (TreeNodeO* t = update->tree->first; t != nullptr; t = t->next) {
        auto* d = static_cast<GuiTreeDataO*>(t->object);
        out += " " + text(d->view.text) + "(" + std::to_string(ObjGetInteger(d->object2)) + "," +
               std::to_string(d->view.value) + ")";
    }
    return out;
}

/* resultReply - "success error" of a "b;s;..." reply */
std::string resultReply(const std::string& dir, int n) {
    // The type is not checked, so that one reader can serve several replies that begin with a
    // success flag and an error text. Use it only for those. A success without an error text reads
    // "1 " with the space kept, and the tests compare it that way.
    hv::ScopedObject<void> object(ReplyObject(dir, n));
    auto* r = static_cast<AudAdminResultO*>(object.p);
    if (object.p == nullptr)
        return "no body";
    return std::to_string(r->success) + " " + text(r->error);
}

/* labels - the label texts of a screen reply, in tree order, "|" between them */
std::string labels(const std::string& dir, int n) {
    hv::ScopedObject<void> object(ReplyObject(dir, n));
    auto* screen = static_cast<PlgScreenO*>(object.p);
    if (!ObjCheckType(screen, PLG_SCREEN_MAGIC))
        return "not a screen";
    std::string out = text(screen->title);
    // Held in a std::function captured by reference so that the lambda can call itself. The loop
    // takes the siblings and the recursion the children, so a label comes before those below it.
    // Items of other types add no text, but their children are still visited.
    std::function<void(TreeNodeO*)> walk = [&](TreeNodeO* t) {
        for (; t != nullptr; t = t->next) {
            auto* item = static_cast<ScreenItemO*>(t->object);
            if (item->type == PLG_ITEM_LABEL)
                out += "|" + text(static_cast<LabelO*>(item->typePart)->text);
            walk(t->firstChild);
        }
    };
    walk(screen->tree->first);
    return out;
}

// Every test gets its own machine. start() has to come first, since the other helpers use
// machine_, which is null until then. Programs of the machine write their traces and files under
// its home directory, and most helpers work by reading these.
class UserAdmin : public ::testing::Test {
protected:
    /* The machine: the auditor, the scheduler and the real media manager, whose media
     * database holds one medium of each media group given. */
    void start(const std::string& users = "ops",
               const std::vector<std::string>& mediaGroups = {"Pool-A", "Pool-B"},
               const std::function<bool(const std::string&)>& before = nullptr) {
        // The order is fixed: configuration, directory, media database, optional hook, accounts,
        // and only then the start of the machine. The programs must find all their files in place
        // when they come up.
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                           admmedia::Programs() + hvtest::GuiProxyStanza();
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true) + admmedia::StartOfDay(2) +
                          hvtest::StartOfDayStanza("Schedule Manager", 3, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        machine_->home.write("config/privileges.cfg",
                             hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg"));
        // Has to exist before the hook and the seeding, which read and write users.bin in it.
        mkdir(machine_->home.file("db").c_str(), 0755);
        ASSERT_TRUE(admmedia::Seed(machine_->home.path(), mediaGroups));
        // An empty std::function tests false, so tests without a hook skip this. It runs before
        // the accounts are seeded, which lets the backup test make, save and delete a users.bin of
        // its own first.
        if (before) {
            ASSERT_TRUE(before(machine_->home.path()));
        }
        ASSERT_TRUE(seed(machine_->home.path(), users));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        // A started machine does not mean a ready auditor. This trace line marks the point from
        // which it takes messages, so the tests wait for it before sending any; on a timeout the
        // traces are shown.
        ASSERT_TRUE(hvtest::WaitFor([&] { return traced("Auditor started OK. Waiting for msgs..."); }, 60s))
            << traces();
    }

    // The media manager is resumed first because a process stopped by SIGSTOP can't act on a
    // request to end. The machine itself is ended later, when the fixture is destroyed, so the
    // foreman still finds it running here.
    void TearDown() override {
        admmedia::Resume(); /* a test that held the media manager */
        stopForeman();
    }

    /* stopForeman - ends the GUI foreman (and its proxy), while the machine still runs */
    void stopForeman() { foreman_.Stop(); }

    /* gui - the steps played by a GUI script client logged on as the account through the
     * foreman's proxy; its exit status */
    int gui(const std::string& account, const std::string& tag, std::vector<hvtest::GuiScriptStep> steps) {
        // The foreman is started by the first call and reused by later ones; tests that never call
        // gui() run without it.
        if (foreman_.Id() == 0) {
            EXPECT_TRUE(foreman_.Start(machine_->home.file("foreman.out")));
        }
        hvtest::GuiScript script;
        foreman_.Use(&script);
        script.account = account;
        script.notes = machine_->home.file(tag + ".notes");
        script.replies = machine_->home.file(tag);
        mkdir(script.replies.c_str(), 0755);
        // Emptied so that the file exists and holds only this run when ReplyTypes and TextReply
        // read it. The tag names both the notes and the directory of replies, so two runs in one
        // test need different tags.
        hvtest::WriteFile(script.notes, "");
        script.steps = std::move(steps);
        // Ten seconds less than the wait for the process below, so that a script that hangs ends
        // by its own limit and its exit status can still be collected.
        script.seconds = 150;
        // The script is captured by copy and played in another process. Its step builders
        // therefore can't change variables of the test; results come back through the exit status,
        // the notes and the saved replies.
        int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
        return hvtest::WaitExit(pid, 160s);
    }

    // Reads the trace files anew on each call, so the waits that poll it see lines as they are
    // written.
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvavp"); }
    bool traced(const std::string& t) const { return traces().find(t) != std::string::npos; }
    std::string schedulerTraces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }

    /* schedule - the commands to hvschedseed on the home, with what it printed */
    static std::string schedule(const std::string& home, const std::string& commands) {
        hvtest::WriteFile(home + "/schedseed.txt", commands);
        // With sh -c, the first argument after the command becomes $0 and the next $1, so the
        // program and the file are passed without being parsed by the shell. exec makes the exit
        // status that of hvschedseed itself.
        hvtest::RunResult r = hvtest::RunProgram(
            "/bin/sh",
            {"-c", "exec \"$0\" < \"$1\"", hvtest::BuiltProgram("hvschedseed"), home + "/schedseed.txt"},
            {{"HVHOME", home}});
        // A failure comes back as text beginning with "status", so callers need only compare with
        // the output they expect, and a mismatch shows the reason.
        return r.status == 0 ? r.out : "status " + std::to_string(r.status) + ": " + r.err;
    }
    /* How many media-group requests the auditor sent the media manager. */
    size_t forwardedGroupRequests() const {
        // Counts the occurrences of the trace text since the auditor began, going on one character
        // after each hit so that none is counted twice.
        const std::string t = traces(), sent = "Send message MMGR_GET_MEDIA_GROUPS_MSG";
        size_t n = 0;
        for (size_t at = t.find(sent); at != std::string::npos; at = t.find(sent, at + 1))
            ++n;
        return n;
    }
    std::string db(const std::string& name) const { return machine_->home.file("db/" + name); }

    std::unique_ptr<hvtest::Machine> machine_;
    hvtest::GuiForeman foreman_;
};

// The script has 22 steps but 24 replies, because the two press(5) steps get two replies each. The
// numbers beside the steps are those of the replies, and the checks below use them to find the
// saved bodies.
TEST_F(UserAdmin, AnAdministratorManagesAccountsFromTheTree) {
    /* A job of the account about to be made (UID 3) and one of ops, in the scheduler's database. */
    start("ops", {"Pool-A", "Pool-B"}, [](const std::string& home) {
        return schedule(home, "runjob 3 alice testhost Nightly\nrunjob 2 ops testhost Weekly\n") ==
               "job 1\njob 2\n";
    });
    using Step = hvtest::GuiScriptStep;
    // The seeded accounts end at UID 2, so the one added in the first step gets 3. The job for
    // owner 3 was put into the schedule before the account existed, which works only as long as
    // this number holds.
    const int kAlice = 3;
    // The steps build on each other. Step 4 tries a name that differs from ops only in case; step
    // 5 renames the account. Step 7 leaves admin with USER_ADMIN but without the right to reset
    // passwords, which decides step 20. The account must still exist for the notification steps,
    // so its removal comes after them.
    ASSERT_EQ(
        gui("admin", "admin",
            {
                Step(AUD_ADD_USER_REQUEST_MSG, addUser("alice")),                           /* 1 */
                Step(PLUGIN_DO_ACTION_MSG, action(1)),                                      /* 2 */
                Step(PLUGIN_DO_ACTION_MSG, listAgain()),                                    /* 3 */
                Step(AUD_SET_USER_DETAILS_REQUEST_MSG, setDetails(kAlice, "OPS", "A")),     /* 4 */
                Step(AUD_SET_USER_DETAILS_REQUEST_MSG, setDetails(kAlice, "Alice", "Al")),  /* 5 */
                Step(AUD_SET_USER_PRIVILEGES_REQUEST_MSG, setPrivileges(1, {"VIEW_SETS"})), /* 6 */
                Step(AUD_SET_USER_PRIVILEGES_REQUEST_MSG,
                     setPrivileges(1, {"USER_ADMIN", "VIEW_SETS", "USER_ADMIN"})), /* 7 */
                Step(AUD_GET_USER_NOTIFICATION_REQUEST_MSG,
                     uidRequest(AUD_GET_USER_NOTIFICATION_REQUEST_MAGIC,
                                AUD_GET_USER_NOTIFICATION_REQUEST_FORMAT, 99)),                  /* 8 */
                Step(AUD_SET_USER_NOTIFICATION_REQUEST_MSG, setNotification(kAlice, "../x.sh")), /* 9 */
                Step(AUD_SET_USER_NOTIFICATION_REQUEST_MSG, setNotification(kAlice, "/bin/sh")), /* 10 */
                Step(AUD_SET_USER_NOTIFICATION_REQUEST_MSG, setNotification(kAlice, "page.sh")), /* 11 */
                Step(PLUGIN_DO_ACTION_MSG, action(2, -1, "admin", 1)),                           /* 12 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, press(5), 2),                                   /* 13, 14 */
                Step(PLUGIN_DO_ACTION_MSG, action(2, -1, "Alice", kAlice)),                      /* 15 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, press(5), 2),                                   /* 16, 17 */
                Step(PLUGIN_DO_ACTION_MSG, action(1, 0)),                                        /* 18 */
                Step(PLUGIN_DO_ACTION_MSG, action(4, -1, "ops", kOpsUid)),                       /* 19 */
                Step(PLUGIN_DO_ACTION_MSG, action(27, -1, "ops", kOpsUid)),                      /* 20 */
                Step(AUD_SET_USER_MEMBERSHIPS_REQUEST_MSG, setMemberships(kOpsUid, "Pool-A")),   /* 21 */
                Step(AUD_GET_USER_MEMBERSHIPS_REQUEST_MSG,
                     uidRequest(AUD_GET_USER_MEMBERSHIPS_REQUEST_MAGIC,
                                AUD_GET_USER_MEMBERSHIPS_REQUEST_FORMAT, kOpsUid)), /* 22 */
                Step(AUD_GET_USER_DETAILS_REQUEST_MSG,
                     uidRequest(AUD_GET_USER_DETAILS_REQUEST_MAGIC, AUD_GET_USER_DETAILS_REQUEST_FORMAT,
                                1)), /* 23 */
                Step(AUD_GET_USER_PRIVILEGES_REQUEST_MSG,
                     uidRequest(AUD_GET_USER_PRIVILEGES_REQUEST_MAGIC, AUD_GET_USER_PRIVILEGES_REQUEST_FORMAT,
                                1)), /* 24 */
            }),
        0)
        << hvtest::ReadFile(machine_->home.file("admin.notes"));
    const std::string notes = machine_->home.file("admin.notes");
    const std::string dir = machine_->home.file("admin");
    // One type per reply, in order. Compared first because the readers below pick replies by
    // number: entries 13 and 14, "1710" and "1715", both answer the first press(5), and a lost or
    // extra reply would shift the rest.
    EXPECT_EQ(ReplyTypes(notes),
              (std::vector<std::string>{"4006", "1706", "1706", "4012", "4012", "4028", "4028", "4055",
                                        "4057", "4057", "4057", "1707", "1710", "1715", "1707", "1710",
                                        "1706", "1706", "1717", "1715", "4016", "4014", "4010", "4026"}));
    EXPECT_EQ(resultReply(dir, 1), "1 ");
    EXPECT_EQ(treeReply(dir, 2), "action 2 version 2: default(0,1051001) admin(1,1051001) ops(2,1051001) "
                                 "alice(3,1051001)");
    EXPECT_EQ(treeReply(dir, 3), "action 0 version 2: no tree");
    EXPECT_EQ(resultReply(dir, 4), "0 User with this name already exists");
    EXPECT_EQ(resultReply(dir, 5), "1 ");
    EXPECT_EQ(resultReply(dir, 6), "0 Can not remove these privileges from the admin user");
    EXPECT_EQ(resultReply(dir, 7), "1 ");
    // Only the success flag is compared here, so the wording of these two refusals can change
    // without breaking the test.
    EXPECT_EQ(resultReply(dir, 9).substr(0, 2), "0 ");
    EXPECT_EQ(resultReply(dir, 10).substr(0, 2), "0 ");
    EXPECT_EQ(resultReply(dir, 11), "1 ");
    EXPECT_EQ(TextReply(notes, 14), "The admin account may not be deleted");
    EXPECT_EQ(treeReply(dir, 17), "action 2 version none:");
    // The version goes from 2 to 4 while four changes were accepted in between: the rename, the
    // privileges, the notification and the removal. So not every accepted change raises it, and a
    // new step may or may not move this number.
    EXPECT_EQ(treeReply(dir, 18), "action 2 version 4: default(0,1051001) admin(1,1051001) ops(2,1051001)");
    // Searched for, not compared whole, since the screen may hold more labels. The two bars after
    // "Real name:" come from a label with empty text, as ops has no real name.
    EXPECT_NE(labels(dir, 19).find("User Information|Account name:|ops|Real name:||UID|2|Last logged on:|"
                                   "Never logged on"),
              std::string::npos)
        << labels(dir, 19);
    /* admin's own list now holds USER_ADMIN without RESET_USER_PASSWORD. */
    EXPECT_EQ(TextReply(notes, 20), "Permission denied - 'Administer user accounts'  and 'Reset password "
                                    "for user' privileges required");

    EXPECT_EQ(resultReply(dir, 21), "1 ");
    hv::ScopedObject<void> memberships(ReplyObject(dir, 22));
    auto* m = static_cast<AudGetUserMembershipsResponseO*>(memberships.p);
    // An assertion and not an expectation, because the lines below read through these pointers.
    // They point into the reply, which the scoped object keeps until the end of the test.
    ASSERT_TRUE(m != nullptr && m->success == 1 && m->memberships != nullptr);
    EXPECT_EQ(m->memberships->allMediaGroups, 0);
    EXPECT_EQ(m->memberships->localAccessOnly, 1);
    auto* groups = static_cast<ListO*>(m->memberships->mediaGroups);
    ASSERT_TRUE(ObjCheckType(groups, LIST_MAGIC) && groups->first != nullptr);
    EXPECT_EQ(text(ObjGetString(groups->first->item)), "Pool-A");
    hv::ScopedObject<void> details(ReplyObject(dir, 23));
    auto* d = static_cast<AudAdminGetResponseO*>(details.p);
    ASSERT_TRUE(d != nullptr && d->success == 1 && ObjCheckType(d->object, AUD_USER_DETAILS_MAGIC));
    auto* who = static_cast<AudUserDetailsO*>(d->object);
    EXPECT_EQ(text(who->account) + " " + std::to_string(who->uid) + " " + text(who->fields[9]),
              "admin 1 Built-in administrative account");
    hv::ScopedObject<void> privileges(ReplyObject(dir, 24));
    auto* p = static_cast<AudAdminGetResponseO*>(privileges.p);
    ASSERT_TRUE(p != nullptr && p->success == 1 && ObjCheckType(p->object, AUD_USER_PRIVILEGES_MAGIC));
    auto* held = static_cast<AudUserPrivilegesO*>(p->object);
    // The 3 was sent with the privileges in step 7, so that request replaces the quota as well as
    // the list, and naming privileges turns off the flag for all of them.
    EXPECT_EQ(held->jobQuota, 3);
    EXPECT_EQ(held->allPrivileges, 0);

    /* The scheduler heard of Alice's removal only, with admin as the new owner. */
    const std::string reassigned = "Reassign jobs owned by '3' to '1'";
    // The auditor tells the scheduler by message, so its trace may come after the GUI already has
    // its reply. '3' is the removed account and '1' is admin, who removed it.
    ASSERT_TRUE(hvtest::WaitFor([&] { return schedulerTraces().find(reassigned) != std::string::npos; }, 30s))
        << schedulerTraces();
    const std::string said = schedulerTraces();
    // Together these two show exactly one reassignment: the first line with the general text is
    // the expected one, and the search from just behind it finds no other. The refused removal of
    // admin thus reached the scheduler with nothing.
    EXPECT_EQ(said.find("Reassign jobs owned by"), said.find(reassigned));
    EXPECT_EQ(said.find("Reassign jobs owned by", said.find(reassigned) + 1), std::string::npos);
    /* users.bin: Alice gone, admin with one USER_ADMIN, last. */
    std::vector<avptest::StoredUser> stored = avptest::StoredUsers(db("users.bin"));
    // The entries are default, admin and ops, in the order of their UIDs, which makes index 1
    // admin. The size is asserted first so that the index is valid.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].privileges, (std::vector<std::string>{"VIEW_SETS", "USER_ADMIN"}));
    /* Alice's job is admin's in the stored schedule, ops's job stays his. */
    stopForeman();
    // Shut down before the schedule is read from outside, so that the scheduler has ended and no
    // longer works on the database that hvschedseed opens.
    ASSERT_TRUE(machine_->Shutdown());
    EXPECT_EQ(schedule(machine_->home.path(), "owner 1\nowner 2\n"), "owner 1 admin\nowner 2 ops\n");
    /* Started again, the machine ends with the fixture as in every other test. */
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
}

// Each refusal is paired with a case that is allowed. Its own details are refused as a direct
// request in step 2 but shown as a screen in step 4; the same screen and password reset for admin
// are refused in steps 5 and 6.
TEST_F(UserAdmin, AUserWithoutTheRightSeesAndChangesOnlyItsOwnAccount) {
    start();
    using Step = hvtest::GuiScriptStep;
    // The same value goes into boxes 3 and 4 of the password screen, since the new password has to
    // be given twice. Step 9 fills them in the screen that step 8 brought, so those two must stay
    // together.
    const std::string box = avptest::BoxForm("s3cret", "ops");
    ASSERT_EQ(
        gui("ops", "ops",
            {
                Step(PLUGIN_DO_ACTION_MSG, action(1)), /* 1 */
                Step(AUD_GET_USER_DETAILS_REQUEST_MSG,
                     uidRequest(AUD_GET_USER_DETAILS_REQUEST_MAGIC, AUD_GET_USER_DETAILS_REQUEST_FORMAT,
                                kOpsUid)),                                                         /* 2 */
                Step(AUD_SET_USER_PRIVILEGES_REQUEST_MSG, setPrivileges(kOpsUid, {"USER_ADMIN"})), /* 3 */
                Step(PLUGIN_DO_ACTION_MSG, action(4, -1, "ops", kOpsUid)),                         /* 4 */
                Step(PLUGIN_DO_ACTION_MSG, action(4, -1, "admin", 1)),                             /* 5 */
                Step(PLUGIN_DO_ACTION_MSG, action(27, -1, "admin", 1)),                            /* 6 */
                Step(PLUGIN_DO_ACTION_MSG, action(27, -1, "ops", kOpsUid)),                        /* 7 */
                Step(PLUGIN_DO_ACTION_MSG, action(3, -1, "ops", kOpsUid)),                         /* 8 */
                Step(PLUGIN_SCREEN_CALLBACK_MSG, press(1, {{3, box}, {4, box}})),                  /* 9 */
            }),
        0)
        << hvtest::ReadFile(machine_->home.file("ops.notes"));
    const std::string notes = machine_->home.file("ops.notes");
    const std::string dir = machine_->home.file("ops");
    EXPECT_EQ(ReplyTypes(notes), (std::vector<std::string>{"1706", "4010", "4028", "1717", "1715", "1715",
                                                           "1715", "1707", "1709"}));
    // Resetting its own password is allowed even without the privileges that step 6 lacked for
    // admin. Both come as message type 1715, so only the text tells acceptance from refusal.
    EXPECT_EQ(TextReply(notes, 7), "Reset password to blank");
    EXPECT_EQ(treeReply(dir, 1), "action 0 version 1: no tree");
    hv::ScopedObject<void> details(ReplyObject(dir, 2));
    auto* d = static_cast<AudAdminGetResponseO*>(details.p);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->success, 0);
    EXPECT_EQ(text(d->error), "Permission denied - 'Administer user accounts' privilege required");
    EXPECT_EQ(d->object, nullptr);
    EXPECT_EQ(resultReply(dir, 3), "0 Permission denied - 'Administer user accounts' privilege required");
    // 34 is the length of the expected text: 16 for the title, 13 for "Account name:", 3 for "ops"
    // and the two bars. The labels after it are left out of the comparison.
    EXPECT_EQ(labels(dir, 4).substr(0, 34), "User Information|Account name:|ops");
    EXPECT_EQ(TextReply(notes, 5), "Permission denied - 'Administer user accounts' privilege required");
    EXPECT_EQ(TextReply(notes, 6), "Permission denied - 'Administer user accounts'  and 'Reset password "
                                   "for user' privileges required");
    /* The new password is in users.bin at once, as a hash of the logon's form. */
    std::vector<avptest::StoredUser> stored = avptest::StoredUsers(db("users.bin"));
    // Index 2 is ops. Its empty privilege list shows that the refused request of step 3 was not
    // stored either.
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2].privileges, std::vector<std::string>{});
    EXPECT_TRUE(avptest::PythonVerifies(avptest::WireForm("s3cret"), stored[2].password))
        << stored[2].password;
}

/* One local probe's answers, one line each. */
std::string gProbeNotes;
// Probes run in processes of their own, so this file is their way to report. gProbeNotes must be
// set before the probe is started, as the child gets only the value of that moment.
void note(const std::string& line) {
    hvtest::AppendLine(gProbeNotes, line);
}

/* ask - the request to the auditor and its reply of the type (null after the time given) */
void* ask(int32_t type, void* body, int32_t replyType, int seconds = 30) {
    // Takes over the body and releases it after sending, so the caller must not use it again; null
    // is fine for requests without one. The result belongs to the caller, who gets null both on a
    // timeout and for a reply without a body.
    hv::ScopedObject<MsgAddressO> auditor;
    MsgCreateAddress(auditor.out(), SysLocalMachineName(), 8);
    MsgSendObject(auditor.p, type, body);
    ObjRelease(&body);
    MsgMessageO* reply = nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    void* out = nullptr;
    if (MsgWaitMessageWithTimeout(&reply, auditor.p, replyType, limit) && reply != nullptr) {
        out = reply->body;
        // The body is detached before the reply is released; otherwise it would be freed with it
        // and the caller would be left with a dangling pointer.
        reply->body = nullptr;
    }
    ObjRelease(&reply);
    ObjRelease(&limit);
    return out;
}

TEST_F(UserAdmin, LocalProcessesAskForQuotasAndMediaInformation) {
    start();
    gProbeNotes = machine_->home.file("probe.notes");
    int status = avptest::RunProbe("Quota probe", [] {
        if (!AudConnect(SysLocalMachineName()))
            return 1;
        for (const char* account : {"admin", "ops"}) {
            void* cookie = nullptr;
            if (!AudValidateLogon(account, "", &cookie))
                return 2;
            auto* q = made<AudGetUserJobQuotaRequestO>(AUD_GET_USER_JOB_QUOTA_REQUEST_MAGIC,
                                                       AUD_GET_USER_JOB_QUOTA_REQUEST_FORMAT);
            // The cookie of the logon is all that says whose quota is wanted, as the request has
            // no name or UID. The request takes it over, and ask() releases both.
            q->cookie = cookie;
            hv::ScopedObject<void> quota(
                ask(AUD_GET_USER_JOB_QUOTA_REQUEST_MSG, q, AUD_GET_USER_JOB_QUOTA_RESPONSE_MSG));
            auto* r = static_cast<AudGetUserJobQuotaResponseO*>(quota.p);
            note(std::string("quota ") + account + " " +
                 (r != nullptr ? std::to_string(r->success) + " " + std::to_string(r->infiniteJobs) + " " +
                                     std::to_string(r->jobQuota) + " " + std::to_string(r->uid)
                               : "none"));
        }
        auto* q = made<AudGetUserJobQuotaRequestO>(AUD_GET_USER_JOB_QUOTA_REQUEST_MAGIC,
                                                   AUD_GET_USER_JOB_QUOTA_REQUEST_FORMAT);
        hv::ScopedObject<void> none(
            ask(AUD_GET_USER_JOB_QUOTA_REQUEST_MSG, q, AUD_GET_USER_JOB_QUOTA_RESPONSE_MSG));
        // -1 stands for no reply at all, so that silence can't be mistaken for the refusal, 0,
        // that the test expects.
        note("quota no cookie " +
             std::to_string(none.p != nullptr ? static_cast<AudGetUserJobQuotaResponseO*>(none.p)->success
                                              : -1));
        // UID 1 is admin and 42 belongs to no account, which covers the answer and the refusal.
        for (int uid : {1, 42}) {
            auto* m = made<AudGetUserMediaInfoRequestO>(AUD_GET_USER_MEDIA_INFO_REQUEST_MAGIC,
                                                        AUD_GET_USER_MEDIA_INFO_REQUEST_FORMAT);
            m->uid = uid;
            hv::ScopedObject<void> info(
                ask(AUD_GET_USER_MEDIA_INFO_REQUEST_MSG, m, AUD_GET_USER_MEDIA_INFO_RESPONSE_MSG));
            auto* r = static_cast<AudGetUserMediaInfoResponseO*>(info.p);
            note("media " + std::to_string(uid) + " " +
                 (r != nullptr ? std::to_string(r->success) + " " + std::to_string(r->allMediaGroups) + " " +
                                     std::to_string(r->infiniteMedia)
                               : "none"));
        }
        return 0;
    });
    ASSERT_EQ(status, 0) << traces();
    // The empty prefix matches every line, so extra lines or another order fail too. A quota line
    // reads success, infinite, quota, UID: "quota ops 1 0 7 2" is the seeded quota of 7 for UID 2.
    EXPECT_EQ(hvtest::LinesStartingWith(gProbeNotes, ""),
              (std::vector<std::string>{"quota admin 1 1 0 1", "quota ops 1 0 7 2", "quota no cookie 0",
                                        "media 1 1 1 1", "media 42 0 0 0"}));
}

struct GroupsCase {
    // Becomes the last part of the test's name, so it must be unique and hold only characters that
    // GoogleTest takes there, such as letters and digits.
    const char* what;
    std::vector<std::string> groups; /* one medium of each in the media database */
    int requests;
    bool held;            /* the media manager held (SIGSTOP) until every request waits at the auditor */
    const char* expected; /* per answer: "success names" */
};

class MediaGroups : public UserAdmin, public ::testing::WithParamInterface<GroupsCase> {};

// Each request to the auditor is passed on to the media manager, whose list comes back as the
// answer. In the held case the requests pile up unanswered, so the test shows that each waiting
// client gets its own reply.
TEST_P(MediaGroups, TheMediaManagersListIsRelayed) {
    start("ops", GetParam().groups);
    gProbeNotes = machine_->home.file("probe.notes");
    int requests = GetParam().requests;
    int held = 0;
    if (GetParam().held) {
        /* Held only once the start of day is over: a media manager stopped before it reports
         * ready would keep the process manager deferring everyone else's messages. */
        ASSERT_TRUE(hvtest::WaitFor([&] { return machine_->Traced("Start of day complete"); }, 60s));
        // Also serves as the flag below: 0 means the media manager was never stopped and needs no
        // resuming.
        held = admmedia::Pid();
        ASSERT_TRUE(admmedia::Stop(held));
    }
    // Started without waiting, because the probe blocks until it has its answers and the test has
    // to resume the media manager meanwhile. RunProbe would wait here for a process that can't
    // finish.
    int probe = avptest::StartProbe("Media probe", [requests] {
        hv::ScopedObject<MsgAddressO> auditor;
        MsgCreateAddress(auditor.out(), SysLocalMachineName(), 8);
        // All requests go out before the first reply is awaited; sending and waiting in turn would
        // never have two of them open at once.
        for (int i = 0; i < requests; ++i)
            MsgSendObject(auditor.p, AUD_GET_MEDIAGROUP_LIST_REQUEST_MSG, nullptr);
        for (int i = 0; i < requests; ++i) {
            MsgMessageO* reply = nullptr;
            TimeTimeoutO* limit = nullptr;
            TimeCreateAndSetTimeout(&limit, 30, 0);
            if (!MsgWaitMessageWithTimeout(&reply, auditor.p, AUD_GET_MEDIAGROUP_LIST_RESPONSE_MSG, limit))
                return 3;
            ObjRelease(&limit);
            auto* r = static_cast<AudGetMediaGroupListResponseO*>(reply->body);
            // Each name adds its own leading space, so an empty list gives just "answer 1". A
            // reply without a body gives "answer -1".
            std::string line = "answer " + std::to_string(r != nullptr ? r->success : -1);
            if (r != nullptr && ObjCheckType(r->groups, LIST_MAGIC))
                for (ListNodeO* n = static_cast<ListO*>(r->groups)->first; n != nullptr; n = n->next)
                    line += " " + text(ObjGetString(n->item));
            note(line);
            // Released only after the line is written, since the list and its names belong to the
            // reply.
            ObjRelease(&reply);
        }
        return 0;
    });
    if (held > 0) { /* resumed once the auditor forwarded every request */
        hvtest::WaitFor([&] { return forwardedGroupRequests() >= size_t(requests); }, 30s);
        admmedia::Resume(held);
    }
    int status = hvtest::WaitExit(probe, 120s);
    ASSERT_EQ(status, 0) << traces();
    // Every client is to get the same answer, so the expected line is repeated: with two requests,
    // "answer 1 Pool-A" twice.
    std::vector<std::string> expected(size_t(requests), std::string("answer ") + GetParam().expected);
    EXPECT_EQ(hvtest::LinesStartingWith(gProbeNotes, "answer "), expected);
    // One processed message per request shows that the auditor doesn't merge requests that wait at
    // the same time: two clients mean two messages.
    EXPECT_EQ(admmedia::Processed(machine_->home.path(), "MMGR_GET_MEDIA_GROUPS_MSG"), size_t(requests));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MediaGroups,
    ::testing::Values(GroupsCase{"TwoGroups", {"Pool-A", "Pool-B"}, 1, false, "1 Pool-A Pool-B"},
                      GroupsCase{"NoGroups", {}, 1, false, "1"},
                      GroupsCase{"TwoWaitingRequests", {"Pool-A"}, 2, true, "1 Pool-A"}),
    [](const ::testing::TestParamInfo<GroupsCase>& info) { return info.param.what; });

// Holds the raw bytes of a users.bin. A std::string keeps its length, so zero bytes in the file do
// no harm.
struct TempOlder {
    std::string data;
};

TEST_F(UserAdmin, ABackupCopiesEveryStoreAndARestoreReloadsTheUsers) {
    /* users.bin as a backup before carol was added, kept aside; the machine starts with carol. */
    TempOlder older;
    start("carol", {}, [&](const std::string& home) {
        if (!seed(home, "ops"))
            return false;
        older.data = hvtest::ReadFile(home + "/db/users.bin");
        // Deleted so that the seeding with carol, which start() does after this hook, begins
        // without a stored ops. A failed unlink returns false and stops the start.
        return unlink((home + "/db/users.bin").c_str()) == 0;
    });
    gProbeNotes = machine_->home.file("probe.notes");
    /* A logon and one registered session, so that the audit trail and the session map have
     * their files too. */
    int registered = avptest::RunProbe("Session probe", [] {
        if (!AudConnect(SysLocalMachineName()) || !AudValidateLogon("ops", "", nullptr))
            return 2;
        auto* r = made<AudRegisterSessionIdO>(AUD_REGISTER_SESSION_ID_MAGIC, AUD_REGISTER_SESSION_ID_FORMAT);
        UniqueCreate(&r->id);
        r->uid = kOpsUid;
        hv::ScopedObject<MsgAddressO> auditor;
        MsgCreateAddress(auditor.out(), SysLocalMachineName(), 8);
        bool sent = MsgSendObject(auditor.p, AUD_REGISTER_SESSION_ID_MSG, r) == 1;
        ObjRelease(&r);
        return sent ? 0 : 1;
    });
    ASSERT_EQ(registered, 0);
    // The registration has no reply, so the files are awaited. The backup below expects a copy of
    // the session map, which needs the original to exist first.
    ASSERT_TRUE(hvtest::WaitFor([&] { return access(db("sessionmap.bin").c_str(), F_OK) == 0; }, 30s));
    ASSERT_TRUE(hvtest::WaitFor([&] { return access(db("audit.bin").c_str(), F_OK) == 0; }, 30s))
        << hvtest::RunProgram("/bin/ls", {db("")}).out;
    // Sends from a fresh probe process each time. A reply type of 0 means that none is due: the
    // probe then only sends and writes no note. Otherwise it notes the result and the code under
    // the tag, which should differ from call to call.
    auto send = [&](const std::string& tag, int32_t type, int32_t replyType) {
        int status = avptest::RunProbe("Backup probe", [tag, type, replyType] {
            if (replyType == 0) {
                hv::ScopedObject<MsgAddressO> auditor;
                MsgCreateAddress(auditor.out(), SysLocalMachineName(), 8);
                return MsgSendObject(auditor.p, type, nullptr) ? 0 : 1;
            }
            hv::ScopedObject<void> r(ask(type, nullptr, replyType));
            // Names the three fields that the backup and the restore replies have in common by
            // position. The cast is not checked, so it holds only for those two bodies.
            struct Reply {
                void* result;
                int32_t code;
                void* spare;
            };
            auto* reply = static_cast<Reply*>(r.p);
            note(tag + " " +
                 (reply != nullptr
                      ? std::to_string(ObjGetBoolean(reply->result)) + " " + std::to_string(reply->code)
                      : "none"));
            return 0;
        });
        ASSERT_EQ(status, 0);
    };
    // Insists on exactly one line for the tag; any other number comes back as "lines: 0" or the
    // like and fails the comparison. The space after the tag keeps "restore" from matching a line
    // tagged "restored". "start 1 0" yields "1 0".
    auto answer = [&](const std::string& tag) {
        std::vector<std::string> lines = hvtest::LinesStartingWith(gProbeNotes, tag + " ");
        return lines.size() == 1 ? lines[0].substr(tag.size() + 1) : "lines: " + std::to_string(lines.size());
    };

    send("start", AUD_START_BACKUP_REQUEST_MSG, AUD_START_BACKUP_REPLY_MSG);
    EXPECT_EQ(answer("start"), "1 0") << traces();
    std::vector<std::string> copies;
    for (const char* copy : {"users.tmp", "clientgroups.tmp", "sessionmap.tmp"}) {
        // Drops the four characters of ".tmp" and adds the live ending, so "users.tmp" is compared
        // with "users.bin".
        std::string live = std::string(copy).substr(0, strlen(copy) - 4) + ".bin";
        ASSERT_EQ(access(db(copy).c_str(), F_OK), 0) << copy;
        EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {db(live), db(copy)}).status, 0) << live;
    }
    send("finished", AUD_FINISHED_BACKUP_MSG, 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return access(db("users.tmp").c_str(), F_OK) != 0; }, 30s));
    // grep ends with status 1 when nothing matches, which is the wanted case, hence the "|| true".
    // An empty output means that all the copies are gone, not just the one waited for above.
    std::string left =
        hvtest::RunProgram("/bin/sh", {"-c", "ls " + db("") + " | grep '\\.tmp$' || true"}).out;
    EXPECT_EQ(left, "");

    /* users.bin missing: the users' code, and the error traced. */
    std::string live = hvtest::ReadFile(db("users.bin"));
    ASSERT_EQ(unlink(db("users.bin").c_str()), 0);
    send("missing", AUD_START_BACKUP_REQUEST_MSG, AUD_START_BACKUP_REPLY_MSG);
    // The first number stays 1 although a file could not be copied; the failure shows only in the
    // code, 3 here against 0 for a full backup. Callers must look at both.
    EXPECT_EQ(answer("missing"), "1 3");
    EXPECT_TRUE(traced("Failed to find file '" + db("users.bin") + "' file to backup")) << traces();
    send("finished again", AUD_FINISHED_BACKUP_MSG, 0);

    /* The restore of the older users.bin: carol is gone, ops logs on. */
    send("restore", AUD_START_RESTORE_REQUEST_MSG, AUD_START_RESTORE_REPLY_MSG);
    EXPECT_EQ(answer("restore"), "1 0");
    // Written between the two restore messages: the auditor has agreed to the restore, and reads
    // the file again only when told that it is finished.
    hvtest::WriteFile(db("users.bin"), older.data);
    send("restored", AUD_FINISHED_RESTORE_MSG, 0);
    // The message has no reply, so this trace is the sign that the older accounts are loaded.
    // Logging on earlier could still find carol.
    ASSERT_TRUE(hvtest::WaitFor([&] { return traced("Reload users from restored file"); }, 30s));
    int status = avptest::RunProbe("Logon probe", [] {
        if (!AudConnect(SysLocalMachineName()))
            return 1;
        note("logon carol " + std::to_string(AudValidateLogon("carol", "", nullptr)));
        note("logon ops " + std::to_string(AudValidateLogon("ops", "", nullptr)));
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(answer("logon carol"), "0");
    EXPECT_EQ(answer("logon ops"), "1");
}

/* ---- Two machines: the server alpha with the real auditor, beta with the probe ---- */

TEST(UserAdminLab, LocalOnlyRequestsFromAnotherMachineGetNoReplyAndChangeNothing) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
    alphaOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    mkdir(alpha.File("db").c_str(), 0755);
    // Seeds ops and carol. alpha runs the auditor alone, without scheduler or media manager,
    // because the requests are to be refused before either would matter.
    ASSERT_TRUE(seed(alpha.Home(), "carol"));
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());
    auto alphaTraces = [&] { return hvtest::TraceTextIn(alpha.Home(), "hvavp"); };
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return alphaTraces().find("Auditor started OK.") != std::string::npos; }, 30s));
    gProbeNotes = lab.Dir() + "/notes";
    // Created empty, since the file is used in both directions: the probe on beta reports in it
    // and polls it for the line that the test adds.
    hvtest::WriteFile(gProbeNotes, "");
    int probe = beta.Spawn([] {
        if (!nettest::JoinMachine("Quota probe") || nettest::WaitMachineId("alpha", 60s) == 0)
            return 20;
        hv::ScopedObject<MsgAddressO> auditor;
        MsgCreateAddress(auditor.out(), "alpha", 8);
        auto* m = made<AudGetUserMediaInfoRequestO>(AUD_GET_USER_MEDIA_INFO_REQUEST_MAGIC,
                                                    AUD_GET_USER_MEDIA_INFO_REQUEST_FORMAT);
        // An account that exists, so that the missing answer can't be put down to an unknown UID.
        m->uid = 1;
        MsgSendObject(auditor.p, AUD_GET_USER_MEDIA_INFO_REQUEST_MSG, m);
        ObjRelease(&m);
        auto* q = made<AudGetUserJobQuotaRequestO>(AUD_GET_USER_JOB_QUOTA_REQUEST_MAGIC,
                                                   AUD_GET_USER_JOB_QUOTA_REQUEST_FORMAT);
        MsgSendObject(auditor.p, AUD_GET_USER_JOB_QUOTA_REQUEST_MSG, q);
        ObjRelease(&q);
        MsgSendObject(auditor.p, AUD_START_BACKUP_REQUEST_MSG, nullptr);
        MsgSendObject(auditor.p, AUD_FINISHED_RESTORE_MSG, nullptr);
        note("sent");
        /* The test notes when alpha has traced the last refusal; an answer to any of them
         * would have been sent before that. */
        hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gProbeNotes, "refusals traced").empty(); },
                        90s);
        // Only three types, because a finished restore has no reply to wait for. Two seconds each
        // are enough, as any answer would have been sent before the refusals were seen.
        for (int32_t type : {AUD_GET_USER_MEDIA_INFO_RESPONSE_MSG, AUD_GET_USER_JOB_QUOTA_RESPONSE_MSG,
                             AUD_START_BACKUP_REPLY_MSG}) {
            MsgMessageO* reply = nullptr;
            TimeTimeoutO* limit = nullptr;
            TimeCreateAndSetTimeout(&limit, 2, 0);
            bool got = MsgWaitMessageWithTimeout(&reply, auditor.p, type, limit) && reply != nullptr;
            note(std::to_string(type) + (got ? " answered" : " no answer"));
            ObjRelease(&reply);
            ObjRelease(&limit);
        }
        ProcCleanup(0);
        return 0;
    });
    // True only when the auditor has traced all four refusals, one for each message the probe
    // sent.
    auto refusals = [&] {
        std::string t = alphaTraces();
        for (const char* what : {"GET_MEDIA_INFO", "GET_USER_JOB_QUOTA", "START_BACKUP", "FINISHED_RESTORE"})
            if (t.find(std::string("Will not accept ") + what + " from remote source") == std::string::npos)
                return false;
        return true;
    };
    EXPECT_TRUE(hvtest::WaitFor(refusals, 90s)) << alphaTraces();
    // Reached even if the wait above failed, because that was only an expectation. The probe is
    // thus let go and doesn't have to sit out its own limit.
    hvtest::AppendLine(gProbeNotes, "refusals traced");
    EXPECT_EQ(hvtest::WaitExit(probe, 120s), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gProbeNotes, ""),
              (std::vector<std::string>{"sent", "refusals traced", "4085 no answer", "4087 no answer",
                                        "4072 no answer"}));
    // Silence alone would not prove that nothing happened, so the effects are checked too: no copy
    // of users.bin means no backup began, and the missing trace means that the users were not
    // reloaded.
    EXPECT_NE(access(alpha.File("db/users.tmp").c_str(), F_OK), 0);
    EXPECT_EQ(alphaTraces().find("Reload users from restored file"), std::string::npos);
}

} // namespace
