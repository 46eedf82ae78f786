// The event unit in the auditor's own process: the variables text read back in one table of
// cases, script paths that stay inside the scripts directory, the catalogue's first spelling
// and its static flag as eventtypes.bin keeps them, the static types file, the removal of a
// type with exactly its notification entries, the order of the global list as loaded, and
// the notification environment's message variables.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "auditor/audnottree.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "avptest.h"
#include "eventraise.h"
#include "eventinform.h"
#include "events.h"
#include "notify.h"

namespace {

// A null text stays null, so a caller can leave a string field unset. A real text is copied into
// the default pool, the same pool the objects built below come from.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// Builds a type in memory only; nothing reaches the catalogue until add passes it to
// AudAddEventType. The caller owns the returned reference and has to release it.
AudEventTypeO* type(const char* eventClass, const char* name, bool isStatic = false) {
    AudEventTypeO* t = nullptr;
    ObjCreate(&t, AudEventTypeO, AUD_EVENT_TYPE_MAGIC, AUD_EVENT_TYPE_FORMAT, MemGetDefaultPoolId());
    t->eventClass = dup(eventClass);
    t->name = dup(name);
    t->description = dup("about it");
    if (isStatic) {
        AudStaticEventFlagO* flag = nullptr;
        ObjCreate(&flag, AudStaticEventFlagO, AUD_STATIC_EVENT_FLAG_MAGIC, AUD_STATIC_EVENT_FLAG_FORMAT,
                  MemGetDefaultPoolId());
        flag->isStatic = 1;
        // Being static is not a field of the type but an extension object, found again by its
        // magic, as storedTypes does. The list pointer is passed by address through a cast. The
        // local reference is dropped right after, so the extension list has to hold its own.
        ListSetExtensionItem(reinterpret_cast<ListO**>(&t->extensions), flag);
        ObjRelease(&flag);
    }
    return t;
}

// Returns the catalogue's answer unchanged. The tests below expect 1 for a new type and 3 for one
// whose class and name are already there in some letter case, also when the call turns that type
// static.
int32_t add(const char* eventClass, const char* name, bool isStatic = false) {
    AudEventTypeO* t = type(eventClass, name, isStatic);
    int32_t result = AudAddEventType(t);
    ObjRelease(&t);
    return result;
}

// Builds a notification entry whose script path sits one level down, in the method object. The
// method's own name is not filled in here; the report test at the end sets it, because the report
// shows that name. The caller releases the entry.
AudEventNotificationO* entry(const char* eventClass, const char* name, const char* script) {
    AudEventNotificationO* e = nullptr;
    ObjCreate(&e, AudEventNotificationO, AUD_EVENT_NOTIFICATION_MAGIC, AUD_EVENT_NOTIFICATION_FORMAT,
              MemGetDefaultPoolId());
    e->eventClass = dup(eventClass);
    e->name = dup(name);
    NotMethodInfoO* method = nullptr;
    ObjCreate(&method, NotMethodInfoO, NOT_METHOD_INFO_MAGIC, NOT_METHOD_INFO_FORMAT, MemGetDefaultPoolId());
    method->method = dup(script);
    // The only reference to the method moves into the entry, so there is no release here, unlike
    // the flag in type, which a list takes its own hold on.
    e->method = method;
    return e;
}

/* described - "class/name[ static]" of each AUD_EVENT_INFO of a list */
std::vector<std::string> described(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* info = static_cast<AudEventInfoO*>(n->item);
        out.push_back(std::string(info->eventClass) + "/" + info->name +
                      (AudEventInfoGetIsStatic(info) ? " static" : ""));
    }
    return out;
}

/* entries - "class/name script" of each notification entry of a list */
std::vector<std::string> entries(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* e = static_cast<AudEventNotificationO*>(n->item);
        out.push_back(std::string(e->eventClass) + "/" + e->name + " " +
                      static_cast<NotMethodInfoO*>(e->method)->method);
    }
    return out;
}

/* storedTypes - eventtypes.bin read back */
std::vector<std::string> storedTypes(const std::string& path) {
    // Reads the file itself and not the catalogue in memory, so a test can tell whether a change
    // was really written. A file that can't be read, or that holds something other than a list,
    // gives the same empty result as an empty list.
    void* read = nullptr;
    std::vector<std::string> out;
    if (!ObjReconstructFromFile(&read, path.c_str()) || !ObjCheckType(read, LIST_MAGIC)) {
        ObjRelease(&read);
        return out;
    }
    for (ListNodeO* n = static_cast<ListO*>(read)->first; n != nullptr; n = n->next) {
        auto* t = static_cast<AudEventTypeO*>(n->item);
        // Declared inside the loop so that it starts null for each type; a type without extensions
        // then can't inherit the flag of the type before it. The lookup hands out a reference,
        // released once isStatic is worked out.
        void* flag = nullptr;
        bool isStatic =
            t->extensions != nullptr &&
            ListGetExtensionItem(&flag, static_cast<ListO*>(t->extensions), AUD_STATIC_EVENT_FLAG_MAGIC) &&
            flag != nullptr && static_cast<AudStaticEventFlagO*>(flag)->isStatic == 1;
        ObjRelease(&flag);
        out.push_back(std::string(t->eventClass) + "/" + t->name + (isStatic ? " static" : ""));
    }
    ObjRelease(&read);
    return out;
}

// Runs the auditor's event functions directly in the test process. Their state is reached through
// global functions, not through a handle, so each test starts from emptied directories and fresh
// loads and ends with the cleanup calls.
class EventUnit : public ::testing::Test {
protected:
    void SetUp() override {
        /* One home for the whole program: the core keeps the home directory it first saw. */
        static hvtest::TempHome shared;
        // Points at a static object that outlives the fixture, so home_ is borrowed and must not
        // be deleted.
        home_ = &shared;
        ASSERT_EQ(ContextInitialize(), 1);
        // As the home is shared, files written by an earlier test would otherwise be loaded by the
        // next one. The directories have to be emptied and made again before the loads below.
        ASSERT_EQ(system(("rm -rf " + home_->file("db") + " " + home_->file("config")).c_str()), 0);
        mkdir(home_->file("db").c_str(), 0755);
        mkdir(home_->file("config").c_str(), 0755);
        // The four loads must return 1 even though the db directory has just been emptied. The
        // removal test also counts on a user "admin" being present afterwards.
        ASSERT_EQ(AudLoadUsers(), 1);
        ASSERT_EQ(AudLoadEventTypes(), 1);
        ASSERT_EQ(AudLoadGlobalNotification(), 1);
        ASSERT_EQ(AudLoadLaunches(), 1);
    }
    void TearDown() override {
        AudEventsCleanup();
        AudUnloadUsers();
    }

    std::string typesFile() const { return home_->file("db/eventtypes.bin"); }

    hvtest::TempHome* home_ = nullptr;
};

// Commas and line ends separate the variables, and empty pieces are skipped. Blanks around a name
// and before a value are dropped, but those after a text stay: "X = a b ," gives "a b " with its
// last blank. Only a plain number within range counts as one: -5 does, while 3x, +4 and
// 99999999999 stay texts. A missing "=" or an empty value fails the whole text.
TEST_F(EventUnit, VariablesTextReadsBackAsNumbersAndTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::string> vars; /* "name=n:<number>" or "name=t:<text>" */
    } cases[] = {
        {"A=1, B = two\nC=3x", true, {"A=n:1", "B=t:two", "C=t:3x"}},
        {"A", false, {}},
        {"A 1", false, {}},
        {"A=", false, {}},
        {"A =  ", false, {}},
        {"", true, {}},
        {" \n\r\n ", true, {}},
        {"X = a b ,Y=-5", true, {"X=t:a b ", "Y=n:-5"}},
        {"Big=99999999999\nPlus=+4\nZero=0", true, {"Big=t:99999999999", "Plus=t:+4", "Zero=n:0"}},
        {"N =7\r\nM= 8,\n", true, {"N=n:7", "M=n:8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ListO* list = nullptr;
        EXPECT_EQ(AudStringToEnvList(&list, c.text), c.ok ? 1 : 0);
        // Success and failure differ in the pointer too: the empty text gives a list without
        // items, while a text that can't be read leaves the pointer null.
        EXPECT_EQ(list != nullptr, c.ok);
        std::vector<std::string> got;
        for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
            auto* v = static_cast<NotEnvVarO*>(n->item);
            got.push_back(std::string(v->name) + "=" +
                          (v->isNumber ? "n:" + std::to_string(v->number) : std::string("t:") + v->text));
        }
        EXPECT_EQ(got, c.vars);
        ObjRelease(&list);
    }
}

TEST_F(EventUnit, OnlyScriptsInsideTheScriptsDirectoryAreRun) {
    // ".." is refused only as a whole path part, between slashes or backslashes, so "users/..x.sh"
    // passes and "global/.." does not. A leading slash or backslash, an empty path and a null one
    // are refused as well.
    const struct {
        const char* script;
        int32_t safe;
    } cases[] = {
        {"global/x.sh", 1}, {"users/..x.sh", 1}, {"/bin/sh", 0},  {"../x.sh", 0}, {"global/../../x", 0},
        {"global/..", 0},   {"a\\..\\b", 0},     {"\\etc\\x", 0}, {"", 0},        {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(AudNotificationScriptIsSafe(c.script), c.safe) << (c.script ? c.script : "(null)");
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* script : {"global/a.sh", "global/../b.sh"}) {
        AudEventNotificationO* e = entry("Media", "Disk Full", script);
        ListAddLastItem(list, e);
        ObjRelease(&e);
    }
    EXPECT_EQ(AudNotificationListIsSafe(list), 0) << "one bad entry refuses the list";
    // The bad entry was added last, so this leaves only global/a.sh and the same list must now
    // pass.
    ListRemoveLastItem(list);
    EXPECT_EQ(AudNotificationListIsSafe(list), 1);
    ObjRelease(&list);
}

TEST_F(EventUnit, ATypeKeepsItsFirstSpellingAndBecomesStaticOnlyOnceInTheFile) {
    EXPECT_EQ(add("Media", "Disk Full"), 1);
    EXPECT_EQ(add("MEDIA", "disk full"), 3);
    EXPECT_EQ(storedTypes(typesFile()), std::vector<std::string>{"Media/Disk Full"});

    EXPECT_EQ(add("media", "DISK FULL", true), 3);
    EXPECT_EQ(storedTypes(typesFile()), std::vector<std::string>{"Media/Disk Full static"})
        << "a static type over a dynamic one rewrites the file";
    // The text and the inode are both kept, because a rewrite with the same bytes would not show
    // in the contents alone.
    std::string before = hvtest::ReadFile(typesFile());
    struct stat was {};
    stat(typesFile().c_str(), &was);
    EXPECT_EQ(add("Media", "Disk Full", true), 3);
    // Adding the type as dynamic does not take the static flag away again; the change goes one way
    // only.
    EXPECT_EQ(add("Media", "Disk Full"), 3);
    struct stat now {};
    stat(typesFile().c_str(), &now);
    EXPECT_EQ(hvtest::ReadFile(typesFile()), before);
    EXPECT_EQ(now.st_ino, was.st_ino) << "nothing changed, nothing rewritten";

    EXPECT_EQ(add("Jobs", "Job Done"), 1);
    EXPECT_EQ(add("aardvark", "Zed"), 1);
    ListO* all = nullptr;
    ASSERT_EQ(GetAllEventTypes(&all), 1);
    // The order ignores letter case: by byte value "Jobs" would come before "aardvark", since
    // capitals sort before small letters.
    EXPECT_EQ(described(all),
              (std::vector<std::string>{"aardvark/Zed", "Jobs/Job Done", "Media/Disk Full static"}));
    ObjRelease(&all);
    /* read again from the file: the same catalogue and classes */
    ASSERT_EQ(AudLoadEventTypes(), 1);
    std::vector<std::string> classes;
    for (ListNodeO* n = AudEventClasses()->first; n != nullptr; n = n->next)
        classes.push_back(ObjGetString(n->item));
    EXPECT_EQ(classes, (std::vector<std::string>{"aardvark", "Jobs", "Media"}));
}

// The section name is matched without regard to case, so [EVENT] counts. The block without a
// description is skipped, as is [other], yet the call still returns 1. "Client Removed", added as
// dynamic just before, comes out static.
TEST_F(EventUnit, StaticTypesNeedANameAClassAndADescription) {
    EXPECT_EQ(AudRegisterStaticEvents(), 0) << "no staticevents.cfg";
    EXPECT_EQ(add("Machines", "Client Removed"), 1);
    home_->write("config/staticevents.cfg",
                 "[event]\nname=Client Removed\nclass=Machines\ndescription=gone\n\n"
                 "[EVENT]\nname=Tape Stuck\nclass=Devices\ndescription=stuck\nname id=7\n\n"
                 "[event]\nname=No Text\nclass=Devices\n\n"
                 "[other]\nname=Not An Event\nclass=Devices\ndescription=x\n");
    EXPECT_EQ(AudRegisterStaticEvents(), 1);
    EXPECT_EQ(storedTypes(typesFile()),
              (std::vector<std::string>{"Devices/Tape Stuck static", "Machines/Client Removed static"}));
}

// Entries are matched by exact spelling, while types are matched ignoring case. Removing
// "Media/Disk Full" therefore takes a.sh and d.sh from the global list but leaves "disk full" with
// b.sh, and for the user the entry under "MEDIA" stays.
TEST_F(EventUnit, RemovingATypeRemovesExactlyItsNotificationEntries) {
    EXPECT_EQ(add("Media", "Disk Full"), 1);
    // This is the live list, not a copy: entries appended here are what AudRemoveEventType works
    // on. It is borrowed, so the test does not release it.
    ListO* global = AudGlobalNotifications();
    ASSERT_NE(global, nullptr);
    for (auto* e : {entry("Media", "Disk Full", "global/a.sh"), entry("Media", "disk full", "global/b.sh"),
                    entry("Media", "Other", "global/c.sh"), entry("Media", "Disk Full", "global/d.sh")}) {
        ListAddLastItem(global, e);
        ObjRelease(&e);
    }
    AudUserO* admin = AudFindUserByName("admin");
    ASSERT_NE(admin, nullptr);
    for (auto* e : {entry("Media", "Disk Full", "users/a.sh"), entry("MEDIA", "Disk Full", "users/b.sh")}) {
        ListAddLastItem(static_cast<ListO*>(admin->notifications), e);
        ObjRelease(&e);
    }
    AudEventKeyT unknown{"Media", "Never Registered"};
    // A key that is not in the catalogue gives 0.
    EXPECT_EQ(AudRemoveEventType(&unknown), 0);
    AudEventKeyT key{"Media", "Disk Full"};
    EXPECT_EQ(AudRemoveEventType(&key), 1);
    EXPECT_EQ(entries(AudGlobalNotifications()),
              (std::vector<std::string>{"Media/disk full global/b.sh", "Media/Other global/c.sh"}));
    EXPECT_EQ(entries(static_cast<ListO*>(admin->notifications)),
              std::vector<std::string>{"MEDIA/Disk Full users/b.sh"});
    /* both files hold the change */
    ASSERT_EQ(AudLoadGlobalNotification(), 1);
    EXPECT_EQ(AudGlobalNotifications()->count, 2);
    ASSERT_EQ(AudLoadUsers(), 1);
    // Looked up again because the users were just read anew from the file; the pointer from before
    // the reload should not be relied on.
    admin = AudFindUserByName("admin");
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(entries(static_cast<ListO*>(admin->notifications)),
              std::vector<std::string>{"MEDIA/Disk Full users/b.sh"});
    EXPECT_EQ(storedTypes(typesFile()), std::vector<std::string>{});
    /* the class stays until the next load */
    ASSERT_NE(AudEventClasses()->first, nullptr);
    EXPECT_STREQ(ObjGetString(AudEventClasses()->first->item), "Media");
}

// Class decides first, then name, both ignoring case. So C, B, a is descending although "a" has
// the highest byte value, and within class "a" the name "Z" comes before "b".
TEST_F(EventUnit, TheGlobalListIsLoadedInDescendingOrder) {
    ListO* unsorted = ListNewFromPool(0, MemGetDefaultPoolId());
    for (auto* e : {entry("B", "E", "global/1.sh"), entry("a", "Z", "global/2.sh"),
                    entry("C", "e", "global/3.sh"), entry("a", "b", "global/4.sh")}) {
        ListAddLastItem(unsorted, e);
        ObjRelease(&e);
    }
    // Written straight to the store file and not through the list in memory, so the order seen
    // afterwards can only come from the load.
    ASSERT_EQ(AudWriteStoreFile(AudGetGlobalNotificationFileName(), unsorted), 1);
    ObjRelease(&unsorted);
    ASSERT_EQ(AudLoadGlobalNotification(), 1);
    EXPECT_EQ(entries(AudGlobalNotifications()),
              (std::vector<std::string>{"C/e global/3.sh", "B/E global/1.sh", "a/Z global/2.sh",
                                        "a/b global/4.sh"}));
}

TEST_F(EventUnit, OnlyTheFirstMessageAndFileOfARaiseReachTheEnvironment) {
    // Messages and file names share one object type and differ only in their magic, which is why
    // the magic is a parameter.
    auto object = [](uint32_t magic, const char* text) {
        AudEventMsgO* m = nullptr;
        ObjCreate(&m, AudEventMsgO, magic, AUD_EVENT_MSG_FORMAT, MemGetDefaultPoolId());
        m->text = dup(text);
        return m;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, const char*>> messages;
        std::vector<std::string> expected;
    } cases[] = {
        {"none", {}, {}},
        {"two messages",
         {{AUD_EVENT_MSG_MAGIC, "first"}, {AUD_EVENT_MSG_MAGIC, "second"}},
         {"HVEVENTMSG=first"}},
        {"file then message",
         {{AUD_EVENT_FILE_MAGIC, "/tmp/f"}, {AUD_EVENT_MSG_MAGIC, "text"}, {AUD_EVENT_FILE_MAGIC, "/tmp/g"}},
         {"HVEVENTMSG=text", "HVEVENTFILE=/tmp/f"}},
    };
    AudEventKeyT key{"Media", "Disk Full"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListO* messages = ListNewFromPool(0, MemGetDefaultPoolId());
        for (const auto& [magic, text] : c.messages) {
            AudEventMsgO* m = object(magic, text);
            ListAddLastItem(messages, m);
            ObjRelease(&m);
        }
        ListO* env = AudBuildNotificationEnv(nullptr, &key, messages, nullptr);
        std::vector<std::string> got;
        for (ListNodeO* n = env->first; n != nullptr; n = n->next) {
            auto* v = static_cast<NotEnvVarO*>(n->item);
            // The environment may hold other variables, which are passed over. The names are
            // compared by their beginning, so a second message under a longer name, such as
            // HVEVENTMSG2, would also be collected and fail the test. In the last case the message
            // comes out first although the file was raised first.
            if (std::string(v->name).rfind("HVEVENTMSG", 0) == 0 ||
                std::string(v->name).rfind("HVEVENTFILE", 0) == 0)
                got.push_back(std::string(v->name) + "=" + v->text);
        }
        EXPECT_EQ(got, c.expected);
        ObjRelease(&env);
        ObjRelease(&messages);
    }
}

TEST_F(EventUnit, ABackupCopiesTheThreeFilesAndARestoreReloadsThem) {
    EXPECT_EQ(add("Media", "Disk Full"), 1);
    const char* files[] = {"launches", "eventtypes", "globalnotification"};
    int32_t code = 0;
    // State 3 makes a .tmp copy beside each of the three store files, and state 4 further down
    // removes those copies again.
    ASSERT_EQ(AudSetEventsBackupState(&code, 3), 1);
    for (const char* f : files) {
        std::string live = home_->file(std::string("db/") + f + ".bin");
        EXPECT_EQ(hvtest::ReadFile(home_->file(std::string("db/") + f + ".tmp")), hvtest::ReadFile(live))
            << f;
    }
    ASSERT_EQ(AudSetEventsBackupState(&code, 4), 1);
    for (const char* f : files)
        EXPECT_NE(access(home_->file(std::string("db/") + f + ".tmp").c_str(), F_OK), 0) << f;

    /* A restore puts other files in place; state 2 reloads them and registers the static types. */
    ListO* restored = ListNewFromPool(AUD_EVENT_TYPE_MAGIC, MemGetDefaultPoolId());
    AudEventTypeO* t = type("Jobs", "Job Done");
    ListAddLastItem(restored, t);
    ObjRelease(&t);
    // Replaces the file while the catalogue in memory still holds "Media/Disk Full". That type
    // must be gone after state 2, which shows that the reload replaces the catalogue and does not
    // merge into it.
    ASSERT_EQ(AudWriteStoreFile(typesFile().c_str(), restored), 1);
    ObjRelease(&restored);
    home_->write("config/staticevents.cfg",
                 "[event]\nname=Client Removed\nclass=Machines\ndescription=gone\n");
    ASSERT_EQ(AudSetEventsBackupState(&code, 1), 1);
    ASSERT_EQ(AudSetEventsBackupState(&code, 2), 1);
    ListO* all = nullptr;
    ASSERT_EQ(GetAllEventTypes(&all), 1);
    EXPECT_EQ(described(all), (std::vector<std::string>{"Jobs/Job Done", "Machines/Client Removed static"}));
    ObjRelease(&all);

    /* a store file missing at the start of a backup fails it with that file's code */
    unlink(home_->file("db/launches.bin").c_str());
    // The code is set through the first argument when the call returns 0; a missing launches.bin
    // gives 5.
    EXPECT_EQ(AudSetEventsBackupState(&code, 3), 0);
    EXPECT_EQ(code, 5);
}

TEST_F(EventUnit, TheGlobalEntriesAreReportedInListOrder) {
    ListO* global = AudGlobalNotifications();
    for (auto* e : {entry("Media", "Disk Full", "global/a.sh"), entry("Jobs", "Job Done", "global/b.sh")}) {
        NotMethodInfoO* method = static_cast<NotMethodInfoO*>(e->method);
        // Takes the part after the last slash, so "global/a.sh" gives "a.sh". The path must
        // contain a slash, as strrchr returns null without one.
        method->name = dup(strrchr(method->method, '/') + 1);
        ListAddLastItem(global, e);
        ObjRelease(&e);
    }
    ListO* rows = nullptr;
    ASSERT_EQ(GetGlobalNotifysInfo(&rows), 1);
    std::vector<std::string> got;
    for (ListNodeO* n = rows->first; n != nullptr; n = n->next) {
        auto* r = static_cast<RepNotifyInfoO*>(n->item);
        // A global entry belongs to no user: its row has global 1 and uid -1. The last column is
        // the method's name set above, not the script path.
        got.push_back(std::to_string(r->global) + " " + std::to_string(r->uid) + " " + r->eventClass + "/" +
                      r->name + " " + r->method);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"1 -1 Media/Disk Full a.sh", "1 -1 Jobs/Job Done b.sh"}));
    ObjRelease(&rows);
}

} // namespace
