// The filter editor in-process: a filter text shown as a GUI tree of the library tree's shape,
// an AND toggled to OR and the tree turned back into a filter that selects the rows sqlite3
// selects for the OR filter, a filter holding an operator that is neither AND nor OR refused,
// and the expression screen's OK: a quoted value taken without its quotes, an empty value
// refused with the screen left open, a state constant, and the regexp flag of String fields only.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "replang.h"
#include "reppexprscr.h"
#include "reppfiltree.h"
#include "reports/repfilter.h"
#include "reports/repfiltcomp.h"
#include "reptest.h"
#include "guiscript.h"

namespace {

// Holds one field list shared by the tests. Filter text names a field by its name, as in %JOBID,
// while the GUI tree shows its niceName, so "%JOBID = 6" appears as "Job id = '6'". The list is
// released with the fixture.
class FilterEditor : public reptest::ReportsTest {
protected:
    FilterEditor() {
        // The order matters: records built in the tests give their values by position, so JOBID,
        // TITLE and RUNTIME must stay in step with them.
        fields_ = replang::FieldList(
            {{"JOBID", REP_TYPE_INTEGER}, {"TITLE", REP_TYPE_STRING}, {"RUNTIME", REP_TYPE_TIME_PASSED}});
        const char* nice[] = {"Job id", "Title", "Run time"};
        int i = 0;
        // Names are paired with fields by position and the index is not checked against the array,
        // so a field added above needs an entry in nice as well.
        for (ListNodeO* n = fields_->first; n != nullptr; n = n->next)
            static_cast<RepFieldO*>(n->item)->niceName =
                StrDuplicateIntoPool(nice[i++], MemGetDefaultPoolId());
    }
    ~FilterEditor() override { ObjRelease(&fields_); }
    ListO* fields_ = nullptr;
};

// The cast is unchecked and holds only for nodes of a GUI tree. Nodes of a filter tree keep filter
// objects, such as RepFilterBoolO, in the same slot.
GuiTreeDataO* dataOf(TreeNodeO* node) {
    return static_cast<GuiTreeDataO*>(node->object);
}

/* shape - "type:name" of each node in pre-order, children in brackets */
std::string shape(TreeNodeO* node) {
    std::string out;
    for (; node != nullptr; node = node->next) {
        out += std::to_string(dataOf(node)->view.value) + ":" + hv::orNull(dataOf(node)->view.text);
        if (node->firstChild != nullptr)
            out += "[" + shape(node->firstChild) + "]";
        if (node->next != nullptr)
            out += ",";
    }
    return out;
}

/* message - a PLUGIN_DO_ACTION_MSG on the node; the reply it sends goes nowhere here */
MsgMessageO* message(GuiTreeDataO* node, void* argument = nullptr) {
    ReppDoActionO* action = nullptr;
    ObjCreate(&action, ReppDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    action->action = 10;
    // The action becomes a second holder of the node beside the tree, so the count goes up before
    // the pointer is stored.
    ObjIncRefCount(node);
    action->node = node;
    action->argument = argument;
    MsgMessageO* m = nullptr;
    ObjCreate(&m, MsgMessageO, MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, MemGetDefaultPoolId());
    m->type = PLUGIN_DO_ACTION_MSG;
    m->body = action;
    return m;
}

TEST_F(FilterEditor, AToggledAndComesBackAsTheOrFilterSqliteAgreesWith) {
    hv::ScopedObject<TreeO> filter(RepMakeFilterTree("%JOBID = 6 AND %RUNTIME < 000010", fields_));
    ASSERT_NE(filter.p, nullptr);
    hv::ScopedObject<TreeO> gui;
    ASSERT_EQ(RepPFilterTreeToGuiTree(gui.out(), filter.p, fields_), 1);
    EXPECT_EQ(shape(gui.p->first), "1050003:[1050005:AND[1050007:Job id = '6',1050007:Run time < '000010']]");
    EXPECT_EQ(dataOf(gui.p->first)->integer, 0);

    // The operator is the child of the tree's first node, not the first node itself.
    GuiTreeDataO* andNode = dataOf(gui.p->first->firstChild);
    hv::ScopedObject<MsgMessageO> toggle(message(andNode));
    RepPToggleBoolOp(toggle.p);
    // A toggle has to change three things together: the node's type from 1050005 to 1050006, its
    // text, and the op in the filter object behind it.
    EXPECT_EQ(andNode->view.value, 1050006);
    EXPECT_STREQ(andNode->view.text, "OR");
    EXPECT_EQ(static_cast<RepFilterBoolO*>(andNode->object2)->op, 1);

    // The tree goes back to a filter, then to text, and the text is parsed again. The rows are
    // judged by that last tree, so a fault in the written form shows up too.
    hv::ScopedObject<TreeO> back;
    ASSERT_EQ(RepGuiFilterTreeToFilterTree(back.out(), gui.p), 1);
    hv::PoolString text;
    ASSERT_EQ(RepFilterTreeToText(text.out(), back.p, fields_), 1);
    hv::ScopedObject<TreeO> again(RepMakeFilterTree(text.p, fields_));
    ASSERT_NE(again.p, nullptr) << text.p;

    /* the rows of a grid that the written-back filter catches, beside sqlite3's for the OR filter */
    std::set<std::string> caught;
    std::string script = "CREATE TABLE t(jobid INTEGER, runtime INTEGER);\n";
    // Three jobs by five durations give 15 rows. 9, 10 and 11 stand on either side of the strict
    // limit of 10 seconds, and 3600 brings in the hours.
    for (int job : {5, 6, 7})
        for (int seconds : {0, 9, 10, 11, 3600}) {
            char runtime[16];
            snprintf(runtime, sizeof runtime, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                     seconds % 60);
            // The title plays no part in this filter, but its place must be filled so that the run
            // time lands in the third field.
            hv::ScopedObject<RepRecordO> record(replang::NewRecord(
                {replang::Encoded(std::to_string(job), REP_TYPE_INTEGER),
                 replang::Encoded("x", REP_TYPE_STRING), replang::Encoded(runtime, REP_TYPE_TIME_PASSED)}));
            if (RepFilterCatchesRecord(record.p, again.p) == 1)
                caught.insert(std::to_string(job) + "|" + std::to_string(seconds));
            script += "INSERT INTO t VALUES(" + std::to_string(job) + "," + std::to_string(seconds) + ");\n";
        }
    script += "SELECT jobid, runtime FROM t WHERE jobid = 6 OR runtime < 10;\n";
    const std::vector<std::string> rows = replang::Sqlite(home_, script);
    // Sets are compared because row order does not matter.
    EXPECT_EQ(caught, std::set<std::string>(rows.begin(), rows.end())) << text.p;
    // Job 6 gives all 5 rows, jobs 5 and 7 give 2 each (0 and 9 seconds), 9 in all. An AND left in
    // place would give only 2, and the count also rules out two empty results agreeing.
    EXPECT_EQ(rows.size(), 9u);
}

TEST_F(FilterEditor, AnOperatorThatIsNeitherAndNorOrIsNotShown) {
    hv::ScopedObject<TreeO> filter(RepMakeFilterTree("%JOBID = 6 AND %TITLE = x", fields_));
    ASSERT_NE(filter.p, nullptr);
    // The op is overwritten in the parsed tree, since 1 is OR and the parsed AND is the other
    // accepted value.
    static_cast<RepFilterBoolO*>(filter.p->first->firstChild->object)->op = 2;
    hv::ScopedObject<TreeO> gui;
    EXPECT_EQ(RepPFilterTreeToGuiTree(gui.out(), filter.p, fields_), 0);
    EXPECT_EQ(gui.p, nullptr);
}

/* ok - the expression screen's OK with the answer given; the outcome as a text */
std::string ok(ListO* fields, const char* field, bool isValue, const std::string& value,
               const std::string& state, bool regexp, const std::string& fieldEntry) {
    RepFieldO* chosen = nullptr;
    RepFindFieldInList(&chosen, field, fields);
    hv::ScopedObject<RepFieldO> hold(chosen);
    hv::ScopedObject<PlgScreenO> screen;
    EXPECT_EQ(RepPMakeExpressionScreen(screen.out(), chosen, 0, 0, 0, 0, 1, 0, "", fields), 1);
    hvtest::GuiAnswer answer;
    answer.pressed = 1;
    answer.texts = {{5, value}};
    // Flags 7 and 8 are always opposite, so exactly one of value and state is chosen.
    answer.flags = {{7, isValue}, {8, !isValue}, {10, regexp}};
    hv::ScopedObject<MsgMessageO> m;
    ObjCreate(m.out(), MsgMessageO, MSG_MESSAGE_MAGIC, MSG_MESSAGE_FORMAT, MemGetDefaultPoolId());
    m.p->type = PLUGIN_SCREEN_CALLBACK_MSG;
    m.p->body = hvtest::GuiScreenAnswerTyped(screen.p, answer, {{3, fieldEntry}, {9, state}}, {});
    // Starting at -1 makes an ended that the callback never set differ from both 0 and 1 in the
    // outcome.
    int32_t ended = -1, op = -1;
    RepFieldO* got = nullptr;
    RepConstantO* constant = nullptr;
    char* text = nullptr;
    const int32_t made = RepPExpressionScreenCallback(&ended, &got, &op, &constant, &text, m.p, fields);
    std::string out = "made " + std::to_string(made) + " ended " + std::to_string(ended);
    // The field, constant and text are read only after success, as they start out null and a
    // refusal need not set them.
    if (made == 1) {
        out += std::string(" field ") + got->name + " kind " + std::to_string(constant->kind) + " state " +
               std::to_string(constant->state) + " flags " + std::to_string(constant->flags) + " text " +
               text;
    }
    ObjRelease(&got);
    ObjRelease(&constant);
    MemFree(&text);
    return out;
}

TEST_F(FilterEditor, TheExpressionScreensOkMakesTheConstantOrKeepsTheScreenOpen) {
    struct Case {
        const char* field;
        bool isValue;
        std::string value, state, entry;
        bool regexp;
        std::string expected;
    };
    // "made 0 ended 0" is a refusal that keeps the screen open, as for an empty value or "six" in
    // an integer field. "made 0 ended 1" closes it without a constant, as when the typed field is
    // not in the list. Regexp adds 1 to the flags, 4 becoming 5, for TITLE but not for JOBID.
    const Case cases[] = {
        {"TITLE", true, "'Full Backup'", "Normal", "Title (String)", false,
         "made 1 ended 1 field TITLE kind 0 state 0 flags 4 text Full Backup"},
        {"TITLE", true, "", "Normal", "Title (String)", false, "made 0 ended 0"},
        {"JOBID", true, "six", "Normal", "Job id (Integer)", false, "made 0 ended 0"},
        {"JOBID", false, "", "N/A", "Job id (Integer)", false,
         "made 1 ended 1 field JOBID kind 1 state 1 flags 4 text status:N/A"},
        /* regexp only for a String field, even when the box was left ticked */
        {"TITLE", true, "back", "Normal", "Title (String)", true,
         "made 1 ended 1 field TITLE kind 0 state 0 flags 5 text back"},
        {"JOBID", true, "6", "Normal", "Job id (Integer)", true,
         "made 1 ended 1 field JOBID kind 0 state 0 flags 4 text 6"},
        {"JOBID", true, "6", "Normal", "No such field (Integer)", false, "made 0 ended 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ok(fields_, c.field, c.isValue, c.value, c.state, c.regexp, c.entry), c.expected)
            << c.value << " " << c.entry;
}

} // namespace
