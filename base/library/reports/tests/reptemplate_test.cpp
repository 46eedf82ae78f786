// Report templates and parameters: reading values out of template text, appending values,
// saving (judged by cmp), parameter sets with output options, the output-type table, the
// components of a report job, and the record of a new report job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "jobs/jobrecord.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/reptemplate.h"
#include "reports/reputil.h"
#include "replang.h"
#include "reptest.h"

namespace {

using reptest::ReportsTest;

// Gives each test a templates directory and a small reports.cfg whose values differ from the
// templates' own, so that a test can tell which source a value came from.
class Templates : public ReportsTest {
protected:
    Templates() {
        // Writing a placeholder file makes the templates directory exist before a test saves into
        // it.
        writeReportsFile("templates/.keep", "");
        home_.write("config/reports.cfg",
                    "[reports]\ntextheaderrowpre=<row>\ntextemptyreporttext=Nothing here\n"
                    "htmlheaderrowpre=<tr>\n");
    }
    // Each call rewrites the same file, templates/t, so a test works with one text at a time. The
    // caller releases the template.
    RepTemplateO* load(const std::string& text) {
        writeReportsFile("templates/t", text);
        RepTemplateO* t = nullptr;
        EXPECT_EQ(RepTemplateAlloc((reportsDir() + "/templates/t").c_str(), &t), 1);
        return t;
    }
    /* The value of a parameter, or "(none)". */
    static std::string param(RepTemplateO* t, const char* name, int multiWord, int quote = 0) {
        ObjStringO* value = nullptr;
        // An absent parameter must stay distinct from one that is present with an empty value,
        // because the cases below expect both "(none)" and "".
        if (RepTemplateGetParam(&value, t, name, multiWord, quote) != 1)
            return "(none)";
        std::string out = ObjGetString(value);
        ObjRelease(&value);
        return out;
    }
};

TEST_F(Templates, ParametersAreReadAsTheTextFormatSays) {
    struct Case {
        const char* text;
        const char* name;
        int multiWord;
        const char* expected;
    };
    // With multiWord 1 an unquoted value runs to the next parameter and keeps its line break, as
    // in "Jobs of today\n"; with 0 it is one word. A percent sign with no name after it starts no
    // parameter, so "%CLASS Jobs %" gives "Jobs %". In 'it%'s' the quote after the percent sign
    // does not close the value, and both characters stay in the result. A quoted value may lack
    // its closing quote, but a lone opening quote counts as no value.
    const Case cases[] = {
        {"%SORT \"%JOBID- %TITLE+\"\n%CLASS Jobs", "sort", 1, "%JOBID- %TITLE+"},
        {"%SORT \"%JOBID- %TITLE+\"\n%CLASS Jobs", "jobid", 1, "(none)"}, /* quoted: no parameter */
        {"%FORMAT %JOBID %TITLE\n", "format", 1, ""}, /* the reference is the next parameter */
        {"%CLASS Jobs of today\n%SORT %X-", "class", 1, "Jobs of today\n"},
        {"%OUTPUTTYPE 1 plain words\n", "outputtype", 0, "1"},
        {"%OUTPUTTYPE\t2", "OutputType", 0, "2"},
        {"%CLASS first\n%CLASS second", "class", 0, "first"},
        {"%CLASS\n%CLASS second", "class", 0, ""}, /* a one-word value ends at the line break */
        {"%%CLASS Jobs", "class", 1, "(none)"},
        {"%\\CLASS Jobs %'CLASS' x", "class", 1, "(none)"},
        {"%CLASS Jobs %", "class", 1, "Jobs %"},
        {"%CLASS A %SORT %J- %", "sort", 1, ""},  /* stops at the next parameter %J */
        {"%CLASSES x %CLASS y", "class", 0, "y"}, /* keys match whole */
        {"%CLASS 'it%'s' after", "class", 1, "it%'s"},
        {"%CLASS \"open to the end", "class", 1, "open to the end"},
        {"%CLASS \"", "class", 1, "(none)"},
        {"%CLASS", "class", 1, "(none)"},
        {"text 'with %CLASS quoted' %CLASS real", "class", 0, "real"},
        {"%NICENAME Daily jobs", "nicename", 0, "Daily"},
    };
    for (const Case& t : cases) {
        RepTemplateO* tmpl = load(t.text);
        EXPECT_EQ(param(tmpl, t.name, t.multiWord), t.expected) << t.text;
        ObjRelease(&tmpl);
    }
    RepTemplateO* tmpl = load("%CLASS Jobs\n");
    // The last argument asks for the value in double quotes. Since only one word is taken, the
    // line break after Jobs is not part of it.
    EXPECT_EQ(param(tmpl, "class", 0, 1), "\"Jobs\"");
    // The text has no NICENAME, so the fallback comes back. The result is freed by the caller in
    // this case too.
    char* nice = RepGetTemplateNiceName(tmpl, "fallback");
    EXPECT_STREQ(nice, "fallback");
    MemFree(&nice);
    ObjRelease(&tmpl);
    EXPECT_EQ(RepTemplateAlloc((reportsDir() + "/templates/absent").c_str(), &tmpl), 0);
    EXPECT_TRUE(hvtest::TracedContaining("does not exist!"));
}

TEST_F(Templates, AppendedValuesDoNotReplaceTheFirstOccurrence) {
    // The text has no line break at its end, so appending has to add one before the first new
    // parameter.
    RepTemplateO* tmpl = load("%CLASS \"Jobs\"");
    ListO* params = nullptr;
    ASSERT_EQ(RepParamArrayToList(&params, RepGetStdParamInformation()), 1);
    RepParamO* klass = nullptr;
    RepParamO* hits = nullptr;
    ASSERT_EQ(RepFindParamInList(&klass, params, "CLASS"), 1);
    ASSERT_EQ(RepFindParamInList(&hits, params, "conditionhits"), 1);
    ListO* instances = ListNewFromPool(REP_PARAM_INSTANCE_MAGIC, MemGetDefaultPoolId());
    RepParamInstanceO* a = nullptr;
    RepParamInstanceO* b = nullptr;
    ASSERT_EQ(RepParamInstanceCreateString(&a, klass, "Media"), 1);
    ASSERT_EQ(RepParamInstanceCreateString(&b, hits, "12"), 1);
    // CONDITIONHITS is an integer parameter, so text that is no number is refused. The failed call
    // must leave b alone: the instance holding 12 is pushed just below and shows up in the
    // expected text.
    EXPECT_EQ(RepParamInstanceCreateString(&b, hits, "twelve"), 0);
    ListPushLastItem(instances, &a);
    ListPushLastItem(instances, &b);
    ASSERT_EQ(RepTemplateSetParamsValues(tmpl, instances), 1);
    // The new CLASS follows the old one instead of replacing it. Appended values are written with
    // the key in upper case and the value in quotes, even for the integer 12.
    EXPECT_STREQ(ObjGetString(tmpl->text), "%CLASS \"Jobs\"\n%CLASS \"Media\"\n%CONDITIONHITS \"12\"\n");
    // Reading stops at the first occurrence, so the appended "Media" does not show.
    EXPECT_EQ(param(tmpl, "class", 1), "Jobs");

    ListO* values = nullptr;
    ASSERT_EQ(RepTemplateGetParamsValues(&values, params, tmpl), 1);
    // There is one instance for each of the 15 standard parameters, not just for the two in the
    // text; the others carry their defaults.
    ASSERT_EQ(values->count, 15);
    RepParamInstanceO* found = nullptr;
    ASSERT_EQ(RepFindParamInstanceInList(&found, values, "conditionhits"), 1);
    // The quoted "12" in the text has been turned back into an integer.
    EXPECT_EQ(ObjGetInteger(found->value), 12);
    ObjRelease(&found);
    ASSERT_EQ(RepFindParamInstanceInList(&found, values, "headername"), 1);
    EXPECT_STREQ(ObjGetString(found->value), "Default"); /* the default */
    // The next search stores a new reference in found, so the old one has to go first.
    ObjRelease(&found);
    ObjRelease(&values);
    ObjRelease(&instances);
    ObjRelease(&klass);
    ObjRelease(&hits);
    ObjRelease(&params);
    ObjRelease(&tmpl);
}

TEST_F(Templates, SavingRefusesAnExistingFileAndNamesThatAreNotLeaves) {
    RepTemplateO* tmpl = load("%CLASS \"Jobs\"\n");
    ASSERT_EQ(RepTemplateSave(tmpl, "daily", 0), 1);
    const std::string daily = reportsDir() + "/templates/daily";
    hvtest::WriteFile(home_.file("expected"), "%CLASS \"Jobs\"\n");
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {daily, home_.file("expected")}).status, 0);

    // The text in memory now differs from the file, so the comparison after the refused save would
    // notice an overwrite.
    ObjSetString(tmpl->text, "%CLASS \"Other\"\n");
    // An existing file gives 3 when overwriting is not allowed, which callers can tell from the 0
    // given for a bad name.
    EXPECT_EQ(RepTemplateSave(tmpl, "daily", 0), 3);
    EXPECT_TRUE(hvtest::TracedContaining("allready exists"));
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {daily, home_.file("expected")}).status, 0);
    // The refused save must not leave a "daily.new" file beside the template either.
    EXPECT_NE(access((daily + ".new").c_str(), F_OK), 0);

    ASSERT_EQ(RepTemplateSave(tmpl, "daily", 1), 1);
    hvtest::WriteFile(home_.file("expected"), "%CLASS \"Other\"\n");
    EXPECT_EQ(hvtest::RunProgram("/usr/bin/cmp", {daily, home_.file("expected")}).status, 0);

    // Overwriting is allowed here, so a refusal can only be due to the name. Both kinds of slash
    // are refused, as are the two dot names.
    for (const char* bad : {"../escape", "a/b", "a\\b", ".", "..", ""})
        EXPECT_EQ(RepTemplateSave(tmpl, bad, 1), 0) << bad;
    // From the templates directory "../escape" would land directly in the reports directory, so
    // that is where a stray file is looked for.
    EXPECT_NE(access((reportsDir() + "/escape").c_str(), F_OK), 0);

    char* path = nullptr;
    ASSERT_EQ(RepGetDefaultTemplatePath(&path, "gui"), 1);
    // The argument is put in front of "clidefault": "gui" gives "guiclidefault".
    EXPECT_EQ(std::string(path), reportsDir() + "/templates/guiclidefault");
    MemFree(&path);
    ObjRelease(&tmpl);
}

TEST_F(Templates, StandardParametersAndParameterSets) {
    const RepParamDefT* entry = nullptr;
    // The search ignores case and yields a pointer to the definition, which is not released; the
    // short name below is allocated and has to be freed.
    ASSERT_EQ(RepFindParamInfo(&entry, RepGetStdParamInformation(), "OUTPUTTYPE"), 1);
    EXPECT_STREQ(entry->name, "outputtype");
    char* shortName = nullptr;
    ASSERT_EQ(RepGetShortParamName(&shortName, RepGetStdParamInformation(), "footername"), 1);
    EXPECT_STREQ(shortName, "o");
    MemFree(&shortName);
    // The entry pointer still holds the earlier hit, so only the return value tells that this
    // table has no such name.
    EXPECT_EQ(RepFindParamInfo(&entry, gatNoParams, "outputtype"), 0);

    ListO* params = nullptr;
    ASSERT_EQ(RepParamArrayToList(&params, RepGetStdParamInformation()), 1);
    ASSERT_EQ(params->count, 15);
    std::vector<std::string> defaults;
    for (ListNodeO* node = params->first; node != nullptr; node = node->next) {
        auto* p = static_cast<RepParamO*>(node->item);
        // The getter has to fit the parameter's type; integers are turned into text so that all
        // defaults can be compared in one vector, in table order.
        defaults.push_back(p->type == REP_TYPE_INTEGER ? std::to_string(ObjGetInteger(p->defaultValue))
                                                       : std::string(ObjGetString(p->defaultValue)));
    }
    EXPECT_EQ(defaults, (std::vector<std::string>{"", "", "", "", "", "", "1", "1", "", "", "", "Default",
                                                  "Default", "", ""}));
    ObjRelease(&params);

    RepParamsO* set = RepParamsAlloc();
    ASSERT_NE(set, nullptr);
    // A fresh set has -1 as its output type, a value that RepIsValidOutputType rejects, so it
    // cannot be mistaken for type 0.
    EXPECT_EQ(RepParamsGetOutputType(set), -1);
    ListO* options = nullptr;
    // A set without options gives an empty list, not a null one. The caller releases the list it
    // got, and the set stays usable afterwards.
    ASSERT_EQ(RepParamsGetOutputOptions(set, &options), 1);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->count, 0);
    ObjRelease(&options);
    RepParamsSetInclude(set, "%A = 1");
    EXPECT_STREQ(RepParamsGetInclude(set), "%A = 1");
    // Passing null clears the text again.
    RepParamsSetInclude(set, nullptr);
    EXPECT_EQ(RepParamsGetInclude(set), nullptr);

    // Merging {A=x} into {A=y, B=z} gives {A=x, B=z}; merging {C=w} appends C.
    auto option = [](const char* name, const char* value) {
        static const RepParamDefT defs[] = {{REP_TYPE_STRING, "A", "", 0, 0, "", nullptr},
                                            {REP_TYPE_STRING, "B", "", 0, 0, "", nullptr},
                                            {REP_TYPE_STRING, "C", "", 0, 0, "", nullptr},
                                            {0, nullptr, "", 0, 0, nullptr, nullptr}};
        ListO* list = nullptr;
        EXPECT_EQ(RepParamArrayToList(&list, defs), 1);
        RepParamO* param = nullptr;
        EXPECT_EQ(RepFindParamInList(&param, list, name), 1);
        RepParamInstanceO* instance = nullptr;
        EXPECT_EQ(RepParamInstanceCreateString(&instance, param, value), 1);
        // The parameter and its list are released before the instance is returned, so the instance
        // must keep its parameter alive itself: texts() reads the name through it later.
        ObjRelease(&param);
        ObjRelease(&list);
        return instance;
    };
    // The list takes over the instances made by option(); releasing the list is what frees them.
    auto listOf = [](std::vector<RepParamInstanceO*> items) {
        ListO* list = ListNewFromPool(REP_PARAM_INSTANCE_MAGIC, MemGetDefaultPoolId());
        for (RepParamInstanceO* item : items)
            ListPushLastItem(list, &item);
        return list;
    };
    auto texts = [](RepParamsO* s) {
        std::string out;
        for (ListNodeO* node = s->outputOptions->first; node != nullptr; node = node->next) {
            auto* i = static_cast<RepParamInstanceO*>(node->item);
            out += std::string(i->param->name) + "=" + ObjGetString(i->value) + " ";
        }
        return out;
    };
    ListO* first = listOf({option("A", "y"), option("B", "z")});
    // The lookup in option() ignores case, so "a" finds the definition named "A" and the merge
    // meets the same name.
    ListO* second = listOf({option("a", "x")});
    ListO* third = listOf({option("C", "w")});
    // The last argument chooses between replacing the set's options (0) and merging into them (1).
    // A merged value keeps the position of the one it replaces, so A stays in front of B.
    ASSERT_EQ(RepParamsSetOutputOptions(set, first, 0), 1);
    ASSERT_EQ(RepParamsSetOutputOptions(set, second, 1), 1);
    EXPECT_EQ(texts(set), "A=x B=z ");
    ASSERT_EQ(RepParamsSetOutputOptions(set, third, 1), 1);
    EXPECT_EQ(texts(set), "A=x B=z C=w ");
    ObjRelease(&first);
    ObjRelease(&second);
    ObjRelease(&third);
    ObjRelease(&set);
}

TEST_F(Templates, ParameterSetsFromTemplatesMergeTheTypesDefaultOptions) {
    // Mixes parameters of the report itself, such as CLASS and SORT, with two options of output
    // type 0, EMPTYREPORTTEXT and AUTOCOLUMNHEADERS, in one text.
    RepTemplateO* tmpl = load("%CLASS \"Jobs\"\n%SORT \"%JOBID-\"\n%OUTPUTTYPE 0\n%EMPTYREPORTTEXT \"None\"\n"
                              "%AUTOCOLUMNHEADERS \"FALSE\"\n%SERVER \"elsewhere\"\n%CONDITIONHITS 4\n");
    RepParamsO* set = nullptr;
    ASSERT_EQ(RepMakeParamsFromTemplate(&set, tmpl), 1);
    EXPECT_STREQ(RepParamsGetClass(set), "Jobs");
    EXPECT_STREQ(RepParamsGetSort(set), "%JOBID-");
    // The server named in the template is not taken over; the set gets the local machine's name.
    EXPECT_STREQ(RepParamsGetServer(set), SysLocalMachineName());
    EXPECT_EQ(RepParamsGetConditionHits(set), 4);
    EXPECT_EQ(RepParamsGetOutputType(set), 0);
    // Plain text, type 0, has 16 options in all. The count stays 16 because the two from the
    // template replace defaults and are not added to them.
    ASSERT_EQ(set->outputOptions->count, 16);
    auto value = [&](const char* name) {
        RepParamInstanceO* i = nullptr;
        EXPECT_EQ(RepFindParamInstanceInList(&i, set->outputOptions, name), 1) << name;
        // Boolean options need their own getter. The text is copied before the instance is
        // released.
        std::string out = i->param->type == REP_TYPE_BOOLEAN ? (ObjGetBoolean(i->value) ? "TRUE" : "FALSE")
                                                             : ObjGetString(i->value);
        ObjRelease(&i);
        return out;
    };
    // The fixture's reports.cfg holds "Nothing here" as textemptyreporttext, yet the template's
    // text is what counts.
    EXPECT_EQ(value("emptyreporttext"), "None");    /* the template's */
    EXPECT_EQ(value("autocolumnheaders"), "FALSE"); /* the template's */
    EXPECT_EQ(value("textheaderrowpre"), "<row>");  /* reports.cfg's */
    EXPECT_EQ(value("outputtotalrecord"), "FALSE"); /* literal default */
    EXPECT_STREQ(static_cast<RepParamInstanceO*>(set->outputOptions->first->item)->param->name,
                 "autocolumnheaders"); /* the type's order */
    ObjRelease(&set);
    ObjRelease(&tmpl);

    // A template without OUTPUTTYPE is accepted, and the set keeps -1 as its type.
    tmpl = load("%CLASS Jobs\n");
    ASSERT_EQ(RepMakeParamsFromTemplate(&set, tmpl), 1);
    EXPECT_EQ(RepParamsGetOutputType(set), -1);
    ObjRelease(&set);
    ObjRelease(&tmpl);
    // The first text lacks CLASS, the second names type 3 where the types end at 2, and the third
    // has a word where a number is needed. After a refusal there is no set to release.
    for (const char* bad : {"%OUTPUTTYPE 0\n", "%CLASS Jobs %OUTPUTTYPE 3", "%CLASS Jobs %OUTPUTTYPE many"}) {
        tmpl = load(bad);
        EXPECT_EQ(RepMakeParamsFromTemplate(&set, tmpl), 0) << bad;
        ObjRelease(&tmpl);
    }
}

TEST_F(Templates, OutputTypes) {
    RepOutputTypeInfoO* info = nullptr;

    EXPECT_EQ(RepOutputTypeInfoFromID(&info, 3), 0);
    EXPECT_EQ(RepIsValidOutputType(-1), 0);
    EXPECT_EQ(RepIsValidOutputType(2), 1);
    // Null options are accepted for a known type; the type is still checked, so 7 is refused.
    EXPECT_EQ(RepSanitiseOutputOptions(nullptr, 1), 1);
    EXPECT_EQ(RepSanitiseOutputOptions(nullptr, 7), 0);
    EXPECT_TRUE(hvtest::Traced("Unrecognised output type 7 - wont sanitise options"));
    ListO* types = nullptr;
    ASSERT_EQ(RepGetAvailOutputTypes(&types), 1);
    std::vector<std::string> names;
    std::vector<int> counts;
    for (ListNodeO* node = types->first; node != nullptr; node = node->next) {
        names.push_back(static_cast<RepOutputTypeInfoO*>(node->item)->displayName);
        counts.push_back(static_cast<RepOutputTypeInfoO*>(node->item)->options->count);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Plain Text", "HTML Text", "Comma Separated Values"}));
    // The counts stand in the order of the names above: 16 for plain text, 17 for HTML and 6 for
    // comma separated values.
    EXPECT_EQ(counts, (std::vector<int>{16, 17, 6}));
    ASSERT_EQ(RepFindOutputTypeInList(&info, 1, types), 1);
    EXPECT_EQ(info->html, 1);
    RepParamO* option = nullptr;
    ASSERT_EQ(RepFindParamInList(&option, info->options, "textheaderrowpre"), 1);
    // The option is called textheaderrowpre for HTML too, but its default comes from the
    // htmlheaderrowpre line of reports.cfg, so it is "<tr>" and not "<row>".
    EXPECT_STREQ(ObjGetString(option->defaultValue), "<tr>");
    ObjRelease(&option);
    ObjRelease(&info);
    EXPECT_EQ(RepFindOutputTypeInList(&info, 5, types), 0);
    ObjRelease(&types);
}

TEST_F(Templates, ComponentsOfAReportJobComeFromTemplateNames) {
    writeReportsFile("templates/daily", "%CLASS \"Job summary\"\n%NICENAME Daily\n");
    // Makes the list of name strings that the component functions take; the caller releases it.
    auto names = [](std::vector<const char*> list) {
        ListO* out = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        for (const char* name : list) {
            ObjStringO* s = ObjStringNew(name);
            ListPushLastItem(out, &s);
        }
        return out;
    };
    ListO* given = names({"daily", "missing"});
    ListO* components = nullptr;
    // A name without a template file is no error. Its component keeps the name, while the nice
    // name and the class, which come from the file, stay null.
    ASSERT_EQ(RepComponentListFromStrings(&components, given), 1);
    ASSERT_EQ(components->count, 2);
    // Both pointers lead into the component list and are not released on their own, so they are
    // read before the list goes.
    auto* first = static_cast<ReppJobComponentO*>(components->first->item)->info;
    auto* second = static_cast<ReppJobComponentO*>(components->last->item)->info;
    EXPECT_STREQ(first->name, "daily");
    EXPECT_STREQ(first->niceName, "Daily");
    EXPECT_STREQ(first->className, "Job summary");
    EXPECT_STREQ(second->name, "missing");
    EXPECT_EQ(second->niceName, nullptr);
    EXPECT_EQ(second->className, nullptr);
    ObjRelease(&components);
    ObjRelease(&given);

    for (const char* bad : {"../daily", "a/b", "x\\y", ".", ".."}) {
        // The valid "daily" comes first, so one bad name must make the whole call fail, with no
        // partial list handed back.
        given = names({"daily", bad});
        EXPECT_EQ(RepComponentListFromStrings(&components, given), 0) << bad;
        EXPECT_EQ(components, nullptr);
        ObjRelease(&given);
    }
    // An empty list of names is refused as well, instead of giving a job without components.
    given = names({});
    EXPECT_EQ(RepComponentListFromStrings(&components, given), 0);
    EXPECT_TRUE(hvtest::Traced("Empty source template names list"));
    ObjRelease(&given);
}

// Runs on the plain ReportsTest fixture, as it needs neither template files nor a reports.cfg.
TEST_F(ReportsTest, NewReportAndConditionCheckJobRecords) {
    struct Case {
        int32_t flag, jobType, descriptionKind, phaseKind;
    };
    // The flag decides three values together: 1 gives job type 4, description 1007006 and phase 9,
    // while 0 gives 3, 1007005 and 8. The checks that follow hold for both.
    for (const Case& t : {Case{1, 4, 1007006, 9}, Case{0, 3, 1007005, 8}}) {
        JobRecordO* job = nullptr;
        ASSERT_EQ(RepMakeNewJobRecord(&job, "client7", t.flag), 1);
        EXPECT_EQ(job->jobId, -1);
        EXPECT_EQ(job->type, t.jobType);
        EXPECT_EQ(job->description->kind, t.descriptionKind);
        EXPECT_STREQ(job->description->client, "client7");
        EXPECT_STREQ(job->description->plugin, "Reports Producer");
        EXPECT_EQ(job->description->pluginType, 1050000);
        ASSERT_EQ(job->description->phases->count, 1);
        // The phase and its plugin are borrowed from the job record, so only the job is released
        // at the end.
        auto* phase = static_cast<PhaseDescriptionO*>(job->description->phases->first->item);
        EXPECT_EQ(phase->kind, t.phaseKind);
        EXPECT_NE(phase->schedule, nullptr);
        ASSERT_EQ(phase->plugins->count, 1);
        auto* plugin = static_cast<PluginDescriptionO*>(phase->plugins->first->item);
        EXPECT_STREQ(plugin->name, "Reports Producer");
        EXPECT_EQ(plugin->main, 1);
        void* found = nullptr;
        // The search hands out a reference of its own, released below once the components and the
        // schedule have been read.
        ASSERT_EQ(ListGetExtensionItem(&found, job->extensions, REPORT_JOB_EXTENSION_MAGIC), 1);
        auto* extension = static_cast<ReportJobExtensionO*>(found);
        // The component list is there from the start but empty, so code that fills it needs no
        // null check.
        EXPECT_EQ(static_cast<ListO*>(extension->components)->count, 0);
        auto* args = static_cast<ScheduleArgsO*>(extension->scheduleArgs);
        EXPECT_EQ(args->type, 0);
        EXPECT_EQ(args->count, 1);
        // Only a lower bound is checked, so the test is not tied to the year in which it runs.
        EXPECT_GE(args->year, 2024);
        ObjRelease(&found);
        ObjRelease(&job);
    }
}

} // namespace
