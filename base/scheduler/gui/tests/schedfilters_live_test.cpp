// The job-view filters the running hvsched keeps, asked for by the GUI script client on
// the scheduler's channel: a filter made from ready components takes a component per column
// of its view and a new id each time, a policy screen's filter names its lists by column and
// keeps the id it was given, a default filter is stored as it came, and a deletion forgets
// the ids it names that are stored. The filter screen is judged as the object it is, filled
// in and answered as the GUI does; the filters are then applied to the status view's rows of
// jobs seeded into the schedule database while the machine is down ("Maximum Active" 0
// keeps every phase waiting), and the rows kept are judged against Python's own wildcard
// matching and GNU date.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "clientgroupseed.h"

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/tree.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "privseed.h"
#include "schedactions.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedfilters.h"
#include "scheduler/schedgui.h"
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "guiscript.h"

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

/* The ids the script client was given, by the label of the step, in its own process. */
using Ids = std::map<std::string, SchedFilterIdO*>;

struct Script {
    std::shared_ptr<Ids> ids = std::make_shared<Ids>();
    std::vector<hvtest::GuiScriptStep> steps;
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

/* ---- the filter screen, as the GUI fills it in ---- */

ScreenItemO* itemOf(TreeO* tree, int32_t tag) {
    TreeNodeO* node = tag != 0 ? PlgGetScreenTreeNodeFromUserTag(tree, tag) : nullptr;
    return node != nullptr && ObjCheckType(node->object, SCREEN_ITEM_MAGIC)
               ? static_cast<ScreenItemO*>(node->object)
               : nullptr;
}

int32_t tagAt(ListO* tags, int n) {
    ListNodeO* node = tags != nullptr ? tags->first : nullptr;
    while (node != nullptr && n-- > 0)
        node = node->next;
    return node != nullptr && ObjCheckType(node->item, OBJ_INTEGER_MAGIC)
               ? static_cast<ObjIntegerO*>(node->item)->value
               : 0;
}

SchedFilterContextO* contextOf(void* screen) {
    auto* s = static_cast<PlgScreenO*>(screen);
    return ObjCheckType(s, PLG_SCREEN_MAGIC) && ObjCheckType(s->userData, FILTERCONTEXT_MAGIC)
               ? static_cast<SchedFilterContextO*>(s->userData)
               : nullptr;
}

SchedFilterComponentO* componentAt(SchedFilterContextO* context, int n) {
    ListNodeO* node =
        context != nullptr && context->components != nullptr ? context->components->first : nullptr;
    while (node != nullptr && n-- > 0)
        node = node->next;
    return node != nullptr ? static_cast<SchedFilterComponentO*>(node->item) : nullptr;
}

SchedFilterJobGroupO* groupIn(SchedFilterContextO* context) {
    ListO* extension = context != nullptr ? context->extension : nullptr;
    for (ListNodeO* n = extension != nullptr ? extension->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, FILTERJOBGROUP_EXTENSION_MAGIC))
            return static_cast<SchedFilterJobGroupO*>(n->item);
    return nullptr;
}

/* shown - what the tagged item shows: "x"/"-" for a ticked or chosen one (with "!" when
 * disabled), a number, or the edit text in brackets; "?" for none */
std::string shown(TreeO* tree, int32_t tag) {
    ScreenItemO* item = itemOf(tree, tag);
    if (item == nullptr)
        return "?";
    std::string out;
    switch (item->type) {
    case PLG_ITEM_SELECTION:
        out = static_cast<SelectionItemO*>(item->typePart)->selected ? "x" : "-";
        break;
    case PLG_ITEM_RADIO_BUTTON:
        out = static_cast<RadioButtonO*>(item->typePart)->selected ? "x" : "-";
        break;
    case PLG_ITEM_NUM_INPUT:
        out = std::to_string(static_cast<NumericInputWithRangeO*>(item->typePart)->value);
        break;
    case PLG_ITEM_EDIT_BOX: {
        const char* text = static_cast<EditBoxO*>(item->typePart)->text;
        out = "[" + std::string(text != nullptr ? text : "") + "]";
        break;
    }
    default:
        out = "t" + std::to_string(item->type);
    }
    return out + (item->disabled ? "!" : "");
}

/* describeScreen - "screen TITLE | types T.. | group G.. | title T.. | id I.. | default D":
 * the component types in order, the job group's eight items, the Job Title and Id
 * components' items and the default check box */
std::string describeScreen(void* body) {
    auto* screen = static_cast<PlgScreenO*>(body);
    SchedFilterContextO* context = contextOf(screen);
    if (context == nullptr)
        return "no screen";
    std::string out = std::string("screen ") + (screen->title != nullptr ? screen->title : "") + "| types ";
    for (int i = 0; componentAt(context, i) != nullptr; i++)
        out += std::to_string(componentAt(context, i)->type);
    out += " | group";
    SchedFilterJobGroupO* group = groupIn(context);
    for (int i = 0; group != nullptr && i < 8; i++)
        out += " " + shown(screen->tree, tagAt(group->tags, i));
    if (group != nullptr)
        out += " status " + std::to_string(group->statusColumn);
    for (auto [name, n, count] : {std::tuple{"title", 1, 2}, std::tuple{"id", 4, 3}}) {
        out += std::string(" | ") + name;
        SchedFilterComponentO* component = componentAt(context, n);
        for (int i = 0; component != nullptr && i < count; i++)
            out += " " + shown(screen->tree, tagAt(component->tags, i));
    }
    return out + " | default " + shown(screen->tree, context->defaultTag) + " | id " +
           (context->id != nullptr ? "given" : "none");
}

/* A change the GUI's user makes to the item of a tag. */
using Edit = std::function<void(ScreenItemO*)>;

Edit tick(bool on) {
    return [on](ScreenItemO* item) {
        if (item->type == PLG_ITEM_SELECTION)
            static_cast<SelectionItemO*>(item->typePart)->selected = on ? 1 : 0;
        else if (item->type == PLG_ITEM_RADIO_BUTTON)
            static_cast<RadioButtonO*>(item->typePart)->selected = on ? 1 : 0;
    };
}

Edit typed(const std::string& text) {
    return [text](ScreenItemO* item) {
        auto* box = static_cast<EditBoxO*>(item->typePart);
        MemFree(&box->text);
        box->text = schedtest::dup(text.c_str());
    };
}

Edit number(int32_t value) {
    return [value](ScreenItemO* item) {
        if (item->type == PLG_ITEM_NUM_INPUT)
            static_cast<NumericInputWithRangeO*>(item->typePart)->value = value;
        else if (item->type == PLG_ITEM_DATE_INPUT)
            static_cast<DateInputO*>(item->typePart)->time = value;
        else if (item->type == PLG_ITEM_TIME_INPUT)
            static_cast<TimeInputO*>(item->typePart)->time = value;
    };
}

enum Button { kOk, kCancel, kReset, kClosed };

/* Where an edit goes: a component's tag (component, tag number from 0), the job group's
 * (component -1) or the default check box (component -2). */
struct Change {
    int component;
    int tag;
    Edit edit;
};

/* answer - the callback of the screen with the changes made and the button pressed */
void* answer(void* screen, Button button, const std::vector<Change>& changes = {}) {
    hvtest::GuiAnswer a;
    a.closed = button == kClosed;
    auto* callback = static_cast<PluginScreenCallbackO*>(hvtest::GuiScreenAnswer(screen, a));
    SchedFilterContextO* context = contextOf(screen);
    if (context == nullptr)
        return callback;
    callback->id = button == kOk ? context->okId : button == kCancel ? context->cancelId : context->resetId;
    for (const Change& c : changes) {
        int32_t tag = c.component == -2 ? context->defaultTag
                      : c.component == -1
                          ? (groupIn(context) != nullptr ? tagAt(groupIn(context)->tags, c.tag) : 0)
                          : (componentAt(context, c.component) != nullptr
                                 ? tagAt(componentAt(context, c.component)->tags, c.tag)
                                 : 0);
        if (ScreenItemO* item = itemOf(callback->tree, tag))
            c.edit(item);
    }
    return callback;
}

/* describeAnswer - "1466 set S id I title P|P|.. time START END" of a filter screen's reply */
std::string describeAnswer(int32_t type, void* body) {
    auto* reply = static_cast<SchedJobFilterScreenInfoReplyO*>(body);
    if (!ObjCheckType(reply, SCHED_JOB_FILTER_SCREEN_INFO_REPLY_MAGIC))
        return std::to_string(type) + (body == nullptr ? " empty" : " other");
    std::string out = std::to_string(type) + " set " + std::to_string(reply->set);
    SchedFilterContextO* context = reply->context;
    if (!ObjCheckType(context, FILTERCONTEXT_MAGIC))
        return out + " no context";
    out += std::string(" id ") + (context->id != nullptr ? "given" : "none") + " default " +
           std::to_string(context->isDefault);
    SchedFilterComponentO* title = componentAt(context, 1);
    if (title != nullptr && title->active) {
        out += " title";
        for (ListNodeO* t = title->texts != nullptr ? title->texts->first : nullptr; t != nullptr;
             t = t->next) {
            const char* text = static_cast<ObjStringO*>(t->item)->text;
            out += std::string(t == title->texts->first ? " " : "|") + (text != nullptr ? text : "");
        }
    }
    SchedFilterComponentO* range = componentAt(context, 4);
    if (range != nullptr && range->active)
        out += " ids " + std::to_string(ObjGetInteger(range->start)) + "-" +
               std::to_string(ObjGetInteger(range->end));
    SchedFilterComponentO* time = componentAt(context, 0);
    if (time != nullptr && time->active)
        out += " time " + std::to_string(ObjGetInteger(time->start)) + " " +
               std::to_string(ObjGetInteger(time->end));
    if (SchedFilterJobGroupO* group = groupIn(context))
        out += " group " + std::to_string(group->showScheduled) + std::to_string(group->runWithin) +
               std::to_string(group->unit) + std::to_string(group->showRunning) +
               std::to_string(group->showCompleted) + std::to_string(group->errorsOnly) +
               std::to_string(group->warningsOrErrors);
    return out;
}

/* screenInfo - a 1441 for the view, editing the filter of the id or a new one */
void* screenInfo(int32_t view, SchedFilterIdO* id) {
    auto* request = SCHED_MAKE(SchedJobFilterScreenInfoO, SCHED_JOB_FILTER_SCREEN_INFO);
    request->view = view;
    request->screen = 11;
    if (id != nullptr && ObjIncRefCount(id) == 1)
        request->filterId = id;
    return request;
}

/* ---- the schedule database, seeded with the machine down ---- */

constexpr int32_t kReportJob = 3;

struct Seed {
    int32_t type;
    const char* title;
    const char* client;
    int32_t due;                     /* seconds from now of the waiting phase 1; 0 none */
    const char* completed = nullptr; /* the end of its run 1 an hour ago, as the history has it */
};

bool seedOne(const Seed& s) {
    PhaseDescriptionO* phase1 = schedtest::Phase(nullptr);
    phase1->selectionSet = schedtest::dup(s.title);
    JobRecordO* job = schedtest::Job(s.type, s.title, {phase1});
    job->description->kind = s.type == kReportJob ? 1007005 : 1007001;
    job->description->title = schedtest::dup(s.title);
    job->description->client = schedtest::dup(s.client);
    job->description->plugin = schedtest::dup("Files");
    job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* owner = SCHED_MAKE(JobOwnerO, JOB_OWNER);
    owner->uid = 1;
    owner->name = schedtest::dup("admin");
    ListAddLastItem(job->extensions, owner);
    ObjRelease(&owner);
    int32_t id = 0;
    bool ok = SchedDbAddJob(&id, job) == 1;
    ObjRelease(&job);
    if (ok && s.completed != nullptr)
        ok = SchedDbAddChangeAt(id, 1, 1, s.completed, nullptr, int32_t(time(nullptr)) - 3600) == 1;
    SchedPhaseInfoO* phase = nullptr;
    if (ok && s.due != 0)
        ok = SchedPhaseInfoCreate(&phase, id, 1, 1, int32_t(time(nullptr)) + s.due) == 1 &&
             SchedDbAddScheduledPhase(phase) == 1;
    ObjRelease(&phase);
    return ok;
}

/* titleFilter - a 1458 for the status view whose Job Title component has the patterns */
void* titleFilter(const std::vector<const char*>& patterns) {
    auto* context = SCHED_MAKE(SchedFilterContextO, FILTERCONTEXT);
    context->view = SCHED_VIEW_STATUS;
    context->components = ListNewFromPool(0, MemGetDefaultPoolId());
    SchedFilterCompColumnO* entry = column("Job Title", 1, texts(patterns));
    ListAddLastItem(context->components, entry);
    ObjRelease(&entry);
    return context;
}

/* idFilter - a 1458 for the status view whose Id component is the range */
void* idFilter(int32_t start, int32_t end) {
    auto* context = SCHED_MAKE(SchedFilterContextO, FILTERCONTEXT);
    context->view = SCHED_VIEW_STATUS;
    context->components = ListNewFromPool(0, MemGetDefaultPoolId());
    SchedFilterCompColumnO* entry = column("Id", 2, nullptr);
    entry->component->start = ObjIntegerNew(start);
    entry->component->end = ObjIntegerNew(end);
    ListAddLastItem(context->components, entry);
    ObjRelease(&entry);
    return context;
}

/* rowsOf - the job ids of a view update's rows, in order, as "ID KIND" words; "" for none */
std::string rowsOf(void* body) {
    auto* update = static_cast<PluginUpdateTreeO*>(body);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
        return "other";
    if (update->tree == nullptr || update->tree->first == nullptr)
        return "1706 " + std::to_string(update->action);
    std::string out;
    for (TreeNodeO* n = update->tree->first->firstChild; n != nullptr; n = n->next)
        if (GuiSchedRowO* row = SchedGuiRowOf(n->object))
            out += (out.empty() ? "" : " ") + std::to_string(row->jobId) +
                   (row->rowKind != SCHED_ROW_SCHEDULED ? "/" + std::to_string(row->rowKind) : "");
    return out;
}

/* refreshWith - a refresh of the view (status 3, jobs 1) naming the filter of the id */
void* refreshWith(int32_t view, SchedFilterIdO* id) {
    auto* request =
        static_cast<SchedDoActionO*>(schedtest::doAction(view, view == SCHED_VIEW_JOBS ? 1 : 3, nullptr));
    if (id != nullptr && ObjIncRefCount(id) == 1)
        request->qualifier = id;
    return request;
}

/* Steps whose replies are noted "LABEL: TEXT" (one line a reply), the filter ids of the
 * replies kept by label and noted "LABEL id TEXT", and the trees kept by label. */
struct Play {
    std::shared_ptr<Ids> ids = std::make_shared<Ids>();
    std::shared_ptr<std::map<std::string, TreeO*>> trees = std::make_shared<std::map<std::string, TreeO*>>();
    std::vector<hvtest::GuiScriptStep> steps;
    void add(const std::string& label, int32_t type, std::function<void*(void*)> body, int replies = 1) {
        steps.emplace_back(type, std::move(body), replies);
        steps.back().seen = [label, ids = ids, trees = trees](int32_t t, void* b, int64_t) {
            SchedFilterContextO* context = nullptr;
            if (ObjCheckType(b, PLG_SCREEN_MAGIC)) {
                note(label + ": " + describeScreen(b));
            } else if (ObjCheckType(b, SCHED_JOB_FILTER_SCREEN_INFO_REPLY_MAGIC)) {
                note(label + ": " + describeAnswer(t, b));
                context = static_cast<SchedJobFilterScreenInfoReplyO*>(b)->context;
            } else if (ObjCheckType(b, PLUGIN_UPDATE_TREE_MAGIC)) {
                note(label + ": " + rowsOf(b));
                auto* update = static_cast<PluginUpdateTreeO*>(b);
                if (update->tree != nullptr && ObjIncRefCount(update->tree) == 1) {
                    ObjRelease(&(*trees)[label]);
                    (*trees)[label] = update->tree;
                }
            } else {
                note(label + ": " + describe(t, b));
                context =
                    ObjCheckType(b, FILTERCONTEXT_MAGIC) ? static_cast<SchedFilterContextO*>(b) : nullptr;
            }
            if (context != nullptr && ObjCheckType(context->id, FILTERID_MAGIC)) {
                note(label + " id " + idText(context->id));
                ObjIncRefCount(context->id);
                (*ids)[label] = context->id;
            }
        };
    }
};

/* rowIn - the data of the job's first row in the tree kept under the label, borrowed */
GuiTreeDataO* rowIn(const std::map<std::string, TreeO*>& trees, const std::string& label, int32_t job) {
    auto found = trees.find(label);
    TreeNodeO* root = found != trees.end() && found->second != nullptr ? found->second->first : nullptr;
    for (TreeNodeO* n = root != nullptr ? root->firstChild : nullptr; n != nullptr; n = n->next)
        if (GuiSchedRowO* r = SchedGuiRowOf(n->object); r != nullptr && r->jobId == job)
            return static_cast<GuiTreeDataO*>(n->object);
    return nullptr;
}

/* idFrom - a FILTERID of the text a reply's id was noted as */
SchedFilterIdO* idFrom(const std::string& text) {
    auto* id = SCHED_MAKE(SchedFilterIdO, FILTERID);
    UniqueFromString(&id->id, text.c_str());
    return id;
}

/* fnmatchKeeps - for each pattern, the values Python's own wildcard translation matches as a
 * whole without regard to case, as "v1|v2|.." in the order of the values */
std::vector<std::string> fnmatchKeeps(const std::vector<std::string>& patterns,
                                      const std::vector<std::string>& values, const std::string& dir) {
    std::string in = dir + "/fnmatch.in", out = dir + "/fnmatch.out";
    std::string text;
    for (const std::string& p : patterns)
        text += "P" + p + "\n";
    for (const std::string& v : values)
        text += "V" + v + "\n";
    FILE* f = fopen(in.c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
    std::string command =
        "python3 -c 'import fnmatch,re,sys\n"
        "lines=open(sys.argv[1]).read().split(\"\\n\")[:-1]\n"
        "ps=[l[1:] for l in lines if l[0]==\"P\"]; vs=[l[1:] for l in lines if l[0]==\"V\"]\n"
        "for p in ps: print(\"|\".join(v for v in vs if re.fullmatch(fnmatch.translate(p),v,re.I)))' " +
        in + " > " + out;
    if (system(command.c_str()) != 0)
        return {};
    std::vector<std::string> lines;
    std::string all = hvtest::ReadFile(out), line;
    for (char c : all) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

/* localSeconds - GNU date's seconds of the local time given */
int64_t localSeconds(const std::string& when, const std::string& dir) {
    std::string out = dir + "/date.out";
    if (system(("date -d '" + when + "' +%s > " + out).c_str()) != 0)
        return -2;
    return atoll(hvtest::ReadFile(out).c_str());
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
        ASSERT_TRUE(hvtest::SeedClientGroup(machine_->home.path()));
        machine_->home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=0\n");
    }
    /* start - the jobs seeded (with the machine down), the machine up with the scheduler in
     * its loop */
    void start(const std::vector<Seed>& jobs = {}) {
        ASSERT_EQ(schedtaskprobe::offline(machine_->home.path(),
                                          [jobs] {
                                              for (const Seed& s : jobs)
                                                  if (!seedOne(s))
                                                      return 1;
                                              return 0;
                                          }),
                  0);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return traced("Installed handlers - entering message loop"); },
                                    std::chrono::seconds(60)))
            << traces();
    }
    void TearDown() override { machine_->Shutdown(); }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }
    bool traced(const std::string& t) const { return traces().find(t) != std::string::npos; }

    int gui(const Script& script) { return play(script.steps); }
    int play(const std::vector<hvtest::GuiScriptStep>& steps, const std::string& account = "admin",
             const std::string& password = hvtest::kAdminPassword) {
        hvtest::GuiScript s =
            hvtest::GuiScriptFor("Schedule Manager", gNotes, machine_->home.path(), account, password);
        s.steps = steps;
        return hvtest::PlayGuiScript(s);
    }
    std::string said(const std::string& label) const { return hvtest::NotedOnce(gNotes, label); }
    std::string idSaid(const std::string& label) const {
        std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, label + " id ");
        return lines.size() == 1 ? lines[0].substr(label.size() + 4) : "none";
    }
    std::string allNotes() const { return hvtest::ReadFile(gNotes); }
    std::vector<std::string> lines(const std::string& label) const {
        std::vector<std::string> out;
        for (const std::string& line : hvtest::LinesStartingWith(gNotes, label + ": "))
            out.push_back(line.substr(label.size() + 2));
        return out;
    }
    /* jobsSaid - the job ids of the rows the step of the label was sent, in ascending order */
    std::string jobsSaid(const std::string& label) const {
        std::set<int> ids;
        std::string text = said(label) + " ";
        for (size_t at = 0, end; (end = text.find(' ', at)) != std::string::npos; at = end + 1)
            if (end > at)
                ids.insert(atoi(text.substr(at, end - at).c_str()));
        std::string out;
        for (int id : ids)
            out += (out.empty() ? "" : " ") + std::to_string(id);
        return out;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(SchedFiltersLive, FiltersAreMadeStoredAndForgottenByTheirIds) {
    start();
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

// The status view's filter screen: a new one shows every job kind, "All" and 12 hours, and
// nothing of the columns ticked; read back, "a , b,,c" gives four patterns, one of them empty,
// a time given from 10:30 on a day is that local minute (as GNU date has it), and OK stores
// the filter under a new id; editing it shows its values (an Id range of 100 to 200 with both
// inputs enabled) and OK keeps the id. Reset of a filter never stored answers success and no
// id, Cancel answers the close and a failure, a window closed answers the failure alone; a
// view without columns has no screen; and once deleted, the filter no longer pre-fills its
// screen.
TEST_F(SchedFiltersLive, TheFilterScreenShowsReadsBackAndStoresByItsButtons) {
    start();
    const int32_t day = 1772625600; /* 2026-03-04 12:00 UTC */
    Play p;
    auto fresh = [](void*) { return screenInfo(SCHED_VIEW_STATUS, nullptr); };
    p.add("new", SCHED_JOB_FILTER_SCREEN_INFO_MSG, fresh);
    p.add(
        "ok", PLUGIN_SCREEN_CALLBACK_MSG,
        [day](void* screen) {
            return answer(screen, kOk,
                          {{1, 0, tick(true)},
                           {1, 1, typed("a , b,,c")},
                           {4, 0, tick(true)},
                           {4, 1, number(100)},
                           {4, 2, number(200)},
                           {0, 0, tick(false)},
                           {0, 1, tick(true)},
                           {0, 2, number(day)},
                           {0, 3, number(10 * 3600 + 30 * 60)},
                           {-2, 0, tick(true)}});
        },
        2);
    p.add("edit", SCHED_JOB_FILTER_SCREEN_INFO_MSG,
          [ids = p.ids](void*) { return screenInfo(SCHED_VIEW_STATUS, (*ids)["ok"]); });
    p.add(
        "ok edit", PLUGIN_SCREEN_CALLBACK_MSG, [](void* screen) { return answer(screen, kOk); }, 2);
    p.add("reset new", SCHED_JOB_FILTER_SCREEN_INFO_MSG, fresh);
    p.add(
        "reset", PLUGIN_SCREEN_CALLBACK_MSG, [](void* screen) { return answer(screen, kReset); }, 2);
    p.add("cancel new", SCHED_JOB_FILTER_SCREEN_INFO_MSG, fresh);
    p.add(
        "cancel", PLUGIN_SCREEN_CALLBACK_MSG, [](void* screen) { return answer(screen, kCancel); }, 2);
    p.add("closed new", SCHED_JOB_FILTER_SCREEN_INFO_MSG, fresh);
    p.add("closed", PLUGIN_SCREEN_CALLBACK_MSG, [](void* screen) { return answer(screen, kClosed); });
    p.add("jobs view", SCHED_JOB_FILTER_SCREEN_INFO_MSG,
          [](void*) { return screenInfo(SCHED_VIEW_JOBS, nullptr); });
    p.add("no view", SCHED_JOB_FILTER_SCREEN_INFO_MSG, [](void*) { return screenInfo(42, nullptr); });
    p.add("delete", SCHED_DELETE_JOB_FILTERS_REQUEST_MSG, [ids = p.ids](void*) {
        auto* request = SCHED_MAKE(SchedJobFilterDeletesInfoO, SCHED_JOB_FILTER_DELETES_INFO);
        request->ids = ListNewFromPool(FILTERID_MAGIC, MemGetDefaultPoolId());
        auto* unknown = SCHED_MAKE(SchedFilterIdO, FILTERID);
        UniqueCreate(&unknown->id);
        ListAddLastItem(request->ids, unknown);
        ObjRelease(&unknown);
        ListAddLastItem(request->ids, (*ids)["ok"]);
        return request;
    });
    p.add("edit deleted", SCHED_JOB_FILTER_SCREEN_INFO_MSG,
          [ids = p.ids](void*) { return screenInfo(SCHED_VIEW_STATUS, (*ids)["ok"]); });
    ASSERT_EQ(play(p.steps), 0) << allNotes();

    /* Time first, then the text and number columns in the view's order; "Run Status" is the 15th. */
    const std::string types = "screen Status Filter Options: | types 311122211111111";
    EXPECT_EQ(said("new"),
              types +
                  " | group x x 12! x! x x - - status 15 | title - []! | id - 1! 1! | default - | id none")
        << allNotes();
    const int64_t start = localSeconds("2026-03-04 10:30:00", machine_->home.path());
    EXPECT_EQ(lines("ok"), (std::vector<std::string>{
                               "1710 empty", "1466 set 1 id given default 1 title a|b||c ids 100-200 time " +
                                                 std::to_string(start) + " -1 group 1001100"}))
        << allNotes();
    EXPECT_NE(idSaid("ok"), "none");
    /* The empty pattern has no text to show: the patterns are joined without it. */
    EXPECT_EQ(said("edit"), types + " | group x x 12! x! x x - - status 15 | title x [a, b, c] | id x 100 "
                                    "200 | default x | id given");
    EXPECT_EQ(lines("ok edit").size(), 2u);
    EXPECT_EQ(idSaid("ok edit"), idSaid("ok"));
    EXPECT_EQ(lines("reset"), (std::vector<std::string>{
                                  "1710 empty", "1466 set 1 id none default 0 time 0 -1 group 1001100"}));
    EXPECT_EQ(lines("cancel"), (std::vector<std::string>{"1710 empty", "1466 set 0 no context"}));
    EXPECT_EQ(lines("closed"), (std::vector<std::string>{"1466 set 0 no context"}));
    EXPECT_EQ(said("jobs view").rfind("screen Job Filter Options: | types 1112111111111 | group |", 0), 0u)
        << said("jobs view");
    EXPECT_EQ(said("no view"), "1466 set 0 no context");
    EXPECT_EQ(said("delete"), "1443 empty");
    EXPECT_EQ(said("edit deleted"),
              types +
                  " | group x x 12! x! x x - - status 15 | title - []! | id - 1! 1! | default - | id given");
    std::string t = traces();
    EXPECT_NE(t.find("Updating filter on Id " + idSaid("ok")), std::string::npos);
    EXPECT_NE(t.find("Filter reset button"), std::string::npos);
    EXPECT_NE(t.find("Filter cancel button"), std::string::npos);
}

// The rows a filter keeps, over the status view of seeded jobs: a title pattern keeps what
// Python's own wildcard matching keeps, an empty piece of a pattern list keeps everything,
// "ANY" everything but "n/a" in any case; an Id range from 10 keeps 10 and above, one to 5
// keeps 1 to 5; a run within 2 hours keeps the phase due in 90 minutes and drops the one due
// in 3 hours and the held one; errors only drops a completed row that says "Completed" and
// keeps a failed one, warnings or errors keeps one that also says "Warning"; a filter whose
// components do not follow the view's column types is not applied. Report jobs never show. A status-view
// filter named for the jobs view is not applied; a user who sees one client gets that client's rows filtered;
// after a restart the filter is unknown and the view comes unfiltered.
TEST_F(SchedFiltersLive, FiltersKeepTheStatusRowsThatTheirPatternsRangesAndJobGroupAllow) {
    /* Jobs 1 to 12 wait for their next run, 13 to 15 ran an hour ago; 16 is a report job. */
    const std::vector<std::string> titles = {"DB-Nightly", "db01", "mydb",    "x01",         "xx01",
                                             "a+b",        "aab",  "N/a",     "file.xz",     "a$b",
                                             "ab",         "Held", "Done ok", "Done warned", "Done failed"};
    const char* const outcomes[] = {"Backup Completed", "Backup Completed with Warnings", "Backup Failed"};
    std::vector<Seed> seeds;
    for (size_t i = 0; i < titles.size(); i++)
        seeds.push_back({JOB_TYPE_BACKUP, titles[i].c_str(), i < 2 ? "alpha" : "testhost",
                         i == 0    ? 5400
                         : i == 1  ? 10800
                         : i == 11 ? 3600
                         : i < 12  ? 86400
                                   : 0,
                         i >= 12 ? outcomes[i - 12] : nullptr});
    seeds.push_back({kReportJob, "db-report", "testhost", 86400});
    start(seeds);
    ASSERT_EQ(schedtaskprobe::probe([] { return hvtest::AssignClientToGroup("alpha", 1) ? 0 : 1; }), 0);

    const std::vector<std::string> patterns = {"db*", "?01", "a+b", "*.x?", "a$b", "d?-*", "*B", "a.b", "*"};
    std::vector<std::string> expected = fnmatchKeeps(patterns, titles, machine_->home.path());
    ASSERT_EQ(expected.size(), patterns.size());
    auto idsOf = [&](const std::string& kept) {
        std::string out;
        for (size_t i = 0; i < titles.size(); i++)
            if (("|" + kept + "|").find("|" + titles[i] + "|") != std::string::npos)
                out += (out.empty() ? "" : " ") + std::to_string(i + 1);
        return out;
    };

    Play p;
    p.add("status", PLUGIN_DO_ACTION_MSG, [](void*) { return refreshWith(SCHED_VIEW_STATUS, nullptr); });
    p.add("hold", PLUGIN_DO_ACTION_MSG, [trees = p.trees](void*) {
        return schedtest::doAction(SCHED_VIEW_STATUS, 7, rowIn(*trees, "status", 12));
    });
    auto filtered = [&p](const std::string& label, std::function<void*()> make) {
        p.add("make " + label, SCHED_FILTER_FROM_COMPONENTS_REQUEST_MSG, [make](void*) { return make(); });
        p.add("view " + label, PLUGIN_DO_ACTION_MSG, [ids = p.ids, label](void*) {
            return refreshWith(SCHED_VIEW_STATUS, (*ids)["make " + label]);
        });
    };
    for (const std::string& pattern : patterns)
        filtered(pattern, [pattern] { return titleFilter({pattern.c_str()}); });
    filtered("empty piece", [] { return titleFilter({"zzz", ""}); });
    filtered("any", [] { return titleFilter({"any"}); });
    filtered("two", [] { return titleFilter({"x01", "MYDB"}); });
    filtered("from 10", [] { return idFilter(10, -1); });
    filtered("to 5", [] { return idFilter(-1, 5); });
    p.add("jobs view", PLUGIN_DO_ACTION_MSG,
          [ids = p.ids](void*) { return refreshWith(SCHED_VIEW_JOBS, (*ids)["make db*"]); });
    p.add("within new", SCHED_JOB_FILTER_SCREEN_INFO_MSG,
          [](void*) { return screenInfo(SCHED_VIEW_STATUS, nullptr); });
    p.add(
        "within ok", PLUGIN_SCREEN_CALLBACK_MSG,
        [](void* screen) {
            return answer(screen, kOk, {{-1, 1, tick(false)}, {-1, 2, number(2)}});
        },
        2);
    p.add("view within", PLUGIN_DO_ACTION_MSG,
          [ids = p.ids](void*) { return refreshWith(SCHED_VIEW_STATUS, (*ids)["within ok"]); });
    /* The job group's kinds and outcomes, by the group's tags: 0 scheduled, 5 completed, 6
     * completed with errors, 7 with warnings or errors. */
    const std::vector<std::pair<std::string, std::vector<Change>>> groups = {
        {"errors", {{-1, 6, tick(true)}}},
        {"warnings", {{-1, 7, tick(true)}}},
        {"no completed", {{-1, 5, tick(false)}}},
        {"no scheduled", {{-1, 0, tick(false)}}},
    };
    for (const auto& [label, changes] : groups) {
        p.add(label + " new", SCHED_JOB_FILTER_SCREEN_INFO_MSG,
              [](void*) { return screenInfo(SCHED_VIEW_STATUS, nullptr); });
        p.add(
            label + " ok", PLUGIN_SCREEN_CALLBACK_MSG,
            [changes](void* screen) { return answer(screen, kOk, changes); }, 2);
        p.add("view " + label, PLUGIN_DO_ACTION_MSG,
              [ids = p.ids, label](void*) { return refreshWith(SCHED_VIEW_STATUS, (*ids)[label + " ok"]); });
    }
    /* A filter whose components are not of the view's column types is never applied. */
    p.add("mismatch", SCHED_SET_DEFAULT_JOB_FILTER_REQUEST_MSG, [](void*) {
        auto* context = SCHED_MAKE(SchedFilterContextO, FILTERCONTEXT);
        context->view = SCHED_VIEW_STATUS;
        context->components = ListNewFromPool(0, MemGetDefaultPoolId());
        for (int i = 0; i < 15; i++) {
            auto* component = SCHED_MAKE(SchedFilterComponentO, FILTERCOMPONENT);
            component->type = 1;
            component->active = 1;
            component->texts = texts({"zzz"});
            ListAddLastItem(context->components, component);
            ObjRelease(&component);
        }
        return context;
    });
    p.add("view mismatch", PLUGIN_DO_ACTION_MSG,
          [ids = p.ids](void*) { return refreshWith(SCHED_VIEW_STATUS, (*ids)["mismatch"]); });
    ASSERT_EQ(play(p.steps), 0) << allNotes();

    EXPECT_EQ(jobsSaid("status"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15") << allNotes();
    EXPECT_EQ(said("hold"), "1706 0");
    for (size_t i = 0; i < patterns.size(); i++)
        EXPECT_EQ(jobsSaid("view " + patterns[i]), idsOf(expected[i])) << patterns[i] << "\n" << allNotes();
    EXPECT_EQ(jobsSaid("view db*"), "1 2"); /* the pattern's own meaning, beside Python's */
    EXPECT_EQ(jobsSaid("view empty piece"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
    EXPECT_EQ(jobsSaid("view any"), "1 2 3 4 5 6 7 9 10 11 12 13 14 15");
    EXPECT_EQ(jobsSaid("view two"), "3 4");
    EXPECT_EQ(jobsSaid("view from 10"), "10 11 12 13 14 15");
    EXPECT_EQ(jobsSaid("view to 5"), "1 2 3 4 5");
    EXPECT_EQ(jobsSaid("jobs view"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
    EXPECT_NE(traces().find("does not match filter view"), std::string::npos);
    EXPECT_EQ(lines("within ok").size(), 2u);
    /* Completed rows are not scheduled ones: the run-within count leaves them alone. */
    EXPECT_EQ(jobsSaid("view within"), "1 13 14 15") << allNotes();
    EXPECT_EQ(jobsSaid("view errors"), "1 2 3 4 5 6 7 8 9 10 11 12 15");
    EXPECT_EQ(jobsSaid("view warnings"), "1 2 3 4 5 6 7 8 9 10 11 12 14 15");
    EXPECT_EQ(jobsSaid("view no completed"), "1 2 3 4 5 6 7 8 9 10 11 12");
    EXPECT_EQ(jobsSaid("view no scheduled"), "13 14 15");
    EXPECT_NE(idSaid("mismatch"), "none");
    EXPECT_EQ(jobsSaid("view mismatch"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
    EXPECT_NE(traces().find("Column mismatch in job management filter, filter failed"), std::string::npos);

    /* The user of one client group: the filter applies to that client's rows. */
    Play desk;
    desk.add("desk make", SCHED_FILTER_FROM_COMPONENTS_REQUEST_MSG,
             [](void*) { return titleFilter({"*01"}); });
    desk.add("desk view", PLUGIN_DO_ACTION_MSG,
             [ids = desk.ids](void*) { return refreshWith(SCHED_VIEW_STATUS, (*ids)["desk make"]); });
    desk.add("desk status", PLUGIN_DO_ACTION_MSG,
             [](void*) { return refreshWith(SCHED_VIEW_STATUS, nullptr); });
    desk.add("desk x01", SCHED_FILTER_FROM_COMPONENTS_REQUEST_MSG,
             [](void*) { return titleFilter({"x01"}); });
    desk.add("desk view x01", PLUGIN_DO_ACTION_MSG,
             [ids = desk.ids](void*) { return refreshWith(SCHED_VIEW_STATUS, (*ids)["desk x01"]); });
    ASSERT_EQ(play(desk.steps, "desk", hvtest::kDeskPassword), 0) << allNotes();
    EXPECT_EQ(jobsSaid("desk status"), "1 2") << allNotes();
    EXPECT_EQ(jobsSaid("desk view"), "2");
    EXPECT_EQ(said("desk view x01"), "");

    /* Filters live in the scheduler's memory only. */
    const std::string known = idSaid("make db*");
    ASSERT_NE(known, "none");
    ASSERT_TRUE(machine_->Shutdown());
    start();
    Play again;
    again.add("restarted", PLUGIN_DO_ACTION_MSG, [known](void*) {
        SchedFilterIdO* id = idFrom(known);
        void* request = refreshWith(SCHED_VIEW_STATUS, id);
        ObjRelease(&id);
        return request;
    });
    ASSERT_EQ(play(again.steps), 0) << allNotes();
    EXPECT_EQ(jobsSaid("restarted"), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15") << allNotes();
    EXPECT_NE(traces().find("Failed to get filter with id " + known + ". Filter failed"), std::string::npos);
}

} // namespace
