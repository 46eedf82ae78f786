// The plug-in's own helpers over a reports directory of its own: the list of available
// templates (sorted by nice name without regard to case, the unusable ones left out), the
// ReportTemplates records with their N/A and Unknown states, the HTML decision of a job's
// components, and where a job header or footer named in a job record is looked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "coretest.h"
#include "hvtest.h"
#include "reppregtab.h"
#include "reppshared.h"
#include "reports/repfields.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"

namespace {

namespace fs = std::filesystem;

// Builds a temporary home whose configuration points the reports directory into it, then runs the
// plug-in's helpers on template files that the tests write there. The reports configuration and
// the fields file are copied from the source tree, so the expected field order and output type
// names follow those files. One helper function drives the table grabber through init, records and
// exit and turns the result into texts; another builds the component lists for the HTML decision.
// The paths of job headers and footers are checked against a table of names.
class PluginHelpers : public hvtest::CoreTest {
protected:
    PluginHelpers() {
        checkBlocks_ = false;
        // This entry makes the library take the reports directory from the temporary home, so the
        // templates under test are just those written by the test itself.
        home_.write("config/configure.cfg", "[Directories]\nReports=" + home_.file("reports") + "\n");
        const std::string tree = std::string(HV_SOURCE_DIR) + "/config/reports/";
        home_.write("config/reports.cfg", hvtest::ReadFile(tree + "reports.cfg"));
        home_.write("reports/fields/reporttemplatesfields",
                    hvtest::ReadFile(tree + "fields/reporttemplatesfields"));
    }
    void tmpl(const std::string& name, const std::string& text) const {
        home_.write("reports/templates/" + name, text);
    }
    hvtest::TempHome home_;
};

// Five files and a subdirectory go in and three entries come out. The nice names differ in case so
// that a comparison by byte value, which puts "Gamma" before "alpha", would not pass for the
// wanted order.
TEST_F(PluginHelpers, AvailableTemplatesAreSortedByNiceNameIgnoringCase) {
    tmpl("t1", "%NICENAME beta\n%CLASS Jobs\n%OUTPUTTYPE 0\n");
    tmpl("t2", "%NICENAME Alpha\n%CLASS Jobs\n%OUTPUTTYPE 1\n");
    tmpl("t3", "%NICENAME Gamma\n%OUTPUTTYPE 0\n");              /* no class: left out */
    tmpl("t4", "%NICENAME Delta\n%CLASS Jobs\n%OUTPUTTYPE 7\n"); /* unknown output type: left out */
    tmpl("t5", "%NICENAME alpha\n%CLASS Jobs\n%OUTPUTTYPE 2\n");
    // A directory among the templates must be skipped without ending the scan.
    fs::create_directories(home_.file("reports/templates/subdir"));
    ListO* list = nullptr;
    ASSERT_EQ(RepPGetAvailTemplates(&list), 1);
    std::vector<std::string> names;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* info = static_cast<ReppTemplateInfoO*>(node->item);
        // Nice name, file name and output type number in one text, for example "beta/t1/0"; the
        // number comes from the member called unused.
        names.push_back(std::string(info->niceName) + "/" + info->name + "/" + std::to_string(info->unused));
    }
    ObjRelease(&list);
    /* Alpha and alpha compare equal: they keep the order of the directory scan */
    ASSERT_EQ(names.size(), 3u);
    // The last place is certain, because "beta" sorts after both spellings of alpha whatever order
    // the scan had.
    EXPECT_EQ(names[2], "beta/t1/0");
    // Either order is accepted, since the scan order depends on the file system. Each nice name
    // must still come with its own file and type.
    EXPECT_TRUE((names[0] == "Alpha/t2/1" && names[1] == "alpha/t5/2") ||
                (names[0] == "alpha/t5/2" && names[1] == "Alpha/t2/1"))
        << names[0] << " " << names[1];
}

/* The ReportTemplates records as "field=value" texts, "field:N/A" or "field:Unknown" for a state. */
std::vector<std::string> templateRecords() {
    ListO* fields = nullptr;
    EXPECT_EQ(RepReportTemplatesGiveFields(&fields), 1);
    // The same field list serves the parameters and the blank records below, because the grabber
    // matches values to fields by position.
    RepDGParamsO params{fields, nullptr, nullptr};
    void* context = nullptr;
    std::vector<std::string> out;
    if (RepReportTemplatesInit(&context, &params) != 1)
        return out;
    for (;;) {
        // A fresh record for each call, so a value that the grabber leaves alone shows up as the
        // blank it started as and not as the text of the template before.
        RepRecordO* record = RepMakeBlankRecord(fields, REP_STATE_NORMAL);
        const int32_t given = RepReportTemplatesGiveRecord(record, context, &params);
        // The loop ends on any result but 1, and the check on 2 tells the normal end of the table
        // from a failed record, which gives 0.
        if (given != 1) {
            ObjRelease(&record);
            EXPECT_EQ(given, 2);
            break;
        }
        std::string text;
        ListNodeO* value = record->values->first;
        // Both lists are walked in step, one value for each field.
        for (ListNodeO* field = fields->first; field != nullptr; field = field->next, value = value->next) {
            auto* item = static_cast<RepRecordFieldO*>(value->item);
            const std::string name = static_cast<RepFieldO*>(field->item)->name;
            if (item->state == REP_STATE_NA)
                text += name + ":N/A ";
            else if (item->state == REP_STATE_UNKNOWN)
                text += name + ":Unknown ";
            else
                text += name + "=" + ObjGetString(item->value) + " ";
        }
        out.push_back(text);
        ObjRelease(&record);
    }
    RepReportTemplatesExit(&context, &params);
    ObjRelease(&fields);
    // Each text begins with the name field, so sorting puts the records in order of file name and
    // frees the comparison from the scan order.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(PluginHelpers, TemplateRecordsMarkWhatATemplateLacks) {
    fs::create_directories(home_.file("reports/templates"));
    EXPECT_EQ(templateRecords(), std::vector<std::string>{}); /* an empty directory: out of records at once */
    // The quoted values are expected back without their quotes, and each value without the line
    // break that ends it.
    tmpl("full", "%CLASS Jobs\n%REPTYPE summary\n%SORT \"%title+\"\n%INCLUDE \"%size > 1\"\n"
                 "%EXCLUDE \"%size > 9\"\n%CONDITION \"%size = 5\"\n%OUTPUTTYPE 1\n");
    // This one has a nice name, yet its record is expected to show "bare": the name field holds
    // the file name.
    tmpl("bare", "%NICENAME Bare\n");
    // Type 42 is a valid number that stands for no output type, a different case from the missing
    // parameter of the template above.
    tmpl("odd", "%CLASS Odd\n%OUTPUTTYPE 42\n");
    EXPECT_EQ(
        templateRecords(),
        (std::vector<std::string>{
            "name=bare classname:N/A reporttype:N/A sort:N/A include:N/A exclude:N/A condition:N/A "
            "outputtype:Unknown ",
            "name=full classname=Jobs reporttype=summary sort=%title+ include=%size > 1 exclude=%size > 9 "
            "condition=%size = 5 outputtype=HTML Text ",
            /* a number that names no output type leaves the value as the record had it */
            "name=odd classname=Odd reporttype:N/A sort:N/A include:N/A exclude:N/A condition:N/A "
            "outputtype= ",
        }));
    /* a fields file naming a field the grabber does not know fails every record */
    home_.write("reports/fields/reporttemplatesfields",
                hvtest::ReadFile(home_.file("reports/fields/reporttemplatesfields")) +
                    "\n[field:owner]\nnicename=Owner\nnicenameid=1\ndescription=x\ndescriptionid=2\n"
                    "characters=8\ntype=string\n");
    // The fields are loaded again because the earlier list was read before the owner field was
    // added to the file.
    ListO* fields = nullptr;
    ASSERT_EQ(RepReportTemplatesGiveFields(&fields), 1);
    RepDGParamsO params{fields, nullptr, nullptr};
    void* context = nullptr;
    // Init still succeeds, as it reads just the templates; the unknown field comes to light when
    // the first record is filled.
    ASSERT_EQ(RepReportTemplatesInit(&context, &params), 1);
    RepRecordO* record = RepMakeBlankRecord(fields, REP_STATE_NORMAL);
    // The result is 0 and not 2: a template was there, but its record could not be filled.
    EXPECT_EQ(RepReportTemplatesGiveRecord(record, context, &params), 0);
    ObjRelease(&record);
    RepReportTemplatesExit(&context, &params);
    ObjRelease(&fields);
}

// Makes a job component list from template names. The caller releases the result.
ListO* components(const std::vector<std::string>& names) {
    ListO* list = ListNewFromPool(REPP_JOB_COMPONENT_MAGIC, MemGetDefaultPoolId());
    ListO* texts = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& name : names) {
        ObjStringO* text = ObjStringNew(name.c_str());
        ListAddLastItem(texts, text);
        // The list holds a reference of its own after the add, so the one from the creation is
        // given up here.
        ObjRelease(&text);
    }
    // No names means that the empty list made above is returned. Otherwise it is released first,
    // since the conversion puts a new list into the same pointer.
    if (!names.empty()) {
        ObjRelease(&list);
        RepComponentListFromStrings(&list, texts);
    }
    ObjRelease(&texts);
    return list;
}

// One HTML template anywhere in the list is enough. The third case puts it behind a template
// without an output type and a name that has no file, so neither of these may end the search or
// make the call fail.
TEST_F(PluginHelpers, ComponentsNeedHtmlOnlyForAnHtmlTemplate) {
    tmpl("text", "%CLASS Jobs\n%OUTPUTTYPE 0\n");
    tmpl("csv", "%CLASS Jobs\n%OUTPUTTYPE 2\n");
    tmpl("html", "%CLASS Jobs\n%OUTPUTTYPE 1\n");
    tmpl("none", "%CLASS Jobs\n");
    struct Case {
        std::vector<std::string> names;
        int32_t html;
    };
    const Case cases[] = {
        {{}, 0}, {{"text", "csv"}, 0}, {{"none", "missing", "html"}, 1}, {{"csv", "html", "text"}, 1}};
    for (const Case& c : cases) {
        ListO* list = components(c.names);
        // Starts at -1, which is neither answer, so a call that leaves the result unwritten fails
        // the comparison.
        int32_t html = -1;
        EXPECT_EQ(RepPComponentsNeedHTML(&html, list), 1);
        EXPECT_EQ(html, c.html) << c.names.size();
        ObjRelease(&list);
    }
}

TEST_F(PluginHelpers, HeaderAndFooterNamesAreLeafNames) {
    struct Case {
        const char* name;
        int32_t footer, html;
        const char* path; /* below the reports directory; null: no path */
    };
    // "Default" in any case is replaced by a file that depends on the HTML flag, while "Monthly"
    // is used as it stands; the footer flag picks the directory. "..." is refused although
    // ".hidden" is accepted, so a leading dot alone is no reason to refuse.
    const Case cases[] = {
        {"Default", 0, 1, "jobheaders/HTMLJobDefault"},
        {"default", 0, 0, "jobheaders/TextJobDefault"},
        {"DEFAULT", 1, 1, "jobfooters/HTMLJobDefault"},
        {"Monthly", 1, 0, "jobfooters/Monthly"},
        {"..", 0, 0, nullptr},
        {"...", 0, 0, nullptr},
        {"../../etc", 0, 0, nullptr},
        {"a/b", 0, 0, nullptr},
        {"it's", 0, 0, nullptr},
        {"wild*", 0, 0, nullptr},
        {"what?", 0, 0, nullptr},
        {"say\"", 0, 0, nullptr},
        {"", 0, 0, nullptr},
        {nullptr, 0, 0, nullptr},
        {".hidden", 0, 0, "jobheaders/.hidden"},
    };
    const std::string reports = home_.file("reports");
    for (const Case& c : cases) {
        // Starts as null because a refused name is expected to leave it so.
        char* path = nullptr;
        RepPHeadFootPath(&path, c.name, reports.c_str(), c.footer, c.html);
        if (c.path == nullptr)
            EXPECT_EQ(path, nullptr) << (c.name != nullptr ? c.name : "(null)");
        else
            EXPECT_STREQ(path, (reports + "/" + c.path).c_str()) << c.name;
        MemFree(&path);
    }
    /* a refused name writes nothing into the output directory */
    fs::create_directories(home_.file("reports/output/o"));
    // The name climbs out of the header directory to one that exists in this home, so the refusal
    // has to come from the name and not from a missing target.
    EXPECT_EQ(RepPHeadFootToOutputDir(home_.file("reports/output/o").c_str(), "../../config", reports.c_str(),
                                      0, 0, 1, 0, RepPFillTitleField, nullptr, nullptr),
              0);
    EXPECT_TRUE(fs::is_empty(home_.file("reports/output/o")));
}

} // namespace
