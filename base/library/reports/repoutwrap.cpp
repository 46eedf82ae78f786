/*
 * NAME
 *      repoutwrap - several stored reports output together into one directory and
 *      delivered to a machine
 *
 * DESCRIPTION
 *      The output file of the directory holds, in order: the overall header, the output of
 *      each report as RepOutputReport writes it (its own header, body and footer), and the
 *      overall footer. Whether the file is HTML is decided once for the whole output, so
 *      plain-text and CSV reports go into an HTML file as escaped, pre-formatted text
 *      when any report is HTML.
 *
 *      The per-report cookies are counted before any report is read, so that a list that
 *      does not match the reports writes no body at all. A report's name is decoded whole
 *      by the store before any of its files is read.
 *
 *      A directory meant for another machine is removed here after the copy, whatever its
 *      outcome: it was made only to be sent. On the local machine it is the result.
 */
#include "reports/repoutwrap.h"

#include <strings.h>

#include <filesystem>
#include <string>
#include <utility>

#include "core/filewrap.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repouttypes.h"
#include "reports/repparams.h"
#include "reports/repprod.h"
#include "reports/repproduced.h"
#include "reports/reputil.h"
#include "repproducedint.h"

HV_TRACE_MODULE("REPOUTWRAP")

namespace {

using hv::PoolString;
using hv::ScopedObject;

/* The values that go unchanged to every header and footer text. */
struct TextReplace {
    RepTextReplaceCallbackT callback;
    ListO* extraFields;
    void* cookie;
};

/* The traces of one of the two overall texts. */
struct PartTexts {
    const char* readFailed;
    const char* outputFailed;
    const char* imagesFailed;
};

const PartTexts kHeader{"Failed to read header file '%s'", "Failed to output report header",
                        "Failed to copy header images"};
const PartTexts kFooter{"Failed to read footer file '%s'", "Failed to output report footer",
                        "Failed to copy footer images"};

/* The values every report of the body is written with. */
struct BodyJob {
    const char* directory;
    bool html;
    int32_t applyCondition;
    RepTextReplaceCallbackT callback;
    ListO* extraFields;
    ListO* cookies;
};

RepReportToOutputO* reportOf(ListNodeO* node) {
    return ObjCheckType(node->item, REP_REPORT_TO_OUTPUT_MAGIC) ? static_cast<RepReportToOutputO*>(node->item)
                                                                : nullptr;
}

bool isHtmlType(int32_t type) {
    ScopedObject<RepOutputTypeInfoO> info;
    return RepOutputTypeInfoFromID(info.out(), type) == 1 && info.p->html != 0;
}

/* writePart - the overall header or footer: its content text, then its images */
bool writePart(const char* directory, bool html, const char* partDir, const TextReplace& replace,
               const PartTexts& texts) {
    const bool given = partDir != nullptr && *partDir != '\0';
    PoolString text;
    if (given) {
        const std::string content = std::string(partDir) + "/content";
        if (LoadTextFile(&text.p, content.c_str()) != 1) {
            ModuleTrace(1, 1, TRACE_NORMAL, texts.readFailed, content.c_str());
            return false;
        }
    }
    if (RepTextToOutputFile(directory, text.p, html ? 1 : 0, 1, nullptr, replace.callback,
                            replace.extraFields, replace.cookie) != 1) {
        ModuleTrace(2, 1, TRACE_NORMAL, "%s", texts.outputFailed);
        return false;
    }
    if (given && RepXferHeadFootImages(partDir, directory) != 1) {
        ModuleTrace(3, 1, TRACE_NORMAL, "%s", texts.imagesFailed);
        return false;
    }
    return true;
}

/* giveStoredRecords - the stored records and filtered-out records become the control's */
bool giveStoredRecords(RepControlO* control, const char* name) {
    ScopedObject<RepStoredRecordsO> stored;
    if (RepReConstructProducedRecords(stored.out(), name) != 1 || control->classTable == nullptr) {
        ModuleTrace(4, 1, TRACE_NORMAL, "Could not re-construct produced report records from file '%s'",
                    hv::orNull(name));
        return false;
    }
    hvrep::AdoptStoredRecords(control, stored.p);
    return true;
}

/* writeReport - one stored report read back, filtered and sorted again, and written */
bool writeReport(const BodyJob& job, RepReportToOutputO* entry, void* cookie) {
    if (entry == nullptr || !ObjCheckType(entry->control, REP_CONTROL_MAGIC) ||
        entry->control->params == nullptr) {
        ModuleTrace(5, 1, TRACE_NORMAL, "Report control object of incorrect type");
        return false;
    }
    RepControlO* control = entry->control;
    if (!giveStoredRecords(control, entry->name))
        return false;
    if (RepReProcessProducedReport(control, entry->name, job.applyCondition) != 1) {
        ModuleTrace(6, 1, TRACE_NORMAL, "Cannout output report - failed to re-process it. Bad filter/sort?");
        return false;
    }
    ScopedObject<ListO> options;
    RepParamsGetOutputOptions(control->params, options.out());
    PoolString error;
    if (RepOutputReport(&error.p, job.directory, control, RepParamsGetOutputType(control->params),
                        job.html ? 1 : 0, options.p, job.callback, job.extraFields, cookie, nullptr,
                        nullptr) != 1) {
        ModuleTrace(7, 1, TRACE_NORMAL, "Failed to output report from file '%s'", hv::orNull(entry->name));
        if (error.p != nullptr)
            ModuleTrace(8, 1, TRACE_NORMAL, "%s", error.p);
        return false;
    }
    ModuleTrace(9, 0, TRACE_NORMAL, "Succesfully produced report '%s'", entry->name);
    return true;
}

/* writeBody - every report in order, each with its own cookie */
bool writeBody(const BodyJob& job, ListO* reports) {
    const long want = ObjCheckType(reports, LIST_MAGIC) ? long(reports->count) : 0;
    const long given = ObjCheckType(job.cookies, LIST_MAGIC) ? long(job.cookies->count) : 0;
    if (job.callback != nullptr && given != want) {
        ModuleTrace(10, 1, TRACE_NORMAL, "Wrong number of header/footer cookies. Given %ld, want %ld", given,
                    want);
        return false;
    }
    if (want == 0)
        return true;
    ListNodeO* cookie = given > 0 ? job.cookies->first : nullptr;
    for (ListNodeO* node = reports->first; node != nullptr; node = node->next) {
        if (!writeReport(job, reportOf(node), cookie != nullptr ? cookie->item : nullptr))
            return false;
        if (cookie != nullptr)
            cookie = cookie->next;
    }
    return true;
}

std::string leafOf(const char* directory) {
    return std::filesystem::path(directory).filename().string();
}

/* deliver - the finished directory kept here, or copied to the machine and removed here */
bool deliver(char** outputName, const char* directory, const char* machine) {
    if (strcasecmp(machine, SysLocalMachineName()) == 0) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Output report to output directory '%s' on local machine.",
                    directory);
        *outputName = StrDuplicateIntoPool(leafOf(directory).c_str(), MemGetDefaultPoolId());
        return *outputName != nullptr;
    }
    const bool sent = RepXferOutputToMachine(directory, machine, nullptr) == 1;
    if (sent) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Transferred report output directory '%s' to non-local machine '%s'",
                    directory, machine);
        *outputName = StrDuplicateIntoPool(leafOf(directory).c_str(), MemGetDefaultPoolId());
    } else {
        ModuleTrace(13, 1, TRACE_NORMAL,
                    "Failed to transfer report output directory '%s' to non-local machine '%s'", directory,
                    machine);
    }
    if (RepDeleteOutputReport(directory) != 1)
        ModuleTrace(
            14, 1, TRACE_NORMAL,
            "Warning - failed to delete report output directory '%s' after transfer attempt to machine '%s'",
            directory, machine);
    return sent && *outputName != nullptr;
}

} // namespace

extern "C" {

/* RepReportsToOutputNeedHTML - 1 when one of the reports has an HTML output type */
int32_t RepReportsToOutputNeedHTML(ListO* reports) {
    if (!ObjCheckType(reports, LIST_MAGIC))
        return 0;
    for (ListNodeO* node = reports->first; node != nullptr; node = node->next) {
        const RepReportToOutputO* entry = reportOf(node);
        if (entry != nullptr && ObjCheckType(entry->control, REP_CONTROL_MAGIC) &&
            entry->control->params != nullptr && isHtmlType(RepParamsGetOutputType(entry->control->params)))
            return 1;
    }
    return 0;
}

/* RepOutputReportsToMachine - the reports as one output between a header and a footer, delivered */
int32_t RepOutputReportsToMachine(char** outputName, ListO* reports, const char* machine,
                                  const char* headerDir, const char* footerDir, int32_t applyCondition,
                                  RepTextReplaceCallbackT callback, ListO* extraFields, void* cookie,
                                  RepTextReplaceCallbackT reportCallback, ListO* reportExtraFields,
                                  ListO* reportCookies) {
    if (outputName == nullptr)
        return 0;
    *outputName = nullptr;
    if (machine == nullptr || *machine == '\0')
        return 0;
    PoolString reportsDir;
    if (RepGetReportsDir(&reportsDir.p) != 1) {
        ModuleTrace(20, 1, TRACE_NORMAL, "Cannot get reports dir");
        return 0;
    }
    const bool html = RepReportsToOutputNeedHTML(reports) == 1;
    PoolString directory, fileName;
    if (RepInitOutputDir(&directory.p, &fileName.p, html ? 1 : 0, "multireports", 1) != 1) {
        ModuleTrace(21, 1, TRACE_NORMAL, "Failed to init output dir");
        return 0;
    }
    const TextReplace replace{callback, extraFields, cookie};
    if (!writePart(directory.p, html, headerDir, replace, kHeader))
        return 0;
    const BodyJob body{directory.p, html, applyCondition, reportCallback, reportExtraFields, reportCookies};
    if (!writeBody(body, reports)) {
        ModuleTrace(22, 1, TRACE_NORMAL, "Failed to output produced reports as body of report output");
        return 0;
    }
    if (!writePart(directory.p, html, footerDir, replace, kFooter))
        return 0;
    return deliver(outputName, directory.p, machine) ? 1 : 0;
}

} // extern "C"
