/*
 * NAME
 *      hvdataplugin - a data plug-in of our own: bytes through a backup stream, extents back
 *      through a restore stream, as a script says
 *
 * DESCRIPTION
 *      Started by the process manager with its process id; it accepts the job manager's
 *      command channel, runs $HVHOME/dataplugin/script (see README.md), or the script of the
 *      job's own run directory that it names, and notes each operation's result in the notes
 *      file beside it, one line each, then reports its exit status. Random piece sizes
 *      come from a seeded generator, so a run can be repeated.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/msgwait.h"
#include "core/timeout.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "core/unique.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "plugin/backindx.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxread.h"
#include "plugin/backstream.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "plugin/plgprogress.h"
#include "plugin/reststream.h"
#include "browse.h"
#include "filesend.h"
#include "fmtindexline.h"
#include "fmtscript.h"
#include "mtfscript.h"
#include "restoresel.h"
#include "selections.h"

namespace {

namespace fs = std::filesystem;

std::string gNotes;
std::string gDir;

void note(const std::string& line) {
    FILE* f = fopen(gNotes.c_str(), "a");
    if (f == nullptr)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

std::string result(int32_t r) {
    return r == 1 ? "1" : "0";
}

struct Run {
    BackupStreamO* backup = nullptr;
    RestoreStreamO* restore = nullptr;
    BackupIndexO* index = nullptr; /* the backup's index, from the first close or storeindex */
    int32_t localId = 1;           /* the stream's id in that index */
    UniqueT stored{};              /* the backup id of the index stored last */
    bool storedOpen = false;       /* that index was stored with the backup stream still open */
    bool detailed = false;         /* the stream set its own details in the index */
    UniqueT streamId{};
    UniqueT session{};
    int64_t streamEnd = 0; /* the backup stream's position when it was closed */
    bool restored = false; /* a restore stream was made */
    std::vector<uint8_t> buffer;
    PlgMonitorO* monitor = nullptr; /* the plug-in's own progress, once a stream was given it */
};

/* duplicate - a copy of the stream backed up in this run, as a stream of the job's backup
 * record: the record's entry of that stream gives the copy its format and block size; noted
 * with the copy's id, the entry's size and required block size and the record's count of
 * streams after the copy joined it */
std::string duplicate(Run& run) {
    void* got = nullptr;
    if (run.backup != nullptr || PlgJobMgrGetBackupRecord(&got, nullptr) != 1 || got == nullptr)
        return "duplicate 0";
    auto* record = static_cast<MedMgrBackupRecordO*>(got);
    BackupIndexStreamMapEntryO* entry = nullptr;
    for (ListNodeO* n = record->streamMap != nullptr ? record->streamMap->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC) &&
            UniqueEqual(&static_cast<BackupIndexStreamMapEntryO*>(n->item)->globalId, &run.streamId))
            entry = static_cast<BackupIndexStreamMapEntryO*>(n->item);
    std::string said = "duplicate 0";
    /* The job manager tags the copy's segments with the record's backup only for a plug-in
     * that has registered that backup as the one it writes. */
    if (entry != nullptr && PlgJobMgrRegisterIndex(&record->backupId) == 1 &&
        BackupStreamCreateDuplicateStream(&run.backup, record, nullptr, entry, 0) == 1) {
        UniqueT copy = BackupStreamGetId(run.backup);
        int32_t streams = 0;
        ListGetItemCount(record->streamMap, &streams);
        said = "duplicate 1 " + std::string(UniqueToString(&copy)) + " " + std::to_string(entry->size) + " " +
               std::to_string(entry->requiredBlockSize) + " " + std::to_string(streams);
        run.streamId = copy;
        run.storedOpen = true; /* the copy belongs to the record, not to an index of this run */
    }
    ObjRelease(&got);
    return said;
}

/* progress - the plug-in's own progress memory given to the stream made last */
int32_t progress(Run& run) {
    if (run.monitor == nullptr)
        run.monitor = PlgMonitorAttach(nullptr);
    if (run.monitor == nullptr)
        return 0;
    return run.backup != nullptr ? BackupStreamProgressTo(run.backup, run.monitor)
                                 : RestoreStreamProgressTo(run.restore, run.monitor);
}

/* progressRead - the progress record as the stream left it: whose it is, the bytes it counted,
 * whether it ended and whether a media wait is still open */
std::string progressRead(Run& run) {
    auto* area =
        run.monitor != nullptr ? static_cast<uint8_t*>(PlgMonitorProgressInfoAddress(run.monitor)) : nullptr;
    if (area == nullptr)
        return "progressread 0";
    const uint32_t magic = hv::GetLe32(area + STREAM_PROGRESS_MAGIC_AT);
    const std::string whose = magic == BACKUP_STREAM_PROGRESS_MAGIC    ? "backup"
                              : magic == RESTORE_STREAM_PROGRESS_MAGIC ? "restore"
                                                                       : "none";
    return "progressread 1 " + whose + " " + std::to_string(hv::GetLe64(area + STREAM_PROGRESS_BYTES_AT)) +
           " " + std::to_string(hv::GetLe32(area + STREAM_PROGRESS_ENDED_AT)) + " " +
           (hv::GetLe64(area + STREAM_PROGRESS_START_AT) != 0 ? "started" : "unstarted");
}

/* send - a file's bytes into the backup stream in random pieces; in place when asked */
int32_t send(Run& run, const std::string& path, uint32_t seed, int32_t maxPiece, bool inPlace) {
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr || run.backup == nullptr) {
        if (in != nullptr)
            fclose(in);
        return 0;
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> pieces(1, maxPiece > 0 ? maxPiece : 1);
    run.buffer.resize(size_t(maxPiece > 0 ? maxPiece : 65536));
    int32_t ok = 1;
    while (ok) {
        int32_t want = inPlace ? 0 : pieces(random);
        if (inPlace) {
            uint8_t* at = nullptr;
            int32_t free = 0;
            if (BackupStreamGetSpace(run.backup, &at, &free) != 1) {
                ok = 0;
                break;
            }
            size_t got = fread(at, 1, size_t(free), in);
            if (got == 0)
                break;
            ok = BackupStreamSpaceUsed(run.backup, int32_t(got));
            continue;
        }
        size_t got = fread(run.buffer.data(), 1, size_t(want), in);
        if (got == 0)
            break;
        ok = BackupStreamSendData(run.backup, run.buffer.data(), int32_t(got));
    }
    fclose(in);
    return ok;
}

/* extent - the bytes of [first, last] appended to the file */
int32_t extent(Run& run, int64_t first, int64_t last, FILE* out) {
    if (run.restore == nullptr || RestoreStreamSeek(run.restore, first, last) != 1)
        return 0;
    int64_t left = last - first + 1;
    run.buffer.resize(1 << 20);
    while (left > 0) {
        int32_t n = int32_t(std::min<int64_t>(left, int64_t(run.buffer.size())));
        if (RestoreStreamReadData(run.restore, run.buffer.data(), n) != 1)
            return 0;
        if (fwrite(run.buffer.data(), 1, size_t(n), out) != size_t(n))
            return 0;
        left -= n;
    }
    return 1;
}

/* indexEntry - one entry of the backup index: depth 0 writes a marker */
bool indexEntry(BackupIndexO* index, int32_t depth, const std::string& name, int32_t type, int64_t start,
                int64_t end, int32_t stream) {
    BackupIndexEntry e{};
    e.lDepth = depth;
    e.lType = type;
    e.lLocalStreamId = stream;
    e.llStreamStart = start;
    e.llStreamEnd = end;
    e.pszName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    e.cComponentInfo2 = depth > 0 ? 1 : 0; /* the index's "/" rule follows the name */
    bool ok = BackupIndexAddEntry(index, &e) == 1;
    BackupIndexEntryRelease(&e);
    return ok;
}

/* mapStream - the backup stream joins the run's backup index (made at the first call): its entry
 * in the stream map is made by the plug-in library from the stream's id and the index, so that an
 * enciphered stream is marked encrypted and carries the key-hash block a restore checks the
 * pass phrase against; size (when above 0) is where the stream ends */
bool mapStream(Run& run, int64_t size) {
    if (run.backup == nullptr)
        return run.index != nullptr;
    if (run.index == nullptr) {
        ListO* map = ListNewFromPool(BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC, MemGetDefaultPoolId());
        const std::string path = gDir + "/backup.idx";
        /* The one delimiter rule: "/" after every component but the last, so that a reader of
         * the index (the restore search) spells an entry's path as the directory tree does */
        ListO* rules = nullptr;
        int32_t made = map != nullptr && BackupIndexAddDelimiterRule(&rules, "/", 0, 1) == 1
                           ? BackupIndexCreate(&run.index, path.c_str(), map, rules)
                           : 0;
        ObjRelease(&rules);
        ObjRelease(&map);
        if (made != 1)
            return false;
    }
    /* The stream keeps the backup id it has: the job manager answers its segment reports only
     * for a backup it holds a context of, and that comes with the stored index. */
    int32_t local = 0;
    UniqueT id = BackupStreamGetId(run.backup);
    if (BackupIndexGetLocalStreamId(run.index, &id, &local) != 1)
        return false;
    /* The record must say what the stream did: an enciphered stream in an index that does not
     * say so would be restored as its ciphertext, a plain one in an encrypted index deciphered
     * into noise. */
    if ((run.backup->encrypting != 0) != (BackupIndexIsEncrypted(run.index) == 1))
        return false;
    int32_t format = 0;
    BackupStreamGetMediaDetails(run.backup, &format, nullptr);
    BackupIndexSetStreamFormat(run.index, local, format > 0 ? format : 1);
    if (size > 0)
        BackupIndexUpdateStreamSize(run.index, local, size);
    run.localId = local;
    return true;
}

/* storeIndex - the run's backup index with the entries of fmtindex (a directory before its
 * entries, so each line's depth is its count of components), stored through the job manager,
 * which then adds the backup record */
int32_t storeIndex(Run& run) {
    if (!mapStream(run, 0))
        return 0;
    run.storedOpen = run.backup != nullptr;
    BackupIndexO* index = run.index;
    run.index = nullptr;
    bool added = indexEntry(index, 0, "", 0, 0, 0, run.localId);
    std::ifstream lines(gDir + "/fmtindex");
    std::string kind, name;
    int64_t start = 0, end = 0;
    while (added && FmtIndexRead(lines, kind, start, end, name)) {
        int32_t depth = 1 + int32_t(std::count(name.begin(), name.end(), '/'));
        std::string leaf = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
        /* typed as the browse types the plug-in's nodes, so that a restore browse of the backup
         * gets the methods of the plug-in's own nodes */
        added = indexEntry(index, depth, leaf, kind == "dir" ? kDataPluginDirNode : kDataPluginFileNode,
                           start, end, run.localId);
    }
    added = added && indexEntry(index, 0, "", 0, 0, 0, run.localId) && BackupIndexClose(index) == 1;
    if (added)
        BackupIndexId(&run.stored, index);
    int32_t ok = added ? PlgJobMgrStoreIndex(index, "Data Plugin", nullptr, 0) : 0;
    BackupIndexRelease(&index);
    return ok;
}

std::string step(Run& run, const std::string& line) {
    std::istringstream words(line);
    std::string op;
    words >> op;
    if (op == "backup") {
        int32_t r = BackupStreamCreate(&run.backup, nullptr, nullptr);
        if (r == 1)
            run.streamId = BackupStreamGetId(run.backup);
        run.storedOpen = false;
        return op + " " + result(r);
    }
    if (op == "send" || op == "inplace") {
        std::string path;
        uint32_t seed = 1;
        int32_t maxPiece = 65536;
        words >> path;
        if (op == "send")
            words >> seed >> maxPiece;
        int32_t r = send(run, path, seed, maxPiece, op == "inplace");
        int64_t at = 0;
        BackupStreamCurrentPosition(run.backup, &at);
        return op + " " + result(r) + " " + std::to_string(at);
    }
    if (op == "flush")
        return op + " " + result(BackupStreamFlushBuffer(run.backup));
    if (op == "endsegment")
        return op + " " + result(BackupStreamEndSegment(run.backup));
    if (op == "truncate") {
        int64_t at = 0;
        words >> at;
        return op + " " + result(BackupStreamTruncate(run.backup, at));
    }
    if (op == "position") {
        int64_t at = 0;
        int32_t r = BackupStreamCurrentPosition(run.backup, &at);
        return op + " " + result(r) + " " + std::to_string(at);
    }
    if (op == "close") {
        BackupStreamCurrentPosition(run.backup, &run.streamEnd);
        /* a stream whose index was stored while it was open is in that index already */
        bool mapped =
            run.backup == nullptr || run.storedOpen || run.detailed || mapStream(run, run.streamEnd);
        run.storedOpen = false;
        run.detailed = false;
        BackupStreamClose(&run.backup);
        return op + " " + result(mapped ? 1 : 0);
    }
    if (op == "storeindex") { /* noted with the ids a later restore job names */
        if (storeIndex(run) != 1)
            return op + " 0";
        std::string backupId = UniqueToString(&run.stored);
        return op + " 1 " + backupId + " " + UniqueToString(&run.streamId);
    }
    if (op == "abort") {
        BackupStreamAbort(run.backup);
        BackupStreamClose(&run.backup);
        return op + " 1";
    }
    if (op == "restore") {
        std::string id;
        if (words >> id && UniqueFromString(&run.streamId, id.c_str()) != 1)
            return op + " 0";
        int32_t r = RestoreStreamCreate(&run.restore, &run.streamId, &run.session, 1);
        run.restored = run.restored || r == 1;
        return op + " " + result(r);
    }
    if (op == "blocksize") { /* the media's block size asked for, as a plug-in extension */
        MedSelectBlockSizeO* select = nullptr;
        int32_t size = 0;
        words >> size;
        int32_t r = ObjCreate(&select, MedSelectBlockSizeO, MED_SELECT_BLOCK_SIZE_MAGIC,
                              MED_SELECT_BLOCK_SIZE_FORMAT, MemGetDefaultPoolId());
        if (r) {
            select->size = select->minimum = select->maximum = size;
            r = BackupStreamSetPluginExtension(run.backup, select);
        }
        ObjRelease(&select);
        return op + " " + result(r);
    }
    if (op == "clients") { /* the machines whose drives the stream takes; none: devmgr.cfg's */
        ListO* names = ListNewFromPool(0, MemGetDefaultPoolId());
        for (std::string name; words >> name;) {
            ObjStringO* text = ObjStringNew(name.c_str());
            ListPushLastItem(names, &text);
        }
        int32_t r = BackupStreamAcceptableDeviceClients(run.backup, names);
        ObjRelease(&names);
        return op + " " + result(r);
    }
    if (op == "details") { /* the stream's size, format and block size into the run's index */
        if (!mapStream(run, 0))
            return op + " 0";
        BackupStreamSetStreamDetails(run.backup, run.index);
        run.detailed = true;
        return op + " 1";
    }
    if (op == "duplicate")
        return duplicate(run);
    if (op == "progress")
        return op + " " + result(progress(run));
    if (op == "progressread")
        return progressRead(run);
    if (op == "restorecopy") { /* a restore stream without the record: of the stream of the id
                                * given, else of the last one made in this run */
        std::string id;
        if (words >> id && UniqueFromString(&run.streamId, id.c_str()) != 1)
            return op + " 0";
        int32_t r = RestoreStreamCreateDuplicate(&run.restore, &run.streamId, &run.session, 1);
        run.restored = run.restored || r == 1;
        return op + " " + result(r);
    }
    if (op == "sync")
        return op + " " + result(RestoreStreamEnableResyncronization(run.restore));
    if (op == "extent") {
        int64_t first = 0, last = 0;
        std::string path;
        words >> first >> last >> path;
        FILE* out = fopen(path.c_str(), "ab");
        int32_t r = out != nullptr ? extent(run, first, last, out) : 0;
        if (out != nullptr)
            fclose(out);
        return op + " " + result(r);
    }
    if (op == "peek") { /* the first COUNT bytes of [FIRST, LAST], the rest left unread */
        int64_t first = 0, last = 0;
        int32_t count = 0;
        std::string path;
        words >> first >> last >> count >> path;
        run.buffer.resize(size_t(std::max(count, 1)));
        FILE* out = fopen(path.c_str(), "ab");
        int32_t r = out != nullptr && run.restore != nullptr &&
                            RestoreStreamSeek(run.restore, first, last) == 1 &&
                            RestoreStreamReadData(run.restore, run.buffer.data(), count) == 1 &&
                            fwrite(run.buffer.data(), 1, size_t(count), out) == size_t(count)
                        ? 1
                        : 0;
        if (out != nullptr)
            fclose(out);
        return op + " " + result(r);
    }
    if (op == "extents") {
        std::string list, path;
        words >> list >> path;
        std::ifstream in(list);
        FILE* out = fopen(path.c_str(), "ab");
        int32_t r = out != nullptr ? 1 : 0;
        int count = 0;
        int64_t first = 0, last = 0;
        while (r == 1 && in >> first >> last) {
            r = extent(run, first, last, out);
            count += r;
        }
        if (out != nullptr)
            fclose(out);
        return op + " " + result(r) + " " + std::to_string(count);
    }
    if (op == "ndmpstop") { /* the backup's NDMP transfer stopped; Position as the device says */
        int32_t r = BackupStreamNdmpTransferStop(run.backup);
        int64_t at = 0;
        BackupStreamCurrentPosition(run.backup, &at);
        return op + " " + result(r) + " " + std::to_string(at);
    }
    if (op == "ndmpstart") { /* the backup hands over to an NDMP data server "ndmphost" */
        void* movers = nullptr;
        int32_t r =
            BackupStreamNdmpTransferStart(&movers, run.backup, &run.streamId, "ndmphost", 3, 0, nullptr);
        int32_t count = 0;
        if (movers != nullptr)
            ListGetItemCount(static_cast<ListO*>(movers), &count);
        ObjRelease(&movers);
        return op + " " + result(r) + " " + std::to_string(count);
    }
    if (op == "ndmpabort")
        return op + " " + result(BackupStreamNdmpTransferAbort(run.backup));
    if (op == "ndmpreset")
        return op + " " + result(BackupStreamNdmpTransferReset(run.backup));
    if (op == "ndmpseek") { /* the device placed for a window's next read */
        int64_t at = 0, length = 0;
        words >> at >> length;
        return op + " " + result(RestoreStreamNdmpSeek(run.restore, at, length));
    }
    if (op == "windowabort")
        return op + " " + result(RestoreStreamNdmpTransferAbort(run.restore));
    if (op == "windowreset")
        return op + " " + result(RestoreStreamNdmpTransferReset(run.restore));
    if (op == "ndmpwindow") { /* a restore window to an NDMP data server */
        int64_t first = 0, length = 0;
        words >> first >> length;
        void* movers = nullptr;
        int32_t r =
            RestoreStreamNdmpTransferStart(&movers, run.restore, "ndmphost", 3, first, length, 0, nullptr);
        ObjRelease(&movers);
        return op + " " + result(r);
    }
    if (op == "windowstop")
        return op + " " + result(RestoreStreamNdmpTransferStop(run.restore, 0));
    if (op == "mark") /* a time stamp, for measurements between two marks */
        return op + " " +
               std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
    if (op == "restoreclose") {
        RestoreStreamClose(&run.restore);
        return op + " 1";
    }
    std::string mtf = MtfScriptStep(op, words, run.backup, run.restore, gDir);
    if (!mtf.empty())
        return mtf;
    std::string fmt = FmtScriptStep(op, words, run.backup, run.restore, gDir);
    if (!fmt.empty())
        return fmt;
    return op + " unknown";
}

/* waitForTask - the process manager's task that started this process, a minute at most */
MsgMessageO* waitForTask() {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    MsgMessageO* task = nullptr;
    MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit);
    ObjRelease(&limit);
    return task;
}

/* connectToTaskGiver - the command channel to the job manager whose task started this
 * process: its task carries the JOB_INSTANCE (and the session), and the plug-in connects;
 * the task is released */
bool connectToTaskGiver(MsgMessageO* task, UniqueT& session, int32_t* jobId) {
    /* A plug-in gets the task in its old shape, whose first fields are the new one's. */
    auto* body = task != nullptr ? static_cast<PmgrTaskExtO*>(task->body) : nullptr;
    bool joined = (ObjCheckType(body, PMGR_TASK_EXT_MAGIC) || ObjCheckType(body, PMGR_TASK_MAGIC)) &&
                  ObjCheckType(body->taskData, JOB_INSTANCE_MAGIC) && body->requester != nullptr &&
                  PlgJobMgrGetSessionId(&session, body) == 1 && PlgJobMgrConnect(body->requester) == 1;
    if (joined)
        *jobId = static_cast<JobInstanceO*>(body->taskData)->jobId;
    ObjRelease(&task);
    return joined;
}

/* readScript - the script's steps, one a line; a first "connect" taken out and said */
std::vector<std::string> readScript(const std::string& path, bool* connect) {
    std::vector<std::string> script;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            script.push_back(line);
    *connect = !script.empty() && script.front() == "connect";
    if (*connect)
        script.erase(script.begin());
    return script;
}

/* runDirectory - the directory a driver made for the job's own run (runs/job-ID names it),
 * or "" when there is none. The driver names it under the exclusive lock of runs/lock from
 * before its submission until it knows the job's id, so that a plug-in holding the lock
 * shared finds the name of a job submitted that way. */
std::string runDirectory(const std::string& dir, int32_t jobId) {
    int fd = open((dir + "/runs/lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    std::string found;
    if (flock(fd, LOCK_SH) == 0) {
        std::error_code error;
        fs::path run = fs::canonical(dir + "/runs/job-" + std::to_string(jobId), error);
        if (!error && fs::is_regular_file(run / "script", error))
            found = run.string();
    }
    close(fd);
    return found;
}

/* selectionSteps - the steps of a job without a script, from its selection tree: the restore
 * of the backup it holds, relocated as it says, else the backup of what it marks; both below
 * the directory $HVHOME/dataplugin/top names ("/" without it), as the browse shows it. A
 * restore that cannot be run gives no steps and says why. */
std::vector<std::string> selectionSteps(const std::string& dir, bool* restoring, std::string* why) {
    std::string top = "/";
    std::ifstream named(dir + "/top");
    std::string line;
    if (std::getline(named, line) && !line.empty())
        top = line;
    void* tree = nullptr;
    if (PlgJobMgrRequestSelectionTree(&tree) != 1)
        return {};
    std::vector<std::string> steps;
    const TreeNodeO* backup = DataPluginRestoreBackupNode(static_cast<TreeO*>(tree));
    *restoring = backup != nullptr;
    if (backup != nullptr)
        steps = DataPluginRestoreSteps(backup, top, gDir, why);
    else
        steps = DataPluginSelectionSteps(static_cast<TreeO*>(tree), top);
    ObjRelease(&tree);
    return steps;
}

} // namespace

int main(int argc, char** argv) {
    /* a progress area of its own, which a stream may be given to count in */
    if (!PlgInitialize(argc, argv, 1))
        return 3;
    const char* home = getenv("HVHOME");
    std::string dir = std::string(home != nullptr ? home : ".") + "/dataplugin";
    gNotes = dir + "/notes";
    gDir = dir;
    Run run;
    /* "connect" first: the job manager of the task waits for this plug-in to connect; else
     * the job manager opens the channel */
    bool connect = false;
    std::vector<std::string> script = readScript(dir + "/script", &connect);
    /* Without a script the plug-in serves the task it is given: a GUI's browse, or a job of
     * the system's job manager, which waits for the plug-in to connect. */
    MsgMessageO* task = nullptr;
    const bool scripted = fs::exists(dir + "/script");
    /* A driver's shared script ("connect", then "run") hands its own jobs their run's steps;
     * every other task on the same server (a GUI's browse, a job submitted from elsewhere)
     * is served as it would be without a script. */
    const bool dispatching = connect && script.size() == 1 && script.front() == "run";
    if (!scripted || dispatching) {
        task = waitForTask();
        if (DataPluginIsBrowse(task)) {
            int browsed = DataPluginBrowse(task, dir);
            ObjRelease(&task);
            ProcCleanup(0);
            return browsed;
        }
        connect = true;
    } else if (connect) {
        task = waitForTask();
    }
    int32_t jobId = 0;
    if (!(connect ? connectToTaskGiver(task, run.session, &jobId) : PlgJobMgrAccept(&run.session) == 1)) {
        note(connect ? "connect 0" : "accept 0");
        return 4;
    }
    if (connect)
        note("connect 1");
    /* Without a script (or a driver's run of its own) a job backs up what its selection tree
       marks; a job that marks nothing fails rather than report a backup of nothing. */
    bool failed = false;
    bool restoring = false; /* a restore job without a script */
    std::string refused;    /* why such a restore cannot be run */
    const std::string own = dispatching ? runDirectory(dir, jobId) : "";
    if (!scripted || (dispatching && own.empty())) {
        /* each job's index of entries apart from another's, made anew */
        std::error_code error;
        gDir = dir + "/selections/job-" + std::to_string(jobId);
        fs::remove_all(gDir, error);
        fs::create_directories(gDir, error);
        script = selectionSteps(dir, &restoring, &refused);
        failed = script.empty();
        note(failed
                 ? "script 0 no selections for job " + std::to_string(jobId) +
                       (refused.empty() ? "" : ": " + refused)
                 : "selections " + std::to_string(script.size()) + " steps for job " + std::to_string(jobId));
    } else if (!script.empty() && script.front() == "run") {
        /* "run": the job's steps are those of the run directory made for it, where its notes,
         * indexes and lists are kept too, apart from the runs of other jobs at the same time. */
        script.clear();
        if (own.empty()) {
            note("run 0 no run directory for job " + std::to_string(jobId));
            failed = true;
        } else {
            gDir = own;
            gNotes = own + "/notes";
            bool ignored = false;
            script = readScript(own + "/script", &ignored);
            note("connect 1");
        }
    }
    LogSetAddress(MsgLocalAddress());
    FileSendSetSession(&run.session);
    for (const std::string& line : script) {
        /* An index of data that did not all reach the media would give the media database the
         * record of a backup that cannot be restored. */
        bool storing = line.rfind("storeindex", 0) == 0;
        std::string said = failed && storing ? "storeindex 0 after a failed step" : step(run, line);
        std::string outcome = said.substr(said.find(' ') + 1);
        /* A step refused before it wrote anything (an introduction of a name the format cannot
         * hold answers position -1) leaves the stream whole. */
        bool wroteNothing = outcome == "0 -1";
        failed = failed || outcome == "0" || (outcome.rfind("0 ", 0) == 0 && !wroteNothing) ||
                 outcome == "unknown";
        note(said);
    }
    /* The job's end says what the run did: a restore when it read a stream back, failed when
     * a step failed. */
    const int32_t kind = run.restore != nullptr || run.restored ? 2 : 1;
    if (run.restore != nullptr)
        RestoreStreamClose(&run.restore);
    if (run.backup != nullptr)
        BackupStreamClose(&run.backup);
    if (run.index != nullptr)
        BackupIndexRelease(&run.index);
    PlgMonitorDetach(&run.monitor);
    MtfScriptEnd();
    FmtScriptEnd();
    note("done");
    if (restoring && !refused.empty()) {
        /* nothing was written: the job's log says why */
        const std::string why = "Restore failed: " + refused;
        PlgJobMgrSetState(LocaleGetStaticString("Job Failed", 907));
        PlgJobMgrReturnExitStatus(2, why.c_str());
    } else if (failed && !FmtScriptUnreadEntry().empty()) {
        /* the job's log names the file left out, so that nobody takes the restore as whole */
        const std::string why =
            "Restore failed: '" + FmtScriptUnreadEntry() + "' could not be read back from the media";
        PlgJobMgrSetState(LocaleGetStaticString("Job Failed", 907));
        PlgJobMgrReturnExitStatus(2, why.c_str());
    } else if (failed && !FmtScriptUnmadeEntries().empty()) {
        /* every entry that could be made was; the media are not to blame for the others */
        const std::string why = "Restore failed: " + FmtScriptUnmadeEntries();
        PlgJobMgrSetState(LocaleGetStaticString("Job Failed", 907));
        PlgJobMgrReturnExitStatus(2, why.c_str());
    } else {
        /* A file that changed while it was read is stored as its header gives: the backup is
         * whole, with a warning. */
        PlgJobMgrCompleted(failed ? 2 : FileSendChanged() ? 1 : 0, kind);
    }
    ProcCleanup(0);
    return 0;
}
