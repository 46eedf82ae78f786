// The client management, domain management and status screens on an Xvfb of the case's own,
// their replies handed in as the request machinery hands them: the clients and available
// machines trees stay apart and an added machine moves across, finds and refusals show their
// texts, a distribution file is read with its second object as the list's cookie and a file
// that holds none is refused; the legacy server list is made anew from each answer with the
// rest of gui.cfg left as it was, a new default server moves first; the status screen's
// operator messages follow the server's version and a sixth screen is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include <Xm/FileSB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "core/tree.h"
#include "coretest.h"
#include "guiactions.h"
#include "guiclients.h"
#include "guidomain.h"
#include "guibackup.h"
#include "guilogpriv.h"
#include "guilogscreen.h"
#include "guirestore.h"
#include "guistatus.h"
#include "guireportshow.h"
#include "hvtest.h"
#include "messages/coreplg.h"
#include "messages/msgaud.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "messages/nmgr.h"
#include "messages/plgaction.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpath.h"
#include "scheduler/schedgui.h"
#include "replykit.h"
#include "xctltest.h"

namespace {

using replykit::Pool;
using replykit::Reply;

/* Machine - a machine node's data as the core plug-in sends it */
GuiTreeDataO* Machine(const char* name, int32_t type) {
    // The caller owns the one reference made here. Tree() gives it up once the node is in a tree,
    // while the domain test stores it straight in a request's context and so hands it over.
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = Pool(name);
    return d;
}

// Builds a flat tree that reads in the order of the names given. The names are walked backwards
// because a new root item goes in front: for testhost, alpha the loop adds alpha first, then
// testhost before it.
TreeO* Tree(std::initializer_list<const char*> names, int32_t type) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    for (auto it = std::rbegin(names); it != std::rend(names); ++it) {
        GuiTreeDataO* d = Machine(*it, type);
        TreeAddRootItem(d, tree);
        // The tree holds its own reference to the data, so the local one is dropped here and the
        // tree alone keeps the node's data alive.
        ObjRelease(&d);
    }
    return tree;
}

// Joins the top level names with single spaces and does not go down into children. A null tree and
// an empty one both give "", so an expected "" says that nothing is shown, not which of the two it
// was. The cast requires that each root node carries a GuiTreeDataO.
std::string Names(TreeO* tree) {
    std::string out;
    for (TreeNodeO* at = tree != nullptr ? tree->first : nullptr; at != nullptr; at = at->next)
        out += (out.empty() ? "" : " ") + std::string(static_cast<GuiTreeDataO*>(at->object)->view.text);
    return out;
}

// Gives the first root node of that name, or null. The pointer is borrowed from the tree, so a
// caller who keeps it, or its data, beyond the next refresh of the tree has to raise a count
// itself.
TreeNodeO* NodeNamed(TreeO* tree, const std::string& name) {
    for (TreeNodeO* at = tree != nullptr ? tree->first : nullptr; at != nullptr; at = at->next)
        if (name == static_cast<GuiTreeDataO*>(at->object)->view.text)
            return at;
    return nullptr;
}

/* Details - a machine record of an available machines answer; version 0 leaves the key out */
NmgrMachineDetailsO* Details(const char* name, int32_t version, bool server) {
    NmgrMachineDetailsO* m = nullptr;
    ObjCreate(&m, NmgrMachineDetailsO, NMGR_MACHINE_DETAILS_MAGIC, NMGR_MACHINE_DETAILS_FORMAT,
              MemGetDefaultPoolId());
    m->status = 1;
    m->server = server ? 1 : 0;
    m->securityAccess = 1;
    StnzCreate(&m->stanza, nullptr, name, 4);
    // Leaving the key out makes a machine whose version is unknown, which is another case than an
    // old version. The legacy list tests use both: tee with 6999 and vee with no key at all.
    if (version != 0)
        StnzSetKeywordFromInteger(&m->stanza, "HVVersion", version, 1);
    return m;
}

// Takes over the machines passed in: each is added to the list, which holds its own reference, and
// the creation reference is then released. That is why callers can write Details(...) inline and
// release nothing but the list.
ListO* Machines(std::initializer_list<NmgrMachineDetailsO*> machines) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (NmgrMachineDetailsO* m : machines) {
        ListAddLastItem(list, m);
        ObjRelease(&m);
    }
    return list;
}

/* ViewRequest - an action request on a view's top, as a default method's refresh makes one */
GuiAsyncRequestO* ViewRequest(int32_t view, void* context = nullptr, const char* server = "testhost") {
    // The view's id travels in the sent action's method. An update tree reply carries this request
    // with it, and that is how a handler with several trees can tell which one the new nodes are
    // for.
    PluginDoActionO* sent = nullptr;
    ObjCreate(&sent, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    sent->method = view;
    return replykit::Request(context, server, sent);
}

// Builds the answer to a find: whether the machine replied, the name asked for and whether it is a
// server. The client screen's cases leave server at 0, and the domain screen's cases set it to
// reach their different texts.
CoreFindMachineResultO* Found(int32_t found, const char* name, int32_t server) {
    CoreFindMachineResultO* r = nullptr;
    ObjCreate(&r, CoreFindMachineResultO, CORE_FIND_MACHINE_RESULT_MAGIC, CORE_FIND_MACHINE_RESULT_FORMAT,
              MemGetDefaultPoolId());
    r->found = found;
    r->name = Pool(name);
    r->server = server;
    return r;
}

// Stands for one line of a methods menu. The tests pass it to a screen's method selected callback,
// where methodId picks the action: 10 on the clients screen, and 8, 9, 11 and 20 on the status
// screen.
PitMethodO* GuiMethod(int32_t id) {
    PitMethodO* method = nullptr;
    ObjCreate(&method, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId());
    method->name = Pool("Method");
    method->methodId = id;
    ObjCreate(&method->address, ProcAddressO, PROC_ADDRESS_MAGIC, PROC_ADDRESS_FORMAT, MemGetDefaultPoolId());
    method->address->serviceName = Pool("GUI");
    return method;
}

/* Said - whether a box over the shell shows the text (its line breaks are the box's own) */
bool Said(Widget shell, std::string text) {
    // Line breaks are erased, not turned into spaces, so a text written here as "browse, \nbackup"
    // is looked for as "browse, backup". The whole text has to match, since a part of a box's text
    // is not enough.
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    std::vector<std::string> said = replykit::Messages(shell);
    return std::find(said.begin(), said.end(), text) != said.end();
}

// Puts each text in brackets for a failed check's output, so that an empty message or one with
// spaces at its ends can still be seen.
std::string AllSaid(Widget shell) {
    std::string out;
    for (const std::string& s : replykit::Messages(shell))
        out += "[" + s + "] ";
    return out;
}

// Reads the resource and not the state of the window. It tells which of two managed forms the
// screen has switched to, even while the shell itself is not on the display.
bool Mapped(Widget w) {
    Boolean mapped = False;
    XtVaGetValues(w, XmNmappedWhenManaged, &mapped, nullptr);
    return mapped == True;
}

/* The screens live for the process, as in the GUI: what they hold at the end is theirs. */
class Screens : public hvtest::CoreTest, public XScreen {
protected:
    // The tests look for trace lines by their text, so the level has to be set before SetUp starts
    // anything. The block check is off because the screens keep their memory after a test ends.
    Screens() {
        traceLevel_ = TRACE_LIBVERBOSE;
        checkBlocks_ = false;
    }
    // The three files are written before the base fixture and the screen start, so that the first
    // reading of the configuration finds them. testhost is this machine at version 7000, and
    // oldbox is a server whose version is nowhere given. Both are listed as legacy servers.
    void SetUp() override {
        home.write("config/configure.cfg", "[Machine]\nName=testhost\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7000\n\n");
        home.write("config/gui.cfg", "[Servers]\nNames=testhost,oldbox\nLegacy Servers=testhost,oldbox\n\n"
                                     "[Config]\nKeep=1\nJob Refresh Rate In Milliseconds=5000\n\n");
        hvtest::CoreTest::SetUp();
        OpenScreen();
        Realize();
    }
    void TearDown() override {
        // The count is taken while the screens still hold their objects and before the base class
        // tears down, so that what they keep becomes the expected number and is not reported as
        // left behind.
        objects_ = ObjCount();
        CloseScreen();
        hvtest::CoreTest::TearDown();
    }

    // Calls the handler directly and then drops the reply, so a handler must take its own
    // reference to what it wants to keep. A reply can be sent once, but the request inside it
    // lives on through the test's own reference and can be put into another reply.
    void Send(GuiAsyncCallbackT callback, GuiAsyncReturnO* r) {
        callback(r);
        ObjRelease(&r);
    }

    hvtest::TempHome home;
};

TEST_F(Screens, ClientsAndAvailableMachinesStayApartAndAnAddedMachineMovesAcross) {
    // Init comes first and Open second, and the record is fetched after both. Replies are handed
    // in once the shell can be seen, so the trees they fill belong to a finished screen.
    GuiInitClientMgmnt(top);
    GuiOpenClientMgmntScreen(top, nullptr, nullptr);
    GuiClientMgmntScreen* s = GuiClientMgmntScreenRecord();
    ASSERT_NE(s, nullptr);
    Widget shell = s->widgets[0];
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
    EXPECT_TRUE(hvtest::Traced("Logon as legacy successful, continuing with client management setup") ||
                hvtest::TracedStartingWith("Logon as "))
        << "the legacy server's logon did not set the screen up";

    TreeO* clients = Tree({"testhost", "alpha"}, 2);
    // The request names the clients view, so the update goes to the clients tree and leaves the
    // machines tree alone.
    GuiAsyncRequestO* view = ViewRequest(GUI_VIEW_CLIENTS);
    Send(GuiClientMgmntProcessResults, Reply(PLUGIN_UPDATE_TREE_MSG, view, replykit::Update(2, clients)));
    EXPECT_EQ(Names(GuiTreeHolderTree(s->clientsHolder)), "testhost alpha");

    /* The machines the server knows leave out its clients, sorted by name. */
    Send(GuiClientMgmntProcessResults,
         Reply(CORE_PLG_AVAILABLE_MACHINES_MSG, nullptr,
               Machines({Details("dave", 7000, true), Details("alpha", 7000, false),
                         Details("carol", 7000, false)})));
    // The answer held dave, alpha and carol. alpha is already in the clients tree and drops out,
    // and the other two are put in order. The clients must therefore have arrived before this
    // answer.
    EXPECT_EQ(Names(GuiTreeHolderTree(s->machinesHolder)), "carol dave");

    /* Added: carol goes first among the clients, and the refreshed machines leave her out. */
    TreeNodeO* carol = NodeNamed(GuiTreeHolderTree(s->machinesHolder), "carol");
    ASSERT_NE(carol, nullptr);
    GuiAsyncRequestO* add = replykit::Request(nullptr, "testhost", nullptr);
    // The context is set by hand to the node's own data, so its count is raised by hand too. The
    // tree and the request then each hold one reference, and the data stays valid when the refresh
    // below takes carol out of the machines tree.
    add->context = carol->object;
    ObjIncRefCount(carol->object);
    // The reply has no result object, and that counts as success. The refusal further down is an
    // ObjBoolean holding 0.
    Send(GuiClientMgmntProcessResults, Reply(CORE_PLG_ADD_CLIENT_REPLY_MSG, add, nullptr));
    EXPECT_EQ(Names(GuiTreeHolderTree(s->clientsHolder)), "carol testhost alpha");
    Send(GuiClientMgmntProcessResults,
         Reply(CORE_PLG_AVAILABLE_MACHINES_MSG, nullptr,
               Machines({Details("dave", 7000, true), Details("carol", 7000, false)})));
    // The server's answer still names carol. She is missing here because the add put her in the
    // clients tree, against which the answer is checked.
    EXPECT_EQ(Names(GuiTreeHolderTree(s->machinesHolder)), "dave");

    /* A false answer added nothing: dave stays available and the screen says so. */
    TreeNodeO* dave = NodeNamed(GuiTreeHolderTree(s->machinesHolder), "dave");
    ASSERT_NE(dave, nullptr);
    GuiAsyncRequestO* refused = replykit::Request(nullptr, "testhost", nullptr);
    refused->context = dave->object;
    ObjIncRefCount(dave->object);
    // The same message as for the add of carol, now with a false result. Both trees are compared
    // afterwards, because a refusal that still moved the node would show up in one of them.
    Send(GuiClientMgmntProcessResults, Reply(CORE_PLG_ADD_CLIENT_REPLY_MSG, refused, ObjBooleanNew(0)));
    EXPECT_TRUE(Said(shell, "Error Adding Client")) << AllSaid(shell);
    EXPECT_EQ(Names(GuiTreeHolderTree(s->clientsHolder)), "carol testhost alpha");
    EXPECT_EQ(Names(GuiTreeHolderTree(s->machinesHolder)), "dave");
    ObjRelease(&refused);

    /* Finds: a client, an available machine, a machine that does not answer. */
    struct Case {
        int32_t found;
        const char* name;
        const char* box;
    };
    // By now the clients are carol, testhost and alpha, and dave is the one available machine. So
    // each name reaches another branch: found among the clients, found among the available
    // machines, not found. The three texts differ, so a box left from an earlier case cannot pass
    // for a later one.
    for (const Case& c : {Case{1, "alpha", "Machine \"alpha\" is already a client"},
                          Case{1, "dave", "Machine \"dave\" is already in available machines list"},
                          Case{0, "zed", "Unable to contact Halvoren on machine \"zed\""}}) {
        SCOPED_TRACE(c.name);
        Send(GuiClientMgmntProcessResults,
             Reply(CORE_PLG_FIND_MACHINE_REPLY_MSG, nullptr, Found(c.found, c.name, 0)));
        EXPECT_TRUE(Said(shell, c.box)) << AllSaid(shell);
    }
    EXPECT_EQ(Names(GuiTreeHolderTree(s->clientsHolder)), "carol testhost alpha")
        << "a find refreshed the trees";
    /* Once every machine the server knows is a client, the machines tree is emptied. */
    Send(GuiClientMgmntProcessResults,
         Reply(CORE_PLG_AVAILABLE_MACHINES_MSG, nullptr,
               Machines({Details("alpha", 7000, false), Details("carol", 7000, false)})));
    // Both machines in the answer are clients, so nothing is left to list. The empty result must
    // still be applied, or dave from the answer before would stay on the screen.
    EXPECT_EQ(Names(GuiTreeHolderTree(s->machinesHolder)), "") << "a client still shown as available";
    Settle();
    xs.Screenshot("guiclients-trees");
    ObjRelease(&add);
    ObjRelease(&view);
    ObjRelease(&clients);
}

TEST_F(Screens, ClientRefusalsShowTheirTexts) {
    GuiInitClientMgmnt(top);
    GuiOpenClientMgmntScreen(top, nullptr, nullptr);
    GuiClientMgmntScreen* s = GuiClientMgmntScreenRecord();
    ASSERT_NE(s, nullptr);
    Widget shell = s->widgets[0];

    /* A refused access check. */
    GuiJobFailedO* failed = nullptr;
    ObjCreate(&failed, GuiJobFailedO, GUI_JOB_FAILED_MAGIC, GUI_JOB_FAILED_FORMAT, MemGetDefaultPoolId());
    // Code 4 is the one that brings up the invalid password text. No request goes with the reply,
    // so the handler has to manage without one here.
    failed->code = 4;
    Send(GuiClientMgmntProcessResults, Reply(PLUGIN_JOB_FAILED_MSG, nullptr, failed));
    EXPECT_TRUE(
        Said(shell, "Invalid Password\nClient has been added but you will not be able to browse, \nbackup or "
                    "restore until a correct password is supplied."))
        << AllSaid(shell);

    /* The auditor's refusal of a new client group. */
    AudAddClientGroupResponseO* refused = nullptr;
    ObjCreate(&refused, AudAddClientGroupResponseO, AUD_ADD_CLIENTGROUP_RESPONSE_MAGIC,
              AUD_ADD_CLIENTGROUP_RESPONSE_FORMAT, MemGetDefaultPoolId());
    // The auditor's own words are placed between quotes in the screen's text. They contain quotes
    // already, which is why the expected message has nested ones.
    refused->error = Pool("Permission denied - 'Administer client groups' privilege required");
    Send(GuiClientMgmntProcessResults, Reply(AUD_ADD_CLIENTGROUP_RESPONSE_MSG, nullptr, refused));
    EXPECT_TRUE(Said(
        shell,
        "Failed to add client group - 'Permission denied - 'Administer client groups' privilege required'"))
        << AllSaid(shell);

    /* Configure on a client below version 7 (unknown here: no version at all). */
    TreeO* clients = Tree({"carol"}, 2);
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, clients->first);
    GuiAsyncRequestO* methods = nullptr;
    ASSERT_EQ(GuiBuildMethodRequest(&methods, nodes, GUI_VIEW_CLIENTS, 0, 10, 10, 0, "testhost",
                                    GuiClientMgmntProcessResults),
              1);
    // The menu callback receives two things: the method picked and the reply that the menu was
    // built from. The nodes it acts on are reached through the request inside that reply, so
    // methods has to be made before menu.
    GuiAsyncReturnO* menu = Reply(DBPLG_METHODS_MSG, methods, nullptr);
    PitMethodO* configure = GuiMethod(10);
    GuiClientMethodSelectedCB(configure, menu);
    EXPECT_TRUE(Said(shell, "The selected client does not support this feature.")) << AllSaid(shell);
    EXPECT_TRUE(hvtest::Traced("Unable to configure client, version was 0"));
    // The refusal has to come before the configure screen is made. Checking the pointer shows that
    // the message did not merely appear on top of an opened screen.
    EXPECT_EQ(s->configureScreen, nullptr);

    /* A file that holds no distribution is refused before anything is sent. */
    XmFileSelectionBoxCallbackStruct ok{};
    // Plays a press of OK by calling the dialog's callbacks with a filled struct. XtCallCallbacks
    // returns after the callbacks have run, so the compound string can be freed right after it.
    ok.reason = XmCR_OK;
    ok.value = XmStringCreateLocalized(const_cast<char*>("/etc/hostname"));
    XtCallCallbacks(s->fileDialog, XmNokCallback, &ok);
    XmStringFree(ok.value);
    EXPECT_TRUE(Said(shell, "Installation Error\n\nThe selected file is not a valid module distribution "
                            "file\n\n/etc/hostname"))
        << AllSaid(shell);
    // The dialog is taken down for a refused file as well, so the user sees the error and has to
    // open the dialog again for another try.
    EXPECT_FALSE(XtIsManaged(s->fileDialog));
    Settle();
    xs.Screenshot("guiclients-refusals");
    ObjRelease(&configure);
    ObjRelease(&menu);
    ObjRelease(&methods);
    ObjRelease(&nodes);
    ObjRelease(&clients);
}

/* The distribution reader keeps no object behind. */
class Distribution : public hvtest::CoreTest {
protected:
    Distribution() { checkBlocks_ = false; /* the object reader's first uses of the kinds stay */ }
    void Write(const std::string& path, std::initializer_list<void*> objects) {
        // The objects are written one after another into the same stream, and the file has nothing
        // else in it, neither a count nor a header of its own. The reader therefore learns whether
        // there is a second object by trying to read on.
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (void* o : objects)
            ASSERT_EQ(ObjSerializeToFP(o, f), 1);
        fclose(f);
    }
    hvtest::TempHome home;
};

TEST_F(Distribution, TheSecondObjectBecomesTheListsCookieAndOtherFilesAreRefused) {
    DistributionModuleO* module = nullptr;
    ObjCreate(&module, DistributionModuleO, DISTRIBUTION_MODULE_MAGIC, DISTRIBUTION_MODULE_FORMAT,
              MemGetDefaultPoolId());
    ObjStringO* second = ObjStringNew("extensions");
    ObjStringO* notOne = ObjStringNew("not a distribution");
    // The same module goes into two files, so the second object is the one difference between
    // them. The third file holds a valid object of the wrong kind, which tests the kind check and
    // not the parsing.
    Write(home.file("one.dist"), {module});
    Write(home.file("two.dist"), {module, second});
    Write(home.file("string.dist"), {notOne});

    struct Case {
        std::string path;
        int32_t result;
        const char* cookie; /* null: no list, or a list without cookie */
    };
    // Three results are told apart: 1 for a distribution, -1 for a file that opens but holds none,
    // be it another object or plain text, and 0 for a file that is not there. The output pointer
    // is set for 1 and stays null otherwise.
    for (const Case& c :
         {Case{home.file("one.dist"), 1, nullptr}, Case{home.file("two.dist"), 1, "extensions"},
          Case{home.file("string.dist"), -1, nullptr}, Case{"/etc/hostname", -1, nullptr},
          Case{home.file("missing.dist"), 0, nullptr}}) {
        SCOPED_TRACE(c.path);
        void* read = nullptr;
        EXPECT_EQ(GuiClientReadDistribution(c.path.c_str(), &read), c.result);
        EXPECT_EQ(read != nullptr, c.result == 1);
        if (read != nullptr) {
            // The extra object hangs on the module's list named unused, as its cookie. For
            // two.dist that is the string "extensions". For one.dist a missing list and a list
            // without a cookie are both accepted.
            ListO* list = static_cast<DistributionModuleO*>(read)->unused;
            void* cookie = list != nullptr ? list->cookie : nullptr;
            if (c.cookie == nullptr)
                EXPECT_EQ(cookie, nullptr);
            else
                EXPECT_STREQ(ObjGetString(cookie), c.cookie);
        }
        // Runs for the refused files too, where read is still null. The pointer is declared inside
        // the loop, so no case sees the result of the one before.
        ObjRelease(&read);
    }
    ObjRelease(&notOne);
    ObjRelease(&second);
    ObjRelease(&module);
}

TEST_F(Screens, TheLegacyListIsMadeAnewFromEachAnswer) {
    const std::string cfg = home.file("config/gui.cfg");
    const std::string before = hvtest::ReadFile(cfg);
    // Reads the list back through the configuration code and not from the file's text, so a
    // rewrite that the reader did not notice would fail as well. A missing or empty list gives "".
    auto legacy = [] {
        ListO* values = nullptr;
        CfgGetValueList(&values, "gui.cfg", "Servers", "Legacy Servers");
        std::string out;
        for (ListNodeO* n = values != nullptr ? values->first : nullptr; n != nullptr; n = n->next)
            out += (out.empty() ? "" : " ") + std::string(ObjGetString(n->item));
        ObjRelease(&values);
        return out;
    };
    // Legacy means a version below 7000 or none at all: tee with 6999 and vee without a key are
    // listed, you with 7000 is not. testhost and oldbox from the fixture's file go too, since the
    // answer does not name them.
    ListO* first =
        Machines({Details("tee", 6999, true), Details("you", 7000, true), Details("vee", 0, true)});
    EXPECT_EQ(GuiServerWriteLegacyServers(first), 1);
    EXPECT_EQ(legacy(), "tee vee");
    // No machine here qualifies, so the key has to be written with an empty value. Skipping the
    // write when there is nothing to list would leave tee and vee in place.
    ListO* second = Machines({Details("you", 7000, true)});
    EXPECT_EQ(GuiServerWriteLegacyServers(second), 1);
    EXPECT_EQ(legacy(), "") << "a server no longer available stayed";

    // The new text is first written to gui.cfg.new beside the real file. access returning non-zero
    // here means that this file is gone again after the rewrite.
    EXPECT_NE(access((cfg + ".new").c_str(), F_OK), 0) << "the rewrite left its new file";
    ObjRelease(&second);
    ObjRelease(&first);
}

/* Only the key's own line changes: cmp judges the file against the input with that line set. */
TEST_F(Screens, TheLegacyListChangesNoOtherByteOfGuiCfg) {
    const std::string cfg = home.file("config/gui.cfg");
    struct Case {
        const char* name;
        const char* input; /* null: no gui.cfg */
        const char* expected;
    };
    // Two cases to watch. In the one with carriage returns, the indented "legacy servers = a, b"
    // is replaced as a whole line, so its indent and spelling go but its \r\n stays. In "# only a
    // comment", the last line has no line end, so one is added, then a blank line, then the
    // stanza.
    const Case cases[] = {
        {"comments, blank lines and the order of stanzas and keys stay",
         "# the operator's notes\n[Config]\nKeep=1\n\n; servers\n[Servers]\nNames=testhost,tee\n"
         "# old ones below\nLegacy Servers=gone\nDefault Port = 5\n\n[Last]\nX=1\n",
         "# the operator's notes\n[Config]\nKeep=1\n\n; servers\n[Servers]\nNames=testhost,tee\n"
         "# old ones below\nLegacy Servers=tee,vee\nDefault Port = 5\n\n[Last]\nX=1\n"},
        {"the key is found without regard to case and keeps its line end",
         "[servers]\r\n  legacy servers = a, b\r\nNames=x\r\n",
         "[servers]\r\nLegacy Servers=tee,vee\r\nNames=x\r\n"},
        {"a missing key follows the stanza's last key", "[Servers]\nNames=a\n# tail comment\n\n[Z]\nY=2\n",
         "[Servers]\nNames=a\nLegacy Servers=tee,vee\n# tail comment\n\n[Z]\nY=2\n"},
        {"later keys of the stanza go, another stanza's stays",
         "[Servers]\nLegacy Servers=a\nNames=b\nLegacy Servers=c\n[Other]\nLegacy Servers=keep\n",
         "[Servers]\nLegacy Servers=tee,vee\nNames=b\n[Other]\nLegacy Servers=keep\n"},
        {"a missing stanza is added after the last line", "# only a comment",
         "# only a comment\n\n[Servers]\nLegacy Servers=tee,vee\n"},
        {"a missing file is made", nullptr, "[Servers]\nLegacy Servers=tee,vee\n"},
        {"the displayable stanza keeps the list in its value key",
         "[Servers]\nNames=a\n\n[Servers:Legacy Servers]\nvalue=old\n# c\n",
         "[Servers]\nNames=a\n\n[Servers:Legacy Servers]\nvalue=tee,vee\n# c\n"},
    };
    // One answer serves all the cases, so the list to be written is tee,vee each time and the
    // cases differ by the input file alone.
    ListO* machines =
        Machines({Details("tee", 6999, true), Details("you", 7000, true), Details("vee", 0, true)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.input != nullptr)
            home.write("config/gui.cfg", c.input);
        else
            unlink(cfg.c_str());
        // The expected text is written to a file of its own because cmp compares two files byte by
        // byte. Differences that a line by line check could miss, such as a lost \r or a missing
        // last line end, give a status other than 0.
        home.write("expected.cfg", c.expected);
        EXPECT_EQ(GuiServerWriteLegacyServers(machines), 1);
        EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {cfg, home.file("expected.cfg")}).status, 0)
            << hvtest::ReadFile(cfg);
        // Equal bytes do not show that the reader understands the result. The list is read back
        // for each case, which matters most for the displayable stanza, where it sits under a
        // value key and not under its own name.
        ListO* values = nullptr;
        CfgGetValueList(&values, "gui.cfg", "Servers", "Legacy Servers");
        std::string read;
        for (ListNodeO* n = values != nullptr ? values->first : nullptr; n != nullptr; n = n->next)
            read += (read.empty() ? "" : " ") + std::string(ObjGetString(n->item));
        ObjRelease(&values);
        EXPECT_EQ(read, "tee vee") << "the configuration reads another list";
        EXPECT_NE(access((cfg + ".new").c_str(), F_OK), 0) << "the rewrite left its new file";
    }
    ObjRelease(&machines);
}

TEST_F(Screens, DomainFindsAndANewDefaultServerFirst) {
    GuiInitServerMgmnt(top);
    GuiOpenServerMgmntScreen(top, nullptr, nullptr);
    GuiServerMgmntScreen* d = GuiServerMgmntScreenRecord();
    ASSERT_NE(d, nullptr);
    Widget shell = d->widgets[0];
    ASSERT_TRUE(Pump([&] { return Viewable(shell); }));

    TreeO* servers = Tree({"testhost", "tee"}, 1);
    GuiAsyncRequestO* view = ViewRequest(GUI_VIEW_CONTROLLED_SERVERS);
    // testhost and tee become the controlled servers. This has to come before the available
    // machines, because that answer is filtered against this tree.
    Send(GuiServerMgmntProcessResults, Reply(PLUGIN_UPDATE_TREE_MSG, view, replykit::Update(2, servers)));
    Send(GuiServerMgmntProcessResults, Reply(CORE_PLG_AVAILABLE_MACHINES_MSG, nullptr,
                                             Machines({Details("tee", 7000, true), Details("you", 7000, true),
                                                       Details("carol", 7000, false)})));
    // Two filters work on the answer: tee drops out as already controlled, and carol because her
    // record says she is no server. Only you is left.
    EXPECT_EQ(Names(GuiTreeHolderTree(d->availableHolder)), "you") << "clients or controlled servers offered";

    struct Case {
        int32_t found;
        const char* name;
        int32_t server;
        const char* box;
    };
    // The order of the checks shows here. you and tee are both found servers and are told apart by
    // the tree that holds them. carol is found with server 0 and gets a text of her own. zed was
    // not found, so his server value does not matter.
    for (const Case& c : {Case{1, "you", 1, "Server \"you\" is already in available server list"},
                          Case{1, "tee", 1, "Machine \"tee\" is already a controlled server"},
                          Case{1, "carol", 0, "Machine \"carol\" found but is not a server"},
                          Case{0, "zed", 0, "Unable to contact Halvoren on machine \"zed\""}}) {
        SCOPED_TRACE(c.name);
        Send(GuiServerMgmntProcessResults,
             Reply(CORE_PLG_FIND_MACHINE_REPLY_MSG, nullptr, Found(c.found, c.name, c.server)));
        EXPECT_TRUE(Said(shell, c.box)) << AllSaid(shell);
    }

    /* Make Default answered false changes nothing; answered true, the server goes first. */
    auto defaultReply = [&](const char* name, int32_t answer) {
        // The node is looked up again on each call, as an earlier reply may have rearranged the
        // tree. A failed ASSERT leaves just this lambda, not the whole test.
        TreeNodeO* node = NodeNamed(GuiTreeHolderTree(d->serversHolder), name);
        ASSERT_NE(node, nullptr) << name;
        GuiAsyncRequestO* request = replykit::Request(nullptr, "testhost", nullptr);
        // Here the context is the tree node itself and not its data, as the reply is about a node
        // that is already shown and has to move. The request holds a counted reference, which goes
        // when the request is released.
        if (ObjIncRefCount(node))
            request->context = node;
        Send(GuiServerMgmntProcessResults,
             Reply(CORE_PLG_SET_DEFAULT_SERVER_REPLY_MSG, request, ObjBooleanNew(answer)));
        ObjRelease(&request);
    };
    EXPECT_EQ(Names(GuiTreeHolderTree(d->serversHolder)), "testhost tee");
    defaultReply("tee", 0);
    EXPECT_EQ(Names(GuiTreeHolderTree(d->serversHolder)), "testhost tee");
    defaultReply("tee", 1);
    EXPECT_EQ(Names(GuiTreeHolderTree(d->serversHolder)), "tee testhost");

    /* An add the core plug-in refused (a duplicate) leaves the tree as it was. */
    GuiAsyncRequestO* add = replykit::Request(nullptr, "testhost", nullptr);
    // The new data object goes straight into the request, which takes over its reference. Nothing
    // else in the test holds it, so add has to outlive both replies below.
    add->context = Machine("you", 1);
    Send(GuiServerMgmntProcessResults, Reply(CORE_PLG_ADD_SERVER_REPLY_MSG, add, ObjBooleanNew(0)));
    EXPECT_EQ(Names(GuiTreeHolderTree(d->serversHolder)), "tee testhost");
    // The same request is answered a second time, now with true. The new server goes to the front,
    // before tee, which became the default above, and the order reads you tee testhost.
    Send(GuiServerMgmntProcessResults, Reply(CORE_PLG_ADD_SERVER_REPLY_MSG, add, ObjBooleanNew(1)));
    EXPECT_EQ(Names(GuiTreeHolderTree(d->serversHolder)), "you tee testhost");
    /* The last available server controlled now: the available tree is emptied. */
    Send(GuiServerMgmntProcessResults, Reply(CORE_PLG_AVAILABLE_MACHINES_MSG, nullptr,
                                             Machines({Details("tee", 7000, true), Details("you", 7000, true)})));
    // tee and you are both controlled by now, so the filter leaves nothing, and the empty result
    // must still replace the you shown before.
    EXPECT_EQ(Names(GuiTreeHolderTree(d->availableHolder)), "") << "a controlled server still shown as available";
    Settle();
    xs.Screenshot("guidomain-finds");
    ObjRelease(&add);
    ObjRelease(&view);
    ObjRelease(&servers);
}

TEST_F(Screens, StatusOperatorMessagesFollowTheServerVersionAndASixthScreenIsRefused) {
    GuiInitStatusMgmnt(top);
    GuiStatusScreen* s = GuiStatusScreenAt(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->shown, 0) << "the start-up's screen is made hidden";
    // Opening takes a screen that exists but is hidden before it makes another. The start-up made
    // number 0 hidden, so this call shows that one and number 1 stays null.
    GuiOpenStatusScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
    EXPECT_EQ(GuiStatusScreenAt(1), nullptr) << "the first opening made a second screen";
    ASSERT_EQ(s->shown, 1);
    ASSERT_TRUE(Pump([&] { return Viewable(s->widgets[0]); }));

    /* testhost is this machine, version 7000: the messages panel; oldbox, unknown: the log. */
    ASSERT_NE(s->server, nullptr) << "the legacy server's logon did not set the screen up";
    EXPECT_STREQ(s->server, "testhost");
    EXPECT_TRUE(Mapped(s->messagesForm));
    EXPECT_FALSE(Mapped(s->logForm));
    EXPECT_TRUE(GuiTreePanelIsTimerOn(s->messagesPanel));
    EXPECT_EQ(s->messagesPanel->interval, 1000);
    // Two rounds, so that going back to a server seen before is tested as well as the first
    // change. Combo positions count from 1 in the order of the Names key: 1 is testhost and 2 is
    // oldbox.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        GuiChangeComboSelection(s->serverCombo, 2, 1);
        EXPECT_STREQ(s->server, "oldbox");
        EXPECT_TRUE(Mapped(s->logForm));
        EXPECT_FALSE(Mapped(s->messagesForm));
        // The panel's timer has to stop along with the switch to the log, or the hidden panel
        // would go on asking for messages while another server is selected.
        EXPECT_FALSE(GuiTreePanelIsTimerOn(s->messagesPanel));
        GuiChangeComboSelection(s->serverCombo, 1, 1);
        EXPECT_STREQ(s->server, "testhost");
        EXPECT_TRUE(Mapped(s->messagesForm));
        EXPECT_FALSE(Mapped(s->logForm));
    }

    /* An update for the server no longer selected is not applied; one for the selected is. */
    TreeO* devices = Tree({"drive1"}, 2);
    // The server in the request is compared with the one now selected. This stands for an answer
    // that was still on its way when the user changed servers; applying it would show oldbox's
    // devices under testhost.
    GuiAsyncRequestO* old = ViewRequest(GUI_VIEW_DEVICE_STATUS, ObjIntegerNew(0), "oldbox");
    Send(GuiStatusProcessResults, Reply(PLUGIN_UPDATE_TREE_MSG, old, replykit::Update(2, devices)));
    EXPECT_EQ(Names(GuiTreeHolderTree(s->deviceHolder)), "");
    GuiAsyncRequestO* own = ViewRequest(GUI_VIEW_DEVICE_STATUS, ObjIntegerNew(0), "testhost");
    // While a methods menu is pending, an update is dropped even if it is for the right server.
    // The same request is answered again after the flag is cleared, so the flag is the one thing
    // that decides between the two outcomes.
    s->menuPending = 1;
    Send(GuiStatusProcessResults, Reply(PLUGIN_UPDATE_TREE_MSG, own, replykit::Update(2, devices)));
    EXPECT_EQ(Names(GuiTreeHolderTree(s->deviceHolder)), "") << "applied while a methods menu was pending";
    s->menuPending = 0;
    Send(GuiStatusProcessResults, Reply(PLUGIN_UPDATE_TREE_MSG, own, replykit::Update(2, devices)));
    EXPECT_EQ(Names(GuiTreeHolderTree(s->deviceHolder)), "drive1");
    // The next refresh is armed by the arrival of a reply. Zero stands for no timer, so any other
    // value shows that the cycle goes on.
    EXPECT_NE(s->deviceTimer, 0u) << "the reply armed no refresh";

    /* Up to five; a sixth is refused over the last. */
    for (int32_t i = 1; i < GUI_STATUS_SCREENS; i++) {
        GuiOpenStatusScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
        ASSERT_NE(GuiStatusScreenAt(i), nullptr) << i;
        EXPECT_STREQ(GuiStatusScreenAt(i)->server, "testhost") << "screen " << i << " was not set up";
    }
    GuiOpenStatusScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
    Settle();
    EXPECT_TRUE(Said(GuiStatusScreenAt(4)->widgets[0], "Too many Status Management screens open"))
        << AllSaid(GuiStatusScreenAt(4)->widgets[0]);

    /* Closed: its cycles stop; the next opening shows that one again. */
    GuiCloseStatusScreen(2);
    EXPECT_EQ(GuiStatusScreenAt(2)->shown, 0);
    EXPECT_EQ(GuiStatusScreenAt(2)->deviceTimer, 0u);
    GuiOpenStatusScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
    EXPECT_EQ(GuiStatusScreenAt(2)->shown, 1);
    xs.Screenshot("guistatus-five");
    GuiCloseAllStatusScreens();
    for (int32_t i = 0; i < GUI_STATUS_SCREENS; i++)
        EXPECT_EQ(GuiStatusScreenAt(i)->shown, 0) << i;
    ObjRelease(&own);
    ObjRelease(&old);
    ObjRelease(&devices);
}

} // namespace

namespace {

TEST_F(Screens, ActionsEightAndNineOnALegacyServersJobOpenItsBackupOrRestoreScreenAtOnce) {
    // The backup and restore screens are set up before any action is picked, since actions 8 and 9
    // on the status screen open one of theirs.
    GuiInitBackupScreens(top);
    GuiInitRestoreScreens(top);
    GuiInitStatusMgmnt(top);
    GuiOpenStatusScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
    GuiStatusScreen* s = GuiStatusScreenAt(0);
    ASSERT_NE(s, nullptr);
    ASSERT_STREQ(s->server, "testhost");

    /* A job row of the job status list, its methods asked of testhost (a legacy server here). */
    GuiTreeDataO* data = Machine("job 42", 1000006);
    GuiSchedRowO* row = nullptr;
    ObjCreate(&row, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
    row->jobId = 42;
    // The row hangs on the tree data as its second object, and this assignment hands over its
    // reference, so there is no release of row. The callback gets the job number 42 from here and
    // not from the node's text "job 42".
    data->object2 = row;
    TreeO* jobs = TreeNewFromPool(MemGetDefaultPoolId());
    TreeAddRootItem(data, jobs);
    ObjRelease(&data);
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, jobs->first);
    struct Case {
        int32_t action;
        const char* privilege;
        const char* request;
    };
    const Case cases[] = {
        {8, "server testhost is legacy, granting privilege VIEW_BACKUP_JOBS",
         "Request a backup screen for job 42 on machine testhost"},
        {9, "server testhost is legacy, granting privilege VIEW_RESTORE_JOBS",
         "Request a restore screen for job 42 on machine testhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // Lines traced by the action before are thrown away, so that each case has to bring its
        // own privilege and request lines.
        hvtest::TracedLines().clear();
        GuiAsyncRequestO* methods = nullptr;
        ASSERT_EQ(GuiBuildMethodRequest(&methods, nodes, GUI_VIEW_JOB_STATUS, 0, 10, 10, 0, "testhost",
                                        GuiStatusProcessResults),
                  1);
        GuiAsyncReturnO* menu = Reply(DBPLG_METHODS_MSG, methods, nullptr);
        PitMethodO* open = GuiMethod(c.action);
        // Runs as if the user had picked the line. testhost is in the legacy list, so the
        // privilege is granted on the spot without asking a server, and both trace lines can be
        // checked as soon as the call returns.
        GuiStatusMethodSelectedCB(open, menu);
        EXPECT_TRUE(hvtest::Traced(c.privilege));
        EXPECT_TRUE(hvtest::Traced(c.request));
        ObjRelease(&open);
        ObjRelease(&menu);
        ObjRelease(&methods);
    }
    GuiBackupScreen* backup = GuiBackupScreenAt(0);
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->shown, 1) << "no backup screen opened";
    /* The restore screen opened on testhost, the job waiting for its logon to be loaded. */
    GuiRestoreScreen* restore = GuiRestoreScreenAt(0);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->inUse, 1) << "no restore screen opened";
    // The star lets the name match at any depth below the shell. Null means that no failure box
    // was made while the restore screen was opening.
    EXPECT_EQ(XtNameToWidget(restore->shell[RS_restoreShell], "*failureBox"), nullptr);
    ObjRelease(&nodes);
    ObjRelease(&jobs);
}

} // namespace

namespace {

/* JobField - the text of a number input's field */
std::string JobField(Widget field) {
    // The field may be either of two Motif classes, and each has its own function to get the text.
    // Both return a copy that the caller has to release with XtFree.
    char* text = XmIsTextField(field) ? XmTextFieldGetString(field) : XmTextGetString(field);
    std::string value = text != nullptr ? text : "";
    XtFree(text);
    return value;
}

/* Actions 11 and 20 on job 6's row: a log screen filtered on the job from its first event, the
   second also on the row's session. */
TEST_F(Screens, ActionsElevenAndTwentyOpenALogScreenFilteredOnTheJobFromItsFirstEvent) {
    GuiInitLogMgmnt(top);
    GuiInitStatusMgmnt(top);
    GuiOpenStatusScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
    ASSERT_NE(GuiStatusScreenAt(0), nullptr);

    GuiTreeDataO* data = Machine("job 6", 1000006);
    GuiSchedRowO* row = nullptr;
    ObjCreate(&row, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
    row->jobId = 6;
    ObjUniqueO* session = nullptr;
    ASSERT_TRUE(ObjCreate(&session, ObjUniqueO, OBJ_UNIQUE_MAGIC, OBJ_UNIQUE_FORMAT, MemGetDefaultPoolId()));
    // The bytes run 1, 2, 3 and so on, so the id is not all zeros, and a session that was left
    // blank or copied in part would fail the comparison below.
    for (size_t i = 0; i < sizeof session->id; i++)
        session->id[i] = static_cast<uint8_t>(i + 1);
    // The row takes over the session's reference, the data takes the row's, and the tree holds the
    // data. The test goes on using session as a plain pointer, which is good until jobs is
    // released at the end.
    row->sessionId = session;
    data->object2 = row;
    TreeO* jobs = TreeNewFromPool(MemGetDefaultPoolId());
    TreeAddRootItem(data, jobs);
    ObjRelease(&data);
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, jobs->first);
    struct Case {
        int32_t action;
        int32_t screen; /* the log screen it opens: the first stays shown */
        bool session;
    };
    // Nothing closes the log screen that action 11 opens, so it still takes up number 0, and
    // action 20 has to open number 1. The order of the two cases is therefore part of what is
    // expected.
    for (const Case& c : {Case{11, 0, false}, Case{20, 1, true}}) {
        SCOPED_TRACE(c.action);
        GuiAsyncRequestO* methods = nullptr;
        ASSERT_EQ(GuiBuildMethodRequest(&methods, nodes, GUI_VIEW_JOB_STATUS, 0, 10, 10, 0, "testhost",
                                        GuiStatusProcessResults),
                  1);
        GuiAsyncReturnO* menu = Reply(DBPLG_METHODS_MSG, methods, nullptr);
        PitMethodO* open = GuiMethod(c.action);
        GuiStatusMethodSelectedCB(open, menu);
        ObjRelease(&open);
        ObjRelease(&menu);
        ObjRelease(&methods);
        GuiLogScreen* log = GuiLogScreenAt(c.screen);
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->shown, 1);
        EXPECT_TRUE(XmToggleButtonGetState(log->filter[LGF_filterOnJobChk])) << "Filter on Job";
        // The two radio buttons are checked as a pair: the first event must be on and the date
        // off, or the log would start from a date and could leave out the job's early events.
        EXPECT_TRUE(XmToggleButtonGetState(log->filter[LGF_fromFirstRad])) << "First Event";
        EXPECT_FALSE(XmToggleButtonGetState(log->filter[LGF_fromDateRad]));
        EXPECT_EQ(JobField(log->filter[LGF_jobNumber]), "6");
        if (c.session) {
            ASSERT_NE(log->session, nullptr);
            // The ids are compared by their bytes, so the log screen may hold the same session
            // object or one of its own. For action 11 the session has to be null even though the
            // row carries one.
            EXPECT_EQ(std::memcmp(log->session->id, session->id, sizeof session->id), 0);
        } else {
            EXPECT_EQ(log->session, nullptr);
        }
    }
    xs.Screenshot("guistatus-job-logs");
    ObjRelease(&nodes);
    ObjRelease(&jobs);
}

} // namespace

namespace {

// One row stands for either kind of reply, and type decides which is built. cancelled counts for a
// run reply alone, as the historic one is built without it.
struct ReportReplyCase {
    int32_t type;
    int32_t success, cancelled;
    const char* error;
    const char* directory;
    const char* said; /* the box's text, none when null */
};

/* ReportReply - a run reply or a historic output reply as the reports plug-in sends it */
void* ReportReply(const ReportReplyCase& c) {
    if (c.type == REPP_RUN_JOB_REPLY_MSG) {
        auto* r = static_cast<GuiRunJobReplyO*>(
            ObjNewInternal(sizeof(GuiRunJobReplyO), REPP_RUN_JOB_REPLY_MAGIC, REPP_RUN_JOB_REPLY_FORMAT,
                           nullptr, MemGetDefaultPoolId()));
        r->success = c.success;
        r->cancelled = c.cancelled;
        r->error = Pool(c.error);
        // A null directory stays null in the reply, so that a case without one is kept apart from
        // a case with a directory name that is to be turned down.
        r->directory = c.directory != nullptr ? Pool(c.directory) : nullptr;
        return r;
    }
    ReppOutputHistoricJobReplyO* r = nullptr;
    ObjCreate(&r, ReppOutputHistoricJobReplyO, REPP_OUTPUT_HISTORIC_JOB_REPLY_MAGIC,
              REPP_OUTPUT_HISTORIC_JOB_REPLY_FORMAT, MemGetDefaultPoolId());
    r->success = c.success;
    r->error = Pool(c.error);
    r->directory = c.directory != nullptr ? Pool(c.directory) : nullptr;
    return r;
}

/* The status screen's report replies: a failed run or historic output shows its error under the
   catalogue's text, a run the user cancelled shows nothing, and a produced report whose
   directory is not one plain name is neither shown nor removed. */
TEST_F(Screens, StatusReportRepliesShowTheirErrorsAndOnlyAReportThatIsSafeToShow) {
    GuiInitStatusMgmnt(top);
    GuiOpenStatusScreen(top, reinterpret_cast<XtPointer>(1), nullptr);
    GuiStatusScreen* s = GuiStatusScreenAt(0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Pump([&] { return Viewable(s->widgets[0]); }));
    // With both paths made, the name "../../outside" taken from reports/output leads to the
    // outside directory, where a real output.html lies. If the name were followed, there would be
    // something to show and to remove, so the checks below would notice.
    std::filesystem::create_directories(home.file("reports/output"));
    home.write("outside/output.html", "<html></html>\n");
    const ReportReplyCase cases[] = {
        {REPP_RUN_JOB_REPLY_MSG, 0, 0, "no such job", nullptr,
         "Failed to run reporting job. The returned error was : \n\nno such job"},
        {REPP_RUN_JOB_REPLY_MSG, 0, 1, "cancelled", nullptr, nullptr},
        {REPP_RUN_JOB_REPLY_MSG, 1, 0, "", "../../outside", nullptr},
        {REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG, 0, 0, "no output", nullptr,
         /* the box shows the text without its tabs */
         "Failed to generate output for the report.  The returned error string was: \n\nno output"},
        {REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG, 1, 0, "", "..", nullptr},
    };
    for (const ReportReplyCase& c : cases) {
        SCOPED_TRACE(std::string(c.type == REPP_RUN_JOB_REPLY_MSG ? "run " : "historic ") + c.error);
        // Boxes from earlier cases may still be there, so a case that should say nothing is judged
        // by comparing the texts before and after it, not by expecting none.
        const std::vector<std::string> before = replykit::Messages(s->widgets[0], true);
        GuiAsyncRequestO* request = replykit::Request(ObjIntegerNew(0), "testhost", nullptr);
        Send(GuiStatusProcessResults, Reply(c.type, request, ReportReply(c)));
        ObjRelease(&request);
        Settle();
        if (c.said != nullptr)
            EXPECT_TRUE(Said(s->widgets[0], c.said)) << AllSaid(s->widgets[0]);
        else
            EXPECT_EQ(replykit::Messages(s->widgets[0], true), before) << AllSaid(s->widgets[0]);
        // Checked after each case, so that a removal is reported under the case that caused it.
        // The file has to last through all of them, as it is written once before the loop.
        EXPECT_TRUE(std::filesystem::exists(home.file("outside/output.html"))) << "removed through the name";
    }
    // The trace lines are looked for once, after the loop, because nothing clears them in between.
    // Each comes from the failing case of its own kind of reply.
    EXPECT_TRUE(hvtest::Traced("Run report job failed"));
    EXPECT_TRUE(hvtest::Traced("Outputting historic job failed"));
}

} // namespace
