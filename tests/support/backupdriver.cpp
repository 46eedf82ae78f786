/*
 * NAME
 *      hvbackupdriver - runs a backup or a restore on a running server as the backup and
 *      restore screens would, for tests, benchmarks and an operator's first steps
 *
 * SYNOPSIS
 *      hvbackupdriver backup TITLE DIR
 *      hvbackupdriver restore TITLE BACKUP-TITLE OUTDIR
 *
 * DESCRIPTION
 *      Joins the machine of $HVHOME (adopted by its process manager) and submits an
 *      Immediate job to the schedule manager (SCHED_SUBMIT_JOB_MSG, process 5) for this
 *      machine and its "Data Plugin": a backup of DIR, its selections held in the job, with
 *      automatic labelling of blank media; or a restore into OUTDIR of the last backup made
 *      by this program under BACKUP-TITLE. The submission is a local one, trusted through
 *      hookplugs.cfg (this machine's entry lists "Data Plugin" and the account).
 *
 *      The data plug-in of our own does what $HVHOME/dataplugin/script says; the driver
 *      writes that script for the job: the tree of DIR in media format 1 and its index for a
 *      backup, the entries of the backup's index under OUTDIR for a restore. What a backup
 *      leaves for its restore (the plug-in's index and the stream id) is kept under
 *      $HVHOME/dataplugin/backups/TITLE.
 *
 *      It then waits for the job's end, as the job manager logs it, and prints "job ID",
 *      each log line of the job's session as "log ID TEXT", and "status TEXT" from the job
 *      manager's "Job Status" line.
 *
 * DIAGNOSTICS
 *      Exit status 0 when the job completed, 1 when it ended otherwise, 2 for bad arguments,
 *      3 when the machine could not be joined or the submission was refused, 4 when the job
 *      did not end within $HV_DRIVER_SECONDS (600 by default).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "jobs/jobrecord.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlugin = "Data Plugin";
constexpr int32_t kClientNode = 1001; /* a client at the root of a selection tree */
constexpr int32_t kPluginNode = 2001; /* a plug-in below it */
constexpr int32_t kScheduler = 5;

std::string gHome;

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}
#define DRIVER_MAKE(T, KIND) make<T>(KIND##_MAGIC, KIND##_FORMAT)

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

std::string pluginDir() {
    return gHome + "/dataplugin";
}

bool writeText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

std::string readText(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
        out.append(buffer, n);
    fclose(f);
    return out;
}

/* saved - the directory of what a backup under the title leaves for its restore */
std::string saved(const std::string& title) {
    std::string leaf;
    for (char c : title)
        leaf += (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return pluginDir() + "/backups/" + leaf;
}

GuiTreeDataO* node(int32_t type, const std::string& name) {
    auto* data = DRIVER_MAKE(GuiTreeDataO, GUI_TREE_DATA);
    data->view.value = type;
    data->view.text = dup(name);
    data->selection = 1;
    return data;
}

/* selections - this machine at the root, the data plug-in below it, the path below that */
TreeO* selections(const std::string& path) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* root = node(kClientNode, SysLocalMachineName());
    TreeNodeO* client = TreeAddRootItem(root, tree);
    ObjRelease(&root);
    GuiTreeDataO* plugin = node(kPluginNode, kPlugin);
    TreeNodeO* pluginNode = TreeAddItem(plugin, client, TREE_LAST_CHILD);
    ObjRelease(&plugin);
    GuiTreeDataO* entry = node(0, path);
    TreeAddItem(entry, pluginNode, TREE_LAST_CHILD);
    ObjRelease(&entry);
    return tree;
}

/* job - an Immediate job of the type for this machine's data plug-in over the selections */
JobRecordO* job(int32_t type, const std::string& title, TreeO* tree) {
    auto* phase = DRIVER_MAKE(PhaseDescriptionO, PHASE_DESCRIPTION);
    phase->kind = type == JOB_TYPE_BACKUP ? JOB_PHASE_BACKUP : JOB_PHASE_RESTORE;
    phase->flag = 1;
    phase->plugins = ListNewFromPool(PLUGIN_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    StnzCreate(&phase->schedule, nullptr, "Schedule", 2);
    StnzSetKeywordFromString(&phase->schedule, "Schedule Type", "Immediate", 1);
    if (type == JOB_TYPE_BACKUP) {
        auto* media = DRIVER_MAKE(MedMgrWriteMediaReqInfoO, MEDMGR_WRITE_MEDIA_REQ_INFO);
        media->autoLabel = 1;
        phase->media = media;
    }
    auto* plugin = DRIVER_MAKE(PluginDescriptionO, PLUGIN_DESCRIPTION);
    plugin->main = 1;
    plugin->name = dup(kPlugin);
    plugin->type = kPluginNode;
    plugin->tree = tree;
    ListAddLastItem(phase->plugins, plugin);
    ObjRelease(&plugin);

    auto* record = DRIVER_MAKE(JobRecordO, JOB_RECORD);
    record->type = type;
    record->title = dup(title);
    record->description = DRIVER_MAKE(JobDescriptionO, JOB_DESCRIPTION);
    record->description->kind = type == JOB_TYPE_BACKUP ? JOB_DESCRIPTION_BACKUP : JOB_DESCRIPTION_RESTORE;
    record->description->flag = 1;
    record->description->title = dup(title);
    record->description->client = dup(SysLocalMachineName());
    record->description->plugin = dup(kPlugin);
    record->description->pluginType = kPluginNode;
    record->description->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(record->description->phases, phase);
    ObjRelease(&phase);
    return record;
}

/* submit - the job to the schedule manager; its id, or 0 with the refusal printed */
int32_t submit(JobRecordO* record) {
    auto* submission = DRIVER_MAKE(SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT);
    submission->jobRecord = record;
    MsgAddressO* scheduler = nullptr;
    MsgCreateAddress(&scheduler, SysLocalMachineName(), kScheduler);
    int32_t sent = MsgSendObject(scheduler, SCHED_SUBMIT_JOB_MSG, submission);
    ObjRelease(&scheduler);
    ObjRelease(&submission);
    if (sent != 1) {
        printf("refused could not send the submission\n");
        return 0;
    }
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    int32_t id = 0;
    bool answered = false;
    while (!answered && !TimeTimeoutHasExpired(limit)) {
        MsgMessageO* m = nullptr;
        MsgWaitMessageWithTimeout(&m, nullptr, SCHED_SUBMIT_JOB_REPLY_MSG, limit);
        if (m == nullptr)
            continue;
        auto* reply = static_cast<SchedSubmitJobReplyO*>(m->body);
        if (ObjCheckType(reply, SCHED_SUBMIT_JOB_REPLY_MAGIC)) {
            answered = true;
            if (reply->success)
                id = reply->jobId;
            else
                printf("refused %s\n", reply->error != nullptr ? reply->error : "");
        }
        ObjRelease(&m);
    }
    ObjRelease(&limit);
    if (!answered)
        printf("refused no answer from the schedule manager\n");
    return id;
}

int seconds() {
    const char* s = getenv("HV_DRIVER_SECONDS");
    return s != nullptr && atoi(s) > 0 ? atoi(s) : 600;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

/* follow - waits for the end of the job's phase 1 as its job manager logs it, then prints
 * the log lines of its session; 0 when the job completed */
int follow(int32_t id) {
    const std::string started = "Starting job " + std::to_string(id) + " ";
    const std::string finished = "Finished job " + std::to_string(id) + ",";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds());
    std::vector<hvtest::LoggedRecord> records;
    const hvtest::LoggedRecord* start = nullptr;
    auto over = [&] {
        records = hvtest::ReadLoggedRecords(gHome);
        start = nullptr;
        for (const hvtest::LoggedRecord& r : records)
            if ((r.logId == 100057 || r.logId == 100058) && startsWith(r.text, started))
                start = &r;
        if (start == nullptr)
            return false;
        for (const hvtest::LoggedRecord& r : records)
            if (r.logId == 100033 && startsWith(r.text, finished) &&
                UniqueCompare(&r.session, &start->session) == 0)
                return true;
        return false;
    };
    bool done = false;
    while (!(done = over()) && std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* tick = nullptr;
        TimeCreateAndSetTimeout(&tick, 0, 200);
        MsgWaitPollWithTimeout(tick);
        ObjRelease(&tick);
    }
    std::string status;
    if (start != nullptr) {
        UniqueT session = start->session;
        for (const hvtest::LoggedRecord& r : records) {
            if (!r.hasSession || UniqueCompare(&r.session, &session) != 0)
                continue;
            std::string text = r.text;
            std::replace(text.begin(), text.end(), '\n', ' ');
            printf("log %d %s\n", int(r.logId), text.c_str());
            if (r.logId == 100062 && startsWith(r.text, "Job Status: "))
                status = r.text.substr(strlen("Job Status: "));
        }
    }
    if (!done) {
        printf("status not ended\n");
        return 4;
    }
    printf("status %s\n", status.c_str());
    return status.find("Completed") != std::string::npos && status.find("Errors") == std::string::npos ? 0
                                                                                                       : 1;
}

int usage() {
    fprintf(stderr, "usage: hvbackupdriver backup TITLE DIR\n"
                    "       hvbackupdriver restore TITLE BACKUP-TITLE OUTDIR\n");
    return 2;
}

int join() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Backup driver", PROC_TAG_END)) {
        printf("refused cannot join the machine\n");
        return 0;
    }
    return 1;
}

int backup(const std::string& title, const std::string& dir) {
    std::error_code error;
    std::string root = fs::absolute(dir, error).lexically_normal().string();
    if (error || !fs::is_directory(root)) {
        fprintf(stderr, "hvbackupdriver: %s is not a directory\n", dir.c_str());
        return 2;
    }
    std::string keep = saved(title);
    fs::create_directories(keep, error);
    /* The plug-in appends to its index: each backup starts a fresh one. */
    unlink((pluginDir() + "/fmtindex").c_str());
    unlink((pluginDir() + "/stream").c_str());
    if (!writeText(pluginDir() + "/script",
                   "backup\nfmtbegin 1\nfmttree " + root + "\nfmtend\nfmtindex\nclose\n")) {
        fprintf(stderr, "hvbackupdriver: cannot write the plug-in's script under %s\n", pluginDir().c_str());
        return 2;
    }
    if (!join())
        return 3;
    int32_t id = submit(job(JOB_TYPE_BACKUP, title, selections(root)));
    if (id == 0) {
        ProcCleanup(3);
        return 3;
    }
    printf("job %d\n", int(id));
    fflush(stdout);
    int result = follow(id);
    if (result == 0) {
        fs::copy_file(pluginDir() + "/fmtindex", keep + "/index", fs::copy_options::overwrite_existing,
                      error);
        fs::copy_file(pluginDir() + "/stream", keep + "/stream", fs::copy_options::overwrite_existing, error);
    }
    ProcCleanup(0);
    return result;
}

int restore(const std::string& title, const std::string& backupTitle, const std::string& out) {
    std::string keep = saved(backupTitle);
    std::string stream = readText(keep + "/stream");
    while (!stream.empty() && isspace(static_cast<unsigned char>(stream.back())))
        stream.pop_back();
    if (stream.empty() || access((keep + "/index").c_str(), R_OK) != 0) {
        fprintf(stderr, "hvbackupdriver: no completed backup \"%s\" made by this program\n",
                backupTitle.c_str());
        return 2;
    }
    std::error_code error;
    std::string target = fs::absolute(out, error).lexically_normal().string();
    fs::create_directories(target, error);
    if (error) {
        fprintf(stderr, "hvbackupdriver: cannot make %s\n", out.c_str());
        return 2;
    }
    if (!writeText(pluginDir() + "/script",
                   "restore " + stream + "\nfmtrestore 1 " + keep + "/index " + target + "\nrestoreclose\n"))
        return 2;
    if (!join())
        return 3;
    int32_t id = submit(job(JOB_TYPE_RESTORE, title, selections(target)));
    if (id == 0) {
        ProcCleanup(3);
        return 3;
    }
    printf("job %d\n", int(id));
    fflush(stdout);
    int result = follow(id);
    ProcCleanup(result);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* home = getenv("HVHOME");
    if (home == nullptr || *home == '\0') {
        fprintf(stderr, "hvbackupdriver: HVHOME is not set\n");
        return 2;
    }
    gHome = home;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "backup")
        return backup(args[1], args[2]);
    if (args.size() == 4 && args[0] == "restore")
        return restore(args[1], args[2], args[3]);
    return usage();
}
