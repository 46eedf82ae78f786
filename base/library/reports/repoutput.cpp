/*
 * NAME
 *      repoutput - output directories, header and footer texts, whole reports and their
 *      copy to another machine
 *
 * DESCRIPTION
 *      Every part of a report's output is appended to the one output file; nothing is kept
 *      between calls. An HTML report that starts its output file (no job header came before
 *      it) is made one document of its own: its per-report header and footer are sections of a
 *      document, which a job's header and footer open and close around all of its reports.
 *      Names that become paths (an output, a header or footer name, the components a copy
 *      sends) are leaf names: a name holding "/" or "\", or that is "." or "..", is refused
 *      before anything is made.
 *
 *      A copy to another machine walks the local directory with its parents before their
 *      contents; symbolic links are not followed or sent. The agent pulls each file while
 *      this process waits for its answer, and is told to end on every path once started.
 */
#include "reports/repoutput.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/file.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgfilexfer.h"
#include "reports/repouttypes.h"
#include "reports/repprod.h"
#include "reports/reprender.h"
#include "reports/reputil.h"
#include "reports/repwrite.h"

HV_TRACE_MODULE("RPTOUTPUT")

namespace {

namespace fs = std::filesystem;

const int32_t kDirSeconds = 60;                 /* one make-dir interchange */
const int32_t kFileSeconds = 600;               /* one file pulled by the agent */
const unsigned long long kUniqueTries = 100000; /* later times tried for a unique output */

char* copyOut(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

bool isLeafName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

bool sameText(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

std::string catalogue(const char* fallback, int32_t id) {
    hv::PoolString text(LocaleGetString(fallback, id));
    return text.p != nullptr ? text.p : fallback;
}

bool setError(char** error, const char* fallback, int32_t id, const std::string& suffix = "") {
    if (error != nullptr)
        *error = copyOut(catalogue(fallback, id) + suffix);
    return false;
}

std::string outputFile(const char* directory, bool html) {
    return std::string(directory) + (html ? "/output.html" : "/output.txt");
}

bool readWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool appendPlain(const std::string& path, const char* text) {
    FILE* file = fopen(path.c_str(), "ab");
    if (file == nullptr) {
        ModuleTrace(1, 1, TRACE_NORMAL, "Failed to open file '%s' for text append. Non-replace case.",
                    path.c_str());
        return false;
    }
    const size_t n = strlen(text);
    const bool ok = fwrite(text, 1, n, file) == n;
    if (fclose(file) != 0 || !ok) {
        ModuleTrace(2, 1, TRACE_NORMAL, "Failed to write text to output file '%s'. Non-replace case.",
                    path.c_str());
        return false;
    }
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Have output text without field replacing to output file '%s'",
                path.c_str());
    return true;
}

/* ---- replacement values ---- */

void setString(RepRecordFieldO* value, const char* text) {
    if (!ObjCheckType(value->value, OBJ_STRING_MAGIC))
        return;
    auto* string = static_cast<ObjStringO*>(value->value);
    if (string->text != nullptr)
        MemFree(&string->text);
    string->text = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

void setInteger(RepRecordFieldO* value, int64_t number) {
    if (ObjCheckType(value->value, OBJ_INTEGER_MAGIC))
        static_cast<ObjIntegerO*>(value->value)->value = int32_t(number);
    else if (ObjCheckType(value->value, OBJ_INT64_MAGIC))
        static_cast<ObjInt64O*>(value->value)->value = number;
}

void setDate(RepRecordFieldO* value, TimeT time) {
    if (ObjCheckType(value->value, REP_DATE_MAGIC))
        RepDateFromTimeT(static_cast<RepDateO*>(value->value), time);
}

void setTime(RepRecordFieldO* value, TimeT time) {
    if (ObjCheckType(value->value, REP_TIME_MAGIC))
        RepTimeFromTimeT(static_cast<RepTimeO*>(value->value), time);
}

/* fillStandard - the values the library knows of the fields a text refers to */
void fillStandard(ListO* fields, RepRecordO* record, RepControlO* report) {
    int32_t now = 0;
    bool haveNow = false;
    ListNodeO* item = record->values->first;
    for (ListNodeO* node = fields->first; node != nullptr && item != nullptr;
         node = node->next, item = item->next) {
        const char* name = static_cast<RepFieldO*>(node->item)->name;
        auto* value = static_cast<RepRecordFieldO*>(item->item);
        if (sameText(name, "datenow") || sameText(name, "timenow")) {
            if (!haveNow && TarnTime(&now) != 1) {
                ModuleTrace(4, 1, TRACE_NORMAL, "Cannot get TarnTime");
                continue;
            }
            haveNow = true;
            if (sameText(name, "datenow"))
                setDate(value, now);
            else
                setTime(value, now);
        } else if (sameText(name, "serverversion")) {
            const char* version = MachInfoFind(SysLocalMachineName()) == 1
                                      ? MachInfoHVVersionString(SysLocalMachineName())
                                      : nullptr;
            setString(value, version);
        } else if (sameText(name, "servername")) {
            setString(value, SysLocalMachineName());
        } else if (sameText(name, "serverdescription")) {
            hv::PoolString description;
            CfgGetString(&description.p, "configure.cfg", "Details", "Description", nullptr);
            if (description.p == nullptr)
                value->state = REP_STATE_UNKNOWN;
            else
                setString(value, description.p);
        } else if (report == nullptr) {
            continue;
        } else if (sameText(name, "reporttype")) {
            setString(value, RepParamsGetClass(report->params));
        } else if (sameText(name, "numrecords")) {
            setInteger(value, RepGiveNumRecords(report));
        } else if (sameText(name, "datemade")) {
            setDate(value, report->productionTime);
        } else if (sameText(name, "timemade")) {
            setTime(value, report->productionTime);
        }
    }
}

/* replaceableFields - the fields a text may refer to, or false when replacement is off */
bool replaceableFields(hv::ScopedObject<ListO>& all, RepControlO* report, ListO* extraFields) {
    if (ListCreateFromPool(all.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) != 1)
        return false;
    if (RepLoadTableFields("textreplace", all.p, 1) != 1) {
        ModuleTrace(5, 1, TRACE_NORMAL,
                    "Cannot load default text replace fields. Cannot replace field values in output text.");
        return false;
    }
    if (report != nullptr && RepLoadTableFields("textreplaceperreport", all.p, 1) != 1)
        ModuleTrace(
            6, 1, TRACE_NORMAL,
            "Failed to load per report text replace fields. Wont be able to replace values for them.");
    if (ObjCheckType(extraFields, LIST_MAGIC))
        for (ListNodeO* node = extraFields->first; node != nullptr; node = node->next)
            if (ObjCheckType(node->item, REP_FIELD_MAGIC))
                ListAddLastItem(all.p, node->item);
    return true;
}

/* Puts the process's escaping back however the caller ends. */
struct EscapingScope {
    int32_t before;
    explicit EscapingScope(int32_t mode) : before(RepSetOutputEscaping(mode)) {}
    ~EscapingScope() { RepSetOutputEscaping(before); }
};

bool writeReplaced(const std::string& path, const char* text, bool html, ListO* refs, RepControlO* report,
                   RepTextReplaceCallbackT callback, void* cookie) {
    hv::ScopedObject<ListO> fields, records;
    if (ListCreateFromPool(fields.out(), REP_FIELD_MAGIC, MemGetDefaultPoolId()) != 1 ||
        ListCreateFromPool(records.out(), REP_RECORD_MAGIC, MemGetDefaultPoolId()) != 1)
        return false;
    for (ListNodeO* node = refs->first; node != nullptr; node = node->next) {
        bool seen = false;
        for (ListNodeO* have = fields.p->first; have != nullptr && !seen; have = have->next)
            seen = sameText(static_cast<RepFieldO*>(have->item)->name,
                            static_cast<RepFieldO*>(node->item)->name);
        if (!seen && ListAddLastItem(fields.p, node->item) != 1)
            return false;
    }
    RepRecordO* record = RepMakeBlankRecord(fields.p, REP_STATE_NORMAL);
    if (record == nullptr || ListPushLastItem(records.p, &record) != 1) {
        if (record != nullptr)
            ObjRelease(&record);
        return false;
    }
    auto* only = static_cast<RepRecordO*>(records.p->first->item);
    fillStandard(fields.p, only, report);
    if (callback != nullptr && callback(only->values, fields.p, cookie) != 1) {
        ModuleTrace(
            7, 1, TRACE_NORMAL,
            "Calling code supplied callback failed to supply some values for writing text to output file.");
        return false;
    }
    FILE* file = fopen(path.c_str(), "ab");
    if (file == nullptr) {
        ModuleTrace(8, 1, TRACE_NORMAL, "Cannot open output file '%s'", path.c_str());
        return false;
    }
    bool ok;
    {
        EscapingScope escaping(html ? REP_ESCAPE_HTML : REP_ESCAPE_NONE);
        ok = RepOutputRecords(records.p, fields.p, refs, text, file, 1, 1, nullptr, nullptr) == 1;
    }
    ok = fclose(file) == 0 && ok;
    if (!ok) {
        ModuleTrace(9, 1, TRACE_NORMAL, "Failed to output text to output file '%s'", path.c_str());
        return false;
    }
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Have output text with field replacing to output file '%s'",
                path.c_str());
    return true;
}

/* ---- headers and footers ---- */

struct PartTexts {
    const char* store; /* "headers" or "footers" */
    int32_t defaultId;
    const char* loadFailed;
    int32_t loadFailedId;
    const char* outputFailed;
    int32_t outputFailedId;
    const char* outputTrace;
    const char* imagesFailed;
    int32_t imagesFailedId;
    const char* imagesTrace;
};

const PartTexts kHeader{"headers",
                        1004,
                        "Failed to load header/pre-text from file '",
                        1005,
                        "Failed to output header/pre-text",
                        1012,
                        "RepOutputReport() - Cannot output pre-text",
                        "Failed to copy header/pre-text images",
                        1011,
                        "Failed to copy pre-text images"};
const PartTexts kFooter{"footers",
                        1006,
                        "Failed to load footer/post-text from file '",
                        1007,
                        "Failed to output footer/post-text",
                        1009,
                        "RepOutputReport() - Cannot output post-text",
                        "Failed to copy footer/post-text images",
                        1008,
                        "Failed to output post text images"};

struct OutputJob {
    char** error;
    const char* directory;
    RepControlO* report;
    bool typeHtml;
    bool htmlOut;
    RepTextReplaceCallbackT callback;
    ListO* extraFields;
    void* cookie;
};

bool writePart(const OutputJob& job, const PartTexts& part, const char* text, const char* name) {
    std::string content, storeDir;
    bool named = false;
    if (text != nullptr && *text != '\0') {
        content = text;
    } else if (name != nullptr && *name != '\0') {
        std::string resolved = name;
        if (sameText(name, "Default") || sameText(name, catalogue("Default", part.defaultId).c_str()))
            resolved = job.typeHtml ? "HTMLDefault" : "TextDefault";
        hv::PoolString path;
        if (!isLeafName(resolved) || RepPathBuild(&path.p, part.store, resolved.c_str(), nullptr) != 1 ||
            !readWhole(std::string(path.p) + "/content", content)) {
            ModuleTrace(11, 1, TRACE_NORMAL, "%s%s'", part.loadFailed, resolved.c_str());
            return setError(job.error, part.loadFailed, part.loadFailedId, resolved + "'");
        }
        storeDir = path.p;
        named = true;
    } else {
        return true; /* no header or footer */
    }
    if (RepTextToOutputFile(job.directory, content.c_str(), job.htmlOut ? 1 : 0, 1, job.report, job.callback,
                            job.extraFields, job.cookie) != 1) {
        ModuleTrace(12, 1, TRACE_NORMAL, "%s", part.outputTrace);
        return setError(job.error, part.outputFailed, part.outputFailedId);
    }
    if (named && RepXferHeadFootImages(storeDir.c_str(), job.directory) != 1) {
        ModuleTrace(13, 1, TRACE_NORMAL, "%s", part.imagesTrace);
        return setError(job.error, part.imagesFailed, part.imagesFailedId);
    }
    return true;
}

bool writeBody(const OutputJob& job, int32_t type, ListO* options, RepProgressCallbackT progress,
               void* progressCookie) {
    const std::string path = outputFile(job.directory, job.htmlOut);
    const long count = RepGiveNumRecords(job.report);
    int32_t result = 0;
    /* plain text inside HTML: its value texts are escaped like HTML, its literals kept */
    EscapingScope escaping(job.htmlOut && !job.typeHtml ? REP_ESCAPE_HTML : REP_ESCAPE_NONE);
    switch (type) {
    case 0:
        ModuleTrace(14, 0, TRACE_LIBVERBOSE, "Making a plain text report for output. %ld records.", count);
        result = RepOutputPlainText(job.report, path.c_str(), options, progress, progressCookie);
        break;
    case 1:
        ModuleTrace(15, 0, TRACE_LIBVERBOSE, "Making a HTML text report for output. %ld records.", count);
        result = RepOutputHTMLText(job.report, path.c_str(), options, progress, progressCookie);
        break;
    case 2:
        ModuleTrace(16, 0, TRACE_LIBVERBOSE, "Making a CSV report for output. %ld records", count);
        result = RepOutputCSV(job.report, path.c_str(), options, progress, progressCookie);
        break;
    default:
        ModuleTrace(17, 1, TRACE_NORMAL, "Unknown report type requested. Cannot output");
        break;
    }
    if (result != 1) {
        ModuleTrace(18, 1, TRACE_NORMAL, "Failed to output report body.");
        return setError(job.error, "Failed to output report busy", 1010);
    }
    return true;
}

bool wrapText(const char* directory, const char* key, const char* fallback) {
    hv::PoolString text;
    CfgGetString(&text.p, "reports.cfg", "Reports", key, fallback);
    return RepTextToOutputFile(directory, text.p != nullptr ? text.p : fallback, 1, 0, nullptr, nullptr,
                               nullptr, nullptr) == 1;
}

/* ---- copying to another machine ---- */

ListO* componentList(const std::vector<std::string>& names) {
    ListO* list = nullptr;
    if (ListCreateFromPool(&list, OBJ_STRING_MAGIC, MemGetDefaultPoolId()) != 1)
        return nullptr;
    for (const std::string& name : names) {
        ObjStringO* component = ObjStringNew(name.c_str());
        if (component == nullptr || ListPushLastItem(list, &component) != 1) {
            if (component != nullptr)
                ObjRelease(&component);
            ObjRelease(&list);
            return nullptr;
        }
    }
    return list;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : "/") + name;
    return text;
}

/* makeRemoteDir - 1 made, 0 refused by the agent, -1 the interchange failed */
int makeRemoteDir(MsgAddressO* agent, const std::vector<std::string>& names) {
    hv::ScopedObject<ReppMakeDirRequestO> request;
    if (!ObjCreate(request.out(), ReppMakeDirRequestO, REPP_MAKE_DIR_REQUEST_MAGIC,
                   REPP_MAKE_DIR_REQUEST_FORMAT, MemGetDefaultPoolId()) ||
        (request.p->path = componentList(names)) == nullptr)
        return -1;
    hv::ScopedObject<ReppAgentReplyO> reply;
    if (MsgWaitInterchangeTimeoutInternal(reinterpret_cast<void**>(reply.out()), agent,
                                          REPP_MAKE_DIR_REQUEST_MSG, request.p, REPP_MAKE_DIR_REPLY_MSG,
                                          REPP_MAKE_DIR_REPLY_MAGIC, kDirSeconds) != 1 ||
        reply.p == nullptr)
        return -1;
    return reply.p->success == 1 ? 1 : 0;
}

bool sendRemoteFile(MsgAddressO* agent, const std::vector<std::string>& names, const std::string& local) {
    hv::ScopedObject<ReppGetFileRequestO> request;
    if (!ObjCreate(request.out(), ReppGetFileRequestO, REPP_GET_FILE_REQUEST_MAGIC,
                   REPP_GET_FILE_REQUEST_FORMAT, MemGetDefaultPoolId()) ||
        (request.p->path = componentList(names)) == nullptr ||
        (request.p->source = copyOut(local)) == nullptr)
        return false;
    if (PlgFileXferAllowPeer(agent) != 1 || PlgFileXferAllow(local.c_str()) != 1) {
        PlgFileXferDisallowPeer(agent);
        return false;
    }
    hv::ScopedObject<ReppAgentReplyO> reply;
    const bool answered =
        MsgWaitInterchangeTimeoutInternal(reinterpret_cast<void**>(reply.out()), agent,
                                          REPP_GET_FILE_REQUEST_MSG, request.p, REPP_GET_FILE_REPLY_MSG,
                                          REPP_GET_FILE_REPLY_MAGIC, kFileSeconds) == 1;
    PlgFileXferDisallowPeer(agent);
    return answered && reply.p != nullptr && reply.p->success == 1;
}

/* copyTree - the whole local directory below the top directory on the target */
bool copyTree(RepXferOutputContextO* context) {
    std::error_code failed;
    const fs::path root(context->directory);
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, failed), end;
    if (failed)
        return false;
    for (; walk != end; walk.increment(failed)) {
        if (failed)
            return false;
        const fs::directory_entry& entry = *walk;
        if (entry.is_symlink())
            continue;
        std::vector<std::string> names{context->top};
        for (const fs::path& part : entry.path().lexically_relative(root))
            names.push_back(part.string());
        const std::string shown = joined(names);
        if (entry.is_directory()) {
            const int made = makeRemoteDir(context->agent, names);
            if (made == 1) {
                ModuleTrace(19, 0, TRACE_LIBVERBOSE, "Made dir '%s' on machine '%s'", shown.c_str(),
                            context->machine);
                continue;
            }
            if (made == 0)
                ModuleTrace(20, 1, TRACE_NORMAL, "Failed to make dir '%s' on machine '%s'", shown.c_str(),
                            context->machine);
            else
                ModuleTrace(21, 1, TRACE_NORMAL, "Failed to do make dir msg interchange.");
            return false;
        }
        if (!entry.is_regular_file())
            continue;
        if (!sendRemoteFile(context->agent, names, entry.path().string())) {
            ModuleTrace(22, 1, TRACE_NORMAL, "Failed to transfer file to target machine");
            return false;
        }
        ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Transferred file '%s' to machine '%s'", entry.path().c_str(),
                    context->machine);
    }
    return !failed;
}

} // namespace

extern "C" {

int32_t RepInitOutputDir(char** directory, char** fileName, int32_t html, const char* name, int32_t unique) {
    if (directory == nullptr || fileName == nullptr)
        return 0;
    *directory = *fileName = nullptr;
    std::string prefix;
    if (unique == 1) {
        for (const char* at = name != nullptr ? name : ""; *at != '\0'; at++)
            if ((*at >= 'A' && *at <= 'Z') || (*at >= 'a' && *at <= 'z') || (*at >= '0' && *at <= '9'))
                prefix += *at;
    } else {
        prefix = name != nullptr ? name : "";
    }
    /* A unique directory is always a new one: a time already taken (two outputs within one
     * millisecond) moves on to the next, instead of appending to the other output. */
    const unsigned long long now = (unsigned long long)TimeNowAsInt64();
    hv::PoolString root, full;
    if (RepPathBuild(&root.p, "output", nullptr) != 1) {
        ModuleTrace(24, 1, TRACE_NORMAL, "Failed to create directory '%s' for report output.",
                    prefix.c_str());
        return 0;
    }
    if (PathIsADirectory(root.p) != 1 && PathCreateDirectory(root.p) == 1)
        FileChangeMode(root.p, 0755);
    for (unsigned long long step = 0;; step++) {
        std::string leaf = prefix;
        if (unique == 1) {
            char hex[32];
            snprintf(hex, sizeof hex, "%llx", now + step);
            leaf += hex;
        }
        if (full.p != nullptr)
            MemFree(&full.p);
        if (!isLeafName(leaf) || RepPathBuild(&full.p, "output", leaf.c_str(), nullptr) != 1) {
            ModuleTrace(24, 1, TRACE_NORMAL, "Failed to create directory '%s' for report output.",
                        leaf.c_str());
            return 0;
        }
        if ((unique != 1 && PathIsADirectory(full.p) == 1) || PathCreateDirectory(full.p) == 1)
            break;
        if (unique != 1 || errno != EEXIST || step >= kUniqueTries) {
            ModuleTrace(25, 1, TRACE_NORMAL, "Failed to create directory '%s' for report output.", full.p);
            return 0;
        }
    }
    ModuleTrace(26, 0, TRACE_LIBVERBOSE, "Change mode on output dir for external browsers");
    FileChangeMode(full.p, 0755);
    *directory = full.take();
    *fileName = copyOut(html == 1 ? "output.html" : "output.txt");
    return 1;
}

int32_t RepDeleteOutputReport(const char* directory) {
    if (directory == nullptr)
        return 0;
    std::error_code failed;
    const auto removed = fs::remove_all(directory, failed);
    return !failed && removed > 0 ? 1 : 0;
}

int32_t RepTextToOutputFile(const char* directory, const char* text, int32_t html, int32_t replace,
                            RepControlO* report, RepTextReplaceCallbackT callback, ListO* extraFields,
                            void* cookie) {
    if (text == nullptr || *text == '\0')
        return 1;
    if (directory == nullptr)
        return 0;
    const std::string path = outputFile(directory, html == 1);
    hv::ScopedObject<ListO> all, refs;
    if (replace != 1 || !replaceableFields(all, report, extraFields))
        return appendPlain(path, text) ? 1 : 0;
    if (RepFieldsInString(refs.out(), text, all.p) != REP_FIELD_FOUND) {
        ModuleTrace(27, 1, TRACE_NORMAL,
                    "Cannot find the replacement fields of the text. Output it as it is.");
        return appendPlain(path, text) ? 1 : 0;
    }
    ModuleTrace(28, 0, TRACE_LIBVERBOSE, "Need to fill in values for %ld fields", long(refs.p->count));
    if (refs.p->count == 0)
        return appendPlain(path, text) ? 1 : 0;
    return writeReplaced(path, text, html == 1, refs.p, report, callback, cookie) ? 1 : 0;
}

int32_t RepXferHeadFootImages(const char* headFootDir, const char* outputDir) {
    if (headFootDir == nullptr || outputDir == nullptr || PathIsADirectory(headFootDir) != 1) {
        ModuleTrace(29, 1, TRACE_NORMAL, "Header/footer dir '%s' does not exist", hv::orNull(headFootDir));
        return 0;
    }
    const std::string images = std::string(headFootDir) + "/images";
    if (!fs::exists(images))
        return 1;
    std::error_code failed;
    fs::directory_iterator scan(images, failed), end;
    if (failed) {
        ModuleTrace(30, 1, TRACE_NORMAL, "Failed to scan images dir '%s'", images.c_str());
        return 0;
    }
    bool all = true;
    for (; scan != end; scan.increment(failed)) {
        if (failed) {
            ModuleTrace(31, 1, TRACE_NORMAL, "Failed to scan images dir '%s'", images.c_str());
            return 0;
        }
        if (!scan->is_regular_file() || scan->is_symlink())
            continue;
        const std::string from = scan->path().string(),
                          to = std::string(outputDir) + "/" + scan->path().filename().string();
        if (FileCopy(from.c_str(), to.c_str()) != 1) {
            ModuleTrace(32, 1, TRACE_NORMAL, "Failed to copy file '%s' to '%s'", from.c_str(), to.c_str());
            all = false;
        }
    }
    if (all)
        ModuleTrace(33, 0, TRACE_LIBVERBOSE, "Successfully copied images from dir '%s'", images.c_str());
    return all ? 1 : 0;
}

int32_t RepOutputReport(char** error, const char* directory, RepControlO* report, int32_t type,
                        int32_t plainInHtml, ListO* options, RepTextReplaceCallbackT callback,
                        ListO* extraFields, void* cookie, RepProgressCallbackT progress,
                        void* progressCookie) {
    if (error != nullptr)
        *error = nullptr;
    hv::PoolString reports;
    if (RepGetReportsDir(&reports.p) != 1)
        return setError(error, "Cannot get reports directory", 1014);
    hv::ScopedObject<RepOutputTypeInfoO> info;
    if (RepOutputTypeInfoFromID(info.out(), type) != 1) {
        ModuleTrace(34, 1, TRACE_NORMAL, "Cannot output report - cannot get info on outputtype id %ld",
                    long(type));
        return setError(error, "Cannot get information for output type", 1013);
    }
    if (directory == nullptr || !ObjCheckType(report, REP_CONTROL_MAGIC) || report->params == nullptr)
        return setError(error, "Failed to output report busy", 1010);
    const OutputJob job{
        error,    directory,   report, info.p->html != 0, plainInHtml == 1 || info.p->html != 0,
        callback, extraFields, cookie};
    const bool wrapped = job.htmlOut && !job.typeHtml;
    if (wrapped && !wrapText(directory, "PlainToHTMLPre", "<PRE>"))
        return setError(error, kHeader.outputFailed, kHeader.outputFailedId);
    RepParamsO* params = report->params;
    std::error_code missing;
    const auto before = fs::file_size(outputFile(directory, true), missing);
    const bool alone = job.typeHtml && (missing || before == 0);
    if (alone && RepTextToOutputFile(directory,
                                     "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                                     "<title>%reporttype report</title>\n</head>\n<body>\n",
                                     1, 1, report, callback, extraFields, cookie) != 1)
        return setError(error, kHeader.outputFailed, kHeader.outputFailedId);
    if (!writePart(job, kHeader, RepParamsGetHeaderText(params), RepParamsGetHeaderName(params)) ||
        !writeBody(job, type, options, progress, progressCookie) ||
        !writePart(job, kFooter, RepParamsGetFooterText(params), RepParamsGetFooterName(params)))
        return 0;
    if (wrapped && !wrapText(directory, "PlainToHTMLPost", "</PRE>"))
        return setError(error, kFooter.outputFailed, kFooter.outputFailedId);
    if (alone &&
        RepTextToOutputFile(directory, "</body>\n</html>\n", 1, 0, nullptr, nullptr, nullptr, nullptr) != 1)
        return setError(error, kFooter.outputFailed, kFooter.outputFailedId);
    ModuleTrace(35, 0, TRACE_LIBVERBOSE, "Report output successfully.");
    return 1;
}

int32_t RepXferOutputToMachine(const char* directory, const char* machine, const char* topName) {
    if (directory == nullptr || machine == nullptr)
        return 0;
    if (sameText(machine, SysLocalMachineName())) {
        ModuleTrace(36, 0, TRACE_NORMAL,
                    "Not transfering output dir '%s' as target machine '%s' is the local machine", directory,
                    machine);
        return 0;
    }
    hv::ScopedObject<RepXferOutputContextO> context;
    if (!ObjCreate(context.out(), RepXferOutputContextO, REP_XFER_OUTPUT_CONTEXT_MAGIC,
                   REP_XFER_OUTPUT_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    std::string leaf = fs::path(directory).lexically_normal().filename().string();
    if (leaf.empty())
        leaf = fs::path(directory).lexically_normal().parent_path().filename().string();
    context.p->leaf = copyOut(leaf);
    context.p->directory = copyOut(directory);
    context.p->machine = copyOut(machine);
    const std::string top = topName != nullptr ? topName : leaf;
    if (!isLeafName(top)) {
        ModuleTrace(37, 1, TRACE_NORMAL, "Failed to path-leaf off top level reports output dir");
        return 0;
    }
    context.p->top = copyOut(top);
    if (RepStartPluginOnMachine(&context.p->agent, machine, 17, nullptr) != 1 || context.p->agent == nullptr)
        return 0;
    bool ok = false;
    const int made = makeRemoteDir(context.p->agent, {top});
    if (made < 0)
        ModuleTrace(38, 1, TRACE_NORMAL, "Failed to do make dir msg interchange for to level output dir");
    else if (made == 0)
        ModuleTrace(39, 1, TRACE_NORMAL, "Failed to make top level output dir '%s' on machine '%s'",
                    top.c_str(), machine);
    else
        ok = copyTree(context.p);
    if (ok)
        ModuleTrace(40, 0, TRACE_NORMAL, "Transferred whole output directory structure OK");
    RepHaltAgent(context.p->agent);
    return ok ? 1 : 0;
}

} // extern "C"
