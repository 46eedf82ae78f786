// Historic and produced reports through the running "Reports Producer", asked by the headless
// GUI script client logged on through the real auditor. The reports and the job history are stored
// by this process with the reports library and the plug-in's history writer before the
// machine starts, as finished report jobs leave them: the listings by title, day and job, the
// reports of a job read back and output again (xmllint judges the HTML), the output of a job
// that the history records twice, damaged and empty histories, and the produced reports by
// day, template and output type, also while another process holds a day's lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "privseed.h"
#include "reppfiltree.h"
#include "repphist.h"
#include "repphistory.h"
#include "reppproduced.h"
#include "reppshared.h"
#include "repstore.h"
#include "reports/repouttypes.h"
#include "guiscript.h"

namespace {

namespace fs = std::filesystem;

// The trailing slash matters, because SetUp appends file names to this directly, as in kTree +
// "reports.cfg".
const std::string kTree = std::string(HV_SOURCE_DIR) + "/config/reports/";

// Copies the characters into the default pool. The argument is often a temporary std::string whose
// buffer is gone after the statement, while the message object built from it keeps the plain
// pointer until it is sent.
char* text(const std::string& value) {
    return StrDuplicateIntoPool(value.c_str(), MemGetDefaultPoolId());
}

// Creates a message object of type T. The compiler cannot check that magic and format belong to T,
// so a call must name all three from the same type; a mismatched pair would describe the wrong
// fields.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* body = nullptr;
    ObjCreate(&body, T, magic, format, MemGetDefaultPoolId());
    return body;
}

/* doAction - PLUGIN_DO_ACTION of the action on a node of the type, name and plug-in data */
void* doAction(int32_t action, int32_t type = 0, const std::string& name = "", void* data = nullptr) {
    // data is stored in the node without raising its reference count, so the caller hands over its
    // own reference, as with a freshly made ObjStringNew("x"). An object that still belongs to a
    // reply needs ObjIncRefCount first, which is why doActionOn and doActionOnDay build their
    // bodies themselves.
    auto* body = make<ReppDoActionO>(PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT);
    body->action = action;
    auto* node = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    node->view.value = type;
    node->view.text = text(name);
    node->object2 = data;
    body->node = node;
    return body;
}

/* doActionOn - the action on a node of the last reply's tree: the root's child of the name
 * given, or the root item of that name ("" the first root) */
void* doActionOn(void* last, int32_t action, const std::string& name) {
    auto* update = static_cast<PluginUpdateTreeO*>(last);
    // A reply of another type or one without a tree gives a null body, so a failed earlier step
    // shows up in the notes of the step that follows it.
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) || update->tree == nullptr)
        return nullptr;
    // Roots and children go into one list, each root directly before its own children, and the
    // first match wins. In the tree "Weekly [Weekly weekly]" the name "Weekly" therefore picks the
    // title node and not the instance below it.
    std::vector<TreeNodeO*> candidates;
    for (TreeNodeO* n = update->tree->first; n != nullptr; n = n->next) {
        candidates.push_back(n);
        for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next)
            candidates.push_back(c);
    }
    for (TreeNodeO* n : candidates) {
        auto* data = static_cast<GuiTreeDataO*>(n->object);
        const std::string label = data->view.text != nullptr ? data->view.text : "";
        // A label matches when it is equal or goes on with " (", so "Weekly" finds "Weekly
        // (10:15)" but not "Weekly again". The comparison keeps case, which is what separates "Lab
        // report" from "lab report".
        if (name.empty() || label == name || label.rfind(name + " (", 0) == 0) {
            auto* body = make<ReppDoActionO>(PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT);
            body->action = action;
            // The node's data still belongs to the last reply's tree. The new request holds it as
            // well, so it needs a reference of its own; otherwise releasing both would release the
            // data twice.
            ObjIncRefCount(data);
            body->node = data;
            return body;
        }
    }
    return nullptr;
}

/* doActionOnDay - action 34 on the day node of the last reply whose directory is the day */
void* doActionOnDay(void* last, const std::string& day) {
    // Looks at root nodes, since the listing of days has its days there. The match is on the day
    // in the node's context and not on the label, so the way a day is displayed does not matter.
    auto* update = static_cast<PluginUpdateTreeO*>(last);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) || update->tree == nullptr)
        return nullptr;
    for (TreeNodeO* n = update->tree->first; n != nullptr; n = n->next) {
        auto* data = static_cast<GuiTreeDataO*>(n->object);
        auto* context = static_cast<ReppProdRepContextO*>(data->object2);
        // The type check comes before the day is read, because object2 is an untyped pointer and
        // nodes of another kind carry other objects there. The last comparison is between a char
        // pointer and a std::string, so it compares characters and not addresses.
        if (ObjCheckType(context, REPP_PROD_REP_CONTEXT_MAGIC) && context->day != nullptr &&
            context->day == day) {
            auto* body = make<ReppDoActionO>(PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT);
            body->action = 34;
            ObjIncRefCount(data);
            body->node = data;
            return body;
        }
    }
    return nullptr;
}

/* nodeText - "type:name" of a node, the name up to " (" so that times do not show */
std::string nodeText(TreeNodeO* n) {
    // For a node of type 7 labelled "Weekly (10:15)" the result is "7:Weekly". A null label gives
    // "7:", and a name that itself contains " (" is cut at its first occurrence.
    auto* data = static_cast<GuiTreeDataO*>(n->object);
    std::string name = data->view.text != nullptr ? data->view.text : "";
    const size_t at = name.find(" (");
    if (at != std::string::npos)
        name = name.substr(0, at);
    return std::to_string(data->view.value) + ":" + name;
}

/* treeText - "update CODE" and the tree: roots with their children in brackets */
std::string treeText(int32_t type, void* body) {
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
        return "type " + std::to_string(type);
    // With titles of type 7 and instances of type 8, a reply with action code 2 could read "update
    // 2 7:Weekly [8:Weekly 8:weekly]". The expectations compare this text literally, so a change
    // of spacing or brackets here changes them all.
    std::string out = "update " + std::to_string(update->action);
    // A missing tree is written as "none", while a tree without nodes adds nothing. That keeps a
    // refused listing, "update 0 none", apart from a successful listing of an empty history,
    // "update 2".
    if (update->tree == nullptr)
        return out + " none";
    for (TreeNodeO* n = update->tree->first; n != nullptr; n = n->next) {
        out += " " + nodeText(n);
        if (n->firstChild != nullptr) {
            out += " [";
            for (TreeNodeO* c = n->firstChild; c != nullptr; c = c->next)
                out += (c == n->firstChild ? "" : " ") + nodeText(c);
            out += "]";
        }
    }
    return out;
}

// Builds one script step whose body is made from the previous reply and whose own reply is written
// to the notes as "label: text". A test reads that line back with noted(label), so the labels
// within one test must differ.
hvtest::GuiScriptStep notedStep(const std::string& notes, const std::string& label, int32_t type,
                                std::function<void*(void*)> body,
                                std::function<std::string(int32_t, void*)> describe = treeText) {
    hvtest::GuiScriptStep step(type, std::move(body), 1);
    // The captures are copies because the step is run later, from play, when the arguments of this
    // call no longer exist.
    step.seen = [notes, label, describe](int32_t t, void* b, int64_t) {
        hvtest::AppendLine(notes, label + ": " + describe(t, b));
    };
    return step;
}

/* A stored report of the reports library: base name, output type, record format. */
struct Stored {
    // The base is the file name of a template below reports/templates, such as "Lab". The listings
    // show the %NICENAME from that template instead, here "Lab report".
    std::string base;
    int32_t type;
    std::string format;
};

// Each test gets its own machine, home directory and notes file. A test usually calls store and
// record first, then start, then play with a chain of steps, and at last compares the noted
// replies. Since store and record work in the test's own process, SetUp has to prepare that
// process as well as the machine.
class HistoryBrowse : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options = hvtest::AuditorMachine();
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs +=
            hvtest::ProgramStanza("Reports Producer", "bin/reports.sh") + hvtest::GuiProxyStanza();
        machine_ = std::make_unique<hvtest::Machine>(options);
        const hvtest::TempHome& home = machine_->home;
        notes_ = home.file("gui.notes");
        // The wrapper appends the plug-in's standard error to reports.err, which TearDown
        // searches. With exec the plug-in takes the place of the shell, so the process the machine
        // started is the plug-in itself and receives its signals directly.
        home.write("bin/reports.sh", "#!/bin/sh\nexec " + hvtest::BuiltProgram("hvplgreport") +
                                         " \"$@\" 2>>" + home.file("reports.err") + "\n");
        // The machine runs the wrapper as a program, which needs the execute permission on the
        // file.
        chmod(home.file("bin/reports.sh").c_str(), 0755);
        home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        // The old content is read while the arguments are evaluated, before home.write replaces
        // the file, so the [Directories] section is added behind the settings that are already
        // there.
        home.write("config/configure.cfg", hvtest::ReadFile(home.file("config/configure.cfg")) +
                                               "\n[Directories]\nReports=" + home.file("reports") + "\n");
        // reports.cfg belongs in the config directory, while the rest of the tree is copied to
        // reports with its relative paths kept. That is why the loop below leaves this one file
        // out.
        home.write("config/reports.cfg", hvtest::ReadFile(kTree + "reports.cfg"));
        for (const auto& entry : fs::recursive_directory_iterator(kTree))
            if (entry.is_regular_file() && entry.path().filename() != "reports.cfg")
                home.write("reports/" + fs::relative(entry.path(), kTree).string(),
                           hvtest::ReadFile(entry.path().string()));
        // A small class and three templates give known names to expect. "Lab" and "lab" differ in
        // case alone and need a file system that tells them apart; they show whether the listings
        // mix up templates whose names are that close. "Disk" has output type 1 where the other
        // two have 0.
        home.write("reports/classes/backups", "%NICENAME = \"Backups\"\nselect x\n");
        home.write("reports/templates/Lab", "%NICENAME \"Lab report\"\n%CLASS \"Backups\"\n%OUTPUTTYPE 0\n");
        home.write("reports/templates/Disk",
                   "%NICENAME \"Disk report\"\n%CLASS \"Backups\"\n%OUTPUTTYPE 1\n");
        home.write("reports/templates/lab", "%NICENAME \"lab report\"\n%CLASS \"Backups\"\n%OUTPUTTYPE 0\n");
        mkdir(home.file("db").c_str(), 0700);
        ASSERT_TRUE(hvtest::seed(home.path(), "all", "VIEW_RUN_REPORTS"));
        PathInitialize(); /* the core's paths of this process are the machine's */
        /* the domain time of this process, which storing and the history need, is its clock */
        hv::PutLe64(area_.data() + TIME_AREA_OFFSET_AT, 0);
        // The valid flag goes with the offset of zero written just before: together they make this
        // process take its own clock as the domain time.
        hv::PutLe32(area_.data() + TIME_AREA_VALID_AT, 1);
        // The global now points into a member of this fixture. TearDown clears it, since a pointer
        // left behind would refer to freed memory once the fixture is destroyed.
        gtHvContext.process.serverTimeArea = area_.data();
        // This is the class list that store passes on when it serialises a report. It names the
        // same class as the file reports/classes/backups, so the stored names end in a class the
        // machine also has.
        classes_ = ListNewFromPool(REP_CLASS_INFO_MAGIC, MemGetDefaultPoolId());
        reptest::AddClass(classes_, "backups", "Backups");
    }
    void TearDown() override {
        // The global pointer and the class list are dealt with before the early return, so they
        // are cleaned up even when SetUp ended before there was a machine.
        gtHvContext.process.serverTimeArea = nullptr;
        ObjRelease(&classes_);
        if (machine_ == nullptr)
            return;
        // The machine is shut down before reports.err is read, so that messages written while the
        // plug-in ends are in the file too.
        machine_->Shutdown();
        const std::string errors = hvtest::ReadFile(machine_->home.file("reports.err"));
        // The address and leak sanitizers put "Sanitizer" in their reports and the undefined
        // behaviour sanitizer writes "runtime error". A plug-in that answered correctly but broke
        // memory rules on the way still fails the test here.
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
    /* store - a report kept in the machine's store, as a report job keeps it; its name */
    std::string store(const Stored& report) {
        // Builds a control object, sets its output type, format and empty header and footer names,
        // adds the default output options of the type, and serialises it under the base name. The
        // returned name starts with the base and a percent sign, followed by a time stamp whose
        // first eight digits are the day.
        RepControlO* control = reptest::StoreTest::makeControl({3, 1, 2});
        RepParamsSetOutputType(control->params, report.type);
        RepParamsSetFormat(control->params, report.format.c_str());
        RepParamsSetHeaderName(control->params, "");
        RepParamsSetFooterName(control->params, "");
        /* a job stores its report with the output options it was output with */
        RepOutputTypeInfoO* info = nullptr;
        ListO* options = nullptr;
        // The options are set just when the output type is known and its default instances could
        // be made. Otherwise the report is stored without them and the failure shows later, when
        // its screens are expected.
        if (RepOutputTypeInfoFromID(&info, report.type) == 1 &&
            RepCreateDefaultParamInstances(&options, info->options) == 1)
            RepParamsSetOutputOptions(control->params, options, 0);
        ObjRelease(&options);
        ObjRelease(&info);
        char* name = nullptr;
        // This is an EXPECT because the fatal ASSERT macros need a function returning void. After
        // a failure the result can be an empty string, so the tests check the name before they
        // rely on it.
        EXPECT_EQ(RepSerialiseProducedReport(&name, report.base.c_str(), control, classes_, 0), 1);
        const std::string out = name != nullptr ? name : "";
        MemFree(&name);
        ObjRelease(&control);
        return out;
    }
    /* record - one job history record naming the reports, as a finished job writes it */
    static void record(const char* title, const std::vector<std::string>& reports, int32_t jobId = 5,
                       const char* header = "Default", const char* footer = "Default") {
        // The components are appended in the order of the names, and that order is what the tests
        // expect back, for instance Lab before Disk for "Weekly". An empty vector gives a record
        // without components, which the cut history test uses.
        ListO* list = ListNewFromPool(REPP_HISTORIC_COMPONENT_INFO_MAGIC, MemGetDefaultPoolId());
        for (const std::string& name : reports) {
            ReppHistoricComponentInfoO* entry = RepPNewHistoricComponent(name.c_str());
            ListPushLastItem(list, &entry);
        }
        RepPAddJobHistoryEntry(title, list, header, footer, jobId, 1, 1, 0);
        ObjRelease(&list);
    }
    // Plays the steps in one logged-on session and returns 0 when the script went through, which
    // is what the tests compare with. Each step's body function receives the reply of the step
    // before it. The notes file is shared by all calls within a test.
    int play(std::vector<hvtest::GuiScriptStep> steps) {
        hvtest::GuiScript script = hvtest::GuiScriptFor("Reports Producer", notes_, machine_->home.path(),
                                                        "admin", hvtest::kAdminPassword);
        script.steps = std::move(steps);
        return hvtest::PlayGuiScript(script, 120);
    }
    // An ASSERT leaves just the function it stands in, so a test has to wrap this call in
    // ASSERT_NO_FATAL_FAILURE; without that it would go on against a machine that is not running.
    void start() {
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(machine_->home.path()));
    }
    std::string noted(const std::string& label) const { return hvtest::NotedOnce(notes_, label); }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "rptplg"); }
    std::string file(const std::string& relative) const { return machine_->home.file(relative); }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string notes_;
    ListO* classes_ = nullptr;
    // The braces zero the whole area, so the bytes SetUp does not write have a defined value.
    std::array<unsigned char, TIME_AREA_SIZE> area_{};
};

/* historicReply - "success S html H dir D error E" of the two output replies */
std::string outputText(int32_t type, void* body) {
    // Both reply types pass through here, so the object's own magic decides how it is read and not
    // the message type. The single job reply has no request id. A null directory or error is
    // printed as "(null)", which the expected texts contain.
    if (auto* r = static_cast<ReppOutputHistoricJobReplyO*>(body);
        ObjCheckType(r, REPP_OUTPUT_HISTORIC_JOB_REPLY_MAGIC))
        return "success " + std::to_string(r->success) + " html " + std::to_string(r->html) + " dir " +
               hv::orNull(r->directory) + " error " + hv::orNull(r->error);
    if (auto* r = static_cast<ReppOutputReportsReplyO*>(body);
        ObjCheckType(r, REPP_OUTPUT_REPORTS_REPLY_MAGIC))
        return "id " + std::to_string(r->requestId) + " success " + std::to_string(r->success) + " html " +
               std::to_string(r->html) + " dir " + hv::orNull(r->directory) + " error " +
               hv::orNull(r->error);
    return "type " + std::to_string(type);
}

// Asks for a job by number alone, without title or components, so the plug-in has to find these in
// the history. Instance and phase are 1 because record passes 1 and 1 after the job id.
void* outputHistoricJob(int32_t jobId, const char* machine) {
    auto* r = make<ReppOutputHistoricJobRequestO>(REPP_OUTPUT_HISTORIC_JOB_REQUEST_MAGIC,
                                                  REPP_OUTPUT_HISTORIC_JOB_REQUEST_FORMAT);
    r->jobId = jobId;
    r->instance = 1;
    r->phase = 1;
    r->machine = text(machine);
    return r;
}

/* componentsText - "success S" and the stored names' bases of a list of historic components */
std::string componentsText(int32_t success, ListO* list) {
    std::string out = "success " + std::to_string(success);
    // A null list is treated like an empty one, so a refused request reads plain "success 0".
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* c = static_cast<ReppHistoricComponentO*>(n->item);
        const std::string name = c->name != nullptr ? c->name : "";
        // The stored name is cut at its first percent sign, as "Lab%20200101000000%000%backups"
        // becomes "Lab", because the time stamp differs from run to run. "+control" and "+screen"
        // show that the control object was rebuilt and that exactly one options screen came with
        // it.
        out += " " + name.substr(0, name.find('%')) + (c->control != nullptr ? "+control" : "") +
               (c->screens != nullptr && c->screens->count == 1 ? "+screen" : "");
    }
    return out;
}

/* The reports of the first instance of a job, fetched by its node's record, then output with
 * the user's options screens as they came. */
TEST_F(HistoryBrowse, PastJobsAreListedByTitleAndDayAndTheirReportsOutputAgain) {
    const std::string plain = store({"Lab", 0, "%N::3 %T::4"});
    const std::string html = store({"Disk", 1, "<tr><td>%N</td><td>%T</td></tr>"});
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(html.empty());
    // The first two titles differ in case alone and have different job ids, so they test the
    // grouping by title. "Daily" is recorded with null header and footer names, which the listings
    // have to cope with.
    record("Weekly", {plain, html}, 5);
    record("weekly", {plain}, 6);
    record("Daily", {html}, 7, nullptr, nullptr);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string title = std::to_string(REPP_NODE_HISTORIC_JOB_TITLE) + ":";
    const std::string instance = std::to_string(REPP_NODE_HISTORIC_JOB_INSTANCE) + ":";
    const std::string report = std::to_string(REPP_NODE_PRODUCED_REPORT) + ":";
    // An answer of the wrong type becomes a text of its own, so the comparison fails with a
    // readable message instead of reading foreign memory.
    auto reportsOf = [](int32_t, void* b) {
        auto* r = static_cast<ReppObjectReplyO*>(b);
        return ObjCheckType(r, REPP_GET_REPORTS_FROM_JOB_REPLY_MAGIC)
                   ? componentsText(r->success, static_cast<ListO*>(r->object))
                   : std::string("wrong reply");
    };
    auto jobInfo = [](int32_t, void* b) {
        auto* r = static_cast<ReppGetHistoricJobInfoReplyO*>(b);
        if (!ObjCheckType(r, REPP_GET_HISTORIC_JOB_INFO_REPLY_MAGIC))
            return std::string("wrong reply");
        return componentsText(r->success, r->components) + " title " + hv::orNull(r->title) + " header " +
               hv::orNull(r->header) + " footer " + hv::orNull(r->footer);
    };
    /* the record of the first instance of the last listing of "Weekly" */
    auto recordRequest = [](uint32_t magic, const char* format) {
        // The outer call fixes which request is built and the inner function runs when the
        // previous reply has arrived. It needs a tree whose first root has a child, so it must
        // directly follow "of title" or "of date", where that child is the first instance of
        // "Weekly".
        return [magic, format](void* last) -> void* {
            auto* update = static_cast<PluginUpdateTreeO*>(last);
            if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) || update->tree == nullptr ||
                update->tree->first->firstChild == nullptr)
                return nullptr;
            auto* data = static_cast<GuiTreeDataO*>(update->tree->first->firstChild->object);
            auto* r = make<ReppObjectRequestO>(magic, format);
            // The record in object2 is sent back exactly as the listing delivered it. It stays in
            // the reply's tree as well, hence the extra reference.
            ObjIncRefCount(data->object2);
            r->object = data->object2;
            return r;
        };
    };
    auto instances = [](void*) { return doAction(38); };
    // The order of the steps carries data: "of title" takes a node from "titles", "reports" a
    // record from "of title", "output" the components from "reports", and likewise for the date
    // and component steps. A step put in between would hand its successor the wrong reply.
    ASSERT_EQ(
        play({notedStep(notes_, "titles", PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(42); }),
              notedStep(notes_, "of title", PLUGIN_DO_ACTION_MSG,
                        [](void* last) { return doActionOn(last, 40, "Weekly"); }),
              notedStep(notes_, "reports", REPP_GET_REPORTS_FROM_JOB_REQUEST_MSG,
                        recordRequest(REPP_GET_REPORTS_FROM_JOB_REQUEST_MAGIC,
                                      REPP_GET_REPORTS_FROM_JOB_REQUEST_FORMAT),
                        reportsOf),
              notedStep(
                  notes_, "output", REPP_OUTPUT_REPORTS_REQUEST_MSG,
                  [](void* last) -> void* {
                      auto* reply = static_cast<ReppObjectReplyO*>(last);
                      if (!ObjCheckType(reply, REPP_GET_REPORTS_FROM_JOB_REPLY_MAGIC))
                          return nullptr;
                      auto* r = make<ReppOutputReportsRequestO>(REPP_OUTPUT_REPORTS_REQUEST_MAGIC,
                                                                REPP_OUTPUT_REPORTS_REQUEST_FORMAT);
                      // The number is arbitrary, but the reply has to repeat it: the expected text
                      // begins with "id 31".
                      r->requestId = 31;
                      // The component list is passed on as it came, with its control objects and
                      // screens, and is now held by both the reply and this request.
                      ObjIncRefCount(reply->object);
                      r->components = static_cast<ListO*>(reply->object);
                      // The title differs from the recorded "Weekly", so finding it in the page
                      // shows that the output uses the title of the request and not that of the
                      // history.
                      r->title = text("Weekly again");
                      r->header = text("Default");
                      r->footer = text("Default");
                      r->machine = text("testhost");
                      return r;
                  },
                  outputText),
              notedStep(notes_, "dates", PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(41); }),
              notedStep(notes_, "of date", PLUGIN_DO_ACTION_MSG,
                        [](void* last) { return doActionOn(last, 39, ""); }),
              notedStep(notes_, "info", REPP_GET_HISTORIC_JOB_INFO_REQUEST_MSG,
                        recordRequest(REPP_GET_HISTORIC_JOB_INFO_REQUEST_MAGIC,
                                      REPP_GET_HISTORIC_JOB_INFO_REQUEST_FORMAT),
                        jobInfo),
              notedStep(notes_, "all", PLUGIN_DO_ACTION_MSG, instances),
              notedStep(notes_, "components", PLUGIN_DO_ACTION_MSG,
                        [](void* last) { return doActionOn(last, 43, "Weekly"); }),
              notedStep(
                  notes_, "produced", REPP_GET_PRODUCED_REPORT_REQUEST_MSG,
                  [](void* last) -> void* {
                      auto* update = static_cast<PluginUpdateTreeO*>(last);
                      if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) || update->tree == nullptr ||
                          update->tree->first->firstChild == nullptr)
                          return nullptr;
                      // The first child in the "components" reply is the Lab report, whose record
                      // is sent back. The expected nice name "Lab report" depends on that order.
                      auto* data = static_cast<GuiTreeDataO*>(update->tree->first->firstChild->object);
                      auto* r = make<ReppObjectRequestO>(REPP_GET_PRODUCED_REPORT_REQUEST_MAGIC,
                                                         REPP_GET_PRODUCED_REPORT_REQUEST_FORMAT);
                      ObjIncRefCount(data->object2);
                      r->object = data->object2;
                      return r;
                  },
                  [](int32_t, void* b) {
                      auto* r = static_cast<ReppObjectReplyO*>(b);
                      if (!ObjCheckType(r, REPP_GET_PRODUCED_REPORT_REPLY_MAGIC) || r->object == nullptr)
                          return std::string("success 0");
                      auto* c = static_cast<ReppHistoricComponentO*>(r->object);
                      auto* info = static_cast<ReppProducedReportInfoO*>(c->info);
                      return "success " + std::to_string(r->success) + " nice " + hv::orNull(info->niceName);
                  }),
              notedStep(
                  notes_, "bad record", REPP_GET_REPORTS_FROM_JOB_REQUEST_MSG,
                  [](void*) -> void* {
                      auto* r = make<ReppObjectRequestO>(REPP_GET_REPORTS_FROM_JOB_REQUEST_MAGIC,
                                                         REPP_GET_REPORTS_FROM_JOB_REQUEST_FORMAT);
                      // A string object stands where a history record belongs. The plug-in must
                      // look at the type of the object and refuse, which "success 0" confirms.
                      r->object = ObjStringNew("not a record");
                      return r;
                  },
                  reportsOf),
              notedStep(
                  notes_, "bad date node", PLUGIN_DO_ACTION_MSG,
                  [](void*) { return doAction(39, REPP_NODE_HISTORIC_JOB_DATE, "x", ObjStringNew("x")); })}),
        0)
        << traces();
    /* titles differing only in case are one, spelled as the earlier record spells them */
    EXPECT_EQ(noted("titles"), "update 2 " + title + "Weekly " + title + "Daily");
    // The one title node holds both jobs, and each instance keeps the spelling of its own record.
    EXPECT_EQ(noted("of title"),
              "update 2 " + title + "Weekly [" + instance + "Weekly " + instance + "weekly]");
    EXPECT_EQ(noted("reports"), "success 1 Lab+control+screen Disk+control+screen");

    const std::string output = noted("output");
    // Just the beginning is compared, because the rest of the directory name is not known in
    // advance. This is an ASSERT since the path below is cut out of this text.
    ASSERT_EQ(output.rfind("id 31 success 1 html 1 dir multireports", 0), 0u) << output << traces();
    // Takes the text between "dir " and " error". In "id 31 success 1 html 1 dir multireports7
    // error (null)" these stand at 23 and 40, so the name starts at 27 and has 40 - 23 - 4 = 13
    // characters.
    const std::string directory =
        output.substr(output.find("dir ") + 4, output.find(" error") - output.find("dir ") - 4);
    const std::string page = file("reports/output/" + directory + "/output.html");
    // The HTML parser of xmllint can recover from bad markup after reporting it, so the exit
    // status alone is not enough and the error output has to be empty as well.
    hvtest::RunResult lint = hvtest::RunProgram("/usr/bin/xmllint", {"--html", "--noout", page}, {});
    EXPECT_EQ(lint.status, 0) << lint.err;
    EXPECT_EQ(lint.err, "") << hvtest::ReadFile(page);
    EXPECT_NE(hvtest::ReadFile(page).find("Weekly again"), std::string::npos) << hvtest::ReadFile(page);

    const std::string date = std::to_string(REPP_NODE_HISTORIC_JOB_DATE) + ":";
    ASSERT_EQ(noted("dates").rfind("update 2 " + date, 0), 0u) << noted("dates");
    // "update 2 " has nine characters, so the first date node starts at position 9. Searching from
    // 10 skips it and finds a second date node if there is one.
    EXPECT_EQ(noted("dates").find(date, 10), std::string::npos) << "one day: " << noted("dates");
    const std::string ofDate = noted("of date");
    // The label of the day depends on when the test runs, so just the bracketed children are
    // compared. All three jobs appear there in the order they were recorded.
    EXPECT_NE(ofDate.find("[" + instance + "Weekly " + instance + "weekly " + instance + "Daily]"),
              std::string::npos)
        << ofDate;
    EXPECT_EQ(noted("info"),
              "success 1 Lab+control+screen Disk+control+screen title Weekly header Default footer Default");
    // Action 38 gives the instances as roots without grouping them, so "weekly" and "Daily" stand
    // beside "Weekly".
    EXPECT_EQ(noted("all"), "update 2 " + instance + "Weekly " + instance + "weekly " + instance + "Daily");
    EXPECT_EQ(noted("components"),
              "update 2 " + instance + "Weekly [" + report + "Lab report " + report + "Disk report]");
    EXPECT_EQ(noted("produced"), "success 1 nice Lab report");
    EXPECT_EQ(noted("bad record"), "success 0");
    EXPECT_EQ(noted("bad date node"), "update 0 none");
}

TEST_F(HistoryBrowse, AJobRecordedTwiceIsOutputFromItsLaterRecord) {
    const std::string plain = store({"Lab", 0, "%N::3 %T::4"});
    const std::string html = store({"Disk", 1, "<tr><td>%N</td><td>%T</td></tr>"});
    /* the earlier record names a report that is no longer stored */
    record("Twice", {"Lab%20200101000000%000%backups"}, 9);
    // The later record names the reports in the order Disk, Lab, and both are stored. Output can
    // succeed just from this record, since the one before it leads to a report that does not
    // exist.
    record("Twice", {html, plain}, 9);
    record("Gone", {"Lab%20200101000000%000%backups"}, 10);
    ASSERT_NO_FATAL_FAILURE(start());
    // These requests do not use the previous reply, so each one stands alone. They cover a job
    // that can be output, one whose report is gone, one absent from the history, and a message
    // without a body.
    ASSERT_EQ(play({notedStep(
                        notes_, "later", REPP_OUTPUT_HISTORIC_JOB_REQUEST_MSG,
                        [](void*) { return outputHistoricJob(9, "testhost"); }, outputText),
                    notedStep(
                        notes_, "gone", REPP_OUTPUT_HISTORIC_JOB_REQUEST_MSG,
                        [](void*) { return outputHistoricJob(10, "testhost"); }, outputText),
                    notedStep(
                        notes_, "unknown", REPP_OUTPUT_HISTORIC_JOB_REQUEST_MSG,
                        [](void*) { return outputHistoricJob(11, "testhost"); }, outputText),
                    notedStep(
                        notes_, "no body", REPP_OUTPUT_HISTORIC_JOB_REQUEST_MSG,
                        [](void*) { return nullptr; }, outputText)}),
              0)
        << traces();
    const std::string later = noted("later");
    ASSERT_EQ(later.rfind("success 1 html 1 dir multireports", 0), 0u) << later << traces();
    // Same cut as for the other output reply, but without the leading id: in "success 1 html 1 dir
    // ..." the word "dir" is at 17 and the name starts at 21.
    const std::string directory =
        later.substr(later.find("dir ") + 4, later.find(" error") - later.find("dir ") - 4);
    const std::string page = file("reports/output/" + directory + "/output.html");
    hvtest::RunResult lint = hvtest::RunProgram("/usr/bin/xmllint", {"--html", "--noout", page}, {});
    EXPECT_EQ(lint.status, 0) << lint.err;
    EXPECT_EQ(lint.err, "") << hvtest::ReadFile(page);
    // The request carries no title, so "Twice" on the page must come from the history record.
    EXPECT_NE(hvtest::ReadFile(page).find("Twice"), std::string::npos);
    // The three failures end at different stages, and the exact error texts tell them apart: the
    // record is found but its report cannot be rebuilt, no record is found, or the request itself
    // is unusable.
    EXPECT_EQ(noted("gone"), "success 0 html 0 dir (null) error Failed to reconstruct report control object");
    EXPECT_EQ(noted("unknown"), "success 0 html 0 dir (null) error Failed to find information on report job");
    EXPECT_EQ(noted("no body"), "success 0 html 0 dir (null) error Bad request object");
}

/* An empty history lists nothing, successfully; a missing one and one cut inside a record fail. */
TEST_F(HistoryBrowse, EmptyMissingAndCutHistoriesAnswerAsTheyMust) {
    // The machine starts once and the history file is changed under it between the cases, so each
    // listing has to read the file afresh for the expectations to hold.
    ASSERT_NO_FATAL_FAILURE(start());
    struct Case {
        const char* label;
        std::function<void()> prepare;
        const char* want;
    };
    const std::string history = file("reports/jobhistory.bin");
    // The order has a purpose: "empty" leaves a file of no bytes, to which "cut" adds its one
    // record. The lambdas refer to local variables, so the table must not outlive this test.
    const std::vector<Case> cases = {
        {"missing", [&] { fs::remove(history); }, "update 0 none"},
        {"empty", [&] { hvtest::WriteFile(history, ""); }, "update 2"},
        {"cut",
         [&] {
             record("Whole", {});
             const std::string bytes = hvtest::ReadFile(history);
             // Makes sure there is a real record to damage and that something is left after
             // cutting.
             ASSERT_GT(bytes.size(), 8u);
             // Dropping the last three bytes makes the file end inside its one record, so a file
             // of 40 bytes would keep 37. The listing must fail then and not show a partial job.
             hvtest::WriteFile(history, bytes.substr(0, bytes.size() - 3));
         },
         "update 0 none"},
    };
    for (const Case& c : cases) {
        c.prepare();
        // The case's label is put in front of the step's, as in "missing titles" and "cut all",
        // because the three rounds write to the same notes file.
        ASSERT_EQ(play({notedStep(notes_, std::string(c.label) + " titles", PLUGIN_DO_ACTION_MSG,
                                  [](void*) { return doAction(42); }),
                        notedStep(notes_, std::string(c.label) + " all", PLUGIN_DO_ACTION_MSG,
                                  [](void*) { return doAction(38); })}),
                  0)
            << traces();
        EXPECT_EQ(noted(std::string(c.label) + " titles"), c.want) << c.label;
        EXPECT_EQ(noted(std::string(c.label) + " all"), c.want) << c.label;
    }
}

TEST_F(HistoryBrowse, ProducedReportsAreListedByDayTemplateAndTypeAndNothingElseIs) {
    const std::string a = store({"Lab", 0, "%N::3 %T::4"});
    const std::string b = store({"Disk", 1, "<tr><td>%N</td></tr>"});
    const std::string c = store({"Lab", 0, "%N::3"});
    const std::string d = store({"lab", 0, "%N::3"});
    for (const std::string& name : {a, b, c, d})
        ASSERT_FALSE(name.empty());
    // The day is the first eight characters after the first percent sign: in
    // "Lab%20200101000000%000%backups" that sign is at 3, so positions 4 to 11 give "20200101".
    const std::string day = a.substr(a.find('%') + 1, 8);
    // From here on entries are added that look more or less like stored reports: a plain file
    // among the day directories, a valid report name below a directory that is no date, a day
    // without reports, and a name in the right day that does not have the form of a stored report.
    hvtest::WriteFile(file("reports/produced/notes.txt"), "a plain file\n");
    fs::create_directories(file("reports/produced/archive/control"));
    hvtest::WriteFile(file("reports/produced/archive/control/" + a), "c");
    fs::create_directories(file("reports/produced/20200101")); /* a day without a control directory */
    hvtest::WriteFile(file("reports/produced/" + day + "/control/undecodable"), "c");
    ASSERT_NO_FATAL_FAILURE(start());
    // An output type node is recognised by the type object it carries, so the request needs one
    // with the id filled in. The new object's reference passes to the node through doAction.
    auto typeNode = [](int32_t id) {
        auto* info = make<RepOutputTypeInfoO>(REP_OUTPUT_TYPE_INFO_MAGIC, REP_OUTPUT_TYPE_INFO_FORMAT);
        info->id = id;
        return info;
    };
    const std::string dayNode = std::to_string(REPP_NODE_PRODUCED_DAY) + ":";
    const std::string tmpl = std::to_string(REPP_NODE_PRODUCED_TEMPLATE) + ":";
    const std::string rep = std::to_string(REPP_NODE_PRODUCED_REPORT) + ":";
    ASSERT_EQ(play({notedStep(notes_, "days", PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(31); }),
                    notedStep(notes_, "of day", PLUGIN_DO_ACTION_MSG,
                              [day](void* last) { return doActionOnDay(last, day); }),
                    notedStep(notes_, "plain type", PLUGIN_DO_ACTION_MSG,
                              [typeNode](void*) {
                                  return doAction(33, REPP_NODE_OUTPUT_TYPE, "Text", typeNode(0));
                              }),
                    notedStep(notes_, "of template", PLUGIN_DO_ACTION_MSG,
                              [](void* last) { return doActionOn(last, 35, "Lab report"); }),
                    notedStep(notes_, "class", PLUGIN_DO_ACTION_MSG,
                              [](void*) { return doAction(32, REPP_NODE_CLASS, "BACKUPS"); }),
                    notedStep(notes_, "all", PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(37); }),
                    notedStep(notes_, "unknown node", PLUGIN_DO_ACTION_MSG,
                              [](void*) { return doAction(32, 4242, "x"); }),
                    notedStep(notes_, "escaping day", PLUGIN_DO_ACTION_MSG,
                              [](void*) {
                                  // A day comes from the client and becomes part of a path. This
                                  // one would step out of the produced directory and back in, and
                                  // the expected answer "update 0 none" shows that it is refused
                                  // and not resolved.
                                  auto* context = make<ReppProdRepContextO>(REPP_PROD_REP_CONTEXT_MAGIC,
                                                                            REPP_PROD_REP_CONTEXT_FORMAT);
                                  context->day = text("../produced/" + std::string("x"));
                                  return doAction(34, REPP_NODE_PRODUCED_DAY, "x", context);
                              })}),
              0)
        << traces();
    /* one node for the day: the file, the non-date and the day without control are no days */
    const std::string days = noted("days");
    EXPECT_EQ(days.rfind("update 2 " + dayNode, 0), 0u) << days;
    size_t dayCount = 0;
    for (size_t at = days.find(dayNode); at != std::string::npos; at = days.find(dayNode, at + 1))
        dayCount++;
    EXPECT_EQ(dayCount, 2u) << days; /* the day of the reports and 20200101, which is a date */
    const std::string ofDay = noted("of day");
    // The children are searched for one by one, so this check does not depend on their order.
    for (const char* nice : {"Lab report", "Disk report", "lab report"})
        EXPECT_NE(ofDay.find(rep + nice), std::string::npos) << ofDay;
    // Output type 0 belongs to the templates Lab and lab, so Disk must be missing. The two names
    // differ in case alone and still have to appear as two nodes.
    EXPECT_EQ(noted("plain type"), "update 2 " + std::to_string(REPP_NODE_OUTPUT_TYPE) + ":Text [" + tmpl +
                                       "Lab report " + tmpl + "lab report]");
    // Two reports were stored from Lab. The one from lab must not be counted in, so templates are
    // told apart by case here.
    EXPECT_EQ(noted("of template"),
              "update 2 " + tmpl + "Lab report [" + rep + "Lab report " + rep + "Lab report]");
    // The class is asked for as "BACKUPS" while its file is "backups", so classes are matched
    // without regard to case, and the node keeps the spelling of the request.
    EXPECT_EQ(noted("class"), "update 2 " + std::to_string(REPP_NODE_CLASS) + ":BACKUPS [" + tmpl +
                                  "Disk report " + tmpl + "Lab report " + tmpl + "lab report]");
    const std::string all = noted("all");
    // Four reports were stored: two from Lab, one from Disk and one from lab. A higher count would
    // mean that one of the added entries was taken for a report.
    size_t reports = 0;
    for (size_t at = all.find(rep); at != std::string::npos; at = all.find(rep, at + 1))
        reports++;
    EXPECT_EQ(reports, 4u) << all;
    EXPECT_EQ(noted("unknown node"), "update 0 none");
    EXPECT_EQ(noted("escaping day"), "update 0 none");
}

/* A listing reads each template once for all its reports, and the next listing reads it again:
 * a template renamed or removed between two listings of the same session shows so in the second. */
TEST_F(HistoryBrowse, EachListingReadsTheTemplatesAsTheyStandThen) {
    // Two reports share the template Lab, so the renaming has to show on both, and the one from
    // Disk is there to lose its template.
    for (const Stored& report : {Stored{"Lab", 0, "%N::3"}, Stored{"Lab", 0, "%N::3 %T::4"},
                                 Stored{"Disk", 1, "<tr><td>%N</td></tr>"}})
        ASSERT_FALSE(store(report).empty());
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string templates = file("reports/templates/");
    ASSERT_EQ(play({notedStep(notes_, "before", PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(37); }),
                    notedStep(notes_, "after", PLUGIN_DO_ACTION_MSG,
                              [templates](void*) {
                                  // The body function runs after the "before" reply has arrived,
                                  // so the templates change between the two listings within the
                                  // same session. Changing them outside the script would affect
                                  // both listings or neither.
                                  hvtest::WriteFile(templates + "Lab", "%NICENAME \"Renamed lab report\"\n"
                                                                       "%CLASS \"Backups\"\n%OUTPUTTYPE 0\n");
                                  fs::remove(templates + "Disk");
                                  return doAction(37);
                              })}),
              0)
        << traces();
    const std::string rep = std::to_string(REPP_NODE_PRODUCED_REPORT) + ":";
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    // Before the change there are two Lab reports and one Disk report; afterwards two reports in
    // all, both under the new name. The stored reports themselves are not touched.
    const std::string before = noted("before"), after = noted("after");
    EXPECT_EQ(count(before, rep + "Lab report"), 2u) << before;
    EXPECT_EQ(count(before, rep + "Disk report"), 1u) << before;
    EXPECT_EQ(count(after, rep + "Renamed lab report"), 2u) << after;
    EXPECT_EQ(count(after, rep), 2u) << after; /* the report of the removed template is passed over */
}

/* While another process holds a day's lock exclusive, as the library does to store a report,
 * the day's listing waits: it lists the report that the holder stores before releasing. */
TEST_F(HistoryBrowse, ADayLockedExclusivelyHoldsItsListingUntilReleased) {
    const std::string a = store({"Lab", 0, "%N::3 %T::4"});
    ASSERT_FALSE(a.empty());
    const std::string day = a.substr(a.find('%') + 1, 8);
    // Takes over the stamp and class of the stored report and changes just the base, so "Lab%..."
    // becomes "Disk%...". The result is a well-formed name that belongs to the same day.
    const std::string late = "Disk" + a.substr(a.find('%'));
    ASSERT_NO_FATAL_FAILURE(start());
    /* holds the lock, says so in the notes, waits until a lock of the file is blocked behind it,
     * then stores a report and releases */
    const int holder = hvtest::StartPython("import fcntl, os, sys, time\n"
                                           "lck, notes, late = sys.argv[1], sys.argv[2], sys.argv[3]\n"
                                           "f = open(lck, 'a+')\n"
                                           "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                           "ino = os.fstat(f.fileno()).st_ino\n"
                                           "open(notes, 'a').write('locked\\n')\n"
                                           "end = time.time() + 60\n"
                                           "def blocked():\n"
                                           "    for line in open('/proc/locks'):\n"
                                           "        if '->' in line and (':%d ' % ino) in line:\n"
                                           "            return True\n"
                                           "    return False\n"
                                           "while not blocked() and time.time() < end:\n"
                                           "    time.sleep(0.05)\n"
                                           "open(late, 'w').write('c')\n"
                                           "fcntl.lockf(f, fcntl.LOCK_UN)\n",
                                           {file("reports/produced/" + day + ".lck"), notes_,
                                            file("reports/produced/" + day + "/control/" + late)});
    // The script opens the lock file with 'a+', which creates it if needed and does not empty it.
    // In /proc/locks a waiting lock is marked with "->" and the file's inode stands after a colon,
    // which is how the script sees that the listing is blocked. After 60 seconds it goes on
    // regardless, so a listing that does not wait cannot hang it.
    ASSERT_GT(holder, 0);
    hvtest::GuiScriptStep days =
        notedStep(notes_, "days", PLUGIN_DO_ACTION_MSG, [](void*) { return doAction(31); });
    // The cue is the word the script writes into the same notes file once it has the lock. It ties
    // the first request to that moment; a listing asked for earlier could finish before the lock
    // was taken and prove nothing.
    days.cue = "locked";
    const std::string rep = std::to_string(REPP_NODE_PRODUCED_REPORT) + ":";
    ASSERT_EQ(play({days, notedStep(notes_, "of day", PLUGIN_DO_ACTION_MSG,
                                    [day](void* last) { return doActionOnDay(last, day); })}),
              0)
        << traces();
    // Collects the child process and checks that the script ran to its end without a Python error.
    EXPECT_EQ(hvtest::WaitExit(holder, std::chrono::seconds(60)), 0);
    const std::string ofDay = noted("of day");
    EXPECT_NE(ofDay.find(rep + "Lab report"), std::string::npos) << ofDay;
    // The late report is written while the lock is still held, so it can be in the listing just
    // when the listing waited for the release. The file holds a single letter, so its nice name
    // comes from the template Disk.
    EXPECT_NE(ofDay.find(rep + "Disk report"), std::string::npos) << "stored under the lock: " << ofDay;
}

} // namespace
