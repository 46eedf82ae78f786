// The report component editor's filter tab, sort order panel and field selection panel on an
// Xvfb of the case's own, handed the contexts the editor makes: which view a filter opens in
// and what it is stored as, the record count's rules, a clause on a field the class lacks kept
// byte for byte through the edit of another, the sort text parsed and written back, and the
// field selection's views, and the lossy switch to the simple view asked about; the editor
// with its replies handed in: a server of version 6 refused, Save and Save to job in the job
// editor's modes, Confirm in place writing the edited filter into the report's parameters, a
// new job component made through the class chooser or a loaded template, the output type's
// fallback and choice, and a job's editor closed unsaved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/guirep.h"
#include "guicoms.h"
#include "deflayout.h"
#include "guibasic.h"
#include "guirepcomp.h"
#include "guirepfields.h"
#include "guirepfilter.h"
#include "guirepkit.h"
#include "guirepsort.h"
#include "guiscreenkit.h"
#include "guistrchoose.h"
#include "hv/scoped.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "reports/repclass.h"
#include "reports/repcontrol.h"
#include "reports/repfields.h"
#include "reports/repfiltcomp.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reptables.h"
#include "reports/reptemplate.h"
#include "reports/reputil.h"
#include "replykit.h"
#include "xctltest.h"

namespace {

using hv::PoolString;
using hv::ScopedObject;

char* Text(const std::string& s) {
    return StrDuplicateIntoPool(s.c_str(), MemGetDefaultPoolId());
}

/* Fields - a class of JOBID, RUNTIME and TITLE */
ListO* Fields() {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    const char* names[][2] = {{"JOBID", "Job ID"}, {"RUNTIME", "Run time"}, {"TITLE", "Title"}};
    for (const auto& n : names) {
        RepFieldO* f = nullptr;
        ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
        f->name = Text(n[0]);
        f->niceName = Text(n[1]);
        f->description = Text(std::string("The ") + n[1]);
        f->characters = 8;
        f->nameLength = static_cast<int32_t>(std::string(n[0]).size());
        ListAddLastItem(list, f);
        ObjRelease(&f);
    }
    return list;
}

class RepPanels : public hvtest::CoreTest, public XScreen {
protected:
    RepPanels() { checkBlocks_ = false; /* Motif's and the kinds' first uses stay */ }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        OpenScreen();
        form =
            XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 900, XmNheight, 600, nullptr);
        GuiInitWizzyLines(top);
        Realize();
        /* The lists of filter tabs and tree panels are made on first use and kept for good. */
        GuiReportFilterTabDestroy(GuiReportFilterTabCreate(form, 1, "testhost", &top, &busy));
        objects_ = ObjCount();
        fields = Fields();
    }
    void TearDown() override {
        if (tab != nullptr)
            GuiReportFilterTabDestroy(tab);
        GuiSortPanelDestroy(&sort);
        GuiFieldSelectDestroy(&select);
        if (fields != nullptr)
            ObjRelease(&fields);
        CloseScreen();
        if (queuedFills)
            objects_ = ObjCount();
        hvtest::CoreTest::TearDown();
    }

    /* Filters - a filter tab handed the three filters */
    void Filters(const std::string& include, int32_t advanced = 0, int32_t hits = 3) {
        if (tab == nullptr)
            tab = GuiReportFilterTabCreate(form, 1, "testhost", &top, &busy);
        ASSERT_NE(tab, nullptr);
        ScopedObject<GuiReportFilterContextO> c;
        ObjCreate(c.out(), GuiReportFilterContextO, GUI_REPORT_FILTER_CONTEXT_MAGIC,
                  GUI_REPORT_FILTER_CONTEXT_FORMAT, MemGetDefaultPoolId());
        rk::Hold(&c.p->fields, fields);
        c.p->advanced = advanced;
        c.p->filters = ListNewFromPool(GUI_FILTER_TO_EDIT_MAGIC, MemGetDefaultPoolId());
        for (const char* name : {"Include", "Exclude", "Condition"}) {
            ScopedObject<GuiFilterToEditO> f;
            ObjCreate(f.out(), GuiFilterToEditO, GUI_FILTER_TO_EDIT_MAGIC, GUI_FILTER_TO_EDIT_FORMAT,
                      MemGetDefaultPoolId());
            f.p->name = Text(name);
            f.p->text = Text(std::string(name) == "Include" ? include : "");
            f.p->hasCount = std::string(name) == "Condition";
            f.p->count = f.p->hasCount ? hits : 0;
            f.p->lowest = f.p->hasCount;
            ListAddLastItem(c.p->filters, f.p);
        }
        GuiReportFilterTabSetContext(tab, c.p);
    }
    std::string Filter(const char* name) {
        PoolString text(GuiReportFilterTabGetFilter(tab, name));
        return rk::Safe(text.p);
    }
    bool Simple() { return XmToggleButtonGetState(tab->widgets[2]) != 0; }
    void Press(Widget parent, const char* name, const char* callback = XmNactivateCallback) {
        Widget w = XtNameToWidget(parent, name);
        ASSERT_NE(w, nullptr) << name;
        XtCallCallbacks(w, callback, nullptr);
    }
    std::string Row(GuiWizzyT* list, int32_t row, int32_t column) {
        return rk::Safe(GuiWizzyRowText(list, row, column));
    }

    /* EditReply - the server's answer to an edit of a clause: the clause given */
    void EditReply(const char* field, int32_t op, const char* constant) {
        ScopedObject<GuiAsyncRequestO> request;
        ObjCreate(request.out(), GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request.p->context = ObjIntegerNew(tab->index);
        ScopedObject<RepFilterComponentO> clause;
        ObjCreate(clause.out(), RepFilterComponentO, REP_FILTER_COMPONENT_MAGIC, REP_FILTER_COMPONENT_FORMAT,
                  MemGetDefaultPoolId());
        clause.p->field = Text(field);
        clause.p->op = op;
        clause.p->constant = Text(constant);
        ScopedObject<ReppObjectReplyO> body;
        ObjCreate(body.out(), ReppObjectReplyO, REPP_EDIT_FILTER_COMPONENT_REPLY_MAGIC,
                  REPP_EDIT_FILTER_COMPONENT_REPLY_FORMAT, MemGetDefaultPoolId());
        body.p->success = 1;
        rk::Hold(&body.p->object, static_cast<void*>(clause.p));
        GuiAsyncReturnO reply{request.p, 0, REPP_EDIT_FILTER_COMPONENT_REPLY_MSG, body.p};
        GuiReportFilterTabProcessResults(&reply);
    }

    /* Answer - the question on show over the top window: its text, once a button answered it */
    std::string Answer(unsigned char button) {
        Widget box = nullptr;
        if (!Pump([&] { return (box = XtNameToWidget(top, "*okCancelBox")) != nullptr && XtIsManaged(box); }))
            return "(no question)";
        const std::string text = replykit::MessageText(box, true);
        /* pressed as a user presses it: the box goes in its own callback, which Xt allows only
           from within the dispatch of an event */
        Click(XmMessageBoxGetChild(box, button));
        Pump([&] { return XtNameToWidget(top, "*okCancelBox") == nullptr; });
        return text;
    }

    Widget form = nullptr;
    int32_t busy = 0;
    bool queuedFills = false;
    ListO* fields = nullptr;
    GuiReportFilterTab* tab = nullptr;
    GuiSortPanel* sort = nullptr;
    GuiFieldSelectPanel* select = nullptr;
};

TEST_F(RepPanels, AFilterOpensInTheViewItsJoinsAllowAndIsStoredWithOneKindOfJoin) {
    /* Three clauses that mix AND and OR open advanced; switched simple they match any and are
       stored with OR between all. */
    Filters("%JOBID = 6 AND %RUNTIME < 000010 OR %TITLE = x");
    EXPECT_FALSE(Simple());
    XtCallCallbacks(tab->widgets[2], XmNarmCallback, nullptr);
    EXPECT_TRUE(Simple());
    EXPECT_TRUE(XmToggleButtonGetState(tab->matchAny));
    EXPECT_EQ(Filter("Include"), "%JOBID = 6 OR %RUNTIME < 000010 OR %TITLE = x");
    /* Two OR clauses open simple, matching any; Match all stores AND. */
    Filters("%JOBID = 6 OR %RUNTIME < 000010");
    EXPECT_TRUE(Simple());
    EXPECT_TRUE(XmToggleButtonGetState(tab->matchAny));
    XtCallCallbacks(tab->matchAll, XmNarmCallback, nullptr);
    EXPECT_EQ(Filter("Include"), "%JOBID = 6 AND %RUNTIME < 000010");
    /* Deleting every clause stores the empty filter. */
    for (int i = 0; i < 2; i++) {
        GuiSelectWizzyRow(tab->clauseList, 0);
        Press(tab->simpleForm, "*Deletebutton");
    }
    EXPECT_EQ(GuiWizzyRowCount(tab->clauseList), 0);
    EXPECT_EQ(Filter("Include"), "");
    /* With the server's default view advanced every filter opens advanced. */
    Filters("%JOBID = 6", 1);
    EXPECT_FALSE(Simple());
    /* The advanced views' tree fills stay with the requests layer, which waits for a foreman
       this process does not have. */
    queuedFills = true;
}

TEST_F(RepPanels, TheRecordCountShowsForTheConditionOnlyAndKeepsItsValueOnBadInput) {
    Filters("%JOBID = 6", 0, 3);
    EXPECT_FALSE(XtIsManaged(tab->widgets[12])) << "Include has no record count";
    ASSERT_TRUE(GuiChangeComboSelection(tab->combo, 3, 1));
    EXPECT_TRUE(XtIsManaged(tab->widgets[12]));
    const struct {
        const char* typed;
        int32_t kept;
    } cases[] = {{"0", 3}, {"abc", 3}, {"", 3}, {"7", 7}, {"1", 1}};
    for (const auto& c : cases) {
        XmTextFieldSetString(tab->widgets[13], const_cast<char*>(c.typed));
        int32_t count = -1;
        ASSERT_EQ(GuiReportFilterTabGetRecordCount(&count, tab, "Condition"), 1);
        EXPECT_EQ(count, c.kept) << "typed '" << c.typed << "'";
    }
}

TEST_F(RepPanels, AClauseOnAFieldTheClassLacksIsKeptWhenTheClauseBelowItIsEdited) {
    Filters("%JOBID = 6 AND %NOSUCH = 3 AND %RUNTIME < 000010");
    ASSERT_EQ(GuiWizzyRowCount(tab->clauseList), 3);
    EXPECT_EQ(Row(tab->clauseList, 1, 0), "NOSUCH (unknown)");
    GuiSelectWizzyRow(tab->clauseList, 2);
    Press(tab->simpleForm, "*Editbutton");
    EditReply("RUNTIME", 4, "000020");
    EXPECT_EQ(Filter("Include"), "%JOBID = 6 AND %NOSUCH = 3 AND %RUNTIME < 000020");
    /* Deleting the unknown clause's own row takes that clause, not the one after it. */
    GuiSelectWizzyRow(tab->clauseList, 1);
    Press(tab->simpleForm, "*Deletebutton");
    EXPECT_EQ(Filter("Include"), "%JOBID = 6 AND %RUNTIME < 000020");
}

TEST_F(RepPanels, TheSortTextIsParsedIntoTheOrderAndWrittenBackTheSame) {
    sort = GuiSortPanelCreate(form);
    ASSERT_NE(sort, nullptr);
    const struct {
        const char* text;
        const char* written;
        int32_t order, available;
    } cases[] = {{"%JOBID- %TITLE+ ", "%JOBID- %TITLE+ ", 2, 1},
                 {"%NOSUCH+ %JOBID- ", "%JOBID- ", 1, 2},
                 {"", "", 0, 3}};
    for (const auto& c : cases) {
        ScopedObject<GuiReportSortContextO> context;
        ObjCreate(context.out(), GuiReportSortContextO, GUI_REPORT_SORT_CONTEXT_MAGIC,
                  GUI_REPORT_SORT_CONTEXT_FORMAT, MemGetDefaultPoolId());
        rk::Hold(&context.p->fields, fields);
        context.p->sort = Text(c.text);
        void* given = context.p;
        ASSERT_EQ(GuiSortPanelSetContext(sort, &given), 1);
        EXPECT_EQ(GuiWizzyRowCount(sort->orderList), c.order) << c.text;
        EXPECT_EQ(GuiWizzyRowCount(sort->availableList), c.available) << c.text;
        PoolString written(GuiSortPanelGetSortString(sort));
        EXPECT_EQ(rk::Safe(written.p), std::string(c.written));
    }
    ScopedObject<GuiReportSortContextO> context;
    ObjCreate(context.out(), GuiReportSortContextO, GUI_REPORT_SORT_CONTEXT_MAGIC,
              GUI_REPORT_SORT_CONTEXT_FORMAT, MemGetDefaultPoolId());
    rk::Hold(&context.p->fields, fields);
    context.p->sort = Text("%JOBID- %TITLE+ ");
    void* given = context.p;
    ASSERT_EQ(GuiSortPanelSetContext(sort, &given), 1);
    EXPECT_EQ(Row(sort->orderList, 0, 0), "Descending");
    EXPECT_EQ(Row(sort->orderList, 1, 0), "Ascending");
    EXPECT_EQ(Row(sort->availableList, 0, 0), "Run time");
    /* The first row moved up moves neither the row nor the list. */
    GuiSelectWizzyRow(sort->orderList, 0);
    EXPECT_EQ(GuiReportsMoveRow(sort->orderList, sort->order, 1), 0);
    EXPECT_EQ(Row(sort->orderList, 0, 0), "Descending");
    EXPECT_EQ(GuiWizzyRowCount(sort->availableList), 1);
    PoolString written(GuiSortPanelGetSortString(sort));
    EXPECT_STREQ(written.p, "%JOBID- %TITLE+ ");
}

TEST_F(RepPanels, TheFieldSelectionShowsAFieldOnceAndKeepsAFormatWithAnUnknownFieldAdvanced) {
    select = GuiFieldSelectCreate(form, "<td>", "</td>", "<tr>", "</tr>", &top, &busy);
    ASSERT_NE(select, nullptr);
    auto context = [&](const char* format) {
        GuiReportFieldSelectContextO* c = nullptr;
        ObjCreate(&c, GuiReportFieldSelectContextO, GUI_REPORT_FIELD_SELECT_CONTEXT_MAGIC,
                  GUI_REPORT_FIELD_SELECT_CONTEXT_FORMAT, MemGetDefaultPoolId());
        rk::Hold(&c->fields, fields);
        c->detect = 1;
        c->format = Text(format);
        return c;
    };
    /* Kept simple, a format naming JOBID twice selects it once. */
    ScopedObject<GuiReportFieldSelectContextO> twice(context("<tr><td>%JOBID</td><td>%JOBID</td></tr>"));
    ASSERT_EQ(GuiFieldSelectSetContext(select, twice.p, 1), 1);
    EXPECT_EQ(GuiFieldSelectCount(select), 1);
    EXPECT_EQ(GuiWizzyRowCount(select->availableList), 2);
    /* Removing the last field leaves none selected. */
    GuiSelectWizzyRow(select->selectedList, 0);
    XtCallCallbacks(select->remove, XmNactivateCallback, nullptr);
    EXPECT_EQ(GuiFieldSelectCount(select), 0);
    /* A free format opens advanced; once it names a field the class lacks it stays so. */
    ScopedObject<GuiReportFieldSelectContextO> unknown(context("%JOBID and %TITLE"));
    ASSERT_EQ(GuiFieldSelectSetContext(select, unknown.p, 0), 1);
    EXPECT_EQ(GuiFieldSelectIsAdvanced(select), 1);
    EXPECT_EQ(GuiFieldSelectIsValid(select), 1);
    XmTextSetString(select->formatText, const_cast<char*>("%NOSUCH and %JOBID"));
    EXPECT_EQ(GuiFieldSelectIsValid(select), 0);
    XtCallCallbacks(select->simpleRadio, XmNarmCallback, nullptr);
    EXPECT_EQ(unknown.p->advanced, 1);
    EXPECT_EQ(GuiFieldSelectIsAdvanced(select), 1);
    std::string warning;
    EXPECT_TRUE(Pump([&] {
        for (const std::string& t : replykit::Messages(top, true, true))
            if (t.rfind("The following invalid fields were found\n", 0) == 0)
                warning = t;
        return !warning.empty();
    }));
    EXPECT_NE(warning.find("NOSUCH"), std::string::npos) << warning;
    EXPECT_EQ(warning.find("JOBID"), std::string::npos) << warning;
    /* A generated format switched advanced and back asks nothing and keeps its fields. */
    ScopedObject<GuiReportFieldSelectContextO> plain(context("<tr><td>%JOBID</td><td>%TITLE</td></tr>"));
    ASSERT_EQ(GuiFieldSelectSetContext(select, plain.p, 0), 1);
    EXPECT_EQ(GuiFieldSelectIsAdvanced(select), 0);
    XtCallCallbacks(select->advancedRadio, XmNarmCallback, nullptr);
    EXPECT_EQ(plain.p->advanced, 1);
    XtCallCallbacks(select->simpleRadio, XmNarmCallback, nullptr);
    EXPECT_EQ(plain.p->advanced, 0);
    EXPECT_EQ(GuiFieldSelectCount(select), 2);
    PoolString format(GuiFieldSelectGetFormat(select));
    EXPECT_STREQ(format.p, "<tr><td>%JOBID</td><td>%TITLE</td></tr>");
}

TEST_F(RepPanels, SwitchingSimpleWhatTheSimpleViewCannotHoldIsAskedAndCancelKeepsTheAdvancedView) {
    /* A filter whose brackets the clause list cannot hold: Cancel keeps it advanced and whole,
       OK flattens it into clauses. */
    queuedFills = true; /* the advanced view's tree fill waits for a foreman that never comes */
    const std::string nested = "(%JOBID = 6 OR %RUNTIME < 000010) AND %TITLE = x";
    Filters(nested);
    ASSERT_FALSE(Simple());
    const std::string lossy = "Editing this filter as a simple filter will lose some of the information";
    XtCallCallbacks(tab->widgets[2], XmNarmCallback, nullptr);
    EXPECT_EQ(Answer(XmDIALOG_CANCEL_BUTTON).rfind(lossy, 0), 0u);
    EXPECT_FALSE(Simple());
    EXPECT_EQ(rk::Safe(tab->current->text), nested);
    XtCallCallbacks(tab->widgets[2], XmNarmCallback, nullptr);
    EXPECT_EQ(Answer(XmDIALOG_OK_BUTTON).rfind(lossy, 0), 0u);
    EXPECT_TRUE(Simple());
    EXPECT_EQ(GuiWizzyRowCount(tab->clauseList), 3);
    const std::string flat = Filter("Include");
    for (const char* clause : {"%JOBID = 6", "%RUNTIME < 000010", "%TITLE = x"})
        EXPECT_NE(flat.find(clause), std::string::npos) << flat;
    EXPECT_EQ(flat.find('('), std::string::npos) << flat;

    /* A field format with more than the columns: Cancel keeps it advanced and as typed, OK
       keeps only its fields. */
    select = GuiFieldSelectCreate(form, "<td>", "</td>", "<tr>", "</tr>", &top, &busy);
    ASSERT_NE(select, nullptr);
    ScopedObject<GuiReportFieldSelectContextO> c;
    ObjCreate(c.out(), GuiReportFieldSelectContextO, GUI_REPORT_FIELD_SELECT_CONTEXT_MAGIC,
              GUI_REPORT_FIELD_SELECT_CONTEXT_FORMAT, MemGetDefaultPoolId());
    rk::Hold(&c.p->fields, fields);
    c.p->detect = 1;
    const std::string free = "Job %JOBID ran for %RUNTIME";
    c.p->format = Text(free);
    ASSERT_EQ(GuiFieldSelectSetContext(select, c.p, 0), 1);
    ASSERT_EQ(GuiFieldSelectIsAdvanced(select), 1);
    const std::string more = "The field string contains more information than can be represented";
    XtCallCallbacks(select->simpleRadio, XmNarmCallback, nullptr);
    EXPECT_EQ(Answer(XmDIALOG_CANCEL_BUTTON).rfind(more, 0), 0u);
    EXPECT_EQ(c.p->advanced, 1);
    EXPECT_EQ(GuiFieldSelectIsAdvanced(select), 1);
    PoolString kept(GuiFieldSelectGetFormat(select));
    EXPECT_EQ(rk::Safe(kept.p), free);
    XtCallCallbacks(select->simpleRadio, XmNarmCallback, nullptr);
    EXPECT_EQ(Answer(XmDIALOG_OK_BUTTON).rfind(more, 0), 0u);
    EXPECT_EQ(c.p->advanced, 0);
    EXPECT_EQ(GuiFieldSelectCount(select), 2);
    PoolString simple(GuiFieldSelectGetFormat(select));
    EXPECT_STREQ(simple.p, "<tr><td>%JOBID</td><td>%RUNTIME</td></tr>");
}

/* ---- the editor, its replies handed in as the request machinery hands them ---- */

template <typename T> T* Body(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(sizeof(T), magic, format, nullptr, MemGetDefaultPoolId()));
}

std::vector<std::string> gCalls; /* what the editor's opener was told, in order */

void ToldName(int32_t, void*, void* result) {
    gCalls.push_back(result != nullptr ? std::string("saved ") + static_cast<const char*>(result) : "closed");
}

void ToldConfirmed(int32_t, void*, void* result) {
    if (result == nullptr)
        return gCalls.push_back("closed");
    auto* c = static_cast<GuiReportEditorConfirmed*>(result);
    auto* params = static_cast<RepControlO*>(c->component)->params;
    gCalls.push_back(std::string("confirmed ") + c->title + " | " + rk::Safe(RepParamsGetInclude(params)) +
                     " | " + rk::Safe(RepParamsGetSort(params)));
}

class RepEditor : public replykit::ScreenCase {
protected:
    RepEditor() {
        home_.write("config/gui.cfg", "[Servers]\nNames=srv,old\n");
        home_.write("etc/machines.dat", "[srv]\nHVVersion=7010\n\n[old]\nHVVersion=6999\n");
    }
    void SetUp() override {
        replykit::ScreenCase::SetUp();
        GuiInitWizzyLines(top);
        GuiReportEditorSetParentShell(top);
        gCalls.clear();
    }
    void TearDown() override {
        GuiCloseAllReportEditorScreens();
        Settle(); /* the closed editors' screens go on a zero time-out */
        /* The requests queued for the server stay with the GUI's connections. */
        objects_ = ObjCount();
        replykit::ScreenCase::TearDown();
    }

    static void Hand(GuiReportEditorScreen* e, int32_t type, void* body) {
        GuiAsyncRequestO* request = replykit::Request(ObjIntegerNew(e->index), "srv", nullptr);
        GuiAsyncReturnO* reply = replykit::Reply(type, request, body);
        GuiReportEditorProcessResults(reply);
        ObjRelease(&reply);
        ObjRelease(&request);
    }

    /* GeneralInfo - the plug-in's general information: one HTML type with sort and fields, and
       with plain a type 2 "Text" with neither */
    static void GeneralInfo(GuiReportEditorScreen* e, int32_t defaultType = 1, bool plain = false) {
        auto* r = Body<ReppGetGeneralInfoReplyO>(REPP_GET_GENERAL_INFO_REPLY_MAGIC,
                                                 REPP_GET_GENERAL_INFO_REPLY_FORMAT);
        r->success = 1;
        r->defaultType = defaultType;
        r->types = ListNewFromPool(0, MemGetDefaultPoolId());
        auto* type = Body<ReppOutputTypeInfoO>(REPP_OUTPUT_TYPE_INFO_MAGIC, REPP_OUTPUT_TYPE_INFO_FORMAT);
        type->info = Body<RepOutputTypeInfoO>(REP_OUTPUT_TYPE_INFO_MAGIC, REP_OUTPUT_TYPE_INFO_FORMAT);
        type->info->id = 1;
        type->info->displayName = Text("HTML");
        type->info->html = type->info->flag1 = type->info->flag2 = 1;
        type->info->fieldPre = Text("<td>");
        type->info->fieldPost = Text("</td>");
        type->info->recordPre = Text("<tr>");
        type->info->recordPost = Text("</tr>");
        type->screens = ListNewFromPool(0, MemGetDefaultPoolId());
        ListPushLastItem(r->types, &type);
        if (plain) {
            auto* text = Body<ReppOutputTypeInfoO>(REPP_OUTPUT_TYPE_INFO_MAGIC, REPP_OUTPUT_TYPE_INFO_FORMAT);
            text->info = Body<RepOutputTypeInfoO>(REP_OUTPUT_TYPE_INFO_MAGIC, REP_OUTPUT_TYPE_INFO_FORMAT);
            text->info->id = 2;
            text->info->displayName = Text("Text");
            text->screens = ListNewFromPool(0, MemGetDefaultPoolId());
            ListPushLastItem(r->types, &text);
        }
        Hand(e, REPP_GET_GENERAL_INFO_REPLY_MSG, r);
    }

    /* Loaded - the template "six" and its class's fields handed to an editor that asked for them */
    static void Loaded(GuiReportEditorScreen* e) {
        auto* r = Body<ReppIdListReplyO>(REPP_GET_TEMPLATE_REPLY_MAGIC, REPP_GET_TEMPLATE_REPLY_FORMAT);
        r->success = 1;
        auto* d = Body<ReppTemplateDetailsO>(REPP_TEMPLATE_DETAILS_MAGIC, REPP_TEMPLATE_DETAILS_FORMAT);
        d->tmpl = Body<RepTemplateO>(REP_TEMPLATE_MAGIC, REP_TEMPLATE_FORMAT);
        d->tmpl->fileName = ObjStringNew("six");
        d->tmpl->text =
            ObjStringNew("%CLASS \"Jobs\"\n%INCLUDE \"%JOBID = 6\"\n%SORT \"%JOBID- \"\n"
                         "%FORMAT \"<tr><td>%JOBID</td></tr>\"\n%NICENAME \"Six\"\n%OUTPUTTYPE 1\n");
        d->screens = ListNewFromPool(0, MemGetDefaultPoolId());
        r->result = d;
        Hand(e, REPP_GET_TEMPLATE_REPLY_MSG, r);
        auto* f =
            Body<ReppIdListReplyO>(REPP_GET_CLASS_FIELDS_REPLY_MAGIC, REPP_GET_CLASS_FIELDS_REPLY_FORMAT);
        f->success = 1;
        f->result = Fields();
        Hand(e, REPP_GET_CLASS_FIELDS_REPLY_MSG, f);
    }

    static void Saved(GuiReportEditorScreen* e, const char* name) {
        auto* r =
            Body<ReppSaveTemplateReplyO>(REPP_SAVE_TEMPLATE_REPLY_MAGIC, REPP_SAVE_TEMPLATE_REPLY_FORMAT);
        r->success = 1;
        r->name = Text(name);
        Hand(e, REPP_SAVE_TEMPLATE_REPLY_MSG, r);
    }

    /* Chooser - the string chooser up over the editors, or null */
    static Widget Chooser(Widget w) {
        return replykit::FindManaged(
            w, [](Widget found) { return std::string(XtName(found)) == "stringChooseDialog"; });
    }

    /* Rows - the title and the rows of the chooser up */
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        Widget box = nullptr;
        if (!Pump([&] { return (box = Chooser(top)) != nullptr; }))
            return out;
        char* title = nullptr;
        XtVaGetValues(XtParent(box), XmNtitle, &title, nullptr);
        out.push_back(rk::Safe(title));
        XmStringTable items = nullptr;
        int count = 0;
        XtVaGetValues(XtNameToWidget(box, "*input"), XmNitems, &items, XmNitemCount, &count, nullptr);
        for (int i = 0; i < count; i++) {
            char* text = static_cast<char*>(
                XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
            out.push_back(rk::Safe(text));
            XtFree(text);
        }
        return out;
    }

    /* Pick - row `row` (from 1) of the chooser up and OK, or Cancel for 0 */
    void Pick(int row) {
        Widget box = Chooser(top);
        ASSERT_NE(box, nullptr);
        if (row > 0)
            XmListSelectPos(XtNameToWidget(box, "*input"), row, False);
        XtCallCallbacks(XtNameToWidget(box, row > 0 ? "OK" : "Cancel"), XmNactivateCallback, nullptr);
        EXPECT_EQ(Chooser(top), nullptr) << "the chooser closes";
    }

    /* Classes - the plug-in's classes, sorted by nice name */
    static void Classes(GuiReportEditorScreen* e) {
        auto* r = Body<ReppIdListReplyO>(REPP_GET_CLASSES_REPLY_MAGIC, REPP_GET_CLASSES_REPLY_FORMAT);
        r->success = 1;
        r->result = ListNewFromPool(0, MemGetDefaultPoolId());
        for (const char* name : {"Jobs", "Media"}) {
            auto* info = Body<RepClassInfoO>(REP_CLASS_INFO_MAGIC, REP_CLASS_INFO_FORMAT);
            info->fileName = Text(std::string(name) == "Jobs" ? "JobHistory" : "MediaTable");
            info->niceName = Text(name);
            ListPushLastItem(static_cast<ListO*>(r->result), &info);
        }
        Hand(e, REPP_GET_CLASSES_REPLY_MSG, r);
    }

    static void ClassFields(GuiReportEditorScreen* e) {
        auto* f =
            Body<ReppIdListReplyO>(REPP_GET_CLASS_FIELDS_REPLY_MAGIC, REPP_GET_CLASS_FIELDS_REPLY_FORMAT);
        f->success = 1;
        f->result = Fields();
        Hand(e, REPP_GET_CLASS_FIELDS_REPLY_MSG, f);
    }

    /* Toolbar - what of the editor's buttons and items are shown and sensitive of their own
       (the screen stays busy on the requests no reply is handed for), in one line */
    std::string Toolbar(GuiReportEditorScreen* e) {
        Settle();
        Widget* w = e->screen->widgets;
        std::string out;
        auto mark = [&](const char* name, bool on) { out += std::string(on ? "+" : "-") + name + " "; };
        auto own = [](Widget b) { return b != nullptr && b->core.sensitive; };
        auto usable = [&](Widget b) { return own(b) && Viewable(b); };
        mark("new", usable(w[DEF_toolNewButton]));
        mark("load", usable(w[DEF_toolLoadButton]));
        mark("save", usable(w[DEF_toolSaveButton]));
        mark("submit", usable(w[DEF_toolSubmitButton]));
        mark("outputType", usable(e->extraButton));
        mark("saveToJobItem", own(e->saveToJobItem));
        mark("server", own(w[DEF_comboEdit]));
        mark("title", own(w[DEF_jobTitleEdit]) && own(w[DEF_jobTitleForm]));
        return out;
    }

    bool Shows(const std::string& text) {
        return Pump([&] {
            for (const std::string& t : replykit::Messages(top, false, true))
                if (t == text)
                    return true;
            return false;
        });
    }

    hvtest::TempHome home_;
};

TEST_F(RepEditor, AStandaloneEditorRefusesAServerOfVersionSixAndKeepsThePreviousOne) {
    GuiReportEditorScreen* e = GuiOpenReportEditor("srv", nullptr);
    ASSERT_NE(e, nullptr);
    GeneralInfo(e);
    ASSERT_STREQ(GuiBasicScreenGetServerName(e->screen), "srv");
    ASSERT_EQ(GuiBasicScreenSelectServer(e->screen, "old", 0), 1);
    GuiReportEditorOnServerChanged(nullptr, gsk::IndexData(e->index), nullptr);
    EXPECT_TRUE(Shows("Server selection for component screen was version 6"));
    EXPECT_STREQ(GuiBasicScreenGetServerName(e->screen), "srv");
    EXPECT_STREQ(e->filterTab->server, "srv") << "the filter tab stays on the server too";
}

TEST_F(RepEditor, AJobsComponentIsSavedToTheJobAndATemplateOnlyWhenSaveToJobIsChosen) {
    struct Case {
        int mode;
        XtCallbackProc press;
        std::vector<std::string> told;
        const char* box;
    } const cases[] = {
        {2, GuiReportEditorSave, {"saved six", "closed"}, nullptr},
        {3, GuiReportEditorSave, {}, "Six saved successfully"},
        {3, GuiReportEditorOnSaveToJob, {"saved six", "closed"}, nullptr},
    };
    int context = 0;
    for (const Case& c : cases) {
        gCalls.clear();
        GuiReportEditorScreen* e = c.mode == 2
                                       ? GuiOpenReportEditorForJobComponent("srv", "six", &context, ToldName)
                                       : GuiOpenReportEditorForTemplate("srv", "six", &context, ToldName);
        ASSERT_NE(e, nullptr);
        const int32_t index = e->index;
        GeneralInfo(e);
        Loaded(e);
        ASSERT_NE(e->fieldPanel, nullptr) << c.mode;
        ASSERT_EQ(GuiFieldSelectCount(e->fieldPanel), 1) << c.mode;
        c.press(nullptr, gsk::IndexData(index), nullptr);
        Saved(e, "six");
        EXPECT_EQ(gCalls, c.told) << c.mode;
        if (c.box != nullptr) {
            EXPECT_TRUE(Shows(c.box)) << c.mode;
            GuiCloseAllReportEditorScreens();
        }
        Settle();
    }
}

TEST_F(RepEditor, ConfirmInPlaceWritesTheEditedFilterIntoTheReportsParametersAndCloses) {
    ScopedObject<RepControlO> control;
    ObjCreate(control.out(), RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT, MemGetDefaultPoolId());
    control.p->params = RepParamsAlloc();
    RepParamsSetClass(control.p->params, "Jobs");
    RepParamsSetInclude(control.p->params, "%JOBID = 6 OR %RUNTIME < 000010");
    RepParamsSetSort(control.p->params, "%JOBID- ");
    RepParamsSetFormat(control.p->params, "<tr><td>%JOBID</td></tr>");
    RepParamsSetOutputType(control.p->params, 1);
    ObjCreate(&control.p->classTable, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId());
    control.p->classTable->fields = Fields();
    ScopedObject<ListO> options(ListNewFromPool(0, MemGetDefaultPoolId()));
    int context = 0;
    GuiReportEditorScreen* e =
        GuiOpenReportEditorInPlace("srv", "Six", control.p, options.p, &context, ToldConfirmed);
    ASSERT_NE(e, nullptr);
    GeneralInfo(e);
    ASSERT_TRUE(XmToggleButtonGetState(e->filterTab->matchAny)) << "the OR filter opens matching any";
    XtCallCallbacks(e->filterTab->matchAll, XmNarmCallback, nullptr);
    GuiBasicScreenSetJobTitle(e->screen, "Seven");
    GuiReportEditorOnConfirm(nullptr, gsk::IndexData(e->index), nullptr);
    EXPECT_EQ(gCalls, (std::vector<std::string>{
                          "confirmed Seven | %JOBID = 6 AND %RUNTIME < 000010 | %JOBID- ", "closed"}));
    EXPECT_STREQ(RepParamsGetInclude(control.p->params), "%JOBID = 6 AND %RUNTIME < 000010");
}

/* A new component for a job: the classes are asked for once the server is known, a class is
   chosen, and the toolbar of a class comes up; Save makes the template and says so, Save to
   job hands its name to the job editor and closes. */
TEST_F(RepEditor, ANewJobComponentIsMadeFromTheChosenClassAndSavedToTheJobOnlyBySaveToJob) {
    int context = 0;
    GuiReportEditorScreen* e = GuiOpenReportEditorForNewJobComponent("srv", &context, ToldName);
    ASSERT_NE(e, nullptr);
    const int32_t index = e->index;
    const std::string noClass = "+new +load -save -submit -outputType -saveToJobItem -server -title ";
    const std::string withClass = "+new +load +save +submit +outputType +saveToJobItem -server +title ";
    EXPECT_EQ(Toolbar(e), noClass);
    GeneralInfo(e);
    Classes(e);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Choose new report's class", "Jobs", "Media"}));
    Pick(1);
    ASSERT_NE(e->component, nullptr);
    EXPECT_STREQ(e->component->className, "Jobs");
    EXPECT_EQ(Toolbar(e), "+new +load -save -submit -outputType -saveToJobItem -server +title ")
        << "the title opens with the class; the rest waits for its fields";
    ClassFields(e);
    EXPECT_EQ(Toolbar(e), withClass);
    ASSERT_NE(e->fieldPanel, nullptr);
    ASSERT_NE(e->sortPanel, nullptr);

    GuiBasicScreenSetJobTitle(e->screen, "Six");
    GuiReportEditorSave(nullptr, gsk::IndexData(index), nullptr);
    EXPECT_TRUE(Shows("No fields have been selected"));
    ASSERT_EQ(GuiFieldSelectSetView(e->fieldPanel, 0, "<tr><td>%JOBID</td><td>%RUNTIME</td></tr>"), 1);
    ASSERT_EQ(GuiFieldSelectCount(e->fieldPanel), 2);
    GuiReportEditorSave(nullptr, gsk::IndexData(index), nullptr);
    Saved(e, "six");
    EXPECT_TRUE(Shows("Six saved successfully"));
    EXPECT_TRUE(gCalls.empty()) << "a plain save leaves the job alone";
    ASSERT_NE(e->component->details, nullptr);
    const std::string text = rk::Safe(ObjGetString(e->component->details->tmpl->text));
    for (const char* line : {"%CLASS \"Jobs\"", "%FORMAT \"<tr><td>%JOBID</td><td>%RUNTIME</td></tr>\"",
                             "%NICENAME \"Six\"", "%OUTPUTTYPE 1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    EXPECT_STREQ(e->component->fileName, "six");

    GuiReportEditorOnSaveToJob(nullptr, gsk::IndexData(index), nullptr);
    Saved(e, "six");
    EXPECT_EQ(gCalls, (std::vector<std::string>{"saved six", "closed"}));
}

/* Loading a template instead of choosing a class gives the same toolbar; without a field
   nothing is saved; a Save to job that failed still makes a later plain save go to the job. */
TEST_F(RepEditor, ANewJobComponentLoadedFromATemplateGetsTheToolbarOfAClassAndKeepsSaveToJob) {
    int context = 0;
    GuiReportEditorScreen* e = GuiOpenReportEditorForNewJobComponent("srv", &context, ToldName);
    ASSERT_NE(e, nullptr);
    const int32_t index = e->index;
    GeneralInfo(e);
    Classes(e);
    ASSERT_EQ(Rows().size(), 3u);
    Pick(0);
    GuiReportEditorOnLoad(nullptr, gsk::IndexData(index), nullptr);
    auto* list =
        Body<ReppIdListReplyO>(REPP_GET_TEMPLATE_LIST_REPLY_MAGIC, REPP_GET_TEMPLATE_LIST_REPLY_FORMAT);
    list->success = 1;
    list->result = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* six = Body<ReppTemplateInfoO>(REPP_TEMPLATE_INFO_MAGIC, REPP_TEMPLATE_INFO_FORMAT);
    six->name = Text("six");
    six->niceName = Text("Six");
    ListPushLastItem(static_cast<ListO*>(list->result), &six);
    Hand(e, REPP_GET_TEMPLATE_LIST_REPLY_MSG, list);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Choose a template to load", "Six"}));
    Pick(1);
    Loaded(e);
    EXPECT_EQ(Toolbar(e), "+new +load +save +submit +outputType +saveToJobItem -server +title ");
    PoolString title(GuiBasicScreenGetJobTitle(e->screen));
    EXPECT_STREQ(title.p, "Six");

    /* The last field removed, Save to job is refused; the field back, a Save to job fails on
       the server, and a later plain save still goes to the job. */
    ASSERT_NE(e->fieldPanel, nullptr);
    ASSERT_EQ(GuiFieldSelectCount(e->fieldPanel), 1);
    GuiSelectWizzyRow(e->fieldPanel->selectedList, 0);
    XtCallCallbacks(e->fieldPanel->remove, XmNactivateCallback, nullptr);
    ASSERT_EQ(GuiFieldSelectCount(e->fieldPanel), 0);
    GuiReportEditorOnSaveToJob(nullptr, gsk::IndexData(index), nullptr);
    EXPECT_TRUE(Shows("No fields have been selected"));
    ASSERT_EQ(GuiFieldSelectSetView(e->fieldPanel, 0, "<tr><td>%JOBID</td></tr>"), 1);
    GuiReportEditorOnSaveToJob(nullptr, gsk::IndexData(index), nullptr);
    auto* failed =
        Body<ReppSaveTemplateReplyO>(REPP_SAVE_TEMPLATE_REPLY_MAGIC, REPP_SAVE_TEMPLATE_REPLY_FORMAT);
    Hand(e, REPP_SAVE_TEMPLATE_REPLY_MSG, failed);
    EXPECT_TRUE(gCalls.empty());
    GuiReportEditorSave(nullptr, gsk::IndexData(index), nullptr);
    Saved(e, "six");
    EXPECT_EQ(gCalls, (std::vector<std::string>{"saved six", "closed"}));
}

/* A default output type the server does not list falls back to type 1; the output type chooser
   preselects the component's type, the same choice changes nothing, and a type with neither a
   sort order nor field selection leaves only the filter and header tabs. */
TEST_F(RepEditor, TheOutputTypeFallsBackToTheFirstAndAnotherTypeLaysTheTabsOutAgain) {
    GuiReportEditorScreen* e = GuiOpenReportEditor("srv", nullptr);
    ASSERT_NE(e, nullptr);
    const int32_t index = e->index;
    GeneralInfo(e, 9, true);
    GuiReportEditorOnNew(nullptr, gsk::IndexData(index), nullptr);
    Classes(e);
    ASSERT_EQ(Rows().size(), 3u);
    Pick(1);
    ClassFields(e);
    ASSERT_NE(e->component, nullptr);
    EXPECT_EQ(e->component->outputType, 1);
    GuiFieldSelectPanel* fields = e->fieldPanel;
    ASSERT_NE(fields, nullptr);
    ASSERT_NE(e->sortPanel, nullptr);

    GuiReportEditorOnSetOutputType(nullptr, gsk::IndexData(index), nullptr);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Choose component's output type", "HTML", "Text"}));
    int* selected = nullptr;
    int count = 0;
    ASSERT_TRUE(XmListGetSelectedPos(XtNameToWidget(Chooser(top), "*input"), &selected, &count));
    EXPECT_EQ(count == 1 ? selected[0] : 0, 1) << "the component's type is preselected";
    XtFree(reinterpret_cast<char*>(selected));
    Pick(1);
    EXPECT_EQ(e->fieldPanel, fields) << "the same type again lays nothing out";

    GuiReportEditorOnSetOutputType(nullptr, gsk::IndexData(index), nullptr);
    ASSERT_EQ(Rows().size(), 3u);
    Pick(2);
    EXPECT_EQ(e->component->outputType, 2);
    EXPECT_EQ(e->sortPanel, nullptr);
    EXPECT_EQ(e->fieldPanel, nullptr);
    EXPECT_EQ(e->optionsPanels, 0);
}

TEST_F(RepEditor, AJobsComponentEditorClosedUnsavedTellsTheJobEditorItIsGone) {
    int context = 0;
    GuiReportEditorScreen* e = GuiOpenReportEditorForJobComponent("srv", "six", &context, ToldName);
    ASSERT_NE(e, nullptr);
    GeneralInfo(e);
    Loaded(e);
    GuiCloseAllReportEditorScreens();
    Settle();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"closed"}));
}

} // namespace
