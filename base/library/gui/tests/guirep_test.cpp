// The report editor's helpers in-process: template text from a component context and its
// reading back through the reports library's template scanner, sort items, the simple or
// advanced format test, report job contexts and job records, the reports manager's filter
// and the policy warning text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/guirep.h"
#include "hvtest.h"
#include "jobs/jobstanza.h"
#include "plugin/plgpath.h"
#include "reports/repfields.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reptemplate.h"
#include "reports/reputil.h"
#include "scheduler/schedfilters.h"
#include "scheduler/schedpolicy.h"

namespace {

// Calls the report helpers on small hand-built records and compares the strings, lists and return
// codes they leave. The free functions at the top allocate one object of a kind from the default
// pool, fill in its names and nest objects in it. The fixture adds a list of two output types and
// a round trip: a component context is written out as template text, and that text is loaded into
// a second context. Objects are reference counted, so a record stored in a list or in an owner's
// field goes when that owner is released, and raw pointers read from it are good no longer than
// that. Several tests also look for a trace line, which shows which branch a helper took.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreate(&object, T, magic, format, MemGetDefaultPoolId());
    return object;
}

// Null passes through as null, so a field can be left unset. Anything else becomes a pool copy
// that belongs to the record it is stored in.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// Replaces a string field. The old value is freed before the new one is copied, so text must not
// point into the string being replaced.
void set(char** field, const char* text) {
    if (*field != nullptr)
        MemFree(field);
    *field = dup(text);
}

// Turns null into the visible text "(null)", so a comparison tells a null field from an empty one
// and a failed check can still print.
std::string str(const char* text) {
    return text != nullptr ? text : "(null)";
}

// Hands the caller's reference over to the list: the list takes its own on adding, and the one
// from creation is dropped. Afterwards the caller's pointer is a borrowed one, valid while the
// list holds the item.
void push(ListO* list, void* item) {
    ListAddLastItem(list, item);
    ObjRelease(&item);
}

// The description is derived from the nice name ("Alpha" gives "About Alpha"), so a test can tell
// which field it was copied from. Because of that concatenation nice must not be null.
RepFieldO* field(const char* name, const char* nice) {
    auto* f = make<RepFieldO>(REP_FIELD_MAGIC, REP_FIELD_FORMAT);
    f->name = dup(name);
    f->niceName = dup(nice);
    f->description = dup((std::string("About ") + nice).c_str());
    f->characters = 8;
    f->type = REP_TYPE_STRING;
    // The length leaves out the terminating zero: "A" gives 1.
    f->nameLength = int32_t(strlen(name));
    return f;
}

// Builds a list in the order of the pairs, each being a field name and its nice name. The caller
// owns the list.
ListO* fields(std::vector<std::pair<const char*, const char*>> names) {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (auto& [name, nice] : names)
        push(list, field(name, nice));
    return list;
}

// The id sits one level down, in the nested info record, and both objects have to exist before it
// can be set. Releasing the outer entry is meant to release the inner one with it.
ReppOutputTypeInfoO* outputType(int32_t id, const char* name) {
    auto* entry = make<ReppOutputTypeInfoO>(REPP_OUTPUT_TYPE_INFO_MAGIC, REPP_OUTPUT_TYPE_INFO_FORMAT);
    entry->info = make<RepOutputTypeInfoO>(REP_OUTPUT_TYPE_INFO_MAGIC, REP_OUTPUT_TYPE_INFO_FORMAT);
    entry->info->id = id;
    entry->info->displayName = dup(name);
    return entry;
}

// Path and text are string objects here, not plain char pointers, hence ObjStringNew where other
// fields use dup. The screen list exists but is empty, which matters to the test that expects a
// loaded context to have no screens.
ReppTemplateDetailsO* details(const char* file, const char* text) {
    auto* d = make<ReppTemplateDetailsO>(REPP_TEMPLATE_DETAILS_MAGIC, REPP_TEMPLATE_DETAILS_FORMAT);
    d->tmpl = make<RepTemplateO>(REP_TEMPLATE_MAGIC, REP_TEMPLATE_FORMAT);
    d->tmpl->fileName = ObjStringNew(file);
    d->tmpl->text = ObjStringNew(text);
    d->screens = ListNewFromPool(0, MemGetDefaultPoolId());
    return d;
}

// Returns a copy, so the text stays usable after the context is released.
std::string textOf(GuiReportComponentContextO* c) {
    return str(ObjGetString(c->details->tmpl->text));
}

// Holds the output types that the loader looks template types up in, plus a temporary home
// directory shared by the whole suite.
class GuiRep : public hvtest::CoreTest {
protected:
    GuiRep() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBVERBOSE;
        types_ = ListNewFromPool(REPP_OUTPUT_TYPE_INFO_MAGIC, MemGetDefaultPoolId());
        // Ids 1 and 2 are the ones known to the loader. The unknown type test depends on 9 being
        // absent and on 1 being present as the fallback.
        push(types_, outputType(1, "Plain text"));
        push(types_, outputType(2, "HTML text"));
    }
    ~GuiRep() override { ObjRelease(&types_); }
    // Made once per suite and not per test, so the pointer has to be static and is reset to null
    // when the suite ends.
    static void SetUpTestSuite() { home_ = new hvtest::TempHome; }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }
    static hvtest::TempHome* home_;

    /* A context of the class whose template text can be read back. */
    GuiReportComponentContextO* context(const char* className) {
        GuiReportComponentContextO* c = nullptr;
        EXPECT_EQ(GuiReportsNewComponentContextObject(&c), 1);
        set(&c->className, className);
        // The builder writes its result into this template, so a context needs details before text
        // can be made from it. The context takes over the reference, and releasing the context
        // releases the details.
        c->details = details("/reports/templates/Old", "");
        return c;
    }
    /* Builds the text and loads it back as a template the way the editor opens one. */
    GuiReportComponentContextO* roundTrip(GuiReportComponentContextO* c) {
        // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand
        // in a function that returns one. A failed load therefore shows up as a null result, which
        // the caller checks.
        EXPECT_EQ(GuiReportsComponentEditorTemplateFromComponents(c), 1);
        GuiReportComponentContextO* back = nullptr;
        // The text is copied into a separate template, so nothing in the loaded context can come
        // straight from the fields of the first one.
        ReppTemplateDetailsO* d = details("/reports/templates/New", textOf(c).c_str());
        EXPECT_EQ(GuiReportsComponentLoadGotFields(&back, d, nullptr, types_), 1);
        return back;
    }
    ListO* types_ = nullptr;
};

hvtest::TempHome* GuiRep::home_ = nullptr;

// The header and footer names are emptied first because a new context comes with names of its own,
// which would add two more lines.
TEST_F(GuiRep, AContextOfAClassAndAnOutputTypeWritesTheThreeAlwaysLines) {
    GuiReportComponentContextO* c = context("Media");
    set(&c->headerName, "");
    set(&c->footerName, "");
    c->outputType = 2;
    ASSERT_EQ(GuiReportsComponentEditorTemplateFromComponents(c), 1);
    // The hit count is the new context's own 1 and is written in quotes, while the output type is
    // written as a bare number. Empty or unset values produce no line.
    EXPECT_EQ(textOf(c), "%CLASS \"Media\"\n%CONDITIONHITS \"1\"\n%OUTPUTTYPE 2\n");
    ObjRelease(&c);
    // A null context is reported by return value 0 and a trace line, not by a crash.
    EXPECT_EQ(GuiReportsComponentEditorTemplateFromComponents(nullptr), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to build template from null context"));
}

// Sets every optional value, so the expected text shows the complete sequence of lines. The output
// type is left alone and comes out last as 1, the value a new context starts with.
TEST_F(GuiRep, TheLinesFollowTheirFixedOrder) {
    GuiReportComponentContextO* c = context("Jobs");
    set(&c->include, "%CLIENT = alpha");
    set(&c->exclude, "%STATUS = 2");
    set(&c->condition, "%SIZE > 10");
    c->conditionHits = 3;
    set(&c->sort, "%TITLE-");
    set(&c->format, "%TITLE");
    set(&c->headerName, "Head");
    set(&c->footerName, "Foot");
    set(&c->niceName, "Daily");
    ASSERT_EQ(GuiReportsComponentEditorTemplateFromComponents(c), 1);
    EXPECT_EQ(textOf(c), "%CLASS \"Jobs\"\n%INCLUDE \"%CLIENT = alpha\"\n%EXCLUDE \"%STATUS = 2\"\n"
                         "%CONDITION \"%SIZE > 10\"\n%CONDITIONHITS \"3\"\n%SORT \"%TITLE-\"\n"
                         "%FORMAT \"%TITLE\"\n%HEADERNAME \"Head\"\n%FOOTERNAME \"Foot\"\n"
                         "%NICENAME \"Daily\"\n%OUTPUTTYPE 1\n");
    ObjRelease(&c);
}

// An even run of percent signs before a quote, zero included, leaves the quote unescaped, so one
// more sign is added; an odd run already escapes it. In a%%"b the run is 2 and becomes 3, while
// a%%%"b has 3 and stays as it is. Percent signs that precede no quote are not touched, as in
// 100%.
TEST_F(GuiRep, FormatQuotesAreEscapedByTheRunOfPercentSignsBeforeThem) {
    struct Case {
        const char* format;
        const char* written;
    } const cases[] = {
        {"a\"b", "a%\"b"},
        {"a%\"b", "a%\"b"},
        {"a%%\"b", "a%%%\"b"},
        {"a%%%\"b", "a%%%\"b"},
        {"\"%TITLE\"", "%\"%TITLE%\""},
        {"100%", "100%"},
        {"%%\"x\"", "%%%\"x%\""},
    };
    for (const Case& k : cases) {
        GuiReportComponentContextO* c = context("Jobs");
        set(&c->format, k.format);
        ASSERT_EQ(GuiReportsComponentEditorTemplateFromComponents(c), 1);
        const std::string text = textOf(c);
        // The closing quote and line end are part of the search, so surplus characters after the
        // value would make it fail. A search is used because the text also holds the other lines
        // of the context.
        const std::string line = "%FORMAT \"" + std::string(k.written) + "\"\n";
        EXPECT_NE(text.find(line), std::string::npos) << k.format << " gave " << text;
        ObjRelease(&c);
    }
}

// Covers three situations: values with one kind of quote come back unchanged, the format comes
// back with its escapes, and a condition with both kinds comes back complete but with its double
// quotes escaped.
TEST_F(GuiRep, QuotedValuesLoadBackThroughTheTemplateScannerAsTheyWere) {
    GuiReportComponentContextO* c = context("Jobs");
    set(&c->include, "%CLIENT = \"alpha\" OR %CLIENT = \"beta\"");
    set(&c->exclude, "%TITLE = 'nightly'");
    set(&c->condition, "%TITLE = \"x\" AND %CLIENT = 'y'");
    set(&c->sort, "%TITLE-");
    set(&c->format, "\"%TITLE\" on %CLIENT");
    set(&c->niceName, "The \"big\" one");
    // Both numbers differ from the value 1 that a new context has, so finding them in the loaded
    // context proves they were read from the text.
    c->outputType = 2;
    c->conditionHits = 7;
    GuiReportComponentContextO* back = roundTrip(c);
    // Stops here when the load failed, since each following check reads through this pointer.
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(str(back->className), "Jobs");
    EXPECT_EQ(str(back->include), "%CLIENT = \"alpha\" OR %CLIENT = \"beta\"");
    EXPECT_EQ(str(back->exclude), "%TITLE = 'nightly'");
    EXPECT_EQ(str(back->sort), "%TITLE-");
    /* The format keeps its escapes: the format language reads %" as the quote. */
    EXPECT_EQ(str(back->format), "%\"%TITLE%\" on %CLIENT");
    EXPECT_EQ(str(back->niceName), "The \"big\" one");
    EXPECT_EQ(back->outputType, 2);
    EXPECT_EQ(back->conditionHits, 7);
    /* Holding both kinds of quote, no quoting reads back whole; the value is at least not cut. */
    EXPECT_EQ(str(back->condition), "%TITLE = %\"x%\" AND %CLIENT = 'y'");
    /* The later parameters survive the quoted filters before them. */
    ObjStringO* value = nullptr;
    // Reads from the first context's template, which the round trip has filled. The name is given
    // in lower case although the text has %HEADERNAME, so the lookup ignores case. "Default" is
    // the header name a new context starts with, as this test sets none.
    ASSERT_EQ(RepTemplateGetParam(&value, c->details->tmpl, "headername", 1, 0), 1);
    EXPECT_EQ(str(ObjGetString(value)), "Default");
    ObjRelease(&value);
    ObjRelease(&back);
    ObjRelease(&c);
}

// The file name belongs to the nice name the component was loaded with. An unchanged name keeps
// the path, while a changed one clears it in the context and in the template.
TEST_F(GuiRep, RenamingAComponentEmptiesItsFileName) {
    GuiReportComponentContextO* c = nullptr;
    ReppTemplateDetailsO* d = details("/reports/templates/Weekly", "%CLASS \"Jobs\"\n%NICENAME \"Weekly\"\n");
    ASSERT_EQ(GuiReportsComponentLoadGotFields(&c, d, nullptr, types_), 1);
    EXPECT_EQ(str(c->fileName), "/reports/templates/Weekly");
    // First built without any change, to show that building alone does not drop the path.
    ASSERT_EQ(GuiReportsComponentEditorTemplateFromComponents(c), 1);
    EXPECT_EQ(str(ObjGetString(c->details->tmpl->fileName)), "/reports/templates/Weekly");
    set(&c->niceName, "Weekly copy");
    ASSERT_EQ(GuiReportsComponentEditorTemplateFromComponents(c), 1);
    // The result is an empty string and not a null pointer, which str would show as "(null)".
    EXPECT_EQ(str(c->fileName), "");
    EXPECT_EQ(str(ObjGetString(c->details->tmpl->fileName)), "");
    ObjRelease(&c);
}

// Loads over an existing context, so it also shows what is carried over from the context that was
// there before.
TEST_F(GuiRep, ATemplateOfAnUnknownOutputTypeLoadsAsTypeOne) {
    GuiReportComponentContextO* c = nullptr;
    ASSERT_EQ(GuiReportsNewComponentContextObject(&c), 1);
    set(&c->fileName, "/t/previous");
    // Type 9 is not in the fixture's list and "many" is not a number, so both values fall back to
    // 1. The text has no nice name either.
    ReppTemplateDetailsO* d = details("/t/x", "%CLASS \"Jobs\"\n%OUTPUTTYPE 9\n%CONDITIONHITS \"many\"\n");
    ASSERT_EQ(GuiReportsComponentLoadGotFields(&c, d, nullptr, types_), 1);
    EXPECT_EQ(c->outputType, 1);
    EXPECT_EQ(c->conditionHits, 1);
    ASSERT_NE(c->outputInfo, nullptr);
    // The output info must agree with the corrected type and not with the 9 in the text.
    EXPECT_EQ(c->outputInfo->info->id, 1);
    // The details carried an empty screen list, and the context shows that as null.
    EXPECT_EQ(c->screens, nullptr);
    EXPECT_TRUE(hvtest::Traced("Warning - loaded template had bad output type 9"));
    EXPECT_TRUE(hvtest::Traced("Loaded component has ouput type 'Plain text'"));
    /* Without a nice name of its own, the component takes the file name of the one before. */
    EXPECT_EQ(str(c->niceName), "/t/previous");
    EXPECT_EQ(str(c->fileName), "/t/x");
    ObjRelease(&c);
}

// A minus after a field name means descending, and its absence ascending. Names that are not among
// the known fields are skipped without failing the call.
TEST_F(GuiRep, SortTextGivesItemsInOrderWithTheirDirections) {
    ListO* known = fields({{"A", "Alpha"}, {"B", "Beta"}});
    /* The sort tab's record: any kind of the shape "o;s;". */
    struct SortTab {
        // Member order has to match the "o;s;" format, object first and string second, because the
        // object code works on the record through that format.
        ListO* fields;
        char* sort;
    };
    auto* tab = make<SortTab>(DYNAMIC_STANZA_MAGIC, DYNAMIC_STANZA_FORMAT);
    // The tab takes over the reference to the field list, so releasing the tab at the end also
    // covers the list.
    tab->fields = known;
    // Reads as A descending, an unknown name, then B ascending. The unknown name is dropped, which
    // leaves two items.
    tab->sort = dup("%A-%NOSUCH %B");
    ListO* items = ListNewFromPool(GUI_REP_SORT_ITEM_MAGIC, MemGetDefaultPoolId());
    ASSERT_EQ(CreateSortOrderList(tab, items), 1);
    ASSERT_EQ(items->count, 2);
    // Both pointers are borrowed from the list and end with it.
    auto* first = static_cast<GuiRepSortItemO*>(items->first->item);
    auto* second = static_cast<GuiRepSortItemO*>(items->first->next->item);
    EXPECT_EQ(str(first->name), "A");
    EXPECT_EQ(str(first->niceName), "Alpha");
    EXPECT_EQ(str(first->description), "About Alpha");
    EXPECT_EQ(first->ascending, 0);
    EXPECT_EQ(str(second->name), "B");
    EXPECT_EQ(second->ascending, 1);
    // The arguments are given in reverse, Beta before Alpha, so a comparison by name has to be
    // positive.
    EXPECT_GT(GuiRepSortItemsAlphabetically(second, first), 0);
    ObjRelease(&items);
    ObjRelease(&tab);
}

// The simple view would write the head <, each field followed by a space, and the tail >. For A
// and B that is "<" + "%A " + "%B " + ">", which equals the second case, so that format is simple.
// A format that differs from this pattern, or whose fields repeat by name or nice name, is
// advanced.
TEST_F(GuiRep, AFormatIsAdvancedWhenTheSimpleViewWouldNotWriteIt) {
    // C shares the nice name of A on purpose, so that two different fields look the same to the
    // user.
    ListO* known = fields({{"A", "Alpha"}, {"B", "Beta"}, {"C", "Alpha"}});
    struct Case {
        const char* format;
        int32_t advanced;
    } const cases[] = {
        {"", 0},              /* nothing to show */
        {"<%A %B >", 0},      /* exactly what the simple view writes */
        {"<%A %A >", 1},      /* a field twice */
        {"<%A %C >", 1},      /* two fields of one nice name */
        {"<%A, %B >", 1},     /* another separator */
        {"<%A %B > more", 1}, /* text after the tail */
        {"<%A %NOSUCH >", 0}, /* fields cannot be listed: simple */
    };
    for (const Case& k : cases)
        EXPECT_EQ(IsFormatAdvanced(k.format, "", " ", "<", ">", known), k.advanced) << k.format;
    ObjRelease(&known);
}

// The first field with a nice name stays and later ones go. C repeats "Alpha" and is removed,
// whereas D stays because "alpha" differs in case.
TEST_F(GuiRep, DuplicateFieldsAreRemovedByNiceNameInFirstSeenOrder) {
    /* A list of any kind, as a caller may have gathered it. */
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    push(list, field("A", "Alpha"));
    // An object that is not a field, to show that it is traced and taken out while the fields
    // after it are still processed.
    push(list, ObjStringNew("stray"));
    for (auto [name, nice] : {std::pair{"B", "Beta"}, std::pair{"C", "Alpha"}, std::pair{"D", "alpha"}})
        push(list, field(name, nice));
    // The return value is 0 here although the list was changed, so the outcome is read from the
    // list.
    EXPECT_EQ(RepFieldsRemoveDuplicates(&list), 0);
    std::vector<std::string> names;
    // The cast depends on the stray string being gone, since each remaining node is read as a
    // field.
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        names.push_back(static_cast<RepFieldO*>(n->item)->name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_TRUE(hvtest::Traced("Unexpected object when searching for duplicate fields"));
    ObjRelease(&list);
}

// Follows one job through its life: a new context, saved to its record, loaded into another
// context, loaded again without stored options, then switched to a schedule set.
TEST_F(GuiRep, AJobRecordLoadedAndUpdatedKeepsItsComponentsAndTakesTheSchedule) {
    GuiReportsJobContextO* fresh = nullptr;
    ListO* defaults = ListNewFromPool(0, MemGetDefaultPoolId());
    // One entry is enough to recognise these defaults later by their count.
    push(defaults, ObjStringNew("default option"));
    ASSERT_EQ(GuiReportsNewContextObject(&fresh, 0, defaults, "hostA"), 1);
    ASSERT_NE(fresh->record, nullptr);
    EXPECT_EQ(fresh->components->count, 0);
    ASSERT_NE(fresh->options, nullptr);
    // The context has a list object of its own with the same number of entries, so it does not
    // share the caller's list.
    EXPECT_NE(fresh->options, defaults);
    EXPECT_EQ(fresh->options->count, 1);

    /* A job with one component, saved through the context. */
    auto* component = make<ReppJobComponentO>(REPP_JOB_COMPONENT_MAGIC, REPP_JOB_COMPONENT_FORMAT);
    component->info = make<ReppTemplateInfoO>(REPP_TEMPLATE_INFO_MAGIC, REPP_TEMPLATE_INFO_FORMAT);
    component->info->name = dup("Weekly");
    push(fresh->components, component);
    set(&fresh->headerName, "Head");
    // The context holds the schedule through an untyped pointer, so it has to be cast before its
    // fields can be set.
    auto* schedule = static_cast<ScheduleArgsO*>(fresh->schedule);
    schedule->type = 1;
    schedule->hour = 4;
    schedule->minute = 30;
    schedule->day = 1;
    schedule->month = 2;
    schedule->year = 2027;
    set(&schedule->text, "at half past four");
    // Writes the context's values into the record it holds. The title goes to the record and to
    // its description, and the schedule text goes to the description.
    ASSERT_EQ(GuiReportsUpdateJobRecord(fresh, "Nightly report", "hostA"), 1);
    JobRecordO* record = fresh->record;
    EXPECT_EQ(str(record->title), "Nightly report");
    EXPECT_EQ(str(record->description->title), "Nightly report");
    EXPECT_EQ(str(record->description->scheduleText), "at half past four");
    // Borrowed from the record and used again after the second update, so that update has to
    // change this same phase object.
    auto* phase = static_cast<PhaseDescriptionO*>(record->description->phases->first->item);
    // A phase carries either a schedule of its own or the name of a schedule set, with the other
    // one null. Here it is the schedule.
    ASSERT_NE(phase->schedule, nullptr);
    EXPECT_EQ(phase->scheduleSet, nullptr);
    ReportJobExtensionO* extension = nullptr;
    // The lookup gives the caller a reference, which is released after the checks.
    ASSERT_EQ(ListGetExtensionItem(reinterpret_cast<void**>(&extension), record->extensions,
                                   REPORT_JOB_EXTENSION_MAGIC),
              1);
    EXPECT_EQ(extension->canned, 0);
    EXPECT_EQ(str(extension->headerName), "Head");
    EXPECT_NE(extension->scheduleArgs, nullptr);
    ObjRelease(&extension);

    /* Loading the record makes a new context with the same components and the schedule read back. */
    ObjIncRefCount(record);
    GuiReportsJobContextO* current = fresh;
    void* request = nullptr;
    // Replaces the context behind current. From here on the old pointer is compared but not read,
    // as the load may have ended its life.
    ASSERT_EQ(GuiReportsLoadJobRecordToCurrentContext(&request, record, &current, 0, defaults, "hostA"), 1);
    EXPECT_NE(current, fresh);
    EXPECT_EQ(current->record, record);
    ASSERT_EQ(current->components->count, 1);
    EXPECT_EQ(str(static_cast<ReppJobComponentO*>(current->components->first->item)->info->name), "Weekly");
    EXPECT_EQ(str(current->headerName), "Head");
    auto* loaded = static_cast<ScheduleArgsO*>(current->schedule);
    // The time is decoded from the record, so 4 and 30 show that the schedule survives being saved
    // and loaded.
    EXPECT_EQ(loaded->hour, 4);
    EXPECT_EQ(loaded->minute, 30);
    // The load also hands back a request for the job's options, which the caller owns.
    ASSERT_TRUE(ObjCheckType(request, REPP_UPDATE_JOB_OPTIONS_REQUEST_MAGIC));
    EXPECT_TRUE(hvtest::Traced("User has decided to load job 'Nightly report'.  Get job options updated."));

    /* A job stored without options takes the defaults. */
    ReportJobExtensionO* stored = nullptr;
    ASSERT_EQ(ListGetExtensionItem(reinterpret_cast<void**>(&stored), record->extensions,
                                   REPORT_JOB_EXTENSION_MAGIC),
              1);
    // Removes the options from the extension inside the record, not from a copy, so the next load
    // of the same record finds none.
    ObjRelease(&stored->optionScreens);
    ObjRelease(&stored);
    GuiReportsJobContextO* bare = nullptr;
    void* again = nullptr;
    // The context pointer starts as null, so this also covers loading when there is no current
    // context. The single option can then come from the defaults alone.
    ASSERT_EQ(GuiReportsLoadJobRecordToCurrentContext(&again, record, &bare, 0, defaults, "hostA"), 1);
    ASSERT_NE(bare->options, nullptr);
    EXPECT_EQ(bare->options->count, 1);
    ObjRelease(&again);
    ObjRelease(&bare);

    /* A schedule set replaces the own schedule. */
    set(&current->scheduleSet, "Weekdays");
    // With a schedule set named, the phase takes its name and drops the schedule written earlier.
    ASSERT_EQ(GuiReportsUpdateJobRecord(current, "Nightly report", "hostA"), 1);
    EXPECT_EQ(str(phase->scheduleSet), "Weekdays");
    EXPECT_EQ(phase->schedule, nullptr);

    /* Records that are not report jobs are refused and leave the context as it was. */
    GuiReportsJobContextO* before = current;
    // The request from the first load is still held in this variable and is released below.
    EXPECT_EQ(GuiReportsLoadJobRecordToCurrentContext(&request, nullptr, &current, 0, defaults, "hostA"), 0);
    EXPECT_TRUE(hvtest::Traced("Not given a valid job record to load to context"));
    EXPECT_EQ(current, before);
    ObjRelease(&request);
    ObjRelease(&record);
    ObjRelease(&current);
    ObjRelease(&defaults);
}

// The view and screen numbers are passed through unchanged. The selection itself is one active
// component on the "Type" column that holds two texts.
TEST_F(GuiRep, TheReportsManagerFilterSelectsByJobType) {
    auto* filter = static_cast<SchedFilterContextO*>(GuiReportsManCreateFilter(1000008, 42));
    ASSERT_TRUE(ObjCheckType(filter, FILTERCONTEXT_MAGIC));
    EXPECT_EQ(filter->view, 1000008);
    EXPECT_EQ(filter->screen, 42);
    EXPECT_EQ(filter->isDefault, 1);
    EXPECT_EQ(filter->id, nullptr);
    ASSERT_EQ(filter->components->count, 1);
    auto* column = static_cast<SchedFilterCompColumnO*>(filter->components->first->item);
    ASSERT_TRUE(ObjCheckType(column, FILTERCOMPCOLUMN_MAGIC));
    EXPECT_EQ(str(ObjGetString(column->name)), "Type");
    EXPECT_EQ(column->spare, nullptr);
    EXPECT_EQ(column->component->type, 1);
    EXPECT_EQ(column->component->active, 1);
    ASSERT_EQ(column->component->texts->count, 2);
    EXPECT_EQ(str(ObjGetString(column->component->texts->first->item)), "Report");
    // With a count of two, the first and last items cover the whole list.
    EXPECT_EQ(str(ObjGetString(column->component->texts->last->item)), "Condition check");
    ObjRelease(&filter);
}

// Covers the warning text first and then the small match functions, which take a key and an item
// and answer 1 or 0.
TEST_F(GuiRep, PolicySearchesAndTheCustomJobWarning) {
    ListO* jobs = ListNewFromPool(0, MemGetDefaultPoolId());
    char* text = nullptr;
    // With no jobs the text is still built: the heading is followed directly by the blank line and
    // the closing sentence.
    ASSERT_EQ(GuiCustomPropertyMessage(&text, "Gold", jobs), 1);
    EXPECT_EQ(str(text), "Policy 'Gold' contains the following custom jobs\r\n\r\n"
                         "If you press OK to continue saving this policy these jobs will be overwritten");
    // The message belongs to the caller, who frees it before asking for another one.
    MemFree(&text);
    for (auto [job, client] : {std::pair{"Gold-a", "alpha"}, std::pair{"Gold-b", "beta"}}) {
        auto* j = make<SchedPolicyJobO>(SCHED_POLICY_JOB_MAGIC, SCHED_POLICY_JOB_FORMAT);
        j->job = dup(job);
        j->client = dup(client);
        push(jobs, j);
    }
    // Each job adds a line break followed by its own line, so two jobs sit between the heading and
    // the same blank line as before.
    ASSERT_EQ(GuiCustomPropertyMessage(&text, "Gold", jobs), 1);
    EXPECT_EQ(str(text), "Policy 'Gold' contains the following custom jobs\r\n"
                         "      Job: 'Gold-a' Client: 'alpha'\r\n      Job: 'Gold-b' Client: 'beta'\r\n\r\n"
                         "If you press OK to continue saving this policy these jobs will be overwritten");
    MemFree(&text);
    // A missing policy name or job list gives 0, unlike an empty list, which is accepted.
    EXPECT_EQ(GuiCustomPropertyMessage(&text, nullptr, jobs), 0);
    EXPECT_EQ(GuiCustomPropertyMessage(&text, "Gold", nullptr), 0);

    // Matches on the client of the job, not on its name, and the case has to agree.
    EXPECT_EQ(GuiFindPoliciesRealJob("beta", jobs->last->item), 1);
    EXPECT_EQ(GuiFindPoliciesRealJob("Beta", jobs->last->item), 0);
    auto* client = make<SchedPolicyClientO>(SCHED_POLICY_CLIENT_MAGIC, SCHED_POLICY_CLIENT_FORMAT);
    client->name = dup("gamma");
    ObjStringO* name = ObjStringNew("delta");
    // Accepts a policy client or a plain string object. A job is refused even when its client has
    // the name asked for, as the last of these checks shows.
    EXPECT_EQ(GuiFindClient("gamma", client), 1);
    EXPECT_EQ(GuiFindClient("delta", name), 1);
    EXPECT_EQ(GuiFindClient("Delta", name), 0);
    EXPECT_EQ(GuiFindClient("alpha", jobs->first->item), 0);
    PathComponentO* component = nullptr;
    PathComponentCreate(&component, "alpha", 1007014);
    // The key is the component's type number carried in the pointer itself, so it must not be
    // dereferenced.
    EXPECT_EQ(GuiFindComponent(reinterpret_cast<void*>(intptr_t(1007014)), component), 1);
    EXPECT_EQ(GuiFindComponent(reinterpret_cast<void*>(intptr_t(1007015)), component), 0);
    // Unlike the client match this one ignores case, but the whole name has to agree: "gam" does
    // not find "gamma".
    EXPECT_EQ(GuiFindPolicyInList("GAMMA", client), 1);
    EXPECT_EQ(GuiFindPolicyInList("gam", client), 0);
    ObjRelease(&component);
    ObjRelease(&name);
    ObjRelease(&client);
    ObjRelease(&jobs);
}

} // namespace
