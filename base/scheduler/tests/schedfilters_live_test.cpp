// The job-view filters the running hvsched keeps, asked for by the headless GUI stand-in on
// the scheduler's channel: a filter made from ready components takes a component per column
// of its view and a new id each time, a policy screen's filter names its lists by column and
// keeps the id it was given, a default filter is stored as it came, and a deletion forgets
// the ids it names that are stored.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "privseed.h"
#include "scheduler/schedfilters.h"
#include "scheduler/schedgui.h"
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "standin_gui.h"

namespace {

using schedtaskprobe::gNotes;
using schedtaskprobe::note;

/* ---- the bodies ---- */

ObjStringO* text(const char* value) {
    return ObjStringNew(value);
}

ListO* texts(const std::vector<const char*>& values) {
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* v : values) {
        ObjStringO* s = text(v);
        ListAddLastItem(list, s);
        ObjRelease(&s);
    }
    return list;
}

ListO* integers(const std::vector<int32_t>& values) {
    ListO* list = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    for (int32_t v : values) {
        ObjIntegerO* i = ObjIntegerNew(v);
        ListAddLastItem(list, i);
        ObjRelease(&i);
    }
    return list;
}

/* column - a ready component for the named column */
SchedFilterCompColumnO* column(const char* name, int32_t type, ListO* patterns) {
    auto* entry = SCHED_MAKE(SchedFilterCompColumnO, FILTERCOMPCOLUMN);
    entry->component = SCHED_MAKE(SchedFilterComponentO, FILTERCOMPONENT);
    entry->component->type = type;
    entry->component->texts = patterns;
    entry->name = text(name);
    return entry;
}

/* fromComponents - the status view's filter of a client pattern, an "Id" component of the
 * wrong type and an entry of no column at all; the button ids are set and not copied */
void* fromComponents(int32_t view) {
    auto* context = SCHED_MAKE(SchedFilterContextO, FILTERCONTEXT);
    context->view = view;
    context->screen = 7;
    context->okId = 101;
    context->components = ListNewFromPool(0, MemGetDefaultPoolId());
    for (SchedFilterCompColumnO* entry :
         {column("Client", 1, texts({"alpha*"})), column("Id", 1, texts({"5"}))}) {
        ListAddLastItem(context->components, entry);
        ObjRelease(&entry);
    }
    ObjIntegerO* stray = ObjIntegerNew(3);
    ListAddLastItem(context->components, stray);
    ObjRelease(&stray);
    return context;
}

/* policyFilter - job titles and an id range for the status view; the client list is empty */
void* policyFilter(SchedFilterIdO* existing) {
    auto* request = SCHED_MAKE(SchedPolicyFilterO, SCHED_POLICY_FILTER);
    if (existing != nullptr && ObjIncRefCount(existing) == 1)
        request->existing = existing;
    request->view = SCHED_VIEW_STATUS;
    request->screen = 9;
    request->titles = texts({"Nightly"});
    request->ids = integers({5, 9, 20});
    request->clients = texts({});
    return request;
}

/* ---- what was answered ---- */

std::string idText(const SchedFilterIdO* id) {
    return ObjCheckType(id, FILTERID_MAGIC) ? UniqueToString(&id->id) : "none";
}

/* describe - "CONTEXT view V screen S ok O components N active I:KIND ..." (KIND the patterns
 * or the range), or the type alone for an empty body */
std::string describe(int32_t type, void* body) {
    std::string out = std::to_string(type);
    auto* context = static_cast<SchedFilterContextO*>(body);
    if (!ObjCheckType(context, FILTERCONTEXT_MAGIC))
        return out + (body == nullptr ? " empty" : " other");
    out += " view " + std::to_string(context->view) + " screen " + std::to_string(context->screen) + " ok " +
           std::to_string(context->okId) + " components " +
           std::to_string(context->components != nullptr ? context->components->count : -1) + " active";
    int32_t n = 0;
    for (ListNodeO* c = context->components != nullptr ? context->components->first : nullptr; c;
         c = c->next) {
        n++;
        auto* component = static_cast<SchedFilterComponentO*>(c->item);
        if (!ObjCheckType(component, FILTERCOMPONENT_MAGIC) || !component->active)
            continue;
        out += " " + std::to_string(n) + ":";
        for (ListNodeO* t = component->texts != nullptr ? component->texts->first : nullptr; t; t = t->next)
            out += static_cast<ObjStringO*>(t->item)->text;
        if (ObjCheckType(component->start, OBJ_INTEGER_MAGIC) &&
            ObjCheckType(component->end, OBJ_INTEGER_MAGIC))
            out += std::to_string(static_cast<ObjIntegerO*>(component->start)->value) + "-" +
                   std::to_string(static_cast<ObjIntegerO*>(component->end)->value);
    }
    return out;
}

/* The ids the stand-in was given, by the label of the step, in its own process. */
using Ids = std::map<std::string, SchedFilterIdO*>;

struct Script {
    std::shared_ptr<Ids> ids = std::make_shared<Ids>();
    std::vector<hvtest::GuiStandinStep> steps;
    void add(const std::string& label, int32_t type, std::function<void*(void*)> body) {
        steps.emplace_back(type, std::move(body), 1);
        steps.back().seen = [label, ids = ids](int32_t t, void* b, int64_t) {
            note(label + ": " + describe(t, b));
            auto* context = static_cast<SchedFilterContextO*>(b);
            if (ObjCheckType(context, FILTERCONTEXT_MAGIC) && ObjCheckType(context->id, FILTERID_MAGIC)) {
                note(label + " id " + idText(context->id));
                ObjIncRefCount(context->id);
                (*ids)[label] = context->id;
            }
        };
    }
};

/* columnOf - the 1-based number of the status view's column of the heading, or -1 */
int32_t columnOf(const char* heading) {
    ListO* columns = SchedGuiViewColumnList(SCHED_VIEW_STATUS);
    int32_t n = 0;
    for (ListNodeO* c = columns != nullptr ? columns->first : nullptr; c != nullptr; c = c->next) {
        n++;
        auto* column = static_cast<GuiSchedColumnO*>(c->item);
        if (ObjCheckType(column, GUI_SCHED_COLUMN_MAGIC) && std::string(column->heading) == heading)
            return n;
    }
    return -1;
}

class SchedFiltersLive : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = schedtaskprobe::serverPrograms();
        options.procmgr =
            hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0700);
        gNotes = machine_->home.file("probe.notes");
        ASSERT_TRUE(hvtest::seed(machine_->home.path()));
        machine_->home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=0\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return traced("Installed handlers - entering message loop"); },
                                    std::chrono::seconds(60)))
            << traces();
    }
    void TearDown() override { machine_->Shutdown(); }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }
    bool traced(const std::string& t) const { return traces().find(t) != std::string::npos; }

    int gui(const Script& script) {
        hvtest::GuiStandinScript s;
        s.service = "Schedule Manager";
        s.notes = gNotes;
        s.replies = machine_->home.path();
        s.steps = script.steps;
        s.account = "admin";
        s.password = hvtest::kAdminPassword;
        s.passLogon = true;
        return hvtest::WaitExit(hvtest::StartChild([s] { return hvtest::RunGuiStandin(s); }),
                                std::chrono::seconds(120));
    }
    std::string said(const std::string& label) const {
        std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, label + ": ");
        return lines.size() == 1 ? lines[0].substr(label.size() + 2)
                                 : "lines " + std::to_string(lines.size());
    }
    std::string idSaid(const std::string& label) const {
        std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, label + " id ");
        return lines.size() == 1 ? lines[0].substr(label.size() + 4) : "none";
    }
    std::string allNotes() const { return hvtest::ReadFile(gNotes); }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(SchedFiltersLive, FiltersAreMadeStoredAndForgottenByTheirIds) {
    Script script;
    script.add("components", SCHED_FILTER_FROM_COMPONENTS_REQUEST_MSG,
               [](void*) { return fromComponents(SCHED_VIEW_STATUS); });
    script.add("components again", SCHED_FILTER_FROM_COMPONENTS_REQUEST_MSG,
               [](void*) { return fromComponents(SCHED_VIEW_STATUS); });
    /* View 42 is none of the scheduler's: it has no columns to filter. */
    script.add("no columns", SCHED_FILTER_FROM_COMPONENTS_REQUEST_MSG,
               [](void*) { return fromComponents(42); });
    script.add("policy", SCHED_APPLY_POLICY_FILTER_REQUEST_MSG, [](void*) { return policyFilter(nullptr); });
    script.add("policy again", SCHED_APPLY_POLICY_FILTER_REQUEST_MSG,
               [ids = script.ids](void*) { return policyFilter((*ids)["policy"]); });
    script.add("default", SCHED_SET_DEFAULT_JOB_FILTER_REQUEST_MSG, [](void* last) {
        ObjIncRefCount(last);
        return last;
    });
    script.add("delete", SCHED_DELETE_JOB_FILTERS_REQUEST_MSG, [ids = script.ids](void*) {
        auto* request = SCHED_MAKE(SchedJobFilterDeletesInfoO, SCHED_JOB_FILTER_DELETES_INFO);
        request->ids = ListNewFromPool(FILTERID_MAGIC, MemGetDefaultPoolId());
        auto* unknown = SCHED_MAKE(SchedFilterIdO, FILTERID);
        UniqueCreate(&unknown->id);
        ListAddLastItem(request->ids, unknown);
        ObjRelease(&unknown);
        ListAddLastItem(request->ids, (*ids)["components"]);
        return request;
    });
    ASSERT_EQ(gui(script), 0) << allNotes();

    // The status view's columns, as the scheduler builds them.
    ASSERT_EQ(schedtaskprobe::probe([] {
                  if (SchedGuiTablesCreate() != 1 || SchedGuiViewColumnList(SCHED_VIEW_STATUS) == nullptr)
                      return 1;
                  note("columns: " + std::to_string(SchedGuiViewColumnList(SCHED_VIEW_STATUS)->count) + " " +
                       std::to_string(columnOf("Client")) + " " + std::to_string(columnOf("Job Title")) +
                       " " + std::to_string(columnOf("Id")));
                  SchedGuiTablesRelease();
                  return 0;
              }),
              0);
    int columns = 0, client = 0, title = 0, id = 0;
    ASSERT_EQ(sscanf(said("columns").c_str(), "%d %d %d %d", &columns, &client, &title, &id), 4)
        << allNotes();
    const std::string n = std::to_string(columns);
    const std::string status = std::to_string(SCHED_VIEW_STATUS);
    EXPECT_EQ(said("components"), "1459 view " + status + " screen 7 ok 0 components " + n + " active " +
                                      std::to_string(client) + ":alpha*")
        << allNotes();
    EXPECT_EQ(said("no columns"), "1459 empty");
    EXPECT_EQ(said("policy"), "1457 view " + status + " screen 9 ok 0 components " + n + " active " +
                                  std::to_string(title) + ":Nightly " + std::to_string(id) + ":5-20");
    EXPECT_EQ(said("delete"), "1443 empty");
    // Each filter from components is a new one; a policy filter named by its id and the
    // default filter keep the id they came with.
    EXPECT_NE(idSaid("components"), "none");
    EXPECT_NE(idSaid("components"), idSaid("components again"));
    EXPECT_NE(idSaid("policy"), idSaid("components"));
    EXPECT_EQ(idSaid("policy again"), idSaid("policy"));
    EXPECT_EQ(idSaid("default"), idSaid("policy"));
    std::string t = traces();
    EXPECT_NE(t.find("Column names match but types don't"), std::string::npos);
    EXPECT_NE(t.find("Expecting FilterCompColumnNameO, got something else"), std::string::npos);
    size_t failed = t.find("Deletion failed"), succeeded = t.find("Deletion succeeded");
    ASSERT_NE(failed, std::string::npos) << t;
    ASSERT_NE(succeeded, std::string::npos) << t;
    EXPECT_LT(failed, succeeded);
    EXPECT_NE(t.find("Deleting filter id " + idSaid("components") + "."), std::string::npos);
}

} // namespace
