/*
 * NAME
 *      jobmgrprobe - the scheduler's part towards job managers, played by a test process
 *      Test tooling, a scripted client that drives the real job manager.
 */
#include "jobmgrprobe.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "core/unique.h"
#include "plugin/plgpath.h"
#include "hvtest.h"
#include "messages/jobfetch.h"
#include "messages/jobstatus.h"
#include "messages/msgtypes.h"
#include "plugin/plgjobmgr.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "testplugin.h"

namespace hvtest {

namespace {

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), pool());
}

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr, pool());
    return object;
}

} // namespace

/* BuildProbeJob - "TYPE PHASEKIND TITLE PLUGIN..." (a plug-in "name*" is primary, "name+" runs after
 * failures): the job record, its phase the first; primary gets the primary plug-in's name */
JobRecordO* BuildProbeJob(std::istringstream& in, std::string& primary) {
    int32_t type = 0, kind = 0;
    std::string title;
    if (!(in >> type >> kind >> title))
        return nullptr;
    auto* phase = make<PhaseDescriptionO>(PHASE_DESCRIPTION_MAGIC, PHASE_DESCRIPTION_FORMAT);
    auto* record = make<JobRecordO>(JOB_RECORD_MAGIC, JOB_RECORD_FORMAT);
    auto* owner = make<JobOwnerO>(JOB_OWNER_MAGIC, JOB_OWNER_FORMAT);
    record->description = make<JobDescriptionO>(JOB_DESCRIPTION_MAGIC, JOB_DESCRIPTION_FORMAT);
    phase->kind = kind;
    phase->flag = 1;
    phase->plugins = ListNewFromPool(PLUGIN_DESCRIPTION_MAGIC, pool());
    StnzCreate(&phase->schedule, nullptr, "Schedule", 1);
    StnzSetKeywordFromString(&phase->schedule, "Schedule Type", "Immediate", 1);
    for (std::string name; in >> name;) {
        auto* plugin = make<PluginDescriptionO>(PLUGIN_DESCRIPTION_MAGIC, PLUGIN_DESCRIPTION_FORMAT);
        plugin->main = name.back() == '*' ? 1 : 0;
        plugin->runsAfter = name.back() == '+' ? 1 : 0;
        if (plugin->main || plugin->runsAfter)
            name.pop_back();
        if (plugin->main)
            primary = name;
        plugin->name = dup(name);
        ListAddLastItem(phase->plugins, plugin);
        ObjRelease(&plugin);
    }
    record->type = type;
    record->title = dup(title);
    JobDescriptionO* d = record->description;
    d->flag = 1;
    d->title = dup(title);
    d->client = dup(SysLocalMachineName());
    d->plugin = dup("plugA");
    d->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, pool());
    ListAddLastItem(d->phases, phase);
    ObjRelease(&phase);
    owner->uid = 1;
    owner->name = dup("admin");
    record->extensions = ListNewFromPool(0, pool());
    ListAddLastItem(record->extensions, owner);
    ObjRelease(&owner);
    return record;
}

/* AddProbeBackupNode - the first plug-in's selection tree: one backup node of the id whose client
 * is the given one ("clientA" unless named); with a set, its stream map's extension list names
 * the set and job id 42 */
void AddProbeBackupNode(JobRecordO* r, const char* id, const char* set, const char* client) {
    TreeO* tree = nullptr;
    TreeCreateFromPool(&tree, MemGetDefaultPoolId());
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    data->view.value = JOB_BACKUP_NODE_TYPE;
    data->view.text = StrDuplicateIntoPool("a backup", MemGetDefaultPoolId());
    BrowseBackupInfoO* info = nullptr;
    ObjCreate(&info, BrowseBackupInfoO, BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT,
              MemGetDefaultPoolId());
    UniqueFromString(&info->backupId, id);
    info->text2 = StrDuplicateIntoPool(client != nullptr ? client : "clientA", MemGetDefaultPoolId());
    ListO* map = ListNewFromPool(0, MemGetDefaultPoolId());
    if (set != nullptr) {
        BrowseBackupInfoExtO* ext = nullptr;
        ObjCreateInternal(reinterpret_cast<void**>(&ext), int32_t(sizeof(BrowseBackupInfoExtO)),
                          BROWSE_BACKUP_INFO_EXT_MAGIC, BROWSE_BACKUP_INFO_EXT_FORMAT, nullptr,
                          MemGetDefaultPoolId());
        ext->backupSet = StrDuplicateIntoPool(set, MemGetDefaultPoolId());
        ext->jobId = 42;
        ListSetExtensionItem(reinterpret_cast<ListO**>(&map->cookie), ext);
        ObjRelease(&ext);
    }
    info->object1 = map;
    data->object2 = info;
    TreeAddRootItem(data, tree);
    ObjRelease(&data);
    auto* phase = static_cast<PhaseDescriptionO*>(r->description->phases->first->item);
    auto* plugin = static_cast<PluginDescriptionO*>(phase->plugins->first->item);
    ObjRelease(&plugin->tree);
    plugin->tree = tree;
}

namespace {

/* ---- a test process in the scheduler's place: the abort and stop a monitor would ask for ---- */

void* probeArgs(ProbeJob& j) {
    auto* instance = make<SchedJobInstanceO>(JOB_INSTANCE_MAGIC, JOB_INSTANCE_FORMAT);
    instance->jobId = j.id;
    instance->phase = 1;
    instance->instance = 1;
    instance->sessionId = ObjUniqueNewSessionId(j.id, 1, 1);
    auto* args =
        make<SchedJobInterfaceArgsO>(SCHED_JOB_INTERFACE_ARGS_MAGIC, SCHED_JOB_INTERFACE_ARGS_FORMAT);
    args->instance = instance;
    args->owner = make<JobOwnerO>(JOB_OWNER_MAGIC, JOB_OWNER_FORMAT);
    args->owner->uid = 1;
    args->owner->name = dup("admin");
    return args;
}

void sendAlienExitStatus(MsgAddressO* manager) {
    auto* body = make<JmgrReturnExitStatusO>(JMGR_RETURN_EXIT_STATUS_MAGIC, JMGR_RETURN_EXIT_STATUS_FORMAT);
    body->status = 2;
    body->text = dup("not a child");
    MsgSendObject(manager, JMGR_RETURN_EXIT_STATUS_MSG, body);
    ObjRelease(&body);
}

/* serveProbe - one message of the job managers; notes "report JOB TEXT VALUE FINAL" */
void serveProbe(MsgMessageO* m, std::vector<ProbeJob>& jobs, const std::string& notes) {
    if (m->type == PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG) {
        auto* r = static_cast<PmgrGiveServiceATaskReturnO*>(m->body);
        for (ProbeJob& j : jobs)
            if (ObjCheckType(r, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) && r->taskId == j.id &&
                r->started != nullptr) {
                ObjIncRefCount(r->started);
                j.manager = r->started;
            }
    } else if (m->type == SCHED_GET_JOB_REQUEST_MSG) {
        auto* request = static_cast<SchedGetJobRequestO*>(m->body);
        auto* reply = make<SchedGetJobReplyO>(SCHED_GET_JOB_REPLY_MAGIC, SCHED_GET_JOB_REPLY_FORMAT);
        for (ProbeJob& j : jobs)
            if (ObjCheckType(request, SCHED_GET_JOB_REQUEST_MAGIC) && request->jobId == j.id) {
                std::istringstream in(j.job);
                std::string primary;
                JobRecordO* record = BuildProbeJob(in, primary);
                record->jobId = j.id;
                if (j.shape)
                    j.shape(record);
                if (!j.client.empty()) {
                    MemFree(&record->description->client);
                    record->description->client = dup(j.client);
                }
                reply->record = record;
                reply->success = 1;
            }
        MsgSendReply(m, SCHED_GET_JOB_REPLY_MSG, reply);
        ObjRelease(&reply);
        /* A request for job data from a process that is not a plug-in of the job. */
        for (ProbeJob& j : jobs)
            if (ObjCheckType(request, SCHED_GET_JOB_REQUEST_MAGIC) && request->jobId == j.id &&
                j.cue == "alien")
                MsgSendObject(m->source, JMGR_REQUEST_TITLE_MSG, nullptr);
    } else if (m->type == SCHED_REPORT_JOB_STATUS_MSG) {
        auto* report = static_cast<SchedReportJobStatusO*>(m->body);
        if (!ObjCheckType(report, SCHED_REPORT_JOB_STATUS_MAGIC))
            return;
        auto* instance = static_cast<SchedJobInstanceO*>(report->instance);
        char value[16];
        snprintf(value, sizeof value, "0x%x", unsigned(report->exitStatus));
        hvtest::AppendLine(notes, "report " + std::to_string(instance->jobId) + " " +
                                      (report->text != nullptr ? report->text : "") + " " + value + " " +
                                      std::to_string(report->finished));
        for (ProbeJob& j : jobs)
            if (j.id == instance->jobId && report->finished) {
                j.finished = true;
                MsgSendReply(m, SCHED_JOB_FINISHED_MSG, nullptr);
            }
    }
}

/* RunProbeScheduler - gives each job to a "Job Manager", cues it once its plug-in runs, and serves it
 * until every job has its final report (or a minute and a half passed) */
} // namespace

int RunProbeScheduler(std::vector<ProbeJob> jobs, const std::string& home) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Scheduler in a test", PROC_TAG_END))
        return 90;
    int result = ServeProbeJobs(jobs, home);
    ProcCleanup(0);
    return result;
}

int ServeProbeJobs(std::vector<ProbeJob>& jobs, const std::string& home) {
    for (ProbeJob& j : jobs) {
        ProcAddressO* address = nullptr;
        ProcCreateAddress(&address, SysLocalMachineName(), "Job Manager", j.interfaceType);
        void* args = probeArgs(j);
        ProcGiveServiceATask(address, nullptr, nullptr, 0, args, j.id);
        ObjRelease(&args);
        ObjRelease(&address);
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    auto allDone = [&] {
        return std::all_of(jobs.begin(), jobs.end(), [](const ProbeJob& j) { return j.finished; });
    };
    while (!allDone() && std::chrono::steady_clock::now() < end) {
        TimeTimeoutO* tick = nullptr;
        TimeCreateAndSetTimeout(&tick, 0, 200);
        MsgMessageO* m = nullptr;
        MsgReceive(&m, tick);
        ObjRelease(&tick);
        if (m != nullptr)
            serveProbe(m, jobs, home + "/probe.notes");
        ObjRelease(&m);
        std::vector<std::string> tasks = hvtest::TestPluginNotes(home, "task ");
        for (ProbeJob& j : jobs) {
            bool running = std::any_of(tasks.begin(), tasks.end(), [&](const std::string& t) {
                return t.find(" " + std::to_string(j.id) + " 1 1 ") != std::string::npos;
            });
            if (j.cued || j.cue.empty() || j.cue == "alien" || j.manager == nullptr || !running)
                continue;
            j.cued = true;
            if (j.cue == "stop")
                sendAlienExitStatus(j.manager);
            MsgSendObject(j.manager, j.cue == "abort" ? JMGR_ABORT_JOB_MSG : JMGR_STOP_JOB_MSG, nullptr);
        }
    }
    for (ProbeJob& j : jobs)
        ObjRelease(&j.manager);
    return allDone() ? 0 : 92;
}

int RunTaskStub(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_END))
        return 10;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* task = nullptr;
    MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit);
    ObjRelease(&task);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
