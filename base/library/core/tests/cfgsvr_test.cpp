// The server side of the remote configuration protocol, in-process: the request codes, the
// served directory, the refusals, the tag copied into the reply, and the wire forms of
// stanzas and keys (through the conversions and through the byte stream of a message).
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/cfgsvr.h"
#include "core/cfglocal.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "coretest.h"
#include "hvtest.h"

namespace {

// The request tests build a request object, hand it straight to CfgSvrProcessConfigRequest, and
// judge the reply, the trace lines and the files left in a temporary home. The fixture owns one
// request and one reply: make() replaces the request, process() replaces the reply, and TearDown
// releases whatever is left. The order within a test is make(), then extra fields such as value or
// altDir, then process(). Stanzas and keys inside a reply are wire objects, so a test converts
// them to the plain StnzT or StnzKeyT form before looking at them and releases that form itself.
const char kVMachines[] = "[vm1]\nPlugin=oracle\nNetwork=10.0.0.9\nType=3\nClients=a\nPlugin Id=1\n\n";
// The starting content of vm1's x.cfg covers the shapes needed: a key with two values (b=x,y), a
// stanza without keys, and a heading with a category before its title (List:Names). Several tests
// compare the file with this exact text to show that a failed request changed nothing, so even the
// blank lines matter.
const char kDrives[] = "[Drives]\na=1\nb=x,y\n\n[Empty]\n\n[Jobs]\nTimeout=5\n\n[List:Names]\nvalue=a,b\n\n";

// Copies into the default pool, the same one make() creates the request from. Null stays null, so
// an omitted title or keyword reaches the server as absent and not as an empty string.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* The values of a key, "<absent>" for an absent one. */
std::vector<std::string> values(const StnzKeyT* key) {
    std::vector<std::string> out;
    // The null test is part of the loop condition, so a null key yields an empty vector.
    for (int32_t i = 0; key != nullptr && i < key->valueCount; i++)
        out.push_back(key->values[i] != nullptr ? key->values[i] : "<absent>");
    return out;
}

/* A stanza as text: [category:title] then keyword=values, one key a line. */
std::string shape(const StnzT* stanza) {
    if (stanza == nullptr)
        return "<none>";
    std::string text = std::string("[") + (stanza->category ? std::string(stanza->category) + ":" : "") +
                       (stanza->title ? stanza->title : "") + "]";
    for (int32_t i = 0; i < stanza->keyCount; i++) {
        // A space leads each key and a semicolon closes each value, so the Drives stanza with
        // b=x,y reads "[Drives] a=1; b=x;y;".
        text += std::string(" ") + stanza->keys[i]->keyword + "=";
        for (const std::string& v : values(stanza->keys[i]))
            text += v + ";";
    }
    return text;
}

// Measures, writes and reads back an object, requiring the same byte count at all three steps. The
// checks are EXPECTs, so the helper goes on after a failure and may return null; otherwise the
// caller gets a second object to release.
template <typename T> T* roundTrip(T* object) {
    int32_t size = ObjSerializedSize(object);
    // A negative size converted to size_t would ask for an enormous buffer, so anything not
    // positive becomes an empty one.
    std::vector<unsigned char> bytes(size_t(size > 0 ? size : 0));
    EXPECT_GT(size, 0);
    EXPECT_EQ(ObjSerializeToMemorySized(object, bytes.data(), size), size);
    void* copy = nullptr;
    EXPECT_EQ(ObjReconstructFromMemorySized(&copy, bytes.data(), size), size);
    return static_cast<T*>(copy);
}

// Gives each test its own home in which vm1 is the only configured client. Any other client name
// is unknown to the server, even if a test creates a directory for it.
class CfgSvr : public hvtest::CoreTest {
protected:
    CfgSvr() { checkBlocks_ = false; } // templates registered on first use stay for the process
    void SetUp() override {
        home.write("config/vmachines.cfg", kVMachines);
        home.write("config/vmachines/vm1/x.cfg", kDrives);
        hvtest::CoreTest::SetUp();
    }
    void TearDown() override {
        // Tests leave their last request and reply here, which also covers a test that an ASSERT
        // ended early.
        ObjRelease(&request);
        ObjRelease(&reply);
        hvtest::CoreTest::TearDown();
    }

    /* Makes the request (code, client, file, title, keyword) with a fresh tag. */
    void make(int32_t code, const char* client, const char* file, const char* title = nullptr,
              const char* keyword = nullptr) {
        ObjRelease(&request);
        // A failed ASSERT returns from make() only; the calling test carries on.
        ASSERT_EQ(ObjCreate(&request, CfgSvrConfigRequestO, CFG_SVR_CONFIG_REQUEST_MAGIC,
                            CFG_SVR_CONFIG_REQUEST_FORMAT, MemGetDefaultPoolId()),
                  1);
        request->requestCode = code;
        request->client = dup(client);
        request->file = dup(file);
        request->title = dup(title);
        request->keyword = dup(keyword);
        // Each request gets its own identifier, so a reply tag left from an earlier request could
        // not pass the comparison with this one.
        UniqueT id;
        ASSERT_EQ(UniqueCreate(&id), 1);
        request->tag = ObjUniqueNewInternal(&id);
    }
    // Runs the current request and checks that the return value agrees with the success field of
    // the reply. A reply object is demanded for refusals too.
    int32_t process() {
        // The previous reply goes first, so anything a test wants to keep from it needs a
        // reference of its own before the next call.
        ObjRelease(&reply);
        int32_t result = CfgSvrProcessConfigRequest(&reply, request);
        EXPECT_NE(reply, nullptr);
        if (reply != nullptr) {
            EXPECT_EQ(result, reply->success);
        }
        return result;
    }
    // Reads the file from disk without going through the server, so checks on writes do not depend
    // on the server's own reading.
    std::string served(const std::string& file = "x.cfg") const {
        return hvtest::ReadFile(home.file("config/vmachines/vm1/" + file));
    }

    hvtest::TempHome home;
    CfgSvrConfigRequestO* request = nullptr;
    CfgSvrConfigReplyO* reply = nullptr;
};

} // namespace

TEST_F(CfgSvr, CodesOutsideTheTableAreAnsweredFalseWithCodeZeroAndTheTag) {
    struct Case {
        int32_t code;
        int32_t replyCode;
        int32_t success;
    };
    // Each row gives the code sent, the code expected back and the success flag: 14 must come back
    // as code 0 with success 0, while 3 must come back as 3 with success 1. The accepted codes
    // come last, which also shows that earlier bad requests do not disturb later ones.
    const Case cases[] = {{0, 0, 0}, {14, 0, 0}, {-1, 0, 0}, {1000, 0, 0}, {1, 1, 1}, {3, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        make(c.code, "vm1", "x.cfg", "Jobs", "Timeout");
        EXPECT_EQ(process(), c.success);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->requestCode, c.replyCode);
        // The tag comes back even when no handler ran, so the requester need not wait.
        ASSERT_NE(ObjGetUnique(reply->tag), nullptr);
        EXPECT_EQ(UniqueEqual(ObjGetUnique(reply->tag), ObjGetUnique(request->tag)), 1);
    }
    EXPECT_TRUE(hvtest::TracedContaining("Got unexpected server config request"));
    EXPECT_TRUE(hvtest::TracedContaining("config server request returning FALSE"));

    ObjRelease(&reply);
    // Called directly because process() passes the fixture's request. With no request there is no
    // tag to copy, but a reply object must still be made.
    EXPECT_EQ(CfgSvrProcessConfigRequest(&reply, nullptr), 0);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->requestCode, 0);
    EXPECT_EQ(reply->success, 0);
    EXPECT_TRUE(hvtest::TracedContaining("Got invalid server config request object"));
}

TEST_F(CfgSvr, ServesTheVirtualClientsDirectoryAndIgnoresARequestedDirectory) {
    // The two files differ in the value of Timeout, 77 here and 5 in vm1's file, so the value
    // returned tells which one was read.
    home.write("alt/x.cfg", "[Jobs]\nTimeout=77\n");
    make(CFG_SVR_GET_KEY, "vm1", "x.cfg", "Jobs", "Timeout");
    request->altDir = dup("alt");
    ASSERT_EQ(process(), 1);
    StnzKeyT* key = nullptr;
    ASSERT_EQ(CfgSvrStnzKeyTypeFromStnzKeyObject(&key, reply->key), 1);
    EXPECT_EQ(values(key), std::vector<std::string>{"5"}); // vm1's file, not alt/x.cfg
    StnzReleaseKey(&key);
    EXPECT_TRUE(
        hvtest::TracedContaining("Ignored the requested directory 'alt'; serving config/vmachines/vm1"));

    // A set with a requested directory writes vm1's file and leaves that directory alone.
    make(CFG_SVR_SET_KEY, "vm1", "x.cfg", "Jobs", "Timeout");
    request->altDir = dup("alt");
    request->value = ObjStringNew("9");
    ASSERT_EQ(process(), 1);
    EXPECT_EQ(hvtest::ReadFile(home.file("alt/x.cfg")), "[Jobs]\nTimeout=77\n");
    EXPECT_NE(served().find("[Jobs]\nTimeout=9\n"), std::string::npos);

    // The path rule itself: the directory given, else config/vmachines/<client>.
    struct PathCase {
        const char* client;
        const char* dir;
        const char* path;
    };
    // A given directory wins over the client here ("vm1" with "alt" gives "alt"), so the requests
    // above cannot owe their disregard of alt to this function. With neither argument there is no
    // path to build and the result is null.
    const PathCase paths[] = {
        {"vm1", nullptr, "config/vmachines/vm1"}, {"vm1", "alt", "alt"}, {nullptr, "d", "d"}};
    for (const PathCase& c : paths) {
        // The caller owns the returned path and frees it.
        char* path = CfgSvrBuildPathOnly(c.client, c.dir);
        EXPECT_STREQ(path, c.path);
        MemFree(&path);
    }
    EXPECT_EQ(CfgSvrBuildPathOnly(nullptr, nullptr), nullptr);
    EXPECT_TRUE(hvtest::Traced("CfgSvrBuildPathOnly failed"));
}

TEST_F(CfgSvr, RefusesUnknownClientsPathsAndTheSecurityFilesWithAFalseReply) {
    // Real files stand behind several of the refused names, so those refusals cannot be explained
    // by a missing file.
    home.write("config/vmachines/vm1/security.cfg", "[Root]\nPassword=secret\n");
    home.write("config/vmachines/vm1/encryption.cfg", "[Client]\nPass Phrase=secret\n");
    home.write("config/vmachines/vm2/x.cfg", "[Jobs]\nTimeout=5\n"); // a directory, but not configured
    home.write("config/secret.cfg", "[Jobs]\nTimeout=5\n");
    struct Case {
        const char* client;
        const char* file;
        const char* trace;
    };
    // The names are chosen to lead somewhere if they were joined to the path: client ".." with
    // secret.cfg, or vm1 with ../../secret.cfg, would both reach config/secret.cfg. Security.CFG
    // checks that the reserved names are matched regardless of case.
    const Case cases[] = {
        {"vm2", "x.cfg", "'vm2' is not a known virtual client"},
        {"VM9", "x.cfg", "'VM9' is not a known virtual client"},
        {"..", "secret.cfg", "client name '..' is not a plain name"},
        {"vm1/..", "secret.cfg", "client name 'vm1/..' is not a plain name"},
        {"", "x.cfg", "client name '' is not a plain name"},
        {nullptr, "x.cfg", "client name '(null)' is not a plain name"},
        {"vm1", "../../secret.cfg", "file name '../../secret.cfg' is not a plain name"},
        {"vm1", "sub/x.cfg", "file name 'sub/x.cfg' is not a plain name"},
        {"vm1", "..", "file name '..' is not a plain name"},
        {"vm1", "", "file name '' is not a plain name"},
        {"vm1", "security.cfg", "'security.cfg' is never served to another machine"},
        {"vm1", "encryption.cfg", "'encryption.cfg' is never served to another machine"},
        {"vm1", "Security.CFG", "'Security.CFG' is never served to another machine"},
    };
    for (const Case& c : cases) {
        // A read, a write and a listing for each of the 13 rows show that the refusal does not
        // depend on the operation.
        for (int32_t code : {CFG_SVR_GET_KEY, CFG_SVR_SET_KEY, CFG_SVR_GET_STANZA_LIST}) {
            // Only the client can be null in this table; a std::string must not be built from a
            // null pointer.
            SCOPED_TRACE(std::string(c.client ? c.client : "(null)") + " " + c.file + " " +
                         std::to_string(code));
            // The three codes of a row share one expected message, so without clearing, the line
            // from the first would satisfy the check for the other two.
            hvtest::TracedLines().clear();
            make(code, c.client, c.file, "Jobs", "Timeout");
            // Gives the set request a value, so that it cannot fail merely for lack of one.
            request->value = ObjStringNew("1");
            EXPECT_EQ(process(), 0);
            ASSERT_NE(reply, nullptr);
            // Unlike a code outside the table, a refused request keeps its own code in the reply.
            EXPECT_EQ(reply->requestCode, code);
            EXPECT_EQ(reply->key, nullptr);
            EXPECT_EQ(reply->list, nullptr);
            EXPECT_TRUE(hvtest::TracedContaining(std::string("Refused config request: ") + c.trace));
        }
    }
    // Nothing was read out or written anywhere.
    EXPECT_EQ(hvtest::ReadFile(home.file("config/vmachines/vm1/security.cfg")), "[Root]\nPassword=secret\n");
    EXPECT_EQ(hvtest::ReadFile(home.file("config/vmachines/vm2/x.cfg")), "[Jobs]\nTimeout=5\n");
    EXPECT_EQ(hvtest::ReadFile(home.file("config/secret.cfg")), "[Jobs]\nTimeout=5\n");
    // config/secret.cfg was the last file written by the test, so find prints any regular file
    // modified later. Names ending in .lck are left out, and the expected output is empty.
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/find", {home.path(), "-newer", home.file("config/secret.cfg"),
                                                   "-type", "f", "!", "-name", "*.lck"})
                  .out,
              "");
}

TEST_F(CfgSvr, AStanzaRoundTripsThroughTheConversionsAndTheWire) {
    StnzT* original = nullptr;
    ASSERT_EQ(CfgLocalGetStanza(&original, "x.cfg", "Drives", "config/vmachines/vm1"), 1);
    // Fixes the starting text, so the later comparison cannot succeed with two equally wrong
    // stanzas.
    ASSERT_EQ(shape(original), "[Drives] a=1; b=x;y;");

    CfgStnzO* object = nullptr;
    ASSERT_EQ(CfgSvrStanzaObjectFromStanzaType(&object, original), 1);
    // The full path is stanza, object, bytes, second object, stanza; carried shares its origin
    // with object only through the bytes.
    CfgStnzO* carried = roundTrip(object);
    StnzT* back = nullptr;
    ASSERT_EQ(CfgSvrStanzaTypeFromStanzaObject(&back, carried), 1);
    EXPECT_EQ(shape(back), shape(original));
    StnzRelease(&back);
    ObjRelease(&carried);
    ObjRelease(&object);
    StnzRelease(&original);

    // The same through the get-stanza request and its reply as it travels.
    make(CFG_SVR_GET_STANZA, "vm1", "x.cfg", "Drives");
    ASSERT_EQ(process(), 1);
    // Here the stanza travels nested in the complete reply, together with the request code.
    CfgSvrConfigReplyO* travelled = roundTrip(reply);
    ASSERT_NE(travelled, nullptr);
    EXPECT_EQ(travelled->requestCode, CFG_SVR_GET_STANZA);
    ASSERT_EQ(CfgSvrStanzaTypeFromStanzaObject(&back, travelled->stanza), 1);
    EXPECT_EQ(shape(back), "[Drives] a=1; b=x;y;");
    StnzRelease(&back);
    ObjRelease(&travelled);
}

TEST_F(CfgSvr, AStanzaWithoutKeysDoesNotConvertBack) {
    make(CFG_SVR_GET_STANZA, "vm1", "x.cfg", "Empty");
    ASSERT_EQ(process(), 1); // the server sends what the file holds
    StnzT* back = nullptr;
    // The conversion towards the object accepts a stanza without keys, but the way back refuses it
    // and leaves the output null.
    EXPECT_EQ(CfgSvrStanzaTypeFromStanzaObject(&back, reply->stanza), 0);
    EXPECT_EQ(back, nullptr);
    EXPECT_TRUE(hvtest::Traced("CfgSvrStanzaTypeFromStanzaObject failed"));

    // Adding such a stanza on the server fails for the same reason and changes nothing.
    StnzT* empty = nullptr;
    ASSERT_EQ(StnzCreate(&empty, nullptr, "New", 1), 1);
    make(CFG_SVR_ADD_STANZA, "vm1", "x.cfg");
    // This direction succeeds, so the failure expected below arises when the server turns the
    // object back into a stanza.
    ASSERT_EQ(CfgSvrStanzaObjectFromStanzaType(&request->stanza, empty), 1);
    StnzRelease(&empty);
    EXPECT_EQ(process(), 0);
    EXPECT_EQ(served(), kDrives);
}

TEST_F(CfgSvr, KeyObjectsKeepAbsentValuesAndMayNotClaimMoreValuesThanTheyCarry) {
    StnzKeyT* key = nullptr;
    ASSERT_EQ(StnzCreateKey(&key, "k", 1), 1);
    // The cast gives all three elements the type const char*; a bare nullptr would keep the list
    // from having one deducible type.
    for (const char* v : {"one", static_cast<const char*>(nullptr), "three"})
        ASSERT_EQ(StnzAddValueToKey(&key, v), 1);
    CfgStnzKeyO* object = nullptr;
    ASSERT_EQ(CfgSvrStnzKeyObjectFromStnzKeyType(&object, key), 1);
    // The absent value counts too and keeps its place between the other two.
    EXPECT_EQ(object->valueCount, 3);
    CfgStnzKeyO* carried = roundTrip(object);
    StnzKeyT* back = nullptr;
    ASSERT_EQ(CfgSvrStnzKeyTypeFromStnzKeyObject(&back, carried), 1);
    EXPECT_STREQ(back->keyword, "k");
    EXPECT_EQ(values(back), (std::vector<std::string>{"one", "<absent>", "three"}));
    StnzReleaseKey(&back);

    // A count from outside larger than the values sent (or negative) is refused, not allocated.
    for (int32_t count : {4, 1 << 30, -1}) {
        // The object still carries three values and only the stated count changes, so 4 probes the
        // exact limit, one past the end.
        carried->valueCount = count;
        EXPECT_EQ(CfgSvrStnzKeyTypeFromStnzKeyObject(&back, carried), 0);
        EXPECT_EQ(back, nullptr);
    }
    carried->valueCount = 2; // fewer: the first two
    ASSERT_EQ(CfgSvrStnzKeyTypeFromStnzKeyObject(&back, carried), 1);
    EXPECT_EQ(values(back), (std::vector<std::string>{"one", "<absent>"}));
    StnzReleaseKey(&back);
    ObjRelease(&carried);
    ObjRelease(&object);
    StnzReleaseKey(&key);

    EXPECT_EQ(CfgSvrStnzKeyObjectFromStnzKeyType(&object, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("CfgSvrStnzKeyObjectFromStnzKeyType Failed"));
    EXPECT_EQ(CfgSvrStnzKeyTypeFromStnzKeyObject(&back, nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("CfgSvrStnzKeyTypeFromStnzKeyObject failed"));
}

TEST_F(CfgSvr, AddEntryWithoutDuplicatesOfAPresentValueFailsAndLeavesTheFile) {
    // For value lists the title field names the category and the keyword field names the stanza's
    // title, so List and Names address [List:Names], whose entries stand under the keyword value.
    make(CFG_SVR_ADD_ENTRY_TO_VALUE_LIST, "vm1", "x.cfg", "List", "Names");
    // The list holds a in lower case, so A counts as present only because ignoreCase is set
    // together with noDuplicates.
    request->value = ObjStringNew("A");
    request->noDuplicates = 1;
    request->ignoreCase = 1;
    EXPECT_EQ(process(), 0);
    EXPECT_EQ(reply->list, nullptr);
    EXPECT_EQ(served(), kDrives);
    EXPECT_TRUE(hvtest::Traced("CfgSvrHandleCfgAddEntryToValueList returned FALSE"));

    // A new value goes in, and the reply carries the list after the change.
    ObjRelease(&request->value);
    // The same request is sent again with both flags still set; c differs from a and b, so it
    // passes the duplicate check.
    request->value = ObjStringNew("c");
    ASSERT_EQ(process(), 1);
    ASSERT_NE(reply->list, nullptr);
    std::vector<std::string> got;
    for (ListNodeO* node = reply->list->first; node != nullptr; node = node->next)
        got.push_back(ObjGetString(node->item));
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_NE(served().find("[List:Names]\nvalue=a,b,c\n"), std::string::npos);
}

TEST_F(CfgSvr, EveryRequestCodeReachesItsLocalOperation) {
    // One request of each code against vm1's file, in an order where each finds what it needs.
    StnzT* stanza = nullptr;
    ASSERT_EQ(StnzCreate(&stanza, nullptr, "Added", 1), 1);
    ASSERT_EQ(StnzSetKeywordFromString(&stanza, "k", "v", 1), 1);
    struct Step {
        int32_t code;
        const char* title;
        const char* keyword;
        const char* value;
        const char* expect; // text the file then holds ("" : not checked)
    };
    // The steps share one file and build on each other. Retries goes from 3 to 3,4 to 4 and is
    // then removed, and Added must exist before it can be replaced. The list is fetched directly
    // before the step that sends it back.
    const Step steps[] = {
        {CFG_SVR_SET_KEY, "Jobs", "Retries", "3", "[Jobs]\nTimeout=5\nRetries=3\n"},
        {CFG_SVR_ADD_VALUE_TO_KEY, "Jobs", "Retries", "4", "Retries=3,4\n"},
        {CFG_SVR_REMOVE_VALUE_FROM_KEY, "Jobs", "Retries", "3", "Retries=4\n"},
        {CFG_SVR_REMOVE_KEY, "Jobs", "Retries", nullptr, "[Jobs]\nTimeout=5\n\n"},
        {CFG_SVR_ADD_STANZA, nullptr, nullptr, nullptr, "[Added]\nk=v\n"},
        {CFG_SVR_REPLACE_STANZA, nullptr, nullptr, nullptr, "[Added]\nk=v\n"},
        {CFG_SVR_REMOVE_ENTRY_FROM_VALUE_LIST, "List", "Names", "a", "[List:Names]\nvalue=b\n"},
        {CFG_SVR_GET_KEY, "Jobs", "Timeout", nullptr, ""},
        {CFG_SVR_GET_STANZA, "Drives", nullptr, nullptr, ""},
        {CFG_SVR_GET_STANZA_LIST, nullptr, nullptr, nullptr, ""},
        {CFG_SVR_REPLACE_STANZA_LIST, nullptr, nullptr, nullptr, ""},
    };
    ListO* list = nullptr;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        make(s.code, "vm1", "x.cfg", s.title, s.keyword);
        if (s.value != nullptr)
            request->value = ObjStringNew(s.value);
        if (s.code == CFG_SVR_ADD_STANZA || s.code == CFG_SVR_REPLACE_STANZA) {
            // Converted anew for each request, because the request owns the object and the next
            // make() releases it.
            ASSERT_EQ(CfgSvrStanzaObjectFromStanzaType(&request->stanza, stanza), 1);
        }
        if (s.code == CFG_SVR_REPLACE_STANZA_LIST) {
            // The reference moves into the request, which releases it later; clearing the local
            // pointer leaves a single owner.
            request->stanzaList = list;
            list = nullptr;
        }
        ASSERT_EQ(process(), 1);
        if (s.code == CFG_SVR_GET_STANZA_LIST) {
            ASSERT_NE(reply->list, nullptr);
            // The four stanzas of kDrives plus Added.
            EXPECT_EQ(reply->list->count, 5);
            list = reply->list; // sent back whole by the next step
            // The next process() releases this reply before handing the request to the server;
            // without a second reference the list would go with it.
            ObjIncRefCount(list);
        }
        if (s.expect[0] != '\0') {
            EXPECT_NE(served().find(s.expect), std::string::npos) << served();
        }
    }
    // Kept out of the table because its result is text that must be missing, while the table looks
    // for text that must be present.
    make(CFG_SVR_REMOVE_STANZA, "vm1", "x.cfg", "Added");
    ASSERT_EQ(process(), 1);
    EXPECT_EQ(served().find("[Added]"), std::string::npos);
    StnzRelease(&stanza);
}

TEST_F(CfgSvr, ClientCallsFailAtOnceWithoutArgumentsOrAConnection) {
    int32_t value = 0;
    // Not connected to a communications manager: the send fails, the getter gives its default.
    EXPECT_EQ(CfgSvrGetInteger(&value, "vm1", "srv", "x.cfg", "Jobs", "Timeout", nullptr, 30), 0);
    // The file on disk says 5, so 30 shows that the default was used and that a failed send does
    // not fall back to reading the local file.
    EXPECT_EQ(value, 30);
    EXPECT_TRUE(hvtest::Traced("Failed to send config request"));
    EXPECT_TRUE(hvtest::Traced("CfgSvrGetKey failed"));

    StnzKeyT* key = nullptr;
    // A null server is caught by the argument check, whose message prints every argument.
    EXPECT_EQ(CfgSvrGetKey(&key, "vm1", nullptr, "x.cfg", "Jobs", "Timeout", nullptr), 0);
    EXPECT_TRUE(
        hvtest::Traced("Invalid arguments to CfgSvrGetKey. Client : vm1, Server : (null), File : x.cfg, "
                       "Title : Jobs, Key : Timeout"));
    EXPECT_EQ(CfgSvrSetInteger("", "srv", "x.cfg", "Jobs", "Timeout", nullptr, 1), 0);
    EXPECT_TRUE(hvtest::Traced("Remote config - invalid client :  or server : srv"));
    EXPECT_EQ(CfgSvrSendConfigRequest(&reply, nullptr, "srv", CFG_SVR_GET_KEY), 0);
    EXPECT_TRUE(hvtest::Traced("Invalid server config request"));
    // The rejected set call did not fall back to writing locally either.
    EXPECT_EQ(served(), kDrives);
}

TEST_F(CfgSvr, ABodyOfTheseKindsInAnotherShapeIsRefusedWhenRead) {
    // A request whose stream names another field format for the request kind (integers where
    // the strings are) must not become an object that the server would read as a request.
    ASSERT_EQ(CfgSvrInitialize(), 1);
    make(CFG_SVR_GET_KEY, "vm1", "x.cfg", "Jobs", "Timeout");
    int32_t size = ObjSerializedSize(request);
    ASSERT_GT(size, 0);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    ASSERT_EQ(ObjSerializeToMemorySized(request, bytes.data(), size), size);
    const std::string format = CFG_SVR_CONFIG_REQUEST_FORMAT;
    std::string stream(bytes.begin(), bytes.end());
    // The format string stands as plain text in the stream, which is why it can be found and
    // overwritten in place.
    size_t at = stream.find(format);
    ASSERT_NE(at, std::string::npos);
    const std::string other = "i;i;i;i;i;i;i;o;i;o;o;b;b;b;o;"; // the same length
    // With equal lengths the total size and the position of all later bytes stay as they were, so
    // only the format differs.
    ASSERT_EQ(other.size(), format.size());
    memcpy(bytes.data() + at, other.data(), other.size());
    void* read = nullptr;
    // Zero and negative results both count as failure, and no object may be handed out.
    EXPECT_LE(ObjReconstructFromMemorySized(&read, bytes.data(), size), 0);
    EXPECT_EQ(read, nullptr);
    EXPECT_TRUE(hvtest::TracedContaining("has changed shape"));
}
