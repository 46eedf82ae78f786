// The browse session of the running "Reports Producer", asked by the GUI script client
// logged on through the real auditor: which tree actions a user of VIEW_RUN_REPORTS only may
// run and how the others are refused, what a user with neither reports privilege gets for the
// headers list, and the report editor's templates: a template read with its options screen, a
// save without a file name, the configured default output type, and deletes by a node's name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "reports/repfields.h"
#include "reports/repfiltcomp.h"
#include "privseed.h"
#include "repphdft.h"
#include "reppjobopt.h"
#include "reppoptscr.h"
#include "guiscript.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ends in a slash because the tests append relative names to it directly, as in kTree +
// "reports.cfg". It is read from the source tree; changes are made to the copies under the
// machine's home.
const std::string kTree = std::string(HV_SOURCE_DIR) + "/config/reports/";
// The three refusal texts are compared character by character with what the plug-in sends, after
// the "1715 " that answer puts in front. A change of wording in the plug-in must be made here too.
const char kRefusal[] = "Permission refused - 'MODIFY_EDIT_REPORTS' privilege required";
const char kUnrecognised[] = "Internal error: unrecognised action type during privilege check.";
const char kNeither[] =
    "Permission denied - 'View reports' or 'Submit/edit report jobs and components' privilege required";

// The copy comes from the default pool, like the objects that receive it, so a field filled with
// it can later be given to MemFree and refilled, as headerAction and preSubmit do.
char* text(const std::string& value) {
    return StrDuplicateIntoPool(value.c_str(), MemGetDefaultPoolId());
}

/* templateInfo - the plug-in data of a template node */
ReppTemplateInfoO* templateInfo(const std::string& name) {
    // The result goes in as the data argument of doAction, which hangs it on the node's object2.
    // The name is passed on unchecked, so a test can put "../reports.cfg" in it and see how the
    // plug-in handles it.
    ReppTemplateInfoO* info = nullptr;
    ObjCreate(&info, ReppTemplateInfoO, REPP_TEMPLATE_INFO_MAGIC, REPP_TEMPLATE_INFO_FORMAT,
              MemGetDefaultPoolId());
    info->name = text(name);
    return info;
}

/* doAction - PLUGIN_DO_ACTION of the action on a node holding the plug-in data given */
void* doAction(int32_t action, void* data = nullptr) {
    // Without data the node's object2 stays null, which is how "delete bare" sends a delete that
    // names no template. The node text "node" is a placeholder that headerAction replaces; the
    // other callers leave it.
    ReppDoActionO* body = nullptr;
    ObjCreate(&body, ReppDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    body->action = action;
    GuiTreeDataO* node = nullptr;
    ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    node->view.value = 1050001;
    node->view.text = text("node");
    node->object2 = data;
    body->node = node;
    return body;
}

/* answer - "TYPE TEXT" of an error, "TYPE update ACTION tree|none" of a tree update */
std::string answer(int32_t type, void* body) {
    // A string object is taken as an error text, and the type check on the update comes before its
    // fields are read. An update of type 1706 with action 0 and no tree becomes "1706 update 0
    // none"; a body of neither kind leaves the type number alone.
    if (ObjCheckType(body, OBJ_STRING_MAGIC))
        return std::to_string(type) + " " + hv::orNull(ObjGetString(body));
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    if (ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
        return std::to_string(type) + " update " + std::to_string(update->action) +
               (update->tree != nullptr ? " tree" : " none");
    return std::to_string(type);
}

/* A step whose replies are noted under a label. */
hvtest::GuiScriptStep notedStep(const std::string& notes, const std::string& label, int32_t type,
                                std::function<void*(void*)> body, int replies = 1,
                                std::function<std::string(int32_t, void*)> describe = answer) {
    // The seen callback appends one line for each reply it is given, so a step with three replies
    // leaves three lines under one label and has to be read with LinesStartingWith instead of
    // noted. The captures are copies because the callback runs long after this function has
    // returned.
    hvtest::GuiScriptStep step(type, std::move(body), replies);
    step.seen = [notes, label, describe](int32_t t, void* b, int64_t) {
        hvtest::AppendLine(notes, label + ": " + describe(t, b));
    };
    return step;
}

// Each test calls start first and then one or more plays. What the script client sees comes back
// through the notes file, and the expectations are checked on those lines afterwards. Because
// start uses ASSERT macros, which leave just the function they are in, the tests wrap it in
// ASSERT_NO_FATAL_FAILURE to stop when the setup fails.
class Browse : public ::testing::Test {
protected:
    /* start - a server whose "ops" holds the privilege given */
    void start(const std::string& privilege) {
        // The order matters: programs and options go in before the Machine is built, the home
        // directory exists only after that, and the configuration, report files and users must be
        // in place before Start launches the processes that read them.
        hvtest::MachineOptions options = hvtest::AuditorMachine();
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs +=
            hvtest::ProgramStanza("Reports Producer", "bin/reports.sh") + hvtest::GuiProxyStanza();
        machine_ = std::make_unique<hvtest::Machine>(options);
        const hvtest::TempHome& home = machine_->home;
        notes_ = home.file("gui.notes");
        // A wrapper script stands between the server and the plug-in so that standard error can be
        // sent to a file that TearDown reads. It appends, so output of an earlier run is kept if
        // the program is started again, and exec replaces the shell so that the plug-in itself is
        // the process being run.
        home.write("bin/reports.sh", "#!/bin/sh\nexec " + hvtest::BuiltProgram("hvplgreport") +
                                         " \"$@\" 2>>" + home.file("reports.err") + "\n");
        chmod(home.file("bin/reports.sh").c_str(), 0755);
        home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        // The machine has already written its own configure.cfg, so the file is read and written
        // back with the extra section at its end. That section points the plug-in at the reports
        // directory under the temporary home.
        home.write("config/configure.cfg", hvtest::ReadFile(home.file("config/configure.cfg")) +
                                               "\n[Directories]\nReports=" + home.file("reports") + "\n");
        reportsCfg("comma separated values");
        // Copies the source tree file by file, keeping the relative paths, so
        // "headers/HTMLDefault/content" lands at "reports/headers/HTMLDefault/content". The tree's
        // reports.cfg is left out because reportsCfg writes an altered one under config.
        for (const auto& entry : fs::recursive_directory_iterator(kTree))
            if (entry.is_regular_file() && entry.path().filename() != "reports.cfg")
                home.write("reports/" + fs::relative(entry.path(), kTree).string(),
                           hvtest::ReadFile(entry.path().string()));
        mkdir(home.file("db").c_str(), 0700); /* where the auditor keeps its users */
        ASSERT_TRUE(hvtest::seed(home.path(), "all", privilege));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(home.path()));
    }
    /* reportsCfg - the tree's reports.cfg with the default output type given */
    void reportsCfg(const std::string& type) const {
        // Starts from the source tree's file on each call, so a second call replaces the earlier
        // default and does not add another line. "[Reports]" and its newline are 10 characters,
        // which makes at + 10 the start of the line below the heading; the tree's file must
        // therefore hold that heading ended by a plain newline.
        std::string cfg = hvtest::ReadFile(kTree + "reports.cfg");
        const size_t at = cfg.find("[Reports]\n");
        cfg.insert(at + 10, "DefaultOutputType=" + type + "\nDefaultFilterView=ADVANCED\n");
        machine_->home.write("config/reports.cfg", cfg);
    }
    /* play - the steps in a session of the account; its exit status */
    int play(const std::string& account, const char* password, std::vector<hvtest::GuiScriptStep> steps) {
        // Each call is a session of its own with a fresh logon, but all of them append to the same
        // notes file. Labels must therefore differ between the plays of one test, or a later reply
        // would be mixed with an earlier one.
        hvtest::GuiScript script =
            hvtest::GuiScriptFor("Reports Producer", notes_, machine_->home.path(), account, password);
        script.steps = std::move(steps);
        return hvtest::PlayGuiScript(script, 120);
    }
    // Gives the text after the label, so expectations on it leave the label out, while those on
    // LinesStartingWith include it.
    std::string noted(const std::string& label) const { return hvtest::NotedOnce(notes_, label); }
    // Streamed into the failure messages of the plays, to show what the plug-in traced when a
    // session ends with a status other than 0.
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "rptplg"); }
    const hvtest::TempHome& home() const { return machine_->home; }

    /* the plug-in's standard error holds a sanitizer's report, if any */
    void TearDown() override {
        // The machine is still null when a test failed before start built it, and then there is no
        // error file to look at.
        if (machine_ == nullptr)
            return;
        // The processes are ended before the file is read, so that output written while the
        // plug-in exits is in it as well. Two words are searched for because the undefined
        // behaviour checks report "runtime error" on lines that need not contain "Sanitizer".
        machine_->Shutdown();
        const std::string errors = hvtest::ReadFile(machine_->home.file("reports.err"));
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }

    // Null until start has run. Its home directory holds the configuration, the notes and the
    // report files, and the helpers below reach them through it.
    std::unique_ptr<hvtest::Machine> machine_;
    // Path of the notes file, set by start. Steps must be built after that, since notedStep copies
    // the path when the step is made.
    std::string notes_;
};

// Covers the three outcomes of the privilege check for one account: passed, refused for want of
// the edit privilege, and not recognised. The expected answers are held in a map by action number,
// and the steps are generated from it, so adding a number to one of the lists is enough to test
// another action.
TEST_F(Browse, AViewerRunsThePassiveActionsAndIsRefusedEveryActiveOne) {
    ASSERT_NO_FATAL_FAILURE(start("VIEW_RUN_REPORTS"));
    std::map<int32_t, std::string> expected;
    for (int32_t a : {14, 15, 16, 19, 29})
        expected[a] = "1706 update"; /* passed the check: answered with a tree update */
    for (int32_t a : {3, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22, 23, 24, 27, 28, 44})
        expected[a] = std::string("1715 ") + kRefusal;
    // These numbers get the text for unrecognised actions and not the privilege refusal, so they
    // must stay in a list apart from the active ones.
    for (int32_t a : {13, 25, 26, 30, 36, 2, 45})
        expected[a] = std::string("1715 ") + kUnrecognised;
    std::vector<hvtest::GuiScriptStep> steps;
    for (const auto& [action, _] : expected)
        steps.push_back(notedStep(notes_, "A" + std::to_string(action), PLUGIN_DO_ACTION_MSG,
                                  [a = action](void*) { return doAction(a); }));
    ASSERT_EQ(play("ops", hvtest::kOpsPassword, steps), 0) << traces();
    // Only the beginning is compared, up to the length of the expected text. "1706 update" thus
    // matches whatever action and tree follow, which may differ from one passive action to the
    // next, while a refusal is checked through its last character.
    for (const auto& [action, want] : expected)
        EXPECT_EQ(noted("A" + std::to_string(action)).substr(0, want.size()), want) << "action " << action;
}

// Shows that a missing privilege is answered in three ways. The headers action 19 gets an update
// with nothing in it, action 14 gets the error text, and a template list request gets its own
// reply type with success 0, so the GUI still receives the reply it is waiting for.
TEST_F(Browse, AUserWithNeitherPrivilegeGetsAnEmptyHeadersListAndTheViewRefusalElsewhere) {
    ASSERT_NO_FATAL_FAILURE(start("")); /* "ops" holds VIEW_SETS only */
    ASSERT_EQ(play("ops", hvtest::kOpsPassword,
                   {notedStep(notes_, "headers", PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(19); }),
                    notedStep(notes_, "classes", PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(14); }),
                    notedStep(
                        notes_, "list", REPP_GET_TEMPLATE_LIST_REQUEST_MSG,
                        [](void*) -> void* {
                            ReppIdRequestO* r = nullptr;
                            ObjCreate(&r, ReppIdRequestO, REPP_GET_TEMPLATE_LIST_REQUEST_MAGIC,
                                      REPP_GET_TEMPLATE_LIST_REQUEST_FORMAT, MemGetDefaultPoolId());
                            r->requestId = 41;
                            return r;
                        },
                        1,
                        [](int32_t t, void* b) {
                            auto* r = static_cast<ReppIdListReplyO*>(b);
                            return std::to_string(t) + " success " + std::to_string(r->success);
                        })}),
              0)
        << traces();
    EXPECT_EQ(noted("headers"), "1706 update 0 none");
    EXPECT_EQ(noted("classes"), std::string("1715 ") + kNeither);
    EXPECT_EQ(noted("list"), "2905 success 0");
}

/* getTemplate - REPP_GET_TEMPLATE_REQUEST of a file name */
void* getTemplate(const std::string& name) {
    // The id 7 comes back in the reply and templateReply prints it, so the expectations "id 7"
    // also prove that a reply carries the id of its request, for the failed read as well as the
    // good ones.
    ReppGetTemplateRequestO* r = nullptr;
    ObjCreate(&r, ReppGetTemplateRequestO, REPP_GET_TEMPLATE_REQUEST_MAGIC, REPP_GET_TEMPLATE_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    r->requestId = 7;
    r->name = text(name);
    return r;
}

/* templateReply - "success S kind K" of a get template reply: the kind of its options screen */
std::string templateReply(int32_t type, void* body) {
    // The kind starts at -2 and keeps that value when the reply has no details or no first screen,
    // so a missing screen shows up in the noted line instead of being read. The refused name
    // "../reports.cfg" gives "success 0 id 7 kind -2 name -".
    auto* reply = static_cast<ReppIdListReplyO*>(body);
    if (type != REPP_GET_TEMPLATE_REPLY_MSG || !ObjCheckType(reply, REPP_GET_TEMPLATE_REPLY_MAGIC))
        return answer(type, body);
    auto* details = static_cast<ReppTemplateDetailsO*>(reply->result);
    int32_t kind = -2;
    if (ObjCheckType(details, REPP_TEMPLATE_DETAILS_MAGIC) && details->screens != nullptr &&
        details->screens->first != nullptr)
        kind = RepPGetOptionsScreenKind(static_cast<PlgScreenO*>(details->screens->first->item));
    return "success " + std::to_string(reply->success) + " id " + std::to_string(reply->requestId) +
           " kind " + std::to_string(kind) + " name " +
           (ObjCheckType(details, REPP_TEMPLATE_DETAILS_MAGIC)
                ? hv::orNull(ObjGetString(details->tmpl->fileName))
                : "-");
}

/* saveUnnamed - the template of the last get template reply saved with its file name cleared */
void* saveUnnamed(void* last) {
    // The argument is the body of the reply before this step, so the step has to follow directly
    // on a successful template read. In the test below it follows "drive", and the file saved is
    // therefore built from that template.
    auto* reply = static_cast<ReppIdListReplyO*>(last);
    if (!ObjCheckType(reply, REPP_GET_TEMPLATE_REPLY_MAGIC) || reply->result == nullptr)
        return nullptr;
    auto* details = static_cast<ReppTemplateDetailsO*>(reply->result);
    // The old name is released before its field is overwritten, and the new value is an empty
    // string object, not a null pointer. This is the state that makes the plug-in choose a name
    // itself.
    ObjRelease(&details->tmpl->fileName);
    details->tmpl->fileName = ObjStringNew("");
    ReppSaveTemplateRequestO* r = nullptr;
    ObjCreate(&r, ReppSaveTemplateRequestO, REPP_SAVE_TEMPLATE_REQUEST_MAGIC,
              REPP_SAVE_TEMPLATE_REQUEST_FORMAT, MemGetDefaultPoolId());
    // The details now belong both to the earlier reply and to the new request, and each gives up
    // its reference when it is released. Without the extra count the second release would work on
    // freed memory.
    ObjIncRefCount(details);
    r->details = details;
    return r;
}

std::string savedReply(int32_t type, void* body) {
    // The name printed is the one the plug-in gives back, and it is how the test learns which file
    // to open, since the time in it cannot be known in advance.
    auto* reply = static_cast<ReppSaveTemplateReplyO*>(body);
    if (!ObjCheckType(reply, REPP_SAVE_TEMPLATE_REPLY_MAGIC))
        return answer(type, body);
    return "success " + std::to_string(reply->success) + " name " + hv::orNull(reply->name);
}

std::string generalReply(int32_t type, void* body) {
    // All four fields are printed even on failure, so the unknown default type can be checked to
    // leave both numbers at 0 along with its error text. A null error is printed as "(null)".
    auto* reply = static_cast<ReppGetGeneralInfoReplyO*>(body);
    if (!ObjCheckType(reply, REPP_GET_GENERAL_INFO_REPLY_MAGIC))
        return answer(type, body);
    return "success " + std::to_string(reply->success) + " default " + std::to_string(reply->defaultType) +
           " advanced " + std::to_string(reply->advanced) + " error " + hv::orNull(reply->error);
}

// One session reads, saves and deletes, with each request that must fail placed beside ones that
// succeed. Afterwards the files themselves are examined, because a reply alone would not show that
// a refused delete left its target in place.
TEST_F(Browse, TheEditorReadsSavesAndDeletesTemplatesByPlainNamesOnly) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    home().write("reports/templates/drive", "%NICENAME \"Drive usage report!\"\n%CLASS \"Templates\"\n"
                                            "%OUTPUTTYPE 1\n%EMPTYREPORTTEXT \"No drives\"\n");
    home().write("reports/templates/seven", "%NICENAME Seven\n%CLASS \"Templates\"\n%OUTPUTTYPE 7\n");
    home().write("reports/reports.cfg", "bait\n"); /* what "../reports.cfg" names from the templates */
    auto general = [](void*) -> void* { return nullptr; };
    // Taken before the session and again after it, so the time built into the generated file name
    // must lie between the two, both ends included.
    const int64_t before = TimeNowAsInt64();
    // The order of the steps carries meaning. "drive" comes last of the reads because the save
    // works on the reply just before it, and "seven" is read before it is deleted and then deleted
    // twice, to see the answer for a file that is already gone.
    ASSERT_EQ(
        play("admin", hvtest::kAdminPassword,
             {notedStep(
                  notes_, "seven", REPP_GET_TEMPLATE_REQUEST_MSG, [](void*) { return getTemplate("seven"); },
                  1, templateReply),
              notedStep(
                  notes_, "parent", REPP_GET_TEMPLATE_REQUEST_MSG,
                  [](void*) { return getTemplate("../reports.cfg"); }, 1, templateReply),
              notedStep(
                  notes_, "drive", REPP_GET_TEMPLATE_REQUEST_MSG, [](void*) { return getTemplate("drive"); },
                  1, templateReply),
              notedStep(notes_, "save", REPP_SAVE_TEMPLATE_REQUEST_MSG, saveUnnamed, 1, savedReply),
              notedStep(notes_, "general", REPP_GET_GENERAL_INFO_REQUEST_MSG, general, 1, generalReply),
              notedStep(notes_, "delete parent", PLUGIN_DO_ACTION_MSG,
                        [](void*) { return doAction(44, templateInfo("../reports.cfg")); }),
              notedStep(notes_, "delete seven", PLUGIN_DO_ACTION_MSG,
                        [](void*) { return doAction(44, templateInfo("seven")); }),
              notedStep(notes_, "delete again", PLUGIN_DO_ACTION_MSG,
                        [](void*) { return doAction(44, templateInfo("seven")); }),
              notedStep(notes_, "delete bare", PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(44); })}),
        0)
        << traces();
    const int64_t after = TimeNowAsInt64();
    /* an unknown output type is served as plain text; the name given back is the plain one */
    EXPECT_EQ(noted("seven"), "success 1 id 7 kind 0 name seven");
    EXPECT_EQ(noted("parent"), "success 0 id 7 kind -2 name -");
    EXPECT_EQ(noted("drive"), "success 1 id 7 kind 1 name drive");

    const std::string saved = noted("save");
    // A search with rfind from position 0 can match only at the start, so this tests a prefix. The
    // nice name "Drive usage report!" loses its spaces and exclamation mark and leaves the 16
    // letters "Driveusagereport", below the limit of 25, so nothing is cut off.
    ASSERT_EQ(saved.rfind("success 1 name Driveusagereport", 0), 0u) << saved;
    const std::string name = saved.substr(std::string("success 1 name ").size());
    // What follows the letters is read as a number in base 16. stoll accepts capitals and stops
    // quietly at the first character that is not a digit, so this line alone does not prove the
    // form of the name; the comparison after the range checks does that.
    const long long stamp = std::stoll(name.substr(std::string("Driveusagereport").size()), nullptr, 16);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(
        name, "Driveusagereport" +
                  [&] {
                      // The number is printed again in lower case and joined to the letters. If
                      // the plug-in had used capitals, leading zeros or extra characters at the
                      // end, the rebuilt name would differ from the one it returned.
                      char hex[32];
                      snprintf(hex, sizeof hex, "%llx", stamp);
                      return std::string(hex);
                  }())
        << "lower-case hexadecimal";
    // The file is opened under the name from the reply, which shows that the save wrote where it
    // said it did. "No drives" was in the template that was read, so its presence shows the text
    // survived the way through the options screen and back.
    const std::string written = hvtest::ReadFile(home().file("reports/templates/" + name));
    EXPECT_NE(written.find("No drives"), std::string::npos)
        << written; /* the options read back from its screen */

    // The fixture configured "comma separated values", which is expected to come back as type 2,
    // and DefaultFilterView=ADVANCED, which comes back as advanced 1.
    EXPECT_EQ(noted("general"), "success 1 default 2 advanced 1 error (null)");
    EXPECT_EQ(noted("delete parent"), "1706 update 0 none");
    // The bait still has its text, so the delete with ".." in its name did not reach out of the
    // templates directory. The update's action tells the two cases apart: 2 when a file was
    // deleted, 0 when nothing was.
    EXPECT_EQ(hvtest::ReadFile(home().file("reports/reports.cfg")), "bait\n");
    EXPECT_EQ(noted("delete seven"), "1706 update 2 none");
    EXPECT_FALSE(fs::exists(home().file("reports/templates/seven")));
    EXPECT_EQ(noted("delete again"), "1706 update 0 none");
    EXPECT_EQ(noted("delete bare"), "1706 update 0 none");
    EXPECT_TRUE(fs::exists(home().file("reports/templates/drive")));

    /* a default output type no type has: the general information fails with its text */
    reportsCfg("Microfiche");
    // The configuration was rewritten while the server is running, so this needs a second session
    // to see the new value. Its label is new as well, because the notes of the first play are
    // still in the file.
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {notedStep(notes_, "unknown default", REPP_GET_GENERAL_INFO_REQUEST_MSG, general, 1,
                              generalReply)}),
              0)
        << traces();
    EXPECT_EQ(noted("unknown default"),
              "success 0 default 0 advanced 0 error Internal error - Failed to find default output type id");
}

/* classFields - the fields of a class the filters below are written in */
ListO* classFields() {
    // The filters name a field by its plain name, as in "%JOBID", while the trees built from them
    // show the nice name, "Job id". The three entries have different types so that both a number
    // and a run time can be compared in one filter.
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    const struct {
        const char *name, *nice;
        int32_t type;
    } fields[] = {{"JOBID", "Job id", 0}, {"TITLE", "Title", 1}, {"RUNTIME", "Run time", 5}};
    for (const auto& f : fields) {
        RepFieldO* field = nullptr;
        ObjCreate(&field, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
        field->name = text(f.name);
        field->niceName = text(f.nice);
        field->type = f.type;
        field->characters = 8;
        // Length without the ending zero, for instance 5 for "JOBID" and 7 for "RUNTIME". It has
        // to agree with the name, so it is computed and not written into the table.
        field->nameLength = int32_t(strlen(f.name));
        ListPushLastItem(list, &field);
    }
    return list;
}

/* qualified - an object of the filter kind given holding the filter text and the fields */
void* qualified(uint32_t magic, const char* format, const std::string& filter) {
    GuiFilterQualifierO* q = nullptr;
    // The creating function is called directly because magic and format are arguments here. The
    // same structure serves as the qualifier of a tree action and as the whole-filter request, and
    // the receiver tells them apart by the magic.
    ObjCreateInternal(reinterpret_cast<void**>(&q), int32_t(sizeof(GuiFilterQualifierO)), magic, format,
                      nullptr, MemGetDefaultPoolId());
    q->filter = text(filter);
    q->fields = classFields();
    return q;
}

/* treeShape - "type:name/status" of each node of a tree update, children in brackets */
std::string treeShape(TreeNodeO* node) {
    // Walks the siblings in the loop and goes down one level by recursion, so a null node gives an
    // empty string. An AND over two comparisons prints as "1050005:AND/0[first,second]", with the
    // comma written only between siblings.
    std::string out;
    for (; node != nullptr; node = node->next) {
        auto* data = static_cast<GuiTreeDataO*>(node->object);
        out += std::to_string(data->view.value) + ":" + hv::orNull(data->view.text) + "/" +
               std::to_string(data->integer);
        if (node->firstChild != nullptr)
            out += "[" + treeShape(node->firstChild) + "]";
        if (node->next != nullptr)
            out += ",";
    }
    return out;
}

std::string shapeReply(int32_t type, void* body) {
    // An update without a tree goes to answer, which is why a filter that does not parse is noted
    // as "1706 update 0 none". With a tree, the line begins with the update's action and then
    // gives the shape.
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) || update->tree == nullptr)
        return answer(type, body);
    return std::to_string(update->action) + " " + treeShape(update->tree->first);
}

std::string wholeReply(int32_t type, void* body) {
    // While the filter is wrong the plug-in sends an error string and not this reply, and answer
    // then supplies the line, such as "1726 Bad filter string".
    auto* reply = static_cast<ReppEditWholeFilterReplyO*>(body);
    if (!ObjCheckType(reply, REPP_EDIT_WHOLE_FILTER_REPLY_MAGIC))
        return answer(type, body);
    return std::to_string(type) + " success " + std::to_string(reply->success) + " " +
           hv::orNull(reply->filter);
}

void* gWholeScreen = nullptr; /* the whole-filter screen, kept in the script client for its answers */

/* typeFilter - the whole-filter screen answered with the text typed and OK pressed */
void* typeFilter(const std::string& filter) {
    // The new text goes to the item of tag 6 and button 1 is pressed. Without a kept screen there
    // is nothing to answer and the body is null, so the step that shows the screen has to come
    // earlier in the same session.
    hvtest::GuiAnswer answer;
    answer.pressed = 1;
    answer.texts = {{6, filter}};
    return gWholeScreen != nullptr ? hvtest::GuiScreenAnswer(gWholeScreen, answer) : nullptr;
}

TEST_F(Browse, FiltersAreShownAsTreesAndAWholeFilterIsTakenOnlyWhenItParses) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    // Returns a function that builds the request when its step is played. The filter is captured
    // by value because the parameter is a reference that no longer exists by then.
    auto action4 = [](const std::string& filter) {
        return [filter](void*) -> void* {
            auto* a = static_cast<ReppDoActionO*>(doAction(4));
            a->argument = qualified(GUI_FILTER_QUALIFIER_MAGIC, GUI_FILTER_QUALIFIER_FORMAT, filter);
            return a;
        };
    };
    // Built by hand and not with notedStep because its callback must keep the screen object as
    // well as note the type.
    hvtest::GuiScriptStep screen(REPP_EDIT_WHOLE_FILTER_REQUEST_MSG, [](void*) {
        return qualified(REPP_EDIT_WHOLE_FILTER_REQUEST_MAGIC, REPP_EDIT_WHOLE_FILTER_REQUEST_FORMAT,
                         "%JOBID = 6");
    });
    screen.seen = [notes = notes_](int32_t type, void* body, int64_t) {
        // The count is raised last in the condition, so it is taken only for a body that really is
        // a screen. That extra reference keeps the screen alive for the later answers once the
        // session has dropped the reply.
        if (type == PLUGIN_DISPLAY_SCREEN_MSG && ObjCheckType(body, PLG_SCREEN_MAGIC) && ObjIncRefCount(body))
            gWholeScreen = body;
        hvtest::AppendLine(notes, "whole screen: " + std::to_string(type));
    };
    // "bad" comes before "good" on purpose: the error leaves the screen open, and the second
    // answer is given on that same screen. The accepted filter brings two messages, hence the 2,
    // while the rejected one brings a single error.
    ASSERT_EQ(
        play("admin", hvtest::kAdminPassword,
             {notedStep(notes_, "and", PLUGIN_DO_ACTION_MSG, action4("%JOBID = 6 AND %RUNTIME < 000010"), 1,
                        shapeReply),
              notedStep(notes_, "empty", PLUGIN_DO_ACTION_MSG, action4(""), 1, shapeReply),
              notedStep(notes_, "unparsed", PLUGIN_DO_ACTION_MSG, action4("%JOBID = = 6"), 1, shapeReply),
              screen,
              notedStep(
                  notes_, "bad", PLUGIN_SCREEN_CALLBACK_MSG, [](void*) { return typeFilter("%JOBID = = 6"); },
                  1, wholeReply),
              notedStep(
                  notes_, "good", PLUGIN_SCREEN_CALLBACK_MSG,
                  [](void*) { return typeFilter("%JOBID = 6 OR %RUNTIME < 000010"); }, 2, wholeReply)}),
        0)
        << traces();
    // The root has an empty text and status 0, below it stands AND, and below that the two
    // comparisons with nice names and quoted constants. An empty filter gives just the root with
    // status 1, which sets it apart from a filter that fails to parse and has no tree at all.
    EXPECT_EQ(noted("and"),
              "2 1050003:/0[1050005:AND/0[1050007:Job id = '6'/0,1050007:Run time < '000010'/0]]");
    EXPECT_EQ(noted("empty"), "2 1050003:/1");
    EXPECT_EQ(noted("unparsed"), "1706 update 0 none");
    EXPECT_EQ(noted("whole screen"), std::to_string(PLUGIN_DISPLAY_SCREEN_MSG));
    EXPECT_EQ(noted("bad"), "1726 Bad filter string"); /* the screen stays open */
    const std::vector<std::string> good = hvtest::LinesStartingWith(notes_, "good: ");
    // Stops the test here when the count is wrong, since the two lines below index the vector.
    ASSERT_EQ(good.size(), 2u);
    EXPECT_EQ(good[0], "good: 1710");
    EXPECT_EQ(good[1], "good: 2923 success 1 %JOBID = 6 OR %RUNTIME < 000010");
}

/* ---- headers and footers ---- */

void* gEditScreen = nullptr; /* the header editing screen last shown, kept in the script client */

/* headerAction - an action on a header node of the name, with its qualifier and the GUI's counter */
void* headerAction(int32_t action, const std::string& name, int32_t counter = 0) {
    // Takes the general action and turns its node into a header node. The placeholder text is
    // freed before the name takes its place, and the name is given twice, on the node and in the
    // qualifier, each with a copy of its own.
    auto* a = static_cast<ReppDoActionO*>(doAction(action));
    a->node->view.value = REPP_NODE_HEADER;
    MemFree(&a->node->view.text);
    a->node->view.text = text(name);
    a->node->integer = 3;
    ReppHeaderFooterQualifierO* q = nullptr;
    ObjCreate(&q, ReppHeaderFooterQualifierO, REPP_HEADER_FOOTER_QUALIFIER_MAGIC,
              REPP_HEADER_FOOTER_QUALIFIER_FORMAT, MemGetDefaultPoolId());
    q->name = text(name);
    a->argument = q;
    // A counter of 0 is sent as no object at all, meaning the GUI holds no listing yet. A positive
    // one, such as the 3 used below, lets the plug-in answer that the listing has not changed.
    a->counter = counter > 0 ? ObjIntegerNew(counter) : nullptr;
    return a;
}

void* newHeaderRequest() {
    ReppNewHeaderFooterRequestO* r = nullptr;
    ObjCreate(&r, ReppNewHeaderFooterRequestO, REPP_NEW_HEADER_FOOTER_REQUEST_MAGIC,
              REPP_NEW_HEADER_FOOTER_REQUEST_FORMAT, MemGetDefaultPoolId());
    // A value of 1 asks for a header, in a request that serves headers and footers alike; the
    // messages expected later accordingly say "Header saved".
    r->header = 1;
    return r;
}

/* keepScreen - a step's seen callback that keeps a shown screen for the answers after it */
std::function<void(int32_t, void*, int64_t)> keepScreen(const std::string& notes, const std::string& label) {
    // The new screen is counted before the old one is released, so even the same object shown
    // twice would survive the exchange. A reply that is not a screen leaves the kept one
    // untouched, and its type is noted either way.
    return [notes, label](int32_t type, void* body, int64_t) {
        if (type == PLUGIN_DISPLAY_SCREEN_MSG && ObjCheckType(body, PLG_SCREEN_MAGIC) &&
            ObjIncRefCount(body)) {
            ObjRelease(&gEditScreen);
            gEditScreen = body;
        }
        hvtest::AppendLine(notes, label + ": " + std::to_string(type));
    };
}

/* save - the editing screen answered with the name (and text, when given) typed and OK pressed */
std::function<void*(void*)> save(const std::string& name, const char* content = nullptr) {
    // When no content is given the text item is not mentioned in the answer, so the screen's own
    // text is saved. The clone relies on this to end up with the same content as its source.
    return [name, content](void*) -> void* {
        hvtest::GuiAnswer answer;
        answer.pressed = 1;
        answer.texts = {{17, name}};
        if (content != nullptr)
            answer.texts.push_back({16, content});
        return gEditScreen != nullptr ? hvtest::GuiScreenAnswer(gEditScreen, answer) : nullptr;
    };
}

std::string listed(int32_t type, void* body) {
    // Writes the root first and then its children as name, slash and status, with a star where
    // flag2 is set. The cookie is the counter carried in the update's node, or "none" when no
    // integer is there, so "2 cookie 0 1050015:Default HTMLDefault/2* TextDefault/2" is a listing
    // made at counter 0.
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) || update->tree == nullptr)
        return answer(type, body);
    std::string out = std::to_string(update->action) + " cookie " +
                      (ObjCheckType(update->node, OBJ_INTEGER_MAGIC)
                           ? std::to_string(static_cast<ObjIntegerO*>(update->node)->value)
                           : std::string("none"));
    TreeNodeO* root = update->tree->first;
    auto* data = static_cast<GuiTreeDataO*>(root->object);
    out +=
        " " + std::to_string(data->view.value) + ":" + hv::orNull(data->view.text) + (data->flag2 ? "*" : "");
    for (TreeNodeO* n = root->firstChild; n != nullptr; n = n->next) {
        auto* d = static_cast<GuiTreeDataO*>(n->object);
        out += std::string(" ") + hv::orNull(d->view.text) + "/" + std::to_string(d->integer) +
               (d->flag2 ? "*" : "");
    }
    return out;
}

void* addImage(const std::string& header, const std::string& image) {
    ReppAddImageRequestO* r = nullptr;
    ObjCreate(&r, ReppAddImageRequestO, REPP_ADD_IMAGE_REQUEST_MAGIC, REPP_ADD_IMAGE_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    // The escape ends at the P, which is not a hexadecimal digit. sizeof counts the ending zero
    // too, so 10 bytes are sent for the 9 visible in the literal, and size and allocation agree.
    const char bytes[] = "\x89PNG-logo";
    r->data.data = MemAllocateFromPool(sizeof bytes, MemGetDefaultPoolId());
    memcpy(r->data.data, bytes, sizeof bytes);
    r->data.size = int32_t(sizeof bytes);
    r->name = text(header);
    r->image = text(image);
    r->nodeType = REPP_NODE_HEADER;
    return r;
}

std::string success(int32_t type, void* body) {
    // Two reply types with the same success field are read here, so the message type is tested and
    // not a magic. Anything else in between, such as the error text or the 1710 message, is passed
    // to answer.
    auto* reply = static_cast<ReppSuccessReplyO*>(body);
    if ((type != REPP_NEW_HEADER_FOOTER_REPLY_MSG && type != REPP_ADD_IMAGE_REPLY_MSG) || reply == nullptr)
        return answer(type, body);
    return std::to_string(type) + " success " + std::to_string(reply->success);
}

// Follows one counter through three rounds of sessions. Changes that succeed raise it and refused
// ones do not, and a listing is sent only when the counter the GUI gives differs from the stored
// one.
TEST_F(Browse, HeadersAreListedByTheirCounterClonedCreatedUnderPlainNamesAndDeleted) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    /* content as a save writes it: the text and one zero byte */
    const std::string html = hvtest::ReadFile(kTree + "headers/HTMLDefault/content");
    // std::string(1, '\0') is needed because a literal "\0" would be taken as empty. With the zero
    // in place the source has the same bytes a save produces, and the later diff of source and
    // clone can demand equality.
    home().write("reports/headers/HTMLDefault/content", html + std::string(1, '\0'));
    home().write("reports/headers/HTMLDefault/images/logo.gif", "GIF89a-logo");
    home().write("reports/headers/Empty/content", ""); /* not listed */
    const std::string cookie = home().file("reports/headers/cookie.bin");
    // Reads the counter from the file with od, as an unsigned number of four bytes without the
    // address column. The result is -1 when od fails, for example because the file does not exist,
    // and so cannot be mistaken for a count.
    auto counter = [&] {
        hvtest::RunResult r = hvtest::RunProgram("/usr/bin/od", {"-An", "-tu4", cookie});
        return r.status == 0 ? std::stoi(r.out) : -1;
    };
    // The same text is expected for "a/b" and for "..", although the latter contains none of the
    // characters it lists.
    const std::string forbidden = "1726 The name field may not contain the characters: / \" ' * ?";
    hvtest::GuiScriptStep clone(PLUGIN_DO_ACTION_MSG, [](void*) { return headerAction(23, "HTMLDefault"); });
    clone.seen = keepScreen(notes_, "clone screen");
    hvtest::GuiScriptStep fresh(REPP_NEW_HEADER_FOOTER_REQUEST_MSG, [](void*) { return newHeaderRequest(); });
    fresh.seen = keepScreen(notes_, "new screen");
    // The four refused names are typed on one new-header screen, which stays open after each
    // error, so "made" still answers it. The listing is asked for with counter 3 at the very end,
    // after the clone, the new header and its image have all been saved.
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {notedStep(
                        notes_, "first list", PLUGIN_DO_ACTION_MSG,
                        [](void*) { return headerAction(19, "HTMLDefault"); }, 1, listed),
                    clone, notedStep(notes_, "cloned", PLUGIN_SCREEN_CALLBACK_MSG, save("MyHTML"), 3), fresh,
                    notedStep(notes_, "default", PLUGIN_SCREEN_CALLBACK_MSG, save("dEfAuLt")),
                    notedStep(notes_, "slash", PLUGIN_SCREEN_CALLBACK_MSG, save("a/b")),
                    notedStep(notes_, "dots", PLUGIN_SCREEN_CALLBACK_MSG, save("..")),
                    notedStep(notes_, "taken", PLUGIN_SCREEN_CALLBACK_MSG, save("MyHTML")),
                    notedStep(notes_, "made", PLUGIN_SCREEN_CALLBACK_MSG, save("Fresh", "Hello"), 3, success),
                    notedStep(
                        notes_, "image", REPP_ADD_IMAGE_REQUEST_MSG,
                        [](void*) { return addImage("Fresh", "x.png"); }, 1, success),
                    notedStep(
                        notes_, "bad image", REPP_ADD_IMAGE_REQUEST_MSG,
                        [](void*) { return addImage("Fresh", "../x.png"); }, 2, success),
                    notedStep(
                        notes_, "same list", PLUGIN_DO_ACTION_MSG,
                        [](void*) { return headerAction(19, "", 3); }, 1, listed)}),
              0)
        << traces();
    EXPECT_EQ(noted("first list"), "2 cookie 0 1050015:Default HTMLDefault/2* TextDefault/2");
    EXPECT_EQ(noted("clone screen"), std::to_string(PLUGIN_DISPLAY_SCREEN_MSG));
    const std::vector<std::string> cloned = hvtest::LinesStartingWith(notes_, "cloned: ");
    EXPECT_EQ(cloned, (std::vector<std::string>{"cloned: 1726 Header saved", "cloned: 1710",
                                                "cloned: 1706 update 0 none"}));
    // A recursive diff compares the content and the images directory together, so status 0 means
    // the clone also brought logo.gif along. Its output is added to the message when something
    // differs.
    const hvtest::RunResult diff =
        hvtest::RunProgram("/usr/bin/diff", {"-r", home().file("reports/headers/HTMLDefault"),
                                             home().file("reports/headers/MyHTML")});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    // The name typed was "dEfAuLt", so the reserved word is recognised whatever its capitals.
    EXPECT_EQ(noted("default"), "1726 The name 'Default' is reserved");
    EXPECT_EQ(noted("slash"), forbidden);
    EXPECT_EQ(noted("dots"), forbidden);
    EXPECT_EQ(noted("taken"), "1726 A header with the given name already exists");
    const std::vector<std::string> made = hvtest::LinesStartingWith(notes_, "made: ");
    EXPECT_EQ(made,
              (std::vector<std::string>{"made: 1726 Header saved", "made: 1710", "made: 2960 success 1"}));
    // The length 6 takes in the literal's ending zero, matching the text and one zero byte that a
    // save writes.
    EXPECT_EQ(hvtest::ReadFile(home().file("reports/headers/Fresh/content")), std::string("Hello", 6));
    EXPECT_EQ(noted("image"), "2962 success 1");
    EXPECT_TRUE(fs::exists(home().file("reports/headers/Fresh/images/x.png")));
    EXPECT_EQ(hvtest::LinesStartingWith(notes_, "bad image: ").size(), 2u);
    // Seen from the images directory, "../x.png" would be a file directly under Fresh, so that is
    // where an escaped image would have appeared.
    EXPECT_FALSE(fs::exists(home().file("reports/headers/Fresh/x.png")));
    EXPECT_EQ(noted("same list"), "1706 update 0 none"); /* the counter the GUI holds */
    // Clone, new header and image succeeded, which makes 3. The four refused names and the refused
    // image must not have added to it.
    EXPECT_EQ(counter(), 3);

    /* an edit that renames, and a delete: each raises the counter; the next listing is new */
    hvtest::GuiScriptStep edit(PLUGIN_DO_ACTION_MSG, [](void*) { return headerAction(21, "MyHTML"); });
    // The edit goes through the same kept screen as the clone did, so save("Renamed") leaves the
    // content alone and changes just the name.
    edit.seen = keepScreen(notes_, "edit screen");
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {edit, notedStep(notes_, "renamed", PLUGIN_SCREEN_CALLBACK_MSG, save("Renamed"), 3),
                    notedStep(notes_, "deleted", PLUGIN_DO_ACTION_MSG,
                              [](void*) { return headerAction(22, "Fresh"); }),
                    notedStep(
                        notes_, "relisted", PLUGIN_DO_ACTION_MSG,
                        [](void*) { return headerAction(19, "", 3); }, 1, listed)}),
              0)
        << traces();
    EXPECT_EQ(hvtest::LinesStartingWith(notes_, "renamed: ").size(), 3u);
    EXPECT_FALSE(fs::exists(home().file("reports/headers/MyHTML"))); /* moved with its images */
    EXPECT_EQ(hvtest::ReadFile(home().file("reports/headers/Renamed/images/logo.gif")), "GIF89a-logo");
    EXPECT_EQ(noted("deleted"), "1706 update 0 none");
    EXPECT_FALSE(fs::exists(home().file("reports/headers/Fresh")));
    // The rename brings the counter from 3 to 4 and the delete to 5. The listing asked for with
    // the old 3 is therefore sent in full and carries cookie 5.
    EXPECT_EQ(counter(), 5);
    const std::string relisted = noted("relisted");
    EXPECT_EQ(relisted.rfind("2 cookie 5 1050015:Default ", 0), 0u) << relisted;
    EXPECT_NE(relisted.find("Renamed/3"), std::string::npos) << relisted;
    EXPECT_EQ(relisted.find("Fresh"), std::string::npos) << relisted;

    /* two sessions saving at once each raise the counter */
    std::vector<int> pids;
    // Both children are started before either is waited for, so their saves can overlap. Each runs
    // in its own process and so has its own kept screen, and the labels contain the name because
    // both append to the same notes file.
    for (const char* name : {"Twin1", "Twin2"}) {
        hvtest::GuiScriptStep request(REPP_NEW_HEADER_FOOTER_REQUEST_MSG,
                                      [](void*) { return newHeaderRequest(); });
        request.seen = keepScreen(notes_, std::string("twin screen ") + name);
        hvtest::GuiScript script =
            hvtest::GuiScriptFor("Reports Producer", notes_, home().path(), "admin", hvtest::kAdminPassword);
        script.steps = {request, notedStep(notes_, std::string("twin ") + name, PLUGIN_SCREEN_CALLBACK_MSG,
                                           save(name), 3, success)};
        pids.push_back(hvtest::StartChild([script] { return hvtest::RunGuiScript(script); }));
    }
    for (int pid : pids)
        EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(120)), 0) << traces();
    // From 5 the two saves must lead to 7. If both had read the same old value before writing, one
    // raise would be lost and the file would hold 6.
    EXPECT_EQ(counter(), 7);
    EXPECT_TRUE(fs::exists(home().file("reports/headers/Twin1/content")));
    EXPECT_TRUE(fs::exists(home().file("reports/headers/Twin2/content")));
}

/* ---- job options ---- */

void* gJobScreen = nullptr; /* the job options screen of the last get, kept in the script client */

// Gives null-checked access to nothing: the callers use the item at once, so the tag must exist on
// the screen passed in.
ScreenItemO* tagged(void* screen, int32_t tag) {
    return PlgGetScreenItemFromUserTag(static_cast<PlgScreenO*>(screen), tag);
}

/* jobScreen - "run R all A/disabled cond C/disabled success S/disabled failures N" of a get's screen */
std::string jobScreen(int32_t type, void* body) {
    // A failed reply or an empty list ends early with just the success value, before a screen is
    // touched. Otherwise the first screen in the list is described and kept for preSubmit.
    auto* reply = static_cast<ReppObjectReplyO*>(body);
    if (!ObjCheckType(reply, REPP_GET_JOB_OPTIONS_REPLY_MAGIC))
        return answer(type, body);
    auto* list = static_cast<ListO*>(reply->object);
    if (!reply->success || !ObjCheckType(list, LIST_MAGIC) || list->first == nullptr)
        return "success " + std::to_string(reply->success);
    void* screen = list->first->item;
    ObjRelease(&gJobScreen);
    // The reply still holds the screen at this point, so releasing the previous one first does no
    // harm. The count taken here is what keeps the new one after the reply is gone.
    ObjIncRefCount(screen);
    gJobScreen = screen;
    auto* run = tagged(screen, 41);
    std::string out = "kind " + std::to_string(RepPGetOptionsScreenKind(static_cast<PlgScreenO*>(screen))) +
                      " run " + std::to_string(static_cast<SelectionItemO*>(run->typePart)->selected);
    // "off" means the item is disabled. For a new job the expected line has the fields of tags 40
    // and 38 off and the one of tag 36 on.
    for (auto [tag, name] : {std::pair{40, "all"}, std::pair{38, "cond"}, std::pair{36, "success"}})
        out += std::string(" ") + name + (tagged(screen, tag)->disabled ? " off" : " on");
    std::string entries;
    // The entries of the failure list are the child nodes of the combo box. Each is written with a
    // bar in front, so a list that gains a name at its end equals the old line plus "|" and that
    // name, which the test uses.
    TreeNodeO* combo = PlgGetScreenNodeFromUserTag(static_cast<PlgScreenO*>(screen), 37);
    for (TreeNodeO* n = combo != nullptr ? combo->firstChild : nullptr; n != nullptr; n = n->next)
        entries += std::string("|") +
                   hv::orNull(static_cast<ComboItemO*>(static_cast<ScreenItemO*>(n->object)->typePart)->text);
    return out + " failures " + entries;
}

/* preSubmit - the kept job options screen with the three event texts typed, as a pre-submit check */
std::function<void*(void*)> preSubmit(const std::string& success, const std::string& failure,
                                      const std::string& condition) {
    // The kept screen is looked up when the step is played, not when it is built, because it does
    // not exist before the options have been fetched. All three texts are replaced each time, so
    // nothing typed by an earlier pre-submit step remains.
    return [=](void*) -> void* {
        if (gJobScreen == nullptr)
            return nullptr;
        for (auto [tag, value] : {std::pair{36, success}, std::pair{37, failure}, std::pair{38, condition}}) {
            auto* combo = static_cast<ComboBoxO*>(tagged(gJobScreen, tag)->typePart);
            MemFree(&combo->text);
            combo->text = text(value);
        }
        ReppObjectRequestO* r = nullptr;
        ObjCreate(&r, ReppObjectRequestO, REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_MAGIC,
                  REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_FORMAT, MemGetDefaultPoolId());
        ListO* screens = ListNewFromPool(PLG_SCREEN_MAGIC, MemGetDefaultPoolId());
        ListAddLastItem(screens, gJobScreen);
        r->object = screens;
        return r;
    };
}

std::string checked(int32_t type, void* body) {
    // Prints the error even on success, where "(null)" shows that the plug-in had nothing to
    // complain about.
    auto* reply = static_cast<ReppPreSubmitJobCheckReplyO*>(body);
    if (!ObjCheckType(reply, REPP_PRE_SUBMIT_JOB_CHECK_REPLY_MAGIC))
        return answer(type, body);
    return "success " + std::to_string(reply->success) + " condition " + std::to_string(reply->asCondition) +
           " " + hv::orNull(reply->error);
}

void* getJobOptions() {
    ReppObjectRequestO* r = nullptr;
    // The request is made with room for a single pointer, although r has the type of a
    // larger-looking request, because the test sends no values in it. Its size and format must be
    // kept in step with each other if a field is ever filled in.
    ObjCreateInternal(reinterpret_cast<void**>(&r), int32_t(sizeof(void*)),
                      REPP_GET_JOB_OPTIONS_REQUEST_MAGIC, REPP_GET_JOB_OPTIONS_REQUEST_FORMAT, nullptr,
                      MemGetDefaultPoolId());
    return r;
}

TEST_F(Browse, ANewJobsOptionsOfferTheReportJobEventsAndAPreSubmitRegistersOnlyNamedOnes) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    // The same name is submitted twice and the options are fetched once more at the end. Empty
    // texts must add no entry and the repeated name no second one, which the comparison of the
    // first and last screens brings out.
    ASSERT_EQ(play("admin", hvtest::kAdminPassword,
                   {notedStep(
                        notes_, "options", REPP_GET_JOB_OPTIONS_REQUEST_MSG,
                        [](void*) { return getJobOptions(); }, 1, jobScreen),
                    notedStep(notes_, "empty", REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_MSG, preSubmit("", "", ""),
                              1, checked),
                    notedStep(notes_, "named", REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_MSG,
                              preSubmit("", "Nightly report failed", ""), 1, checked),
                    notedStep(notes_, "again", REPP_PRE_SUBMIT_JOB_CHECK_REQUEST_MSG,
                              preSubmit("", "Nightly report failed", ""), 1, checked),
                    notedStep(
                        notes_, "options after", REPP_GET_JOB_OPTIONS_REQUEST_MSG,
                        [](void*) { return getJobOptions(); }, 1, jobScreen)}),
              0)
        << traces();
    const std::string before = noted("options");
    EXPECT_EQ(before.rfind("kind 3 run 0 all off cond off success on failures ", 0), 0u) << before;
    EXPECT_EQ(noted("empty"), "success 1 condition 0 (null)");
    EXPECT_EQ(noted("named"), "success 1 condition 0 (null)");
    EXPECT_EQ(noted("again"), "success 1 condition 0 (null)"); /* already in class "Report Job" */
    /* the empty fields registered nothing: the failure list grew by the one name */
    EXPECT_EQ(noted("options after"), before + "|Nightly report failed");
}

void* gExpressionScreen = nullptr; /* the expression screen last shown, kept in the script client */

void* editComponent() {
    // The operator 2 and the boolean 1 are not changed by the screen answers below, so they should
    // return as they were sent and only the constant should be new.
    RepFilterComponentO* c = nullptr;
    ObjCreate(&c, RepFilterComponentO, REP_FILTER_COMPONENT_MAGIC, REP_FILTER_COMPONENT_FORMAT,
              MemGetDefaultPoolId());
    c->field = text("JOBID");
    c->op = 2;
    c->constant = text("6");
    c->boolean = 1;
    ReppEditFilterComponentRequestO* r = nullptr;
    ObjCreate(&r, ReppEditFilterComponentRequestO, REPP_EDIT_FILTER_COMPONENT_REQUEST_MAGIC,
              REPP_EDIT_FILTER_COMPONENT_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->component = c;
    r->fields = classFields();
    return r;
}

/* pressOn - the expression screen answered: the value typed and the button of the tag pressed */
std::function<void*(void*)> pressOn(int32_t button, const std::string& value) {
    // Button 1 accepts and button 2 cancels, as the two expected endings show. The value goes to
    // the item of tag 5, the same item whose text is noted when the screen appears.
    return [=](void*) -> void* {
        hvtest::GuiAnswer answer;
        answer.pressed = button;
        answer.texts = {{5, value}};
        return gExpressionScreen != nullptr ? hvtest::GuiScreenAnswer(gExpressionScreen, answer) : nullptr;
    };
}

std::string componentReply(int32_t type, void* body) {
    auto* reply = static_cast<ReppObjectReplyO*>(body);
    if (!ObjCheckType(reply, REPP_EDIT_FILTER_COMPONENT_REPLY_MAGIC))
        return answer(type, body);
    // The component is checked before it is printed because a cancelled edit returns success 0
    // without one, and the line then ends after that number.
    auto* c = static_cast<RepFilterComponentO*>(reply->object);
    std::string out = "2925 success " + std::to_string(reply->success);
    if (ObjCheckType(c, REP_FILTER_COMPONENT_MAGIC))
        out += std::string(" ") + hv::orNull(c->field) + " " + std::to_string(c->op) + " " +
               hv::orNull(c->constant) + " " + std::to_string(c->boolean);
    return out;
}

// JOBID does not accept "six", so an error is sent and the screen remains for the next answer. "7"
// is accepted and comes back in quotes as '7', in two messages. A second request then opens a new
// screen to try the cancel button.
TEST_F(Browse, AJobsFilterComponentIsEditedOnTheExpressionScreenUntilItsValueFits) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    auto shown = [this](const std::string& label) {
        hvtest::GuiScriptStep step(REPP_EDIT_FILTER_COMPONENT_REQUEST_MSG,
                                   [](void*) { return editComponent(); });
        step.seen = [notes = notes_, label](int32_t type, void* body, int64_t) {
            if (type == PLUGIN_DISPLAY_SCREEN_MSG && ObjCheckType(body, PLG_SCREEN_MAGIC) &&
                ObjIncRefCount(body)) {
                ObjRelease(&gExpressionScreen);
                gExpressionScreen = body;
                // Notes the value the screen starts with, which must be the constant 6 from the
                // request. The return below it keeps the step to one line, as noted expects for
                // its label.
                auto* value = static_cast<EditBoxO*>(tagged(body, 5)->typePart);
                hvtest::AppendLine(notes, label + ": value " + hv::orNull(value->text));
                return;
            }
            hvtest::AppendLine(notes, label + ": " + std::to_string(type));
        };
        return step;
    };
    ASSERT_EQ(
        play("admin", hvtest::kAdminPassword,
             {shown("screen"), notedStep(notes_, "unfit", PLUGIN_SCREEN_CALLBACK_MSG, pressOn(1, "six")),
              notedStep(notes_, "fit", PLUGIN_SCREEN_CALLBACK_MSG, pressOn(1, "7"), 2, componentReply),
              shown("again"),
              notedStep(notes_, "cancel", PLUGIN_SCREEN_CALLBACK_MSG, pressOn(2, ""), 2, componentReply)}),
        0)
        << traces();
    EXPECT_EQ(noted("screen"), "value 6");
    EXPECT_EQ(noted("unfit"), "1726 The format of the constant is incorrect"); /* the screen stays */
    EXPECT_EQ(hvtest::LinesStartingWith(notes_, "fit: "),
              (std::vector<std::string>{"fit: 1710", "fit: 2925 success 1 JOBID 2 '7' 1"}));
    EXPECT_EQ(hvtest::LinesStartingWith(notes_, "cancel: "),
              (std::vector<std::string>{"cancel: 1710", "cancel: 2925 success 0"}));
}

} // namespace
