/*
 * NAME
 *      hvbackupdriver - runs a backup or a restore on a running server as the backup and
 *      restore screens would, for tests, benchmarks and an operator's first steps
 *      Test tooling, a scripted client that drives the real schedule manager.
 *
 * SYNOPSIS
 *      hvbackupdriver backup TITLE DIR
 *      hvbackupdriver restore TITLE BACKUP-TITLE OUTDIR [NAME]
 *      hvbackupdriver pick TITLE BACKUP-TITLE NAME [LOCATION]
 *      hvbackupdriver browse BACKUP-TITLE
 *      hvbackupdriver log
 *      hvbackupdriver library DIR SLOTS MEDIUM-MB [plain]
 *
 * DESCRIPTION
 *      Joins the machine of $HVHOME (adopted by its process manager) and submits an
 *      Immediate job to the schedule manager (SCHED_SUBMIT_JOB_MSG, process 5) for this
 *      machine and its "Data Plugin". A backup selects DIR, its selections held in the job,
 *      with automatic labelling of blank media. A restore asks the media manager for the
 *      backups of the plug-in on this machine made by the job BACKUP-TITLE
 *      (MMGR_BACKUP_LIST_REQUEST_MSG, process 4) and selects the newest, as the restore
 *      browse would, into OUTDIR; with NAME (a path relative to the backed-up directory,
 *      a trailing slash or none) only that entry and, for a directory, everything below it,
 *      with the directories on its way made. The submission is a local
 *      one, trusted through hookplugs.cfg (this machine's entry lists "Data Plugin" and the
 *      account).
 *
 *      The data plug-in of our own does what its script says; the driver writes the job's
 *      steps into a directory of the run's own, $HVHOME/dataplugin/runs/run-XXXXXX, which
 *      the plug-in of the job finds through runs/job-ID ($HVHOME/dataplugin/script only says
 *      "connect" and "run"), so that drivers run side by side never hand one job the steps
 *      of another: the tree of DIR in media format 1, then the backup index stored through
 *      the job manager, for a backup; the entries of the backup under OUTDIR, read from the
 *      backup's stream, for a restore. The plug-in keeps the run's notes and its list of
 *      where each entry lies in that directory; the list is kept for the restore under
 *      $HVHOME/dataplugin/backups/TITLE.
 *
 *      It then waits for the job's end, as the job manager logs it (or as the schedule
 *      manager logs the job manager's death, or that it did not run the job: an index in
 *      use by another active job, an owner without the right to run it, a job manager that
 *      did not start, with no retry scheduled), and prints "job ID", each log line of the
 *      job's session as "log ID TEXT", and "status TEXT" from the job manager's "Job Status"
 *      line, or "Job Manager died", or the schedule manager's reason (a restore first prints
 *      "backup ID").
 *
 *      With $HV_DRIVER_CLIENT naming another machine of the domain, the jobs, the backups
 *      asked for and the restore browse are that client's, and the submission goes on a
 *      channel to the schedule manager carrying the administrator's logon (a hook plug-in's
 *      trust is for its own machine only). With $HV_DRIVER_CLIENT_HOME, the client's home
 *      where this program can reach it, the runs are written under its plug-in's directory,
 *      where the client's plug-in reads them. Without it nothing is written on the client: a
 *      backup's job carries DIR, a directory of the client, ticked in its selections as the
 *      backup screen makes them (the directory is kept for the restore in
 *      $HVHOME/dataplugin/backups/TITLE/root, on this machine), and a restore's job the
 *      backed-up directory, or NAME below it, ticked and relocated to OUTDIR (an absolute
 *      directory of the client) as the restore screen makes it; "pick" names its entries
 *      below the backed-up directory in the same way, and removes no script.
 *
 *      "pick" submits a restore job as the restore screen makes it, without steps of its own:
 *      its selection tree holds the client, the plug-in and the newest backup of the job
 *      BACKUP-TITLE, and below it the path NAME (relative to the backed-up directory, one node
 *      a component), its last node ticked and, with LOCATION, relocated there. The plug-in's
 *      shared script is removed first, so that the plug-in restores the job from its selections
 *      (a driver's next backup or restore writes it again).
 *
 *      "browse" lists what the restore screen shows of the newest backup of the job
 *      BACKUP-TITLE. It logs on as ADMIN (a new server's administrator, who has no password)
 *      to this machine's auditor (AUD_LOGON_REQUEST_MSG, outside any channel), opens a
 *      channel to the media manager and gives it that logon (MSG_CHANNEL_AUTH_MSG), then
 *      expands the media manager's restore browse tree in its job view (PLUGIN_DO_ACTION_MSG,
 *      action 30, asking whether each backup's data is online): the clients, this machine's
 *      jobs, the job's backups, oldest first. It prints "backup ID" and "state N" of the
 *      newest backup node of the data plug-in (1, 2 all its data on media of the device tree,
 *      3 its index missing, 4 its index compressed) and "index PATH", where the node says its
 *      index lies. Below that node the tree is the
 *      backup's index, at the path and with the stream map the node carries: each directory
 *      is found again from the top of the index and its children listed, one level at a
 *      time, as the index browse does for a user opening every directory. Each entry is
 *      printed as "path NAME", NAME relative to the backed-up directory and as the index
 *      holds it (a newline stays in it).
 *
 *      "log" prints the log daemon's pages of $HVHOME/logs as text, wherever it runs (it
 *      reads the files and joins no machine): one line a record, oldest first, "DATE TIME
 *      ID CLASS: TEXT" (the local time; a newline of a text written as "\n"); exit status
 *      1 when there are no pages.
 *
 *      With $HV_DRIVER_NETWORK_COMPRESSION=1 the backup, restore and pick jobs carry "Network
 *      Compression" ticked, as the toggle of the backup and restore screens' advanced options
 *      leaves it: the job's "Phase Options" stanza, written from advanced options with only
 *      that box ticked (nothing else of the options changes what the job does), so that its
 *      data channels carry their blocks compressed. Without it the jobs carry no options.
 *
 *      Before a new server's first start, "library" makes the disk-file library at DIR:
 *      drives/1, ports and slots/1 to slots/SLOTS, each slot without a file getting a blank
 *      sparse medium VOLnnn of MEDIUM-MB; and, when the media database of $HVHOME holds no
 *      device yet, puts the library with its drive into the device tree, as the library
 *      configuration of the media manager would (the machine down: the media manager keeps
 *      the tree it loaded). The drive's transfer buffers take 1 MiB ("Device" "Total Buffer
 *      Size" 1048576 in its options). With "plain" the drive writes its data uncompressed
 *      ("Disk" "Compress Data" FALSE in its options), so that a segment can be cut from a
 *      medium.
 *
 * DIAGNOSTICS
 *      Exit status 0 when the job completed (for "browse": when the whole tree was walked);
 *      1 when it ended otherwise, did not end within $HV_DRIVER_SECONDS (600 by default), or
 *      was refused (the reason printed as "refused TEXT"); 2 for bad arguments. A restore that
 *      the schedule manager does not run for an index in use by another active job is
 *      submitted again, a second later, until that time is up. A submission nobody took
 *      (the schedule manager between two runs: its process manager starts it again when
 *      it dies) is sent again a tenth of a second later, within the minute the driver waits
 *      for the schedule manager's answer ("refused the schedule manager did not come
 *      back" when that minute ends first). Run outside
 *      the network namespace in which the process manager of $HVHOME runs, it is refused at
 *      once ("refused no machine runs in this network namespace"), with that namespace and
 *      the command's prefix named on the standard error.
 */
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <string.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../base/peers/dataplugin/fmtindexline.h"
#include "auditor/audlogon.h"
#include "core/context.h"
#include "core/msgconnect.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/unique.h"
#include "jobs/jobrecord.h"
#include "database.h"
#include "devtree.h"
#include "disklibraryseed.h"
#include "logread.h"
#include "medbrowse.h"
#include "medmgr.h"
#include "messages/cmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxread.h"
#include "plugin/plgseltree.h"
#include "plugin/plggui.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgpath.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlugin = "Data Plugin";
constexpr int32_t kClientNode = 1001; /* a client at the root of a selection tree */
/* The data plug-in below it, by the id its package installs (the node type the backup screen
   gives it): a backup records it as its plug-in, and the restore screen's "Plugin" view opens
   the plug-in's node by that type's methods. */
constexpr int32_t kPluginNode = 1050000;
constexpr int32_t kScheduler = 5;
constexpr int32_t kMediaManager = 4;
constexpr const char* kAccount = "ADMIN"; /* a new server's administrator, without a password */

std::string gHome;

/* client - the machine whose plug-in runs the jobs and whose backups are asked for: the
 * machine named by $HV_DRIVER_CLIENT, or this one */
std::string client() {
    const char* named = getenv("HV_DRIVER_CLIENT");
    return named != nullptr && *named != '\0' ? named : SysLocalMachineName();
}

/* remote - whether the client is another machine than this one */
bool remote() {
    return strcasecmp(client().c_str(), SysLocalMachineName()) != 0;
}

void* logOn(const char* account);
MsgAddressO* channelTo(int32_t process, void* cookie);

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

/* clientHome - $HV_DRIVER_CLIENT_HOME, the home of another machine that this program can reach,
 * or "" */
std::string clientHome() {
    const char* other = getenv("HV_DRIVER_CLIENT_HOME");
    return other != nullptr ? other : "";
}

/* unreached - whether the client is another machine whose home is not given: its jobs carry
 * their selections as the backup and restore screens make them, and nothing is written there */
bool unreached() {
    return remote() && clientHome().empty();
}

/* pluginDir - the data plug-in's directory of the client's home ($HV_DRIVER_CLIENT_HOME when
 * the client is another machine whose home this program can reach, else $HVHOME) */
std::string pluginDir() {
    return (clientHome().empty() ? gHome : clientHome()) + "/dataplugin";
}

bool writeText(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

/* A path as a word of the plug-in's script: quoted, so that spaces and quotes stay in it. */
std::string scriptWord(const std::string& path) {
    std::ostringstream out;
    out << std::quoted(path);
    return out.str();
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
    GuiTreeDataO* root = node(kClientNode, client());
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

constexpr int32_t kMachineNode = 2;         /* a client in the backup screen's tree */
constexpr int32_t kDirectoryNode = 1050001; /* a directory below the data plug-in's node */

/* screenSelections - the backup screen's tree of the directory: this machine, the data plug-in
 * (the client's "/"), a node a component of the path and the last one ticked */
TreeO* screenSelections(const std::string& path) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* data = node(kMachineNode, client());
    TreeNodeO* at = TreeAddRootItem(data, tree);
    ObjRelease(&data);
    data = node(kPluginNode, kPlugin);
    at = TreeAddItem(data, at, TREE_LAST_CHILD);
    ObjRelease(&data);
    for (const fs::path& part : fs::path(path).relative_path()) {
        data = node(kDirectoryNode, part.string());
        data->selection = 0;
        at = TreeAddItem(data, at, TREE_LAST_CHILD);
        ObjRelease(&data);
    }
    auto* last = static_cast<GuiTreeDataO*>(at->object);
    last->flag2 = 1;
    last->selection = 2;
    return tree;
}

/* networkCompression - whether the jobs carry "Network Compression" ticked
 * ($HV_DRIVER_NETWORK_COMPRESSION=1) */
bool networkCompression() {
    const char* on = getenv("HV_DRIVER_NETWORK_COMPRESSION");
    return on != nullptr && strcmp(on, "1") == 0;
}

/* networkCompressionOptions - the "Phase Options" of advanced options whose one tick is
 * "Network Compression", written by the job library as the screens' jobs have them (a
 * duplicate kept as long as the backup, so that no retention of a duplicate is written) */
StnzT* networkCompressionOptions() {
    auto* options = DRIVER_MAKE(AdvOptionsO, ADVOPTIONS);
    if (options == nullptr)
        return nullptr;
    options->compression = 1;
    options->dupAsLongAsBackup = 1;
    StnzT* stanza = nullptr;
    if (!JobCreateOptionsStanza(&stanza, options))
        stanza = nullptr;
    ObjRelease(&options);
    return stanza;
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
    record->description->client = dup(client());
    record->description->plugin = dup(kPlugin);
    record->description->pluginType = kPluginNode;
    record->description->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(record->description->phases, phase);
    ObjRelease(&phase);
    if (networkCompression() && (record->description->options = networkCompressionOptions()) == nullptr) {
        /* a job without the tick would measure the wrong road */
        fprintf(stderr, "hvbackupdriver: cannot write the job's \"Phase Options\"\n");
        exit(1);
    }
    return record;
}

/* makeRun - a directory of the plug-in's own for one run, runs/run-XXXXXX, or "". The
 * plug-in's shared script only says to connect and run the job's own steps: those are in the
 * run's script, which the plug-in of the job finds through runs/job-ID (see submitRun). */
std::string makeRun() {
    std::error_code error;
    fs::create_directories(pluginDir() + "/runs", error);
    std::string made = pluginDir() + "/runs/run-XXXXXX";
    if (error || mkdtemp(made.data()) == nullptr)
        return "";
    /* every driver writes the same words; a rename so that no plug-in reads half of them */
    const std::string shared = pluginDir() + "/script", fresh = made + "/shared.new";
    if (!writeText(fresh, "connect\nrun\n") || rename(fresh.c_str(), shared.c_str()) != 0)
        return "";
    return made;
}

/* submit - the job to the schedule manager; its id, or 0 with the refusal printed */
int32_t submit(JobRecordO* record) {
    auto* submission = DRIVER_MAKE(SchedJobSubmissionExtO, SCHED_JOB_SUBMISSION_EXT);
    submission->jobRecord = record;
    MsgAddressO* scheduler = nullptr;
    /* A job for another machine is not a hook plug-in's own: it goes on a channel carrying the
     * administrator's logon, as the backup screen submits it. */
    if (remote()) {
        void* cookie = logOn(kAccount);
        scheduler = cookie != nullptr ? channelTo(kScheduler, cookie) : nullptr;
        ObjRelease(&cookie);
        if (scheduler == nullptr) {
            ObjRelease(&submission);
            printf("refused no channel to the schedule manager with the administrator's logon\n");
            return 0;
        }
    } else {
        MsgCreateAddress(&scheduler, SysLocalMachineName(), kScheduler);
    }
    if (MsgSendObject(scheduler, SCHED_SUBMIT_JOB_MSG, submission) != 1) {
        ObjRelease(&submission);
        ObjRelease(&scheduler);
        printf("refused could not send the submission\n");
        return 0;
    }
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    const int32_t answers[] = {SCHED_SUBMIT_JOB_REPLY_MSG, CMGR_PROCESS_UNREACHABLE_MSG, -1};
    int32_t id = 0;
    bool answered = false, away = false, lost = false;
    while (!answered && !lost && !TimeTimeoutHasExpired(limit)) {
        MsgMessageO* m = nullptr;
        MsgWaitMultipleMessagesWithTimeout(&m, nullptr, answers, limit);
        if (m == nullptr)
            continue;
        if (m->type == CMGR_PROCESS_UNREACHABLE_MSG) {
            /* Nobody took the submission: the schedule manager is between two runs (its
             * process manager starts it again when it dies). It goes again a moment later. */
            auto* notice = static_cast<CmgrProcessUnreachableO*>(m->body);
            if (ObjCheckType(notice, CMGR_PROCESS_UNREACHABLE_MAGIC) && notice->type == SCHED_SUBMIT_JOB_MSG) {
                away = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                lost = MsgSendObject(scheduler, SCHED_SUBMIT_JOB_MSG, submission) != 1;
            }
            ObjRelease(&m);
            continue;
        }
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
    ObjRelease(&submission);
    ObjRelease(&scheduler);
    if (lost)
        printf("refused could not send the submission\n");
    else if (!answered)
        printf(away ? "refused the schedule manager did not come back\n"
                    : "refused no answer from the schedule manager\n");
    return id;
}

/* submitRun - the job submitted with the run's directory named runs/job-ID for it: under
 * the exclusive lock of runs/lock from before the submission until the name is made, so that
 * the job's plug-in, which looks for the name holding the lock shared, never misses it */
int32_t submitRun(JobRecordO* record, const std::string& run) {
    int fd = open((pluginDir() + "/runs/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        if (fd >= 0)
            close(fd);
        ObjRelease(&record);
        printf("refused cannot lock the plug-in's runs\n");
        return 0;
    }
    int32_t id = submit(record);
    if (id != 0) {
        /* a name left by a job of that id before (a database made afresh) goes */
        const std::string name = pluginDir() + "/runs/job-" + std::to_string(id);
        unlink(name.c_str());
        if (symlink(fs::path(run).filename().c_str(), name.c_str()) != 0)
            printf("refused cannot name the run of job %d\n", int(id));
    }
    close(fd);
    return id;
}

int seconds() {
    const char* s = getenv("HV_DRIVER_SECONDS");
    return s != nullptr && atoi(s) > 0 ? atoi(s) : 600;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

/* The schedule manager's records of a due phase it did not run, logged in the job's session:
 * an index of the job in use by another active job, an owner without the right to run it, a
 * job without an owner, a job manager that could not be started. A retry it schedules after
 * one ("Re-schedule job %ld phase %ld for retry after failure") runs in the same session. */
constexpr int32_t kNotRun[] = {100564, 100525, 100527, 100529};
constexpr int32_t kRetryScheduled = 100531;

bool ofJob(const hvtest::LoggedRecord& r, int32_t id) {
    return r.hasSession && UniqueGetSessionJobId(&r.session) == uint32_t(id);
}

/* LogWatch - wakes its reader when a file of the log directory is written; without inotify
 * (or the directory) wait only sleeps its time */
class LogWatch {
public:
    explicit LogWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 &&
            inotify_add_watch(fd_, dir.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;
    ~LogWatch() {
        if (fd_ >= 0)
            close(fd_);
    }

    /* wait - until a write or ms milliseconds; after a write 5 ms more, so that a burst of
     * records brings one read of the log, not one a record; the events drained */
    void wait(int ms) {
        if (fd_ < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            alignas(inotify_event) char events[4096];
            while (read(fd_, events, sizeof events) > 0) {
            }
        }
    }

private:
    int fd_;
};

/* follow - waits for the end of the job's phase 1, as its job manager logs it or as the
 * schedule manager logs that it did not run it (or that its job manager died), then prints
 * the log lines of its session; 0 when the job completed. With conflict, whether the schedule
 * manager did not run it for an index in use by another active job. */
int follow(int32_t id, bool* conflict = nullptr) {
    const std::string started = "Starting job " + std::to_string(id) + " ";
    const std::string finished = "Finished job " + std::to_string(id) + ",";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds());
    std::vector<hvtest::LoggedRecord> records;
    const hvtest::LoggedRecord* start = nullptr;
    const hvtest::LoggedRecord* refused = nullptr;
    int refusals = 0; /* reads in a row that end with the phase not run */
    auto over = [&] {
        records = hvtest::ReadLoggedRecords(gHome);
        start = nullptr;
        refused = nullptr;
        for (const hvtest::LoggedRecord& r : records) {
            if ((r.logId == 100057 || r.logId == 100058) && startsWith(r.text, started))
                start = &r;
            if (ofJob(r, id) &&
                std::find(std::begin(kNotRun), std::end(kNotRun), r.logId) != std::end(kNotRun))
                refused = &r;
            else if (ofJob(r, id) && r.logId == kRetryScheduled)
                refused = nullptr;
        }
        /* A retry is logged just after the refusal: the refusal ends the job when a second
         * read still shows no retry after it. */
        refusals = refused != nullptr && (start == nullptr || start < refused) ? refusals + 1 : 0;
        if (refusals >= 2)
            return true;
        if (start == nullptr)
            return false;
        /* the job manager's own end, or the schedule manager's word that it died */
        for (const hvtest::LoggedRecord& r : records)
            if (((r.logId == 100033 && startsWith(r.text, finished)) || r.logId == 100530) &&
                UniqueCompare(&r.session, &start->session) == 0)
                return true;
        return false;
    };
    /* The log is read again as soon as the log daemon writes to it, and at least every 200 ms,
     * so the job's end is seen when it is logged, not up to a tick later. */
    LogWatch watch(gHome + "/logs");
    bool done = false;
    while (!(done = over()) && std::chrono::steady_clock::now() < end) {
        MsgWaitPoll();
        watch.wait(200);
    }
    std::string status;
    const hvtest::LoggedRecord* of =
        start != nullptr && (refused == nullptr || refused < start) ? start : refused;
    if (of != nullptr) {
        UniqueT session = of->session;
        for (const hvtest::LoggedRecord& r : records) {
            if (!r.hasSession || UniqueCompare(&r.session, &session) != 0)
                continue;
            std::string text = r.text;
            std::replace(text.begin(), text.end(), '\n', ' ');
            printf("log %d %s\n", int(r.logId), text.c_str());
            if (r.logId == 100062 && startsWith(r.text, "Job Status: "))
                status = r.text.substr(strlen("Job Status: "));
            else if (r.logId == 100530 && status.empty())
                status = r.text;
        }
        if (of == refused)
            status = refused->text;
        if (conflict != nullptr)
            *conflict = of == refused && refused->logId == kNotRun[0];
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
                    "       hvbackupdriver restore TITLE BACKUP-TITLE OUTDIR [NAME]\n"
                    "       hvbackupdriver pick TITLE BACKUP-TITLE NAME [LOCATION]\n"
                    "       hvbackupdriver browse BACKUP-TITLE\n"
                    "       hvbackupdriver log\n"
                    "       hvbackupdriver library DIR SLOTS MEDIUM-MB [plain]\n");
    return 2;
}

/* otherNetns - when the process manager of the home runs in a network namespace other than
 * this program's, that namespace's name under /run/netns ("" when it has none there); nullopt
 * when it runs here, or runs nowhere, or cannot be told. The comms port is bound to loopback,
 * and another namespace's loopback is not ours: a join from here could only wait and fail, or
 * reach a different machine listening on the same port. */
std::optional<std::string> otherNetns() {
    char text[32] = {};
    FILE* f = fopen((gHome + "/etc/hvpmgr.pid").c_str(), "r");
    if (f == nullptr)
        return std::nullopt;
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    long pid = atol(text);
    if (pid <= 0)
        return std::nullopt;
    const std::string proc = "/proc/" + std::to_string(pid);
    /* a stale pid file may name a process that is not a process manager at all */
    std::error_code error;
    std::string program = fs::read_symlink(proc + "/exe", error).filename().string();
    /* a program file replaced under the running process manager */
    if (const std::string deleted = " (deleted)";
        program.size() > deleted.size() &&
        program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
        program.resize(program.size() - deleted.size());
    if (error || program != "hvpmgr")
        return std::nullopt;
    struct stat theirs {};
    struct stat ours {};
    if (stat((proc + "/ns/net").c_str(), &theirs) != 0 || stat("/proc/self/ns/net", &ours) != 0 ||
        (theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino))
        return std::nullopt;
    for (const auto& entry : fs::directory_iterator("/run/netns", error)) {
        struct stat named {};
        if (stat(entry.path().c_str(), &named) == 0 && named.st_dev == theirs.st_dev &&
            named.st_ino == theirs.st_ino)
            return entry.path().filename().string();
    }
    return std::string();
}

int join() {
    if (std::optional<std::string> netns = otherNetns()) {
        printf("refused no machine runs in this network namespace\n");
        if (netns->empty())
            fprintf(stderr, "hvbackupdriver: the machine of %s runs in another network namespace\n",
                    gHome.c_str());
        else
            fprintf(stderr,
                    "hvbackupdriver: the machine of %s runs in the network namespace %s; run this "
                    "program there: ip netns exec %s env HVHOME=%s LD_LIBRARY_PATH=%s/lib ...\n",
                    gHome.c_str(), netns->c_str(), netns->c_str(), gHome.c_str(), gHome.c_str());
        return 0;
    }
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Backup driver", PROC_TAG_END)) {
        printf("refused cannot join the machine\n");
        return 0;
    }
    return 1;
}

/* backupBySelections - the backup of a client this program cannot reach, the directory ROOT of
 * that machine ticked in the job's selections; the directory is kept for the restore, on this
 * machine (a job's end gives no word of the entries backed up) */
int backupBySelections(const std::string& title, const std::string& root) {
    const std::string keep = saved(title);
    std::error_code error;
    fs::create_directories(keep, error);
    if (error || !writeText(keep + "/root.new", root) ||
        rename((keep + "/root.new").c_str(), (keep + "/root").c_str()) != 0) {
        fprintf(stderr, "hvbackupdriver: cannot keep the backup's directory under %s\n", keep.c_str());
        return 2;
    }
    if (!join())
        return 1;
    int32_t id = submit(job(JOB_TYPE_BACKUP, title, screenSelections(root)));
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

int backup(const std::string& title, const std::string& dir) {
    std::error_code error;
    std::string root = fs::absolute(dir, error).lexically_normal().string();
    if (root.find('\n') != std::string::npos) { /* the plug-in's script is one step a line */
        fprintf(stderr, "hvbackupdriver: a directory whose name holds a newline cannot be backed up\n");
        return 2;
    }
    if (unreached())
        return backupBySelections(title, root);
    if (error || !fs::is_directory(root)) {
        fprintf(stderr, "hvbackupdriver: %s is not a directory\n", dir.c_str());
        return 2;
    }
    std::string keep = saved(title);
    fs::create_directories(keep, error);
    /* The plug-in's index of the run starts empty in the run's own directory. */
    std::string run = makeRun();
    if (run.empty() || !writeText(run + "/script", "backup\nfmtbegin 1\nfmttree " + scriptWord(root) +
                                                       "\nfmtend\nclose\nstoreindex\n")) {
        fprintf(stderr, "hvbackupdriver: cannot write the plug-in's script under %s\n", pluginDir().c_str());
        return 2;
    }
    if (!join())
        return 1;
    int32_t id = submitRun(job(JOB_TYPE_BACKUP, title, selections(root)), run);
    if (id == 0) {
        ProcCleanup(3);
        return 3;
    }
    printf("job %d\n", int(id));
    fflush(stdout);
    int result = follow(id);
    if (result == 0)
        fs::copy_file(run + "/fmtindex", keep + "/index", fs::copy_options::overwrite_existing, error);
    ProcCleanup(result); /* it ends the process: 0, or 1 for any other result */
    return result;
}

/* ask - a request to the media manager and its answer of the reply type (one reference), or null */
MsgMessageO* askMediaManager(int32_t type, void* body, int32_t replyType) {
    MsgAddressO* media = nullptr;
    MsgCreateAddress(&media, SysLocalMachineName(), kMediaManager);
    int32_t sent = MsgSendObject(media, type, body);
    ObjRelease(&media);
    if (sent != 1)
        return nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgMessageO* m = nullptr;
    MsgWaitMessageWithTimeout(&m, nullptr, replyType, limit);
    ObjRelease(&limit);
    return m;
}

/* fullRecord - the whole backup record of the id (MMGR_GET_BACKUP_RECORD_MSG), or null */
MedMgrBackupRecordO* fullRecord(const UniqueT& backupId) {
    auto* request = DRIVER_MAKE(MedMgrGetBackupRecordO, MEDMGR_GET_BACKUP_RECORD);
    request->id = ObjUniqueNewInternal(&backupId);
    MsgMessageO* m = askMediaManager(MMGR_GET_BACKUP_RECORD_MSG, request, MMGR_BACKUP_RECORD_MSG);
    ObjRelease(&request);
    auto* reply = m != nullptr ? static_cast<MedMgrGotBackupRecordO*>(m->body) : nullptr;
    MedMgrBackupRecordO* record = nullptr;
    if (ObjCheckType(reply, MEDMGR_GOT_BACKUP_RECORD_MAGIC) &&
        ObjCheckType(reply->record, MEDMGR_BACKUP_RECORD_MAGIC)) {
        record = static_cast<MedMgrBackupRecordO*>(reply->record);
        ObjIncRefCount(record);
    }
    ObjRelease(&m);
    return record;
}

/* lastBackup - the newest backup record of this machine's data plug-in made by the job of the
 * title, as the media manager lists them (MMGR_BACKUP_LIST_REQUEST_MSG); null when none */
MedMgrBackupRecordO* lastBackup(const std::string& jobName) {
    auto* request = DRIVER_MAKE(MedMgrBackupListRequestO, MEDMGR_BACKUP_LIST_REQUEST);
    request->client = dup(client());
    request->plugin = dup(kPlugin);
    request->jobName = dup(jobName);
    MsgMessageO* m = askMediaManager(MMGR_BACKUP_LIST_REQUEST_MSG, request, MMGR_BACKUP_LIST_REPLY_MSG);
    ObjRelease(&request);
    MedMgrBackupRecordO* found = nullptr;
    auto* reply = m != nullptr ? static_cast<MedMgrListReplyO*>(m->body) : nullptr;
    if (ObjCheckType(reply, MEDMGR_BACKUP_LIST_REPLY_MAGIC) && reply->list != nullptr)
        for (ListNodeO* n = reply->list->first; n != nullptr; n = n->next) {
            auto* record = static_cast<MedMgrBackupRecordO*>(n->item);
            if (ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC) &&
                (found == nullptr || record->date >= found->date)) {
                ObjRelease(&found);
                ObjIncRefCount(record);
                found = record;
            }
        }
    ObjRelease(&m);
    /* The list holds the records in part: the stream map comes with the whole record. */
    MedMgrBackupRecordO* whole = found != nullptr ? fullRecord(found->backupId) : nullptr;
    ObjRelease(&found);
    return whole;
}

/* restoreSelections - the backup at the root of the tree, as the restore browse shows it */
TreeO* restoreSelections(MedMgrBackupRecordO* record) {
    auto* info = DRIVER_MAKE(BrowseBackupInfoO, BROWSE_BACKUP_INFO);
    info->backupId = record->backupId;
    info->plugin = dup(record->pluginName != nullptr ? record->pluginName : kPlugin);
    GuiTreeDataO* data = node(JOB_BACKUP_NODE_TYPE, record->jobName != nullptr ? record->jobName : "");
    data->object2 = info;
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeAddRootItem(data, tree);
    ObjRelease(&data);
    return tree;
}

/* streamOf - the text of the record's first stream id, or "" */
std::string streamOf(MedMgrBackupRecordO* record) {
    for (ListNodeO* n = record->streamMap != nullptr ? record->streamMap->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC))
            return UniqueToString(&static_cast<BackupIndexStreamMapEntryO*>(n->item)->globalId);
    return "";
}

/* oneEntry - the plug-in's list of the backup kept to the entry NAME and, for a directory,
 * everything below it, as INDEX; a trailing slash of NAME names the same entry */
bool oneEntry(const std::string& keep, std::string name, const std::string& index) {
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    std::ifstream in(keep + "/index");
    std::ofstream out(index, std::ios::trunc);
    std::string kind, entry;
    int64_t start = 0, end = 0;
    bool found = false, below = false;
    while (FmtIndexRead(in, kind, start, end, entry)) {
        if (entry == name && !found) {
            FmtIndexWrite(out, kind, start, end, entry);
            found = true;
            below = kind == "dir";
        } else if (below && entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                   entry[name.size()] == '/')
            FmtIndexWrite(out, kind, start, end, entry);
    }
    out.close();
    return found && out;
}

/* submitRestore - a restore submitted by submitted() and followed to its end: the job manager
 * of the backup just followed logs its end a moment before it exits, and the schedule
 * manager holds the backup's index until it has heard of that exit, so a restore refused for
 * the index meanwhile is submitted again. The job's result, or 3 when it was refused. */
template <typename Submit> int submitRestore(Submit submitted) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds());
    int result = 1;
    for (bool conflict = true; conflict;) {
        int32_t id = submitted();
        if (id == 0)
            return 3;
        printf("job %d\n", int(id));
        fflush(stdout);
        conflict = false;
        result = follow(id, &conflict);
        conflict = conflict && std::chrono::steady_clock::now() < end;
        if (conflict) {
            TimeTimeoutO* pause = nullptr;
            TimeCreateAndSetTimeout(&pause, 1, 0);
            MsgWaitPollWithTimeout(pause);
            ObjRelease(&pause);
        }
    }
    return result;
}

int restoreBySelections(const std::string& title, const std::string& backupTitle, const std::string& out,
                        std::string only);

int restore(const std::string& title, const std::string& backupTitle, const std::string& out,
            const std::string& only) {
    if (unreached())
        return restoreBySelections(title, backupTitle, out, only);
    std::string keep = saved(backupTitle);
    if (access((keep + "/index").c_str(), R_OK) != 0) {
        fprintf(stderr, "hvbackupdriver: no completed backup \"%s\" made by this program\n",
                backupTitle.c_str());
        return 2;
    }
    std::string run = makeRun();
    if (run.empty()) {
        fprintf(stderr, "hvbackupdriver: cannot make the plug-in's run under %s\n", pluginDir().c_str());
        return 2;
    }
    std::string index = keep + "/index";
    if (!only.empty()) {
        index = run + "/restore.index";
        if (!oneEntry(keep, only, index)) {
            fprintf(stderr, "hvbackupdriver: the backup \"%s\" holds no entry %s\n", backupTitle.c_str(),
                    only.c_str());
            return 2;
        }
    }
    std::error_code error;
    std::string target = fs::absolute(out, error).lexically_normal().string();
    if (!error && target.find('\n') == std::string::npos) /* the script's one step a line */
        fs::create_directories(target, error);
    if (error || target.find('\n') != std::string::npos) {
        fprintf(stderr, "hvbackupdriver: cannot make %s\n", out.c_str());
        return 2;
    }
    if (!join())
        return 1;
    MedMgrBackupRecordO* record = lastBackup(backupTitle);
    std::string stream = record != nullptr ? streamOf(record) : "";
    if (stream.empty()) {
        printf("refused the media manager holds no backup \"%s\" of this machine\n", backupTitle.c_str());
        ObjRelease(&record);
        ProcCleanup(3);
        return 3;
    }
    printf("backup %s\n", UniqueToString(&record->backupId));
    if (!writeText(run + "/script", "restore " + stream + "\nfmtrestore 1 " + scriptWord(index) + " " +
                                        scriptWord(target) + "\nrestoreclose\n")) {
        ObjRelease(&record);
        ProcCleanup(2);
        return 2;
    }
    int result = submitRestore(
        [&] { return submitRun(job(JOB_TYPE_RESTORE, title, restoreSelections(record)), run); });
    ObjRelease(&record);
    ProcCleanup(result);
    return result;
}

/* pickedSelections - the restore screen's tree: client, plug-in, the backup, then the path's
 * nodes, the last ticked and, with a location, relocated there */
TreeO* pickedSelections(MedMgrBackupRecordO* record, const std::string& name, const std::string& location,
                        const std::string& newName = "") {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* data = node(kClientNode, client());
    TreeNodeO* at = TreeAddRootItem(data, tree);
    ObjRelease(&data);
    data = node(kPluginNode, kPlugin);
    at = TreeAddItem(data, at, TREE_LAST_CHILD);
    ObjRelease(&data);
    TreeO* backup = restoreSelections(record);
    void* item = backup->first->object;
    ObjIncRefCount(item);
    at = TreeAddItem(item, at, TREE_LAST_CHILD);
    ObjRelease(&item);
    ObjRelease(&backup);
    std::istringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty())
            continue;
        data = node(0, part);
        data->selection = 0;
        at = TreeAddItem(data, at, TREE_LAST_CHILD);
        ObjRelease(&data);
    }
    auto* last = static_cast<GuiTreeDataO*>(at->object);
    last->flag2 = 1;
    last->selection = 2;
    if (!location.empty() || !newName.empty()) {
        auto* relocate = DRIVER_MAKE(GuiRelocateNodeO, GUI_RELOCATE_NODE);
        relocate->newLocation = location.empty() ? nullptr : dup(location);
        relocate->newName = newName.empty() ? nullptr : dup(newName);
        last->rename = relocate;
    }
    return tree;
}

/* joinedNewest - once this program has joined the machine, the newest backup of the job
 * BACKUP-TITLE, its id printed; null when there is none (the refusal printed, the end code in
 * *refused) */
MedMgrBackupRecordO* joinedNewest(const std::string& backupTitle, int* refused) {
    if (!join()) {
        *refused = 1;
        return nullptr;
    }
    MedMgrBackupRecordO* record = lastBackup(backupTitle);
    if (record == nullptr) {
        printf("refused the media manager holds no backup \"%s\" of this machine\n", backupTitle.c_str());
        ProcCleanup(3);
        *refused = 3;
        return nullptr;
    }
    printf("backup %s\n", UniqueToString(&record->backupId));
    return record;
}

/* keptRoot - the client's directory that the backup of the title by backupBySelections ticked,
 * or "" */
std::string keptRoot(const std::string& backupTitle) {
    std::ifstream in(saved(backupTitle) + "/root");
    std::string root;
    return std::getline(in, root) ? root : "";
}

/* restoreBySelections - the restore of a backup made by backupBySelections into OUT of the
 * client, as the restore screen makes it: the backed-up directory (or the entry ONLY below it)
 * ticked, and relocated so that it is made as OUT (or under OUT on the path of ONLY) */
int restoreBySelections(const std::string& title, const std::string& backupTitle, const std::string& out,
                        std::string only) {
    const std::string root = keptRoot(backupTitle);
    if (root.empty()) {
        fprintf(stderr, "hvbackupdriver: no completed backup \"%s\" made by this program\n",
                backupTitle.c_str());
        return 2;
    }
    const fs::path target = fs::path(out).lexically_normal();
    while (!only.empty() && only.back() == '/')
        only.pop_back();
    const fs::path entry = fs::path(only).lexically_normal();
    if (!target.is_absolute() || target.relative_path().empty() || out.find('\n') != std::string::npos ||
        (!only.empty() && (entry.is_absolute() || *entry.begin() == ".."))) {
        fprintf(stderr, "hvbackupdriver: the restore of another machine goes to an absolute directory of it, "
                        "an entry below the backed-up directory\n");
        return 2;
    }
    int refused = 0;
    MedMgrBackupRecordO* record = joinedNewest(backupTitle, &refused);
    if (record == nullptr)
        return refused;
    const fs::path whole = only.empty() ? fs::path(root) : fs::path(root) / entry;
    const std::string location =
        only.empty() ? target.parent_path().string() : (target / entry).parent_path().string();
    const std::string newName = only.empty() ? target.filename().string() : "";
    int result = submitRestore([&] {
        return submit(job(JOB_TYPE_RESTORE, title,
                          pickedSelections(record, whole.relative_path().string(), location, newName)));
    });
    ObjRelease(&record);
    ProcCleanup(result);
    return result;
}

int pick(const std::string& title, const std::string& backupTitle, const std::string& name,
         const std::string& location) {
    int refused = 0;
    MedMgrBackupRecordO* record = joinedNewest(backupTitle, &refused);
    if (record == nullptr)
        return refused;
    /* a backup of a client this program cannot reach names its entries from the client's "/" */
    std::string picked = name;
    if (unreached())
        picked = (fs::path(keptRoot(backupTitle)) / name).relative_path().string();
    else
        unlink((pluginDir() + "/script").c_str());
    int result = submitRestore(
        [&] { return submit(job(JOB_TYPE_RESTORE, title, pickedSelections(record, picked, location))); });
    ObjRelease(&record);
    ProcCleanup(result);
    return result;
}

/* ---- The restore browse, as the restore screen walks it ---- */

constexpr int32_t kExpandAction = 30;  /* expand a node of the media manager's tree */
constexpr int32_t kJobView = 3;        /* clients, then jobs, then backups */
constexpr int32_t kBrowseSeconds = 30; /* the screen's wait for an answer */

/* logOn - the account's logon, asked of this machine's auditor outside any channel: the
 * auditor's cookie (one reference), or null */
void* logOn(const char* account) {
    auto* request = DRIVER_MAKE(AudLogonRequestO, AUD_LOGON_REQUEST);
    request->account = dup(account);
    MsgAddressO* auditor = nullptr;
    MsgCreateAddress(&auditor, SysLocalMachineName(), MSG_AUDITOR_PROCESS_ID);
    int32_t sent = MsgSendObject(auditor, AUD_LOGON_REQUEST_MSG, request);
    ObjRelease(&request);
    void* cookie = nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, kBrowseSeconds, 0);
    MsgMessageO* m = nullptr;
    if (sent == 1)
        MsgWaitMessageWithTimeout(&m, auditor, AUD_LOGON_RESPONSE_MSG, limit);
    auto* response = m != nullptr ? static_cast<AudLogonResponseO*>(m->body) : nullptr;
    if (ObjCheckType(response, AUD_LOGON_RESPONSE_MAGIC) && response->success &&
        response->result != nullptr) {
        cookie = response->result;
        ObjIncRefCount(cookie);
    }
    ObjRelease(&m);
    ObjRelease(&limit);
    ObjRelease(&auditor);
    return cookie;
}

/* channelTo - a channel to the process of this machine carrying the logon, or null */
MsgAddressO* channelTo(int32_t process, void* cookie) {
    MsgAddressO* peer = nullptr;
    MsgCreateAddress(&peer, SysLocalMachineName(), process);
    ObjStringO* name = ObjStringNew("GUI");
    MsgAddressO* channel = nullptr;
    if (MsgChannelOpenInternal(&channel, peer, name, nullptr, 0, 1, 1) != 1)
        channel = nullptr;
    ObjRelease(&name);
    ObjRelease(&peer);
    /* The logon goes first on the channel, so the process has it for every request. */
    if (channel != nullptr && MsgSendObject(channel, MSG_CHANNEL_AUTH_MSG, cookie) != 1)
        ObjRelease(&channel);
    return channel;
}

/* mediaChannel - a channel to the media manager carrying the logon, or null */
MsgAddressO* mediaChannel(void* cookie) {
    return channelTo(kMediaManager, cookie);
}

GuiTreeDataO* itemOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

std::string nameOf(TreeNodeO* node) {
    GuiTreeDataO* item = itemOf(node);
    return item != nullptr && item->view.text != nullptr ? item->view.text : "";
}

/* expand - the node below the path opened by the media manager: the answer's tree (one
 * reference), whose root is the node with the next level as its children, or null */
TreeO* expand(MsgAddressO* channel, const std::vector<std::string>& path, GuiTreeDataO* node) {
    auto* action = DRIVER_MAKE(MedMgrDoActionO, PLUGIN_DO_ACTION);
    action->action = kExpandAction;
    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& name : path) {
        ObjStringO* s = ObjStringNew(name.c_str());
        ListPushLastItemInternal(names, reinterpret_cast<void**>(&s));
    }
    action->path = names;
    ObjIncRefCount(node);
    action->node = node;
    auto* filter = DRIVER_MAKE(RestoreFilterO, RESTORE_FILTER);
    filter->lFrom = -1;
    filter->lTo = -1;
    filter->lView = kJobView;
    filter->bCheckOnline = 1;
    action->qualifier = filter;
    int32_t sent = MsgSendObject(channel, PLUGIN_DO_ACTION_MSG, action);
    ObjRelease(&action);
    if (sent != 1)
        return nullptr;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, kBrowseSeconds, 0);
    MsgMessageO* m = nullptr;
    MsgWaitMessageWithTimeout(&m, channel, PLUGIN_UPDATE_TREE_MSG, limit);
    ObjRelease(&limit);
    auto* update = m != nullptr ? static_cast<PluginUpdateTreeO*>(m->body) : nullptr;
    TreeO* tree = nullptr;
    if (ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) && update->action == 2 && update->tree != nullptr) {
        tree = update->tree;
        ObjIncRefCount(tree);
    }
    ObjRelease(&m);
    return tree;
}

/* childNamed - the first node of the list of siblings of that name (as the media manager
 * compares names: without regard to case), or null */
TreeNodeO* childNamed(TreeNodeO* first, const std::string& name) {
    for (TreeNodeO* n = first; n != nullptr; n = n->next)
        if (strcasecmp(nameOf(n).c_str(), name.c_str()) == 0)
            return n;
    return nullptr;
}

/* newestBackup - the backup node of this machine's data plug-in that the media manager lists
 * last below the job (its backups come oldest first), or null; the tree the node lies in is
 * kept in *held */
TreeNodeO* newestBackup(MsgAddressO* channel, const std::string& jobName, TreeO** held, std::string* why) {
    const std::string client = ::client();
    GuiTreeDataO* top = node(kClientNode, "Restore");
    TreeO* clients = expand(channel, {}, top);
    ObjRelease(&top);
    TreeNodeO* me = clients != nullptr ? childNamed(clients->first, client) : nullptr;
    if (me == nullptr) {
        *why = clients == nullptr ? "the media manager did not list the clients"
                                  : "the media manager lists no backups of this machine";
        ObjRelease(&clients);
        return nullptr;
    }
    TreeO* jobs = expand(channel, {client}, itemOf(me));
    ObjRelease(&clients);
    TreeNodeO* job =
        jobs != nullptr && jobs->first != nullptr ? childNamed(jobs->first->firstChild, jobName) : nullptr;
    if (job == nullptr) {
        *why = "the media manager holds no backup \"" + jobName + "\" of this machine";
        ObjRelease(&jobs);
        return nullptr;
    }
    TreeO* backups = expand(channel, {client, nameOf(job)}, itemOf(job));
    ObjRelease(&jobs);
    TreeNodeO* newest = nullptr;
    for (TreeNodeO* n = backups != nullptr && backups->first != nullptr ? backups->first->firstChild
                                                                        : nullptr;
         n != nullptr; n = n->next) {
        GuiTreeDataO* item = itemOf(n);
        auto* info = item != nullptr ? static_cast<BrowseBackupInfoO*>(item->object2) : nullptr;
        if (item != nullptr && item->view.value == JOB_BACKUP_NODE_TYPE &&
            ObjCheckType(info, BROWSE_BACKUP_INFO_MAGIC) && info->plugin != nullptr &&
            strcasecmp(info->plugin, kPlugin) == 0)
            newest = n;
    }
    if (newest == nullptr) {
        *why = "the media manager lists no backup of \"" + jobName + "\" by the " + kPlugin;
        ObjRelease(&backups);
        return nullptr;
    }
    *held = backups;
    return newest;
}

/* IndexBrowse - below the backup node the tree is the backup's index, opened by the path and
 * with the stream map the node carries; each node is found again from the top of the index
 * by the names on its way and its children listed, one level per request, so that a walk
 * goes as a user opening every directory would. Names are printed as the index holds them. */
class IndexBrowse {
public:
    explicit IndexBrowse(BackupIndexCursorO* cursor) : cursor_(cursor) {}

    /* walk - every entry below the path, each printed as "path NAME"; false when a node the
     * index listed cannot be found again or listed */
    bool walk(std::vector<PathComponentO*>& path) {
        std::vector<Child> children;
        bool listed = list(path, &children);
        bool whole = listed;
        for (Child& child : children) {
            if (!listed)
                break;
            path.push_back(child.component);
            std::string name;
            for (PathComponentO* c : path)
                name += (name.empty() ? "" : "/") + std::string(c->name != nullptr ? c->name : "");
            printf("path %s\n", name.c_str());
            ++printed;
            if (child.container)
                whole = walk(path) && whole;
            path.pop_back();
        }
        for (Child& child : children)
            ObjRelease(&child.component);
        return whole;
    }

    int64_t printed = 0;

private:
    struct Child {
        PathComponentO* component; /* the name and type that find the entry */
        bool container;
    };

    /* at - the cursor moved from the top of the index down the path */
    bool at(const std::vector<PathComponentO*>& path) {
        if (BackupIndexCursorSetToBOI(cursor_) != 1)
            return false;
        for (PathComponentO* c : path)
            if (BackupIndexCursorFindComponentTyped(cursor_, c, BACKUP_INDEX_MATCH_EXACT) != 1)
                return false;
        return true;
    }

    static int32_t collect(BackupIndexEntry* entry, void* argument) {
        auto* out = static_cast<std::vector<Child>*>(argument);
        PathComponentO* c = nullptr;
        if (PathComponentCreate(&c, entry->pszName != nullptr ? entry->pszName : "", entry->lType) == 1)
            out->push_back({c, false});
        return 1;
    }

    static int32_t any(BackupIndexEntry*, void* argument) {
        *static_cast<bool*>(argument) = true;
        return 0;
    }

    /* list - the children of the node at the path, each marked whether it has children */
    bool list(const std::vector<PathComponentO*>& path, std::vector<Child>* children) {
        if (!at(path) || BackupIndexCursorGetChildren(cursor_, collect, children, 0) == 0)
            return false;
        for (Child& child : *children) {
            std::vector<PathComponentO*> below = path;
            below.push_back(child.component);
            if (!at(below))
                return false;
            BackupIndexCursorGetChildren(cursor_, any, &child.container, 0);
        }
        return true;
    }

    BackupIndexCursorO* cursor_;
};

int browse(const std::string& backupTitle) {
    if (!join() || MedMgrRegisterKinds() != 1)
        return 1;
    void* cookie = logOn(kAccount);
    bool loggedOn = cookie != nullptr;
    MsgAddressO* channel = loggedOn ? mediaChannel(cookie) : nullptr;
    ObjRelease(&cookie);
    if (channel == nullptr) {
        printf("refused %s\n",
               loggedOn ? "no channel to the media manager" : "the auditor refused the logon");
        ProcCleanup(3);
        return 3;
    }
    TreeO* held = nullptr;
    std::string why;
    TreeNodeO* backup = newestBackup(channel, backupTitle, &held, &why);
    ObjRelease(&channel);
    if (backup == nullptr) {
        printf("refused %s\n", why.c_str());
        ProcCleanup(3);
        return 3;
    }
    GuiTreeDataO* item = itemOf(backup);
    auto* info = static_cast<BrowseBackupInfoO*>(item->object2);
    printf("backup %s\n", UniqueToString(&info->backupId));
    printf("state %d\n", int(item->integer));
    std::string path = info->text3 != nullptr ? info->text3 : "";
    printf("index %s\n", path.c_str());
    BackupIndexCursorO* cursor = nullptr;
    int32_t opened = item->integer == 3 || path.empty()
                         ? 0
                         : BackupIndexCursorCreate(&cursor, path.c_str(),
                                                   ObjCheckType(info->object1, LIST_MAGIC)
                                                       ? static_cast<ListO*>(info->object1)
                                                       : nullptr);
    ObjRelease(&held);
    if (opened != 1) {
        printf("refused the index of the backup cannot be read\n");
        ProcCleanup(1);
        return 1;
    }
    IndexBrowse walk(cursor);
    std::vector<PathComponentO*> top;
    bool whole = walk.walk(top);
    BackupIndexCursorRelease(&cursor);
    printf("entries %lld\n", (long long)walk.printed);
    int result = whole ? 0 : 1;
    ProcCleanup(result);
    return result;
}

/* library - a new server's disk-file library: its directories, a blank medium file in each
 * slot that has none, and, when the media database holds no device yet, the library in its
 * device tree. The media manager must be down: it keeps the tree it loaded. */
int library(const std::string& dir, int slots, int64_t megabytes, bool plain) {
    std::error_code error;
    std::string root = fs::absolute(dir, error).lexically_normal().string();
    if (slots < 1 || megabytes < 1) {
        fprintf(stderr, "hvbackupdriver: a library needs a slot and a medium size in MB\n");
        return 2;
    }
    fs::create_directories(root + "/drives/1", error);
    fs::create_directories(root + "/ports", error);
    for (int slot = 1; slot <= slots && !error; ++slot) {
        std::string place = root + "/slots/" + std::to_string(slot);
        fs::create_directories(place, error);
        char name[16];
        snprintf(name, sizeof name, "/VOL%03d", slot);
        if (!error && fs::is_empty(place, error)) {
            /* sparse: the medium takes disk space as it is written */
            FILE* f = fopen((place + name).c_str(), "w");
            bool made = f != nullptr && ftruncate(fileno(f), megabytes << 20) == 0;
            if (f != nullptr)
                fclose(f);
            if (!made) {
                fprintf(stderr, "hvbackupdriver: cannot make %s%s\n", place.c_str(), name);
                return 2;
            }
        }
    }
    if (error) {
        fprintf(stderr, "hvbackupdriver: cannot make the library under %s\n", root.c_str());
        return 2;
    }
    if (!ContextInitialize() || PathInitialize() != 1 || MedMgrRegisterKinds() != 1 ||
        MedDatabaseInitialize() != 1) {
        fprintf(stderr, "hvbackupdriver: cannot open the media database of %s\n", gHome.c_str());
        return 2;
    }
    MedDevTreeLoadSystemState();
    bool empty = MedDevTreeGetTree()->first == nullptr;
    if (empty) {
        /* 1 MiB of transfer buffers (31 blocks of 32 KB in flight where the default gives 4),
         * so that neither end of the drive's data channel waits for the other at every
         * file; plain: the drive writes its data uncompressed */
        std::vector<std::array<const char*, 3>> options{{"Device", "Total Buffer Size", "1048576"}};
        if (plain)
            options.push_back({"Disk", "Compress Data", "FALSE"});
        hvtest::AddDiskLibrary(root, "Disk Library", options);
        MedDevTreeSaveSystemState();
        printf("Wrote the device tree: the disk-file library %s, %d slots of %lld MB, its drive\n",
               root.c_str(), slots, (long long)megabytes);
    } else {
        printf("Keeping the device tree of the media database\n");
    }
    MedDevTreeRelease();
    MedDatabaseRelease();
    return 0;
}

/* log - every record of the log daemon's pages of the home, oldest first, one line each:
 * the date and time, the record's log id, its class and its text (a newline in a text kept
 * as "\\n", so that one record stays one line) */
int log() {
    if (!ContextInitialize()) {
        fprintf(stderr, "hvbackupdriver: cannot start the core library\n");
        return 1;
    }
    std::vector<hvtest::LoggedRecord> records = hvtest::ReadLoggedRecords(gHome);
    if (records.empty()) {
        fprintf(stderr, "hvbackupdriver: no log pages under %s/logs\n", gHome.c_str());
        return 1;
    }
    /* the daemon writes its pages in turn, so the page of the lowest number is not always the
     * oldest */
    std::stable_sort(records.begin(), records.end(),
                     [](const hvtest::LoggedRecord& a, const hvtest::LoggedRecord& b) {
                         return uint32_t(a.time) < uint32_t(b.time);
                     });
    for (const hvtest::LoggedRecord& r : records) {
        time_t when = time_t(uint32_t(r.time));
        struct tm tm {};
        char stamp[32] = "";
        if (localtime_r(&when, &tm) != nullptr)
            strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        std::string text;
        for (char c : r.text)
            text += c == '\n' ? std::string("\\n") : std::string(1, c);
        printf("%s %d %s: %s\n", stamp, int(r.logId), r.recordClass.c_str(), text.c_str());
    }
    return 0;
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
    if ((args.size() == 4 || args.size() == 5) && args[0] == "restore")
        return restore(args[1], args[2], args[3], args.size() == 5 ? args[4] : "");
    if ((args.size() == 4 || args.size() == 5) && args[0] == "pick")
        return pick(args[1], args[2], args[3], args.size() == 5 ? args[4] : "");
    if (args.size() == 1 && args[0] == "log")
        return log();
    if (args.size() == 2 && args[0] == "browse")
        return browse(args[1]);
    if ((args.size() == 4 || (args.size() == 5 && args[4] == "plain")) && args[0] == "library")
        return library(args[1], atoi(args[2].c_str()), atoll(args[3].c_str()), args.size() == 5);
    return usage();
}
