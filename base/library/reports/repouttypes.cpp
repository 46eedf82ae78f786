/*
 * NAME
 *      repouttypes - the output-type table, the renderers' option tables and the
 *      descriptions made from them
 *
 * DESCRIPTION
 *      The tables are static and never change; a description is made afresh on each call,
 *      reading its texts and option defaults from reports.cfg, so a changed configuration
 *      is seen at once.
 */
#include "reports/repouttypes.h"

#include "reports/repcontrol.h"
#include "reports/repfields.h"

#include "core/locale.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"

HV_TRACE_MODULE("RPTOUTPUT")

#define HV_BOOL_OPTION(name, dflt, text)                                                                     \
    { REP_TYPE_BOOLEAN, name, "", 0, 0, dflt, text }
#define HV_TEXT_OPTION(name, key, text)                                                                      \
    { REP_TYPE_STRING, name, "", 1, 1, "reports.cfg,reports," key, text }
#define HV_OPTIONS_END                                                                                       \
    { 0, nullptr, "", 0, 0, nullptr, nullptr }

namespace {

const char kAutoHeaders[] = "Whether or not to generate a column header for each column of a report";
const char kHeaderRowPre[] = "Text to place before automatically generated column headers";
const char kHeaderRowPost[] = "Text to place after automatically generated column headers";
const char kHeaderFieldPre[] =
    "Text to place before each field in an automatically generated column header string";
const char kHeaderFieldPost[] =
    "Text to place after each field in an automatically generated column header string";
const char kEmpty[] = "Text to output if the report is empty";
const char kSumRowPre[] = "Text to place before an automatically generated field sum row";
const char kSumRowPost[] = "Text to place after an automatically generated field sum row";
const char kSumFieldPre[] = "Text to place before each field in a field sum row";
const char kSumFieldPost[] = "Text to place after each field in a field sum row";
const char kAverageRowPre[] = "Text to place before an automatically generated field average row";
const char kAverageRowPost[] = "Text to place after an automatically generated field average row";
const char kAverageFieldPre[] = "Text to place before each field in a field average row";
const char kAverageFieldPost[] = "Text to place after each field in a field average row";
const char kDisable[] = "Whether to disable output of all rows other than header, sum and average rows";
const char kTotal[] = "Whether to output a row of column totals";
const char kAverage[] = "Whether to output a row of column averages";
const char kTotalHtml[] = "Whether to output a tow of column totals";
const char kAverageHtml[] = "Whether to output a tow of column averages";
const char kVariable[] = "If set, fields are not truncated/padded to a fixed width";

const char* const kDisplayNames[] = {"Plain Text", "HTML Text", "Comma Separated Values"};

char* copyOut(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

const RepOutputTypeT* rowOf(int32_t id) {
    for (const RepOutputTypeT* row = gatOutputTypes; row->id != -1; row++)
        if (row->id == id)
            return row;
    return nullptr;
}

bool readText(char** out, const char* specification) {
    return RepExtractQuotedCfgValue(out, specification) == 1;
}

/* makeInfo - the description of one table row */
bool makeInfo(hv::ScopedObject<RepOutputTypeInfoO>& info, const RepOutputTypeT& row) {
    hv::PoolString directory;
    if (RepGetReportsDir(&directory.p) != 1)
        return false;
    if (!ObjCreate(info.out(), RepOutputTypeInfoO, REP_OUTPUT_TYPE_INFO_MAGIC, REP_OUTPUT_TYPE_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    RepOutputTypeInfoO* i = info.p;
    i->id = row.id;
    i->displayName = row.id >= 0 && row.id <= 2 ? copyOut(kDisplayNames[row.id])
                                                : LocaleGetString("Bad output type", 1028);
    i->html = row.html;
    i->flag1 = row.flag1;
    i->flag2 = row.flag2;
    if (!readText(&i->recordPre, row.recordPre) || !readText(&i->recordPost, row.recordPost) ||
        !readText(&i->fieldPre, row.fieldPre) || !readText(&i->fieldPost, row.fieldPost)) {
        ModuleTrace(1, 1, TRACE_NORMAL, "Failed to get record and field pre/post texts for output type");
        return false;
    }
    if (RepParamArrayToList(&i->options, row.options) != 1) {
        ModuleTrace(2, 1, TRACE_NORMAL, "Failed to convert param array to list");
        return false;
    }
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "RepOutputTypeInfoObjFromStruct(): %ld options",
                long(i->options->count));
    return true;
}

} // namespace

extern "C" {

const RepParamDefT gatNoParams[] = {HV_OPTIONS_END};

const RepParamDefT gatPlainTextParams[] = {
    HV_BOOL_OPTION("autocolumnheaders", "TRUE", kAutoHeaders),
    HV_TEXT_OPTION("textheaderrowpre", "textheaderrowpre", kHeaderRowPre),
    HV_TEXT_OPTION("textheaderrowpost", "textheaderrowpost", kHeaderRowPost),
    HV_TEXT_OPTION("emptyreporttext", "textemptyreporttext", kEmpty),
    HV_TEXT_OPTION("sumrowpre", "textsumrowpre", kSumRowPre),
    HV_TEXT_OPTION("sumrowpost", "textsumrowpost", kSumRowPost),
    HV_TEXT_OPTION("sumfieldpre", "textsumfieldpre", kSumFieldPre),
    HV_TEXT_OPTION("sumfieldpost", "textsumfieldpost", kSumFieldPost),
    HV_TEXT_OPTION("averagerowpre", "textaveragerowpre", kAverageRowPre),
    HV_TEXT_OPTION("averagerowpost", "textaveragerowpost", kAverageRowPost),
    HV_TEXT_OPTION("averagefieldpre", "textaveragefieldpre", kAverageFieldPre),
    HV_TEXT_OPTION("averagefieldpost", "textaveragefieldpost", kAverageFieldPost),
    HV_BOOL_OPTION("disablerecordoutput", "FALSE", kDisable),
    HV_BOOL_OPTION("outputtotalrecord", "FALSE", kTotal),
    HV_BOOL_OPTION("outputaveragerecord", "FALSE", kAverage),
    HV_BOOL_OPTION("variablewidthoutput", "FALSE", kVariable),
    HV_OPTIONS_END,
};

const RepParamDefT gatHTMLTextParams[] = {
    HV_BOOL_OPTION("autocolumnheaders", "TRUE", kAutoHeaders),
    HV_TEXT_OPTION("textheaderrowpre", "htmlheaderrowpre", kHeaderRowPre),
    HV_TEXT_OPTION("textheaderrowpost", "htmlheaderrowpost", kHeaderRowPost),
    HV_TEXT_OPTION("textheaderfieldpre", "htmlheaderfieldpre", kHeaderFieldPre),
    HV_TEXT_OPTION("textheaderfieldpost", "htmlheaderfieldpost", kHeaderFieldPost),
    HV_TEXT_OPTION("emptyreporttext", "htmlemptyreporttext", kEmpty),
    HV_TEXT_OPTION("sumrowpre", "htmlsumrowpre", kSumRowPre),
    HV_TEXT_OPTION("sumrowpost", "htmlsumrowpost", kSumRowPost),
    HV_TEXT_OPTION("sumfieldpre", "htmlsumfieldpre", kSumFieldPre),
    HV_TEXT_OPTION("sumfieldpost", "htmlsumfieldpost", kSumFieldPost),
    HV_TEXT_OPTION("averagerowpre", "htmlaveragerowpre", kAverageRowPre),
    HV_TEXT_OPTION("averagerowpost", "htmlaveragerowpost", kAverageRowPost),
    HV_TEXT_OPTION("averagefieldpre", "htmlaveragefieldpre", kAverageFieldPre),
    HV_TEXT_OPTION("averagefieldpost", "htmlaveragefieldpost", kAverageFieldPost),
    HV_BOOL_OPTION("disablerecordoutput", "FALSE", kDisable),
    HV_BOOL_OPTION("outputtotalrecord", "FALSE", kTotalHtml),
    HV_BOOL_OPTION("outputaveragerecord", "FALSE", kAverageHtml),
    HV_OPTIONS_END,
};

const RepParamDefT gatCSVParams[] = {
    HV_BOOL_OPTION("autocolumnheaders", "TRUE", kAutoHeaders),
    HV_TEXT_OPTION("csvheaderrowpre", "csvheaderrowpre", kHeaderRowPre),
    HV_TEXT_OPTION("csvheaderrowpost", "csvheaderrowpost", kHeaderRowPost),
    HV_TEXT_OPTION("csvheaderfieldpre", "csvheaderfieldpre", kHeaderFieldPre),
    HV_TEXT_OPTION("csvheaderfieldpost", "csvheaderfieldpost", kHeaderFieldPost),
    HV_TEXT_OPTION("emptyreporttext", "csvemptyreporttext", kEmpty),
    HV_OPTIONS_END,
};

#define HV_TEXTS(prefix)                                                                                     \
    "reports.cfg,reports," prefix "formatpre", "reports.cfg,reports," prefix "formatpost",                   \
        "reports.cfg,reports," prefix "formatfieldpre", "reports.cfg,reports," prefix "formatfieldpost"

const RepOutputTypeT gatOutputTypes[] = {
    {0, "plaintext", 0, 1, 1, HV_TEXTS("text"), gatPlainTextParams},
    {1, "htmltext", 1, 1, 1, HV_TEXTS("html"), gatHTMLTextParams},
    {2, "commaseperatedvalues", 0, 1, 1, HV_TEXTS("csv"), gatCSVParams},
    {-1, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, gatNoParams},
};

#undef HV_TEXTS

int32_t RepOutputTypeInfoFromID(RepOutputTypeInfoO** info, int32_t id) {
    if (info == nullptr)
        return 0;
    *info = nullptr;
    const RepOutputTypeT* row = rowOf(id);
    hv::ScopedObject<RepOutputTypeInfoO> made;
    if (row == nullptr || !makeInfo(made, *row)) {
        ModuleTrace(4, 1, TRACE_NORMAL, "Failed to make output info obj");
        return 0;
    }
    *info = made.take();
    return 1;
}

int32_t RepGetAvailOutputTypes(ListO** list) {
    if (list == nullptr)
        return 0;
    *list = nullptr;
    hv::ScopedObject<ListO> out;
    if (ListCreateFromPool(out.out(), REP_OUTPUT_TYPE_INFO_MAGIC, MemGetDefaultPoolId()) != 1)
        return 0;
    for (int32_t id = 0; id <= 2; id++) {
        RepOutputTypeInfoO* info = nullptr;
        if (RepOutputTypeInfoFromID(&info, id) != 1 || ListPushLastItem(out.p, &info) != 1)
            return 0;
    }
    *list = out.take();
    return 1;
}

int32_t RepFindOutputTypeInList(RepOutputTypeInfoO** info, int32_t id, ListO* list) {
    if (info == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<RepOutputTypeInfoO*>(node->item);
        if (ObjCheckType(entry, REP_OUTPUT_TYPE_INFO_MAGIC) && entry->id == id) {
            ObjIncRefCount(entry);
            *info = entry;
            return 1;
        }
    }
    return 0;
}

int32_t RepIsValidOutputType(int32_t id) {
    return rowOf(id) != nullptr ? 1 : 0;
}

int32_t RepSanitiseOutputOptions(ListO* options, int32_t id) {
    (void)options; /* every known type takes its options as they are */
    if (id >= 0 && id <= 2)
        return 1;
    ModuleTrace(5, 1, TRACE_NORMAL, "Unrecognised output type %ld - wont sanitise options", long(id));
    return 0;
}

/* RepListOutputFields - the fields the report's format names, in format order */
int32_t RepListOutputFields(ListO** fields, RepControlO* report) {
    if (fields == nullptr)
        return 0;
    *fields = nullptr;
    if (!ObjCheckType(report, REP_CONTROL_MAGIC) || !ObjCheckType(report->params, REP_PARAMS_MAGIC))
        return 0;
    const int32_t type = RepParamsGetOutputType(report->params);
    if (type < 0 || type > 2) {
        ModuleTrace(6, 1, TRACE_NORMAL, "Unknown output type - cannot list fields required to output it");
        return 0;
    }
    ListO* listed = nullptr;
    if (RepFieldsInString(&listed, RepParamsGetFormat(report->params), report->possibleFields) !=
        REP_FIELD_FOUND) {
        if (listed != nullptr)
            ObjRelease(&listed);
        ModuleTrace(7, 1, TRACE_NORMAL, "Cannot list the fields of the report's format");
        return 0;
    }
    *fields = listed;
    return 1;
}

} // extern "C"
