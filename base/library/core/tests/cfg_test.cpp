// Configuration front end: routing by task context and map file, typed getters with their
// defaults, settings in a loaded list, and the client list (checked with cmp against fixtures).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/cfgutil.h"
#include "core/task.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

// The fixtures stay in the source tree and are only read; install() copies one into the temporary
// home, so an edit changes the copy.
const std::string kFixtures = std::string(HV_SOURCE_DIR) + "/base/library/core/tests/data/config/";

// The callback has no argument for a test's own data, so the collected lines sit in a global.
// SetUp empties it, because the tests of one run can share a process.
std::vector<std::string> gTraces;

// The text of a trace entry starts TRACE_ENTRY_HEAD bytes after the entry's address. It is copied
// into a std::string, so a line stays readable after the callback has returned.
int32_t collectTrace(const TraceEntryT* entry, int32_t, int32_t) {
    gTraces.emplace_back(reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD);
    return 1;
}

// Searches the lines gathered since the last gTraces.clear(). A check that something was not
// traced therefore needs a clear first when an earlier step in the same test may have produced
// that line.
bool traced(const std::string& part) {
    for (const std::string& line : gTraces)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Copies the list's strings so they can be compared with a plain vector and outlive the list. A
// null list gives an empty vector, and an item without a string shows as "<absent>", which keeps
// it apart from an empty string.
std::vector<std::string> texts(ListO* list) {
    std::vector<std::string> out;
    for (ListNodeO* node = list ? list->first : nullptr; node != nullptr; node = node->next) {
        const char* t = ObjGetString(node->item);
        out.push_back(t ? t : "<absent>");
    }
    return out;
}

// Each test runs with its own home directory and collects the trace lines. The members below let a
// test install files, become a task for a virtual client and ask whether a call would go remote.
class Cfg : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ContextInitialize(), 1);
        gTraces.clear();
        TraceSetCallback(collectTrace);
        fs::create_directories(home.file("config"));
    }
    void TearDown() override {
        // The callback goes first, so whatever the release traces is no longer collected. The task
        // context belongs to the process and not to the fixture; left in place, it could make
        // calls of the next test go remote.
        TraceSetCallback(nullptr);
        ObjRelease(&gtHvContext.process.taskContext);
    }

    void install(const char* fixture, const std::string& name) const {
        home.write("config/" + name, hvtest::ReadFile(kFixtures + fixture));
    }
    // With -s, cmp prints nothing and answers by its exit status: 0 for identical bytes, 1 for a
    // difference, 2 for trouble such as a missing file. A file that was not written therefore
    // counts as different.
    static bool sameBytes(const std::string& path, const std::string& fixture) {
        return hvtest::RunProgram("/usr/bin/cmp", {"-s", kFixtures + fixture, path}).status == 0;
    }
    // Makes a current task context holding remote configuration details (as the process that
    // starts a task for a virtual client does).
    void workForVirtualClient(const char* server, const char* client) {
        // A failed ASSERT in this helper ends the helper and not the test that called it; the test
        // goes on, with the failure recorded.
        TaskContextO* context = nullptr;
        ASSERT_EQ(TaskCreateContext(&context), 1);
        CfgUtilRemoteConfigDetailsO* details = nullptr;
        ASSERT_EQ(ObjCreateInternal(reinterpret_cast<void**>(&details),
                                    int32_t(sizeof(CfgUtilRemoteConfigDetailsO)),
                                    CFG_UTIL_REMOTE_CONFIG_DETAILS_MAGIC,
                                    CFG_UTIL_REMOTE_CONFIG_DETAILS_FORMAT, nullptr, MemGetDefaultPoolId()),
                  1);
        // A null argument leaves the field null, while "" is stored as an empty string. The
        // routing test uses the empty form.
        details->server = server ? StrDup(server) : nullptr;
        details->client = client ? StrDup(client) : nullptr;
        ASSERT_EQ(TaskSetContextObject(context, details), 1);
        // This gives up the creator's reference. The details are still needed through the context,
        // which has to hold a reference of its own from the call above.
        ObjRelease(&details);
        ASSERT_EQ(TaskSetTaskContext(context), 1);
        // TaskSetTaskContext took its own reference, so after this release the process record
        // keeps the context alive until TearDown or the next context replaces it.
        ObjRelease(&context);
    }
    // The copy comes from the default pool, as the context and its details do. One byte is added
    // for the terminating null: "srv" takes 4 bytes.
    static char* StrDup(const char* text) {
        char* copy =
            static_cast<char*>(MemAllocateFromPool(int64_t(strlen(text)) + 1, MemGetDefaultPoolId()));
        memcpy(copy, text, strlen(text) + 1);
        return copy;
    }
    // Asks for the routing decision alone; no setting is read. The two names are checked when the
    // answer is remote, so a test that expects 1 must have set up exactly "srv" and "vm1". Both
    // names belong to the caller and are freed whatever the answer.
    static int32_t remote(const char* file, const char* altDir = nullptr) {
        char* client = nullptr;
        char* server = nullptr;
        int32_t result = CfgUtilDoRemote(&client, &server, file, altDir);
        if (result) {
            EXPECT_STREQ(client, "vm1");
            EXPECT_STREQ(server, "srv");
        }
        MemFree(&client);
        MemFree(&server);
        return result;
    }

    hvtest::TempHome home; // set before the context starts: HVHOME is read once
};

} // namespace

TEST_F(Cfg, OnlyATaskForAVirtualClientAndAMapFileGoRemote) {
    // The map files are empty: it is their presence that counts, not what they hold. Both exist
    // before the first check, so the 0 expected there comes from the missing task context.
    home.write("config/map/configure.cfg.map", "");
    home.write("alt/x.cfg.map", "");
    EXPECT_EQ(remote("configure.cfg"), 0); // no task context: map files do not matter

    workForVirtualClient("srv", "");
    EXPECT_EQ(remote("configure.cfg"), 0); // an empty client name keeps every call local
    // The server name is needed just as the client name is. In this step and the one before it one
    // name is empty and the other filled, so each is shown to keep the call local by itself.
    workForVirtualClient("", "vm1");
    EXPECT_EQ(remote("configure.cfg"), 0);

    workForVirtualClient("srv", "vm1");
    EXPECT_EQ(remote("configure.cfg"), 1);
    EXPECT_EQ(remote("other.cfg"), 0);                       // no map file: local
    EXPECT_EQ(remote("x.cfg", home.file("alt").c_str()), 1); // <altDir>/<file>.map, used as given
    EXPECT_EQ(remote("x.cfg", "alt"), 0);                    // not placed under the home
    // Without a file name there is no map file to look for, and the answer is a plain 0.
    EXPECT_EQ(CfgUtilMapFileExists(nullptr, nullptr), 0);

    // Such a call goes to the server: with no communications manager to carry it, it fails
    // at once and the getter gives its default, even though a local file holds the setting.
    install("forms.cfg", "configure.cfg");
    // Starts at 0, so the 30 below can come neither from the initial value nor from the file,
    // where this setting is 5.
    int32_t value = 0;
    EXPECT_EQ(CfgGetInteger(&value, "configure.cfg", "Jobs", "Timeout", 30), 0);
    EXPECT_EQ(value, 30);
    EXPECT_TRUE(traced("Failed to send config request"));
    gTraces.clear();
    // other.cfg has no map file, so this call stays local and fails because the file is missing.
    // The result is 0 in both cases; the trace line tells them apart, which is why the lines were
    // cleared just before.
    EXPECT_EQ(CfgGetInteger(&value, "other.cfg", "Jobs", "Timeout", 30), 0);
    EXPECT_FALSE(traced("Failed to send config request"));
}

TEST_F(Cfg, TypedGettersGiveTheDefaultForWhatIsMissingOrDoesNotConvert) {
    install("getters.cfg", "x.cfg");
    install("forms.cfg", "forms.cfg");
    struct Case {
        const char* file;
        const char* title;
        const char* keyword;
        int32_t value; // default 30
        int32_t result;
    };
    // Delay is present with nothing after "=": it converts to 0 and counts as found, so the
    // default of 30 is not used. The last row asks for "JOBS" and "timeout" and still finds the
    // setting, as titles and keywords match without regard to case. It gives 5 from the
    // [Jobs:Timeout] stanza, not 9 from the plain Timeout key.
    const Case cases[] = {
        {"none.cfg", "Settings", "Timeout", 30, 0}, {"x.cfg", "Nothing", "Timeout", 30, 0},
        {"x.cfg", "Settings", "Missing", 30, 0},    {"x.cfg", "Settings", "Word", 30, 0},
        {"x.cfg", "Settings", "Timeout", 12, 1},    {"x.cfg", "Settings", "Delay", 0, 1},
        {"forms.cfg", "JOBS", "timeout", 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.keyword);
        // Starting from -1 shows that the getter stores the default on failure too and does not
        // leave the variable alone.
        int32_t value = -1;
        EXPECT_EQ(CfgGetInteger(&value, c.file, c.title, c.keyword, 30), c.result);
        EXPECT_EQ(value, c.value);
    }
    int32_t flag = -1;
    // The word is there but is no boolean, so the result is 0 and the flag goes from -1 to the
    // default 1.
    EXPECT_EQ(CfgGetBoolean(&flag, "x.cfg", "Settings", "Yes", 1), 0); // only TRUE and FALSE
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(CfgGetBoolean(&flag, "x.cfg", "Settings", "On", 0), 1);
    EXPECT_EQ(flag, 1);

    char* text = nullptr;
    EXPECT_EQ(CfgGetString(&text, "forms.cfg", "Jobs", "Timeout", "d"), 1);
    EXPECT_STREQ(text, "5");
    MemFree(&text);
    // The result is 0, yet the text handed out is the caller's to free, just like a value found in
    // the file. Callers can free without looking at the result.
    EXPECT_EQ(CfgGetString(&text, "none.cfg", "Jobs", "Timeout", "d"), 0);
    EXPECT_STREQ(text, "d");
    MemFree(&text);

    // The keyword "value" shows which form was found: the key comes from the [Jobs:Timeout] stanza
    // and is not the plain Timeout key of [Jobs]. The caller owns this key and releases it, unlike
    // the one CfgGetKeyFromList gives.
    StnzKeyT* key = nullptr;
    ASSERT_EQ(CfgGetKey("forms.cfg", "Jobs", "Timeout", &key), 1);
    EXPECT_STREQ(key->keyword, "value");
    StnzReleaseKey(&key);

    ListO* values = nullptr;
    ASSERT_EQ(CfgGetValueList(&values, "x.cfg", "Settings", "Name"), 1);
    EXPECT_EQ(texts(values), (std::vector<std::string>{"a value", "second"}));
    ObjRelease(&values);
}

TEST_F(Cfg, SetsKeepTheFormAndTheFullValue) {
    install("forms.cfg", "x.cfg");
    // The file has the setting twice, as Timeout=9 in [Jobs] and as value=5 in [Jobs:Timeout]. The
    // set changes the 5 to 7 and leaves the 9, since getters prefer the second form and would not
    // see a change to the first.
    EXPECT_EQ(CfgSetInteger("x.cfg", "Jobs", "Timeout", 7), 1);
    EXPECT_EQ(hvtest::ReadFile(home.file("config/x.cfg")),
              "[Jobs]\nTimeout=9\n\n\n[Jobs:Timeout]\nvalue=7\n\n");

    // 2 to the power of 40 does not fit into 32 bits, so a set or a get that narrowed the number
    // on its way would give another value back.
    EXPECT_EQ(CfgSetInt64("x.cfg", "Big", "Bytes", int64_t(1) << 40), 1);
    int64_t big = 0;
    EXPECT_EQ(CfgGetInt64(&big, "x.cfg", "Big", "Bytes", 0), 1);
    EXPECT_EQ(big, int64_t(1) << 40);
    EXPECT_EQ(CfgSetBoolean("x.cfg", "Big", "Flag", 0), 1);
    // Variable and default are both 1, so the 0 expected below can come only from the file.
    int32_t flag = 1;
    EXPECT_EQ(CfgGetBoolean(&flag, "x.cfg", "Big", "Flag", 1), 1);
    EXPECT_EQ(flag, 0);
    // Name goes from "n" to the two values "n" and "m", and then to "m" alone. The add keeps what
    // was there, and the remove takes out the equal value.
    EXPECT_EQ(CfgSetString("x.cfg", "Big", "Name", "n"), 1);
    EXPECT_EQ(CfgAddValueToKey("x.cfg", "Big", "Name", "m"), 1);
    EXPECT_EQ(CfgRemoveValueFromKey("x.cfg", "Big", "Name", "n"), 1);
    char* text = nullptr;
    EXPECT_EQ(CfgGetString(&text, "x.cfg", "Big", "Name", nullptr), 1);
    EXPECT_STREQ(text, "m");
    MemFree(&text);

    ListO* list = nullptr;
    EXPECT_EQ(CfgAddEntryToValueList(&list, "x.cfg", "Hosts", "All", "h1", 1, 1), 1);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"h1"}));
    ObjRelease(&list);
    // "H1" is refused because "h1" is already there and the last argument asks for a comparison
    // without regard to case. The list argument may be null when the caller does not want the
    // resulting list.
    EXPECT_EQ(CfgAddEntryToValueList(nullptr, "x.cfg", "Hosts", "All", "H1", 1, 1), 0);
    EXPECT_EQ(CfgRemoveEntryFromValueList(&list, "x.cfg", "Hosts", "All", "H1", 1), 1);
    EXPECT_EQ(texts(list), (std::vector<std::string>{}));
    ObjRelease(&list);
}

// Both conditions for a remote call are met here, the map file and the task for a virtual client,
// and still the key must go from the local file.
TEST_F(Cfg, RemoveKeyIsLocalEvenForAVirtualClient) {
    home.write("config/map/x.cfg.map", "");
    install("remove.cfg", "x.cfg");
    workForVirtualClient("srv", "vm1");
    EXPECT_EQ(CfgRemoveKey("x.cfg", "Jobs", "Timeout"), 1);
    EXPECT_TRUE(sameBytes(home.file("config/x.cfg"), "remove-first-plain.cfg"));
    EXPECT_FALSE(traced("remote configuration")); // not even considered
}

TEST_F(Cfg, StanzaCallsTraceTheirFailures) {
    install("values.cfg", "x.cfg");
    StnzT* stanza = nullptr;
    ASSERT_EQ(CfgGetStanza(&stanza, "x.cfg", "S"), 1);
    // The stanza was just read from this same file, so adding it fails, while replacing it
    // succeeds.
    EXPECT_EQ(CfgAddStanza(stanza, "x.cfg"), 0);
    EXPECT_TRUE(traced("CfgAddStanza returned FALSE"));
    EXPECT_EQ(CfgReplaceStanza(stanza, "x.cfg"), 1);
    StnzRelease(&stanza);
    EXPECT_EQ(CfgGetStanza(&stanza, "x.cfg", "Nope"), 0);
    EXPECT_TRUE(traced("CfgGetStanza returned FALSE"));

    ListO* list = nullptr;
    // The list read from x.cfg is written out under another name, which creates copy.cfg with the
    // same stanza.
    ASSERT_EQ(CfgGetStanzaList(&list, "x.cfg"), 1);
    EXPECT_EQ(CfgReplaceStanzaList("copy.cfg", list), 1);
    ObjRelease(&list);
    EXPECT_EQ(hvtest::ReadFile(home.file("config/copy.cfg")), "[S]\nK=a,b,a,b\nL=x\n\n");
    // The title comes before the file name here, while CfgLocalRemoveStanza takes the file name
    // first. Both are strings, so the compiler does not notice when they are swapped.
    EXPECT_EQ(CfgRemoveStanza(nullptr, "S", "copy.cfg"), 1);
    EXPECT_EQ(hvtest::ReadFile(home.file("config/copy.cfg")), "");
    EXPECT_EQ(CfgGetStanzaList(&list, "missing.cfg"), 0);
    EXPECT_TRUE(traced("CfgGetStanzaList returned FALSE"));

    char* path = CfgBuildPath("x.cfg");
    EXPECT_EQ(std::string(path), home.file("config/x.cfg"));
    MemFree(&path);
    EXPECT_EQ(CfgUtilBuildPath(nullptr, nullptr), nullptr);
    EXPECT_TRUE(traced("CfgUtilBuildPath passed null stanza file"));
}

TEST_F(Cfg, SettingsInALoadedListPreferTheDisplayableForm) {
    install("forms.cfg", "x.cfg");
    install("getters.cfg", "g.cfg");
    ListO* forms = nullptr;
    ListO* getters = nullptr;
    ASSERT_EQ(CfgGetStanzaList(&forms, "x.cfg"), 1);
    ASSERT_EQ(CfgGetStanzaList(&getters, "g.cfg"), 1);
    int32_t value = 0;
    // As with the getters that read the file, the 5 of [Jobs:Timeout] wins over the plain
    // Timeout=9.
    EXPECT_EQ(CfgGetIntegerFromList(&value, forms, "Jobs", "Timeout", 30), 1);
    EXPECT_EQ(value, 5);
    StnzKeyT* key = nullptr;
    ASSERT_EQ(CfgGetKeyFromList(forms, "Jobs", "Timeout", &key), 1); // owned by the list
    EXPECT_STREQ(key->keyword, "value");

    struct Case {
        const char* keyword;
        int32_t value, result; // default 30
    };
    for (const Case& c :
         {Case{"Timeout", 12, 1}, Case{"Delay", 0, 1}, Case{"Word", 30, 0}, Case{"None", 30, 0}}) {
        SCOPED_TRACE(c.keyword);
        EXPECT_EQ(CfgGetIntegerFromList(&value, getters, "Settings", c.keyword, 30), c.result);
        EXPECT_EQ(value, c.value);
    }
    int32_t flag = -1;
    EXPECT_EQ(CfgGetBooleanFromList(&flag, getters, "Settings", "Yes", 1), 0);
    EXPECT_EQ(flag, 1);
    int64_t big = 0;
    EXPECT_EQ(CfgGetInt64FromList(&big, getters, "Settings", "Big", 0), 1);
    EXPECT_EQ(big, int64_t(1) << 40);
    char* text = nullptr;
    EXPECT_EQ(CfgGetStringFromList(&text, getters, "Settings", "Missing", "d"), 0);
    EXPECT_STREQ(text, "d");
    MemFree(&text);
    ListO* values = nullptr;
    // For a missing setting the list stays null; no empty list is handed out.
    EXPECT_EQ(CfgGetValueListFromList(&values, getters, "Settings", "Missing"), 0);
    EXPECT_EQ(values, nullptr);
    ASSERT_EQ(CfgGetValueListFromList(&values, getters, "Settings", "Name"), 1);
    EXPECT_EQ(texts(values), (std::vector<std::string>{"a value", "second"}));
    ObjRelease(&values);
    // The key found above belongs to this list and must not be used from here on.
    ObjRelease(&forms);
    ObjRelease(&getters);
}

TEST_F(Cfg, ParseValueListSplitsAtEscapedCommas) {
    struct Case {
        const char* text;
        std::vector<std::string> items;
    };
    // The separator is "!,". A bare comma is part of the item, and a "!" before another character
    // is dropped, so "esc!aped" becomes "escaped". Blanks and tabs around an item go, but those
    // inside stay: "  one two \t!,\tthree" gives "one two" and "three". An empty text succeeds and
    // gives no items.
    const Case cases[] = {
        {"a!,b", {"a", "b"}},
        {"  one two \t!,\tthree", {"one two", "three"}},
        {"bare,comma!,x", {"bare,comma", "x"}},
        {"esc!aped", {"escaped"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ListO* in = ListNewFromPool(0, MemGetDefaultPoolId());
        ObjStringO* item = ObjStringNew(c.text);
        ListPushLastItem(in, &item);
        ListO* out = nullptr;
        ASSERT_EQ(CfgParseValueList(&out, in), 1);
        EXPECT_EQ(texts(out), c.items);
        ObjRelease(&out);
        ObjRelease(&in);
    }
    // A list without items gives 0, unlike a list that holds one empty text, which gives 1 and an
    // empty result.
    ListO* empty = ListNewFromPool(0, MemGetDefaultPoolId());
    ListO* out = nullptr;
    EXPECT_EQ(CfgParseValueList(&out, empty), 0);
    ObjRelease(&empty);
}

TEST_F(Cfg, ClientListKeepsOnlyWholeNames) {
    install("clientlist-mixed.txt", "clientlist.txt");
    ListO* clients = nullptr;
    ASSERT_EQ(CfgGetClientList(&clients), 1);
    EXPECT_EQ(texts(clients), (std::vector<std::string>{"alpha", "delta"}));

    EXPECT_EQ(CfgSaveClientList(clients), 1);
    EXPECT_EQ(hvtest::ReadFile(home.file("config/clientlist.txt")), "alpha\ndelta\n");
    // The save must not leave a clientlist.txt.new beside the finished file.
    EXPECT_FALSE(fs::exists(home.file("config/clientlist.txt.new")));
    ObjRelease(&clients);
}

TEST_F(Cfg, TheLegacyClientListMovesIntoItsFileOnce) {
    install("configure-legacy.cfg", "configure.cfg");
    ListO* clients = nullptr;
    // There is no clientlist.txt yet, so the names come from the clients key of the [machine]
    // stanza in configure.cfg. The same call writes them to clientlist.txt and puts the marker in
    // the key.
    ASSERT_EQ(CfgGetClientList(&clients), 1);
    EXPECT_EQ(texts(clients), (std::vector<std::string>{"a", "b"}));
    ObjRelease(&clients);
    EXPECT_TRUE(sameBytes(home.file("config/clientlist.txt"), "clientlist-a-b.txt"));
    EXPECT_TRUE(sameBytes(home.file("config/configure.cfg"), "configure-deprecated.cfg"));
    char* marker = nullptr;
    EXPECT_EQ(CfgGetString(&marker, "configure.cfg", "machine", "clients", nullptr), 1);
    EXPECT_STREQ(marker, "<DEPRECATED - DO NOT USE>");
    MemFree(&marker);

    // Later calls read the file; if it goes, the marker left in the key is no client.
    ASSERT_EQ(CfgGetClientList(&clients), 1);
    EXPECT_EQ(texts(clients), (std::vector<std::string>{"a", "b"}));
    ObjRelease(&clients);
    fs::remove(home.file("config/clientlist.txt"));
    // With the file gone, the call does not fall back to the key and does not create the file
    // again. The result is 0 with a null list.
    EXPECT_EQ(CfgGetClientList(&clients), 0);
    EXPECT_EQ(clients, nullptr);
    EXPECT_FALSE(fs::exists(home.file("config/clientlist.txt")));
    EXPECT_TRUE(traced("Failed to open '" + home.file("config/clientlist.txt") + "' for reading"));
}

TEST_F(Cfg, RealClientsLeaveOutVirtualOnes) {
    install("vmachines.cfg", "vmachines.cfg");
    // Between this list and the one further down, both virtual names appear in capitals and in
    // small letters, so they have to be recognised without regard to case.
    home.write("config/clientlist.txt", "VM1\nreal\nvm2\n");
    ListO* real = nullptr;
    ASSERT_EQ(CfgGetRealClientList(&real), 1);
    EXPECT_EQ(texts(real), (std::vector<std::string>{"real"}));
    ObjRelease(&real);

    home.write("config/clientlist.txt", "vm1\nVM2\n");
    // When nothing but virtual clients remain, the result is 0 and a null list, not 1 and an empty
    // one. A missing file gives 0 too.
    EXPECT_EQ(CfgGetRealClientList(&real), 0);
    EXPECT_EQ(real, nullptr);
    fs::remove(home.file("config/clientlist.txt"));
    EXPECT_EQ(CfgGetRealClientList(&real), 0);
}

TEST_F(Cfg, TraceLevelOverrideTracesItsThreeOutcomes) {
    home.write("config/programs.cfg",
               "[good]\nTrace Level=libverbose\n[dflt]\nTrace Level=Default\n[bad]\nTrace Level=loud\n"
               "[none]\nOther=1\n");
    struct Case {
        const char* process;
        int32_t result;
        const char* level; // the name handed out
        const char* line;  // the trace line; null: nothing traced
        int32_t traceLevel;
    };
    const Case cases[] = {
        {"good", 1, "libverbose", "Process 'good': Trace Level 'libverbose'", TRACE_NORMAL},
        {"dflt", 0, nullptr, "Process 'dflt': DEFAULT Trace Level", TRACE_NORMAL},
        {"bad", 0, nullptr, "Process 'bad': Illegal Trace Level 'loud'", TRACE_ALWAYS},
        {"none", 0, nullptr, nullptr, 0},
        {"absent", 0, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.process);
        // The last two rows expect no line about a process, so lines of the rows before must be
        // gone.
        gTraces.clear();
        char* level = nullptr;
        EXPECT_EQ(TraceGetTraceLevelOverride(&level, c.process), c.result);
        if (c.level != nullptr) {
            EXPECT_STREQ(level, c.level);
        } else {
            EXPECT_EQ(level, nullptr);
        }
        MemFree(&level);
        if (c.line != nullptr) {
            EXPECT_TRUE(traced(c.line));
        } else {
            EXPECT_FALSE(traced("Process '"));
        }
    }
    // The ALWAYS line is written even at the lowest level.
    TraceSetLevelInternal(TRACE_ALWAYS);
    gTraces.clear();
    // The name is not asked for here; a null pointer is accepted and the line is traced all the
    // same.
    TraceGetTraceLevelOverride(nullptr, "bad");
    EXPECT_TRUE(traced("Illegal Trace Level"));
    gTraces.clear();
    // The DEFAULT line belongs to a higher level than ALWAYS, so at the lowest level it is left
    // out.
    TraceGetTraceLevelOverride(nullptr, "dflt");
    EXPECT_FALSE(traced("DEFAULT Trace Level"));
}

using CfgDeath = Cfg;

TEST_F(CfgDeath, DoCrashSwitchesCrashingOn) {
    home.write("config/configure.cfg", "[Trace]\nDo Crash=TRUE\n");
    // The statement runs in a child process, so the crash does not end the test program and the
    // switched-on crashing stays in the child. ProcSetCrash has to come before ProcCrash, which
    // otherwise just returns. In that case _exit(0) ends the child normally, and the check for
    // SIGSEGV fails.
    EXPECT_EXIT(
        {
            ProcSetCrash();
            ProcCrash(0);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(Cfg, WithoutDoCrashACrashCallReturns) {
    // Three ways to leave crashing off: an explicit false, a word that is no boolean, and a file
    // without the setting.
    for (const char* content : {"[Trace]\nDo Crash=false\n", "[Trace]\nDo Crash=yes\n", "[Other]\nx=1\n"}) {
        SCOPED_TRACE(content);
        home.write("config/configure.cfg", content);
        gTraces.clear();
        ProcSetCrash();
        // This runs in the test process itself: if crashing were on, the whole program would end
        // here and not just this check.
        ProcCrash(0);
        EXPECT_FALSE(traced("Crash program"));
    }
}
