// The report command-line session of the running "Reports Producer", reached by the GUI script
// client as a command-line tool through the real command-line proxy, logged on as a user of the
// real auditor. Generated
// reports land in a leaf-named output directory (python3's csv module reads them back), are
// added to it on request, and a name that is not one leaf writes nothing; a user without the
// command-line privilege is refused every request; a proxy that never connects ends the session.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/clisession.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "reportshome.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "privseed.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reptemplate.h"
#include "servicetask.h"
#include "guiscript.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Request fields need storage that lasts beyond the temporary strings they are filled from, hence
// the copy in the default pool.
char* text(const std::string& value) {
    return StrDuplicateIntoPool(value.c_str(), MemGetDefaultPoolId());
}

/* REPP_CLI_GET_OUTPUT_TYPES_REQUEST "o;" */
struct Reserved {
    void* reserved;
};

// T, magic and format must describe the same object. The compiler cannot check this, so each
// caller has to pass the matching three.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* body = nullptr;
    ObjCreate(&body, T, magic, format, MemGetDefaultPoolId());
    return body;
}

/* reply - "success S error E" and, for a generate reply, its directory and file */
std::string reply(int32_t type, void* body) {
    // The generate reply has its own layout and is recognised by its magic before the body is read
    // in any other way.
    if (auto* r = static_cast<ReppCliGenerateReportReplyO*>(body);
        ObjCheckType(r, REPP_CLI_GENERATE_REPORT_REPLY_MAGIC))
        return "success " + std::to_string(r->success) + " dir " + hv::orNull(r->directory) + " file " +
               hv::orNull(r->file) + " error " + hv::orNull(r->error);
    // The other requests are answered with an object reply, whose object may be a list, a template
    // or absent.
    auto* r = static_cast<ReppCliObjectReplyO*>(body);
    if (r == nullptr)
        return "type " + std::to_string(type) + " no body";
    std::string out = "success " + std::to_string(r->success) + " error " + hv::orNull(r->error);
    // Only a list adds its count and only a template adds its name, so a refusal ends after the
    // error text. A listing of three templates reads "success 1 error (null) items 3".
    if (ObjCheckType(r->object, LIST_MAGIC))
        out += " items " + std::to_string(static_cast<ListO*>(r->object)->count);
    if (ObjCheckType(r->object, REP_TEMPLATE_MAGIC)) {
        const std::string path = hv::orNull(ObjGetString(static_cast<RepTemplateO*>(r->object)->fileName));
        // Only the part after the last slash is kept, so the result does not depend on where the
        // test home lies: ".../templates/plain" becomes "plain". Without a slash, npos + 1 wraps
        // to 0 and the whole string is kept.
        out += " template " + path.substr(path.rfind('/') + 1);
    }
    return out;
}

// Unlike a fixed request, the message type is a parameter here, since the tests below go through
// every request of the session. The label is the key under which the reply is later looked up in
// the notes.
hvtest::GuiScriptStep step(const std::string& notes, const std::string& label, int32_t type,
                           std::function<void*(void*)> body) {
    hvtest::GuiScriptStep s(type, std::move(body), 1);
    // The captures are copies because the callback outlives this call; it is kept in the step
    // until the script is played.
    s.seen = [notes, label](int32_t t, void* b, int64_t) {
        hvtest::AppendLine(notes, label + ": " + reply(t, b));
    };
    return s;
}

/* generate - a generate request over the templates class, for this machine unless told */
std::function<void*(void*)> generate(const std::string& directory, int32_t type, bool append,
                                     const std::string& machine = "testhost") {
    // The returned function builds the request only when the step is sent. It therefore captures
    // its arguments by value, and each call makes a new object.
    return [=](void*) -> void* {
        auto* r = make<ReppCliGenerateReportRequestO>(REPP_CLI_GENERATE_REPORT_REQUEST_MAGIC,
                                                      REPP_CLI_GENERATE_REPORT_REQUEST_FORMAT);
        r->machine = text(machine);
        // An empty name becomes a null field, which makes the session choose a directory of its
        // own.
        r->directory = directory.empty() ? nullptr : text(directory);
        r->reportTitle = text("Template list");
        r->overallTitle = text("Templates");
        RepParamsO* params = RepParamsAlloc();
        RepParamsSetClass(params, "Templates");
        RepParamsSetOutputType(params, type);
        // The format has to suit the output: type 1 gets a table row, and the other types used
        // here get plain fields separated by commas.
        RepParamsSetFormat(params, type == 1 ? "<tr><td>%name</td></tr>" : "%name,%classname,%outputtype");
        RepOutputTypeInfoO* info = nullptr;
        ListO* options = nullptr;
        // When the type has no info, the request still goes out, just without options. The
        // "unknown type" step with type 9 needs this, so that it is the plug-in that refuses the
        // type.
        if (RepOutputTypeInfoFromID(&info, type) == 1 &&
            RepCreateDefaultParamInstances(&options, info->options) == 1)
            RepParamsSetOutputOptions(params, options, 0);
        ObjRelease(&options);
        ObjRelease(&info);
        // The request takes the params along; only the two local references above are given up
        // here.
        r->params = params;
        r->append = append ? 1 : 0;
        return r;
    };
}

// Several requests consist of nothing but a name, so one helper serves them, with magic and format
// telling them apart.
std::function<void*(void*)> named(uint32_t magic, const char* format, const std::string& name) {
    return [=](void*) -> void* {
        auto* r = make<ReppCliNameRequestO>(magic, format);
        r->name = text(name);
        return r;
    };
}

// Each test gets a new machine with its own home, so output directories, notes and traces of one
// test cannot affect another. The tests play a script and then judge it by the notes, the traces
// and the files left in the home.
class CliSession : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options = hvtest::AuditorMachine();
        options.configureExtra = "[Details]\nServer=TRUE\n";
        // The plug-in is started through a script in the home instead of directly. TearDown looks
        // for its error output in reports.err of that same home.
        options.programs +=
            hvtest::ProgramStanza("Reports Producer", "bin/reports.sh") + hvtest::CliProxyStanza();
        machine_ = std::make_unique<hvtest::Machine>(options);
        const hvtest::TempHome& home = machine_->home;
        notes_ = home.file("cli.notes");
        hvtest::PrepareReportsHome(home, "hvplgreport");
        // The tests count on exactly these three templates: the template listing expects 3 items,
        // and a report over the class expects one row for each of them.
        home.write("reports/templates/listing",
                   "%NICENAME \"Template list\"\n%CLASS \"Templates\"\n%OUTPUTTYPE 2\n"
                   "%FORMAT \"%name,%classname,%outputtype\"\n");
        home.write("reports/templates/plain",
                   "%NICENAME Plain\n%CLASS \"Templates\"\n%OUTPUTTYPE 0\n%FORMAT \"%name\"\n");
        // The template "other" completes the set with output type 1; the three differ in type but
        // share the class "Templates".
        home.write("reports/templates/other", "%NICENAME Other\n%CLASS \"Templates\"\n%OUTPUTTYPE 1\n");
        mkdir(home.file("db").c_str(), 0700);
        // The seeded privilege and the templates must be in place before Start, as the running
        // programs work from this home.
        ASSERT_TRUE(hvtest::seed(home.path(), "all", "VIEW_RUN_REPORTS"));
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::AuditorStarted(home.path()));
    }
    void TearDown() override {
        // SetUp may have stopped before the machine was made, and TearDown still runs then.
        if (machine_ == nullptr)
            return;
        // The machine is shut down before the error file is read, so that messages written while
        // the programs end are included.
        machine_->Shutdown();
        const std::string errors = hvtest::ReadFile(machine_->home.file("reports.err"));
        // These are the marks that the address and undefined behaviour sanitizers leave in their
        // messages. Finding either one fails the test even when all the replies were right.
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
    // The account is a parameter, so the same session can be tried with a user who has the
    // privilege and with one who lacks it.
    hvtest::GuiScript script(const std::string& account, const char* password) const {
        hvtest::GuiScript s =
            hvtest::GuiScriptFor("Reports Producer", notes_, machine_->home.path(), account, password);
        s.cli = eCliSessionReports;
        return s;
    }
    // All the steps are played in one script, in the order given, so a later step can build on
    // what an earlier one left in the output directory. The tests expect 0 from it.
    int play(const std::string& account, const char* password, std::vector<hvtest::GuiScriptStep> steps) {
        hvtest::GuiScript s = script(account, password);
        s.steps = std::move(steps);
        return hvtest::PlayGuiScript(s, 120);
    }
    std::string noted(const std::string& label) const { return hvtest::NotedOnce(notes_, label); }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "rptplg"); }
    std::string file(const std::string& relative) const { return machine_->home.file(relative); }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string notes_;
};

/* rows - the rows python3's csv module reads from the file, one line each */
std::vector<std::string> rows(const std::string& path) {
    // An independent reader checks that the file is valid comma separated text. The fields are
    // joined again with a bar, so "listing,Templates,2" comes back as "listing|Templates|2".
    hvtest::RunResult r = hvtest::RunProgram(
        "/usr/bin/python3",
        {"-c",
         "import csv, sys\nfor row in csv.reader(open(sys.argv[1], newline='')):\n    print('|'.join(row))\n",
         path},
        {});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> out;
    size_t at = 0;
    // Each pass takes the text up to the next line end and drops empty lines. From "a\nb\n" it
    // takes "a" at 0 and "b" at 2, then finds no line end from 4 and stops. No last line is lost,
    // since print ends each one.
    for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        if (end > at)
            out.push_back(r.out.substr(at, end - at));
    return out;
}

// The order of the steps matters: "first" makes t1, "again" adds to it, and "html" must then find
// output of another kind there. The remaining steps try bad names, a chosen name, an unknown type
// and a missing body.
TEST_F(CliSession, ReportsGoIntoOneLeafDirectoryAndAreAddedToItAndNoOtherNameWritesAnything) {
    // This is where "../x" would lead from the output area: reports/output/../x is reports/x.
    const std::string parent = file("reports/x");
    ASSERT_EQ(
        play("admin", hvtest::kAdminPassword,
             {step(notes_, "first", REPP_CLI_GENERATE_REPORT_REQUEST_MSG, generate("t1", 2, false)),
              step(notes_, "again", REPP_CLI_GENERATE_REPORT_REQUEST_MSG, generate("t1", 2, true)),
              step(notes_, "html", REPP_CLI_GENERATE_REPORT_REQUEST_MSG, generate("t1", 1, true)),
              step(notes_, "parent", REPP_CLI_GENERATE_REPORT_REQUEST_MSG, generate("../x", 2, false)),
              step(notes_, "nested", REPP_CLI_GENERATE_REPORT_REQUEST_MSG, generate("t1/inner", 2, false)),
              step(notes_, "remote parent", REPP_CLI_GENERATE_REPORT_REQUEST_MSG,
                   generate("../x", 2, false, "beta")),
              step(notes_, "unique", REPP_CLI_GENERATE_REPORT_REQUEST_MSG, generate("", 2, false)),
              step(notes_, "unknown type", REPP_CLI_GENERATE_REPORT_REQUEST_MSG, generate("t2", 9, false)),
              step(notes_, "no body", REPP_CLI_GENERATE_REPORT_REQUEST_MSG, [](void*) { return nullptr; })}),
        0)
        << traces();
    EXPECT_EQ(noted("first"), "success 1 dir t1 file output.txt error (null)");
    EXPECT_EQ(noted("again"), "success 1 dir t1 file output.txt error (null)");
    // The file is read after all the steps have run, so the row counts below also show that the
    // refused requests added no rows to it.
    const std::vector<std::string> read = rows(file("reports/output/t1/output.txt"));
    int listing = 0;
    for (const std::string& row : read)
        if (row.rfind("listing|Templates|", 0) == 0)
            listing++;
    // Two requests wrote to t1, each with one row for the template "listing".
    EXPECT_EQ(listing, 2) << "one row of each template per request";
    int templates = 0;
    for (const std::string& row : read)
        if (row.rfind("listing|", 0) == 0 || row.rfind("plain|", 0) == 0 || row.rfind("other|", 0) == 0)
            templates++;
    // Three templates written by two requests make 6 rows. Without the append, the second request
    // would have left 3. Rows that start with another name are not counted.
    EXPECT_EQ(templates, 6) << hvtest::ReadFile(file("reports/output/t1/output.txt"));
    EXPECT_EQ(noted("html"),
              "success 0 dir (null) file (null) error Cannot add HTML output to existing non-HTML output");
    EXPECT_EQ(noted("parent"),
              "success 0 dir (null) file (null) error Failed to initialize output directory");
    EXPECT_EQ(noted("nested"),
              "success 0 dir (null) file (null) error Failed to initialize output directory");
    // The name is refused for another machine as well, although the output is then made in a
    // directory with a generated name.
    EXPECT_EQ(noted("remote parent"),
              "success 0 dir (null) file (null) error Failed to initialize output directory");
    // An error reply alone would not prove that nothing was written, so the places the bad names
    // point to are checked too.
    EXPECT_FALSE(fs::exists(parent));
    EXPECT_FALSE(fs::exists(file("reports/output/t1/inner")));
    // Only the beginning can be compared, since the session chooses the rest of the name.
    EXPECT_EQ(noted("unique").rfind("success 1 dir clireport", 0), 0u) << noted("unique");
    EXPECT_EQ(noted("unknown type"), "success 0 dir (null) file (null) error Unknown output type 9");
    // The unknown type must be refused without leaving the requested directory behind.
    EXPECT_FALSE(fs::exists(file("reports/output/t2")));
    EXPECT_EQ(noted("no body"),
              "success 0 dir (null) file (null) error Internal error - munged request object");
    /* the output already there stays as it was after the refused requests */
    EXPECT_EQ(rows(file("reports/output/t1/output.txt")), read);
}

TEST_F(CliSession, TheListsAndTemplatesOfTheToolAreServed) {
    // A request without a body is enough for the lists that take no argument.
    auto none = [](void*) -> void* { return nullptr; };
    ASSERT_EQ(
        play("admin", hvtest::kAdminPassword,
             {step(notes_, "types", REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MSG,
                   [](void*) -> void* {
                       return make<Reserved>(REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MAGIC,
                                             REPP_CLI_GET_OUTPUT_TYPES_REQUEST_FORMAT);
                   }),
              step(notes_, "templates", REPP_CLI_GET_TEMPLATE_LIST_REQUEST_MSG, none),
              step(notes_, "classes", REPP_CLI_GET_CLASSES_REQUEST_MSG, none),
              step(notes_, "by name", REPP_CLI_GET_TEMPLATE_REQUEST_MSG,
                   named(REPP_CLI_GET_TEMPLATE_REQUEST_MAGIC, REPP_CLI_GET_TEMPLATE_REQUEST_FORMAT, "PLAIN")),
              step(notes_, "no such", REPP_CLI_GET_TEMPLATE_REQUEST_MSG,
                   named(REPP_CLI_GET_TEMPLATE_REQUEST_MAGIC, REPP_CLI_GET_TEMPLATE_REQUEST_FORMAT,
                         "Nothing")),
              step(notes_, "fields", REPP_CLI_GET_CLASS_FIELDS_REQUEST_MSG,
                   named(REPP_CLI_GET_CLASS_FIELDS_REQUEST_MAGIC, REPP_CLI_GET_CLASS_FIELDS_REQUEST_FORMAT,
                         "Templates")),
              step(notes_, "class default", REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_MSG,
                   named(REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_MAGIC,
                         REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_FORMAT, "Templates")),
              step(notes_, "field types", REPP_CLI_GET_FIELD_TYPE_INFO_REQUEST_MSG, none),
              step(notes_, "overall fields", REPP_CLI_HEAD_FOOT_FIELDS_REQUEST_MSG,
                   [](void*) -> void* {
                       auto* r = make<ReppCliHeadFootFieldsRequestO>(
                           REPP_CLI_HEAD_FOOT_FIELDS_REQUEST_MAGIC, REPP_CLI_HEAD_FOOT_FIELDS_REQUEST_FORMAT);
                       r->overall = 1;
                       return r;
                   })}),
        0)
        << traces();
    // The number of output types comes from the configuration, so only the start of the reply is
    // fixed. The fields and field types below are treated in the same way.
    EXPECT_EQ(noted("types").rfind("success 1 error (null) items ", 0), 0u) << noted("types");
    // The 3 items are the templates written by SetUp: listing, plain and other.
    EXPECT_EQ(noted("templates"), "success 1 error (null) items 3");
    EXPECT_EQ(noted("classes"), "success 1 error (null) items 1");
    // The request asked for "PLAIN" while the template calls itself "Plain", so this also shows
    // that names are matched without regard to case. The reply is recognised by the template's
    // file name.
    EXPECT_EQ(noted("by name"), "success 1 error (null) template plain");
    EXPECT_EQ(noted("no such"), "success 0 error Cannot find template with name 'Nothing'");
    EXPECT_EQ(noted("fields").rfind("success 1 error (null) items ", 0), 0u) << noted("fields");
    // SetUp writes no default template for the class, so the expected answer is an error and not
    // an empty success.
    EXPECT_EQ(noted("class default"), "success 0 error Cannot load class default template");
    EXPECT_EQ(noted("field types").rfind("success 1 error (null) items ", 0), 0u) << noted("field types");
    EXPECT_EQ(noted("overall fields").rfind("success 1 error (null) items ", 0), 0u)
        << noted("overall fields");
}

// One request of each of the nine kinds is sent by an account other than the seeded administrator.
// A request added to the session needs an entry in this list to be covered.
TEST_F(CliSession, AUserWithoutTheCommandLinePrivilegeIsRefusedEveryRequest) {
    const std::string refusal = "Permission refused - 'USER_ALLOWED_CLI_TOOLS' privilege required";
    struct Request {
        int32_t type;
        std::function<void*(void*)> body;
    };
    auto none = [](void*) -> void* { return nullptr; };
    // Several entries have no body at all. They must still get the privilege error and not one
    // about the body, which shows that the privilege is checked first.
    const std::vector<Request> requests = {
        {REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MSG, none},
        {REPP_CLI_GENERATE_REPORT_REQUEST_MSG, generate("refused", 2, false)},
        {REPP_CLI_GET_TEMPLATE_REQUEST_MSG,
         named(REPP_CLI_GET_TEMPLATE_REQUEST_MAGIC, REPP_CLI_GET_TEMPLATE_REQUEST_FORMAT, "Plain")},
        {REPP_CLI_GET_CLASS_FIELDS_REQUEST_MSG, named(REPP_CLI_GET_CLASS_FIELDS_REQUEST_MAGIC,
                                                      REPP_CLI_GET_CLASS_FIELDS_REQUEST_FORMAT, "Templates")},
        {REPP_CLI_GET_FIELD_TYPE_INFO_REQUEST_MSG, none},
        {REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_MSG,
         named(REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_MAGIC, REPP_CLI_GET_CLASS_TEMPLATE_REQUEST_FORMAT,
               "Templates")},
        {REPP_CLI_GET_CLASSES_REQUEST_MSG, none},
        {REPP_CLI_GET_TEMPLATE_LIST_REQUEST_MSG, none},
        {REPP_CLI_HEAD_FOOT_FIELDS_REQUEST_MSG, none},
    };
    std::vector<hvtest::GuiScriptStep> steps;
    // The message type makes the label unique, so each refusal can be found again in the notes.
    for (const Request& r : requests)
        steps.push_back(step(notes_, "R" + std::to_string(r.type), r.type, r.body));
    ASSERT_EQ(play("ops", hvtest::kOpsPassword, steps), 0) << traces();
    for (const Request& r : requests) {
        // The text is checked in two parts because the replies differ in shape: a generate reply
        // has "dir" and "file" between the success and the error, and the others do not.
        const std::string seen = noted("R" + std::to_string(r.type));
        EXPECT_EQ(seen.rfind("success 0", 0), 0u) << r.type << ": " << seen;
        EXPECT_NE(seen.find("error " + refusal), std::string::npos) << r.type << ": " << seen;
    }
    // A refused generate request must not even make its directory.
    EXPECT_FALSE(fs::exists(file("reports/output/refused")));
}

TEST_F(CliSession, AProxyThatNeverConnectsEndsTheSession) {
    /* A proxy that gives the session's task and, once the plug-in is ready, never connects. */
    int proxy = hvtest::StartChild([] {
        // The exit codes tell the failures apart: 10 means that the process could not be set up,
        // 11 that the plug-in did not start or never said it was ready.
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Cli Proxy", PROC_TAG_END))
            return 10;
        MsgAddressO* plugin = hvtest::StartService("testhost", "Reports Producer", 35, nullptr);
        MsgMessageO* ready = plugin != nullptr ? hvtest::AwaitMessage(CLI_PROCESS_READY_MSG, 60s) : nullptr;
        const int result = ready != nullptr ? 0 : 11;
        // Both objects are released before ProcCleanup, which does not come back. The return below
        // it is reached only with result 11.
        ObjRelease(&ready);
        ObjRelease(&plugin);
        if (result == 0)
            ProcCleanup(0); /* ends the process with status 0 */
        return result;
    });
    // The child's own wait for the ready message takes up to 60 seconds, so 90 leave room for
    // starting and ending.
    ASSERT_EQ(hvtest::WaitExit(proxy, 90s), 0) << traces();
    // The session gives up only after its 30 seconds for the channel, so the trace is polled for
    // longer than that instead of being read once.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return traces().find("Failed to get msg channel connect msg from cli proxy") != std::string::npos;
        },
        60s))
        << traces();
    // By now the failure has been traced, so a line about an open channel could not still be on
    // its way.
    EXPECT_EQ(traces().find("Msg channel to proxy open"), std::string::npos);
}

} // namespace
