/*
 * hvreport - produces one report of a server's reports system from the command line.
 *
 * The parameters come from the command line and a template (hvrparams.h); a session of
 * type 5 to the server's "Reports Producer" makes the report. Without "-outputdir" the
 * report is copied to standard output and its directory removed; with it the report stays
 * in that directory below the local reports directory's "output". Every name of a
 * directory that is removed or read, whether the operator's or the server's, must be one
 * path component below "output", and removal never follows a symbolic link, so nothing
 * outside "output" is touched. Exit status 0 when the report was produced, 1 otherwise.
 */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "hvrcmdline.h"
#include "hvrhelp.h"
#include "hvrparams.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "reports/reputil.h"

HV_TRACE_MODULE("HVRMAIN")

namespace {

namespace fs = std::filesystem;

/* The largest piece of the report copied to standard output at once. */
const size_t kCopyPiece = 100000;

const char kDerivePathError[] = "Internal error deriving path of output directory\n";

char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* outputPath - the local path of a leaf name below the reports directory's "output" */
bool outputPath(std::string& path, const char* name) {
    hv::PoolString built;
    if (!hv::IsLeafName(name) || RepPathBuild(built.out(), "output", name, (char*)nullptr) != 1 ||
        built.p == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Refusing output directory name '%s'", hv::orNull(name));
        return false;
    }
    path = built.p;
    return true;
}

/* present - whether the path names anything, a dangling link included */
bool present(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

/* realDirectory - a directory itself, not a link to one */
bool realDirectory(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* removeTree - the path and, for a real directory, all below it; links are removed, never followed */
bool removeTree(const std::string& path) {
    std::error_code error;
    fs::remove_all(fs::path(path), error);
    return !error && !present(path);
}

/* prepareOutputDir - the request's append flags for the named directory, or the failure's text */
bool prepareOutputDir(ReppCliGenerateReportRequestO* request, const HvReportParamsO* tool) {
    std::string path;
    if (!outputPath(path, tool->outputDir)) {
        fprintf(stderr, "%s", kDerivePathError);
        return false;
    }
    if (tool->append) {
        if (!present(path)) {
            request->append = 0;
            request->existingHtml = 0;
            return true;
        }
        const bool html = realDirectory(path) && present(path + "/output.html");
        const bool text = realDirectory(path) && present(path + "/output.txt");
        if (!html && !text) {
            fprintf(stderr, "Cannot derive type of existing output in directory '%s'\n", path.c_str());
            return false;
        }
        request->append = 1;
        request->existingHtml = html ? 1 : 0;
        return true;
    }
    request->append = 0;
    if (present(path) && !removeTree(path)) {
        fprintf(stderr, "Failed to remove existing output directory '%s'\n", path.c_str());
        return false;
    }
    return true;
}

/* copyOut - the report file to standard output in pieces; true when all of it went */
bool copyOut(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        fprintf(stderr, "Failed to get size of report output file '%s'\n", file.c_str());
        return false;
    }
    FILE* in = fopen(file.c_str(), "rb");
    if (in == nullptr) {
        printf("Failed to open report output file '%s'.\n", file.c_str());
        return false;
    }
    std::string piece(kCopyPiece, '\0');
    off_t left = st.st_size;
    bool ok = true;
    char last = '\n'; /* an empty file still ends the output with its line feed */
    while (left > 0) {
        const size_t want = size_t(left) < kCopyPiece ? size_t(left) : kCopyPiece;
        const size_t got = fread(piece.data(), 1, want, in);
        if (got == 0) {
            fprintf(stderr, "Failed to read from output file\n");
            ok = false;
            break;
        }
        if (fwrite(piece.data(), 1, got, stdout) != got) {
            ok = false;
            break;
        }
        last = piece[got - 1];
        left -= off_t(got);
    }
    fclose(in);
    /* the output ends with one line feed: one more after a file that has its own would be an
     * empty last row to a script reading CSV */
    if (ok && (st.st_size == 0 || last != '\n'))
        printf("\n");
    return ok && fflush(stdout) == 0;
}

/* generate - the request sent, its reply waited for and the output delivered; the status */
int generate(MsgAddressO* channel, RepParamsO* params, HvReportParamsO* tool) {
    hv::ScopedObject<ReppCliGenerateReportRequestO> request(HvrNewBody<ReppCliGenerateReportRequestO>(
        REPP_CLI_GENERATE_REPORT_REQUEST_MAGIC, REPP_CLI_GENERATE_REPORT_REQUEST_FORMAT));
    if (request.p == nullptr)
        return 1;
    const bool toDirectory = tool->outputDir != nullptr;
    if (toDirectory && !prepareOutputDir(request.p, tool))
        return 1;
    request.p->machine = dup(SysLocalMachineName());
    request.p->directory = dup(tool->outputDir);
    request.p->headerName = dup(tool->overallHeaderName);
    request.p->headerText = dup(tool->overallHeaderText);
    request.p->footerName = dup(tool->overallFooterName);
    request.p->footerText = dup(tool->overallFooterText);
    request.p->reportTitle = dup(tool->reportName);
    request.p->overallTitle = dup(tool->title);
    ObjIncRefCount(params);
    request.p->params = params;
    hv::ScopedObject<MsgMessageO> reply;
    if (HvrAsk(reply.out(), channel, REPP_CLI_GENERATE_REPORT_REQUEST_MSG, request.p,
               REPP_CLI_GENERATE_REPORT_REPLY_MSG, 0) != 1 ||
        !ObjCheckType(reply.p->body, REPP_CLI_GENERATE_REPORT_REPLY_MAGIC)) {
        fprintf(stderr, "Internal messaging error with request to generate report\n");
        return 1;
    }
    auto* r = static_cast<ReppCliGenerateReportReplyO*>(reply.p->body);
    if (r->success != 1) {
        fprintf(stderr, "Report generation failed. The returned error was...\n%s\n", hv::orNull(r->error));
        return 1;
    }
    std::string directory;
    if (!outputPath(directory, r->directory) || !hv::IsLeafName(r->file)) {
        fprintf(stderr, "%s", kDerivePathError);
        return 1;
    }
    const std::string file = directory + "/" + r->file;
    if (toDirectory) {
        printf("Report successfully output to '%s'\n", file.c_str());
        return 0;
    }
    if (!realDirectory(directory)) {
        fprintf(stderr, "%s", kDerivePathError);
        return 1;
    }
    const bool copied = copyOut(file);
    if (!removeTree(directory))
        printf("Warning - failed to clean up report output directory '%s'\n", directory.c_str());
    ModuleTrace(2, 0, TRACE_NORMAL, "Report copied to standard output: %s", copied ? "TRUE" : "FALSE");
    return copied ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, "hvreport.log", PROC_TAG_END) != 1) {
        printf("Could not connect to Halvoren process manager.\nHalvoren may not be running\n");
        return 1;
    }
    ProcSetTitle("CLI Report Generator");
    if (argc < 2 || HvrFlagGiven(argc, argv, "help")) {
        HvrShowHelp(argc, argv);
        ProcCleanup(1);
        return 1;
    }
    RepParamsO* params = nullptr;
    HvReportParamsO* tool = nullptr;
    MsgAddressO* channel = nullptr;
    int status = 1;
    if (HvrGatherParams(&params, &tool, &channel, argc, argv) == 1)
        status = generate(channel, params, tool);
    fflush(stdout);
    fflush(stderr);
    ObjRelease(&params);
    ObjRelease(&tool);
    if (channel != nullptr)
        MsgChannelClose(&channel);
    ProcCleanup(status);
    return status;
}
