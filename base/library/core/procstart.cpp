/*
 * NAME
 *      procstart - starting programs, the process manager's pid file, process queries and
 *      the start-of-day and end-of-day lists of procmgr.cfg
 * DESCRIPTION
 *      The pid file <home>/etc/hvpmgr.pid holds the process manager's operating-system pid:
 *
 *      OFFSET  SIZE  DESCRIPTION
 *      0       12    pid, decimal, right-aligned, space-filled ("%12ld")
 *      12      1     "\n"
 *
 *      A fixed width means a rewrite in place always replaces the whole content.
 *      Start-of-day entries are stanzas [Start of Day:<name>] with "Run on Server",
 *      "Run on Client", "Optional", "Wait for Ready" and "Run order"; end-of-day entries
 *      [End of Day:<name>] with "Run on Server", "Run on Client", "Wait" (only when not 0)
 *      and "Run order".
 */
#include "core/procstart.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PROCSTART")

namespace {

constexpr const char kSodCategory[] = "Start of Day";
constexpr const char kEodCategory[] = "End of Day";
constexpr const char kRunOrder[] = "Run order";

/* The descriptor of a claimed pid file: held open (and locked) until the process ends. */
int gClaimedPidFile = -1;

struct PoolText {
    char* p = nullptr;
    explicit PoolText(char* text) : p(text) {}
    PoolText(const PoolText&) = delete;
    PoolText& operator=(const PoolText&) = delete;
    ~PoolText() {
        if (p != nullptr)
            MemFree(&p);
    }
};

struct StanzaHolder {
    StnzT* p = nullptr;
    ~StanzaHolder() {
        if (p != nullptr)
            StnzRelease(&p);
    }
};

bool sameIdentity(const StnzT* a, const char* category, const char* title) {
    auto eq = [](const char* x, const char* y) {
        return StrCompareNoCase(x != nullptr ? x : "", y != nullptr ? y : "") == 0;
    };
    return a != nullptr && eq(a->category, category) && eq(a->title, title);
}

int32_t runOrderOf(ObjStanzaO* item) {
    int32_t order = 0;
    StnzGetInteger(item->stanza, kRunOrder, 0, &order);
    return order;
}

ListNodeO* findNode(ListO* list, const char* category, const char* title) {
    for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
        auto* item = static_cast<ObjStanzaO*>(node->item);
        if (item != nullptr && sameIdentity(item->stanza, category, title))
            return node;
    }
    return nullptr;
}

/* insertEntry - place the new stanza (the caller keeps it) among the entries of its category */
int32_t insertEntry(const StnzT* entry, int32_t before, const char* reference) {
    PoolText path(CfgBuildPath("procmgr.cfg"));
    if (path.p == nullptr)
        return 0;
    hv::ScopedObject<ListO> file;
    if (!StnzLoadStanzaListFromFile(file.out(), path.p) || file.p == nullptr) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to load '%s'", path.p);
        return 0;
    }
    // Drop every stanza of the same identity, collect the others of the category.
    std::vector<ObjStanzaO*> collected;
    for (ListNodeO* node = file.p->first; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* item = static_cast<ObjStanzaO*>(node->item);
        if (item != nullptr && item->stanza != nullptr) {
            if (sameIdentity(item->stanza, entry->category, entry->title))
                ListRemoveItem(node);
            else if (StrCompareNoCase(item->stanza->category != nullptr ? item->stanza->category : "",
                                      entry->category) == 0)
                collected.push_back(item);
        }
        node = next;
    }
    std::stable_sort(collected.begin(), collected.end(),
                     [](ObjStanzaO* a, ObjStanzaO* b) { return runOrderOf(a) < runOrderOf(b); });

    StanzaHolder copy;
    if (!StnzCopy(&copy.p, entry) || !StnzSetKeywordFromInteger(&copy.p, kRunOrder, 0, 1))
        return 0;
    hv::ScopedObject<ObjStanzaO> added;
    if (!ObjStanzaCreate(added.out(), copy.p))
        return 0;
    copy.p = nullptr; // the object owns the stanza now

    bool hasReference = reference != nullptr && *reference != '\0';
    if (!collected.empty()) {
        const StnzT* refStanza = nullptr;
        size_t refIndex = 0;
        if (hasReference) {
            for (size_t i = 0; i < collected.size(); ++i)
                if (sameIdentity(collected[i]->stanza, entry->category, reference)) {
                    refStanza = collected[i]->stanza;
                    refIndex = i;
                    break;
                }
        } else {
            refIndex = before ? 0 : collected.size() - 1;
            refStanza = collected[refIndex]->stanza;
        }
        if (refStanza == nullptr) {
            ModuleTrace(2, 1, TRACE_NORMAL, "Reference '%s' not found", reference);
            return 0;
        }
        ListNodeO* refNode = findNode(file.p, refStanza->category, refStanza->title);
        if (refNode == nullptr)
            return 0;
        if (!(before ? ListInsertBefore(refNode, added.p) : ListInsertAfter(refNode, added.p)))
            return 0;
        collected.insert(collected.begin() + long(before ? refIndex : refIndex + 1), added.p);
        int32_t order = 1;
        for (ObjStanzaO* item : collected)
            if (!StnzSetKeywordFromInteger(&item->stanza, kRunOrder, order++, 1))
                return 0;
    } else {
        if (hasReference) {
            ModuleTrace(2, 1, TRACE_NORMAL, "Reference '%s' not found", reference);
            return 0;
        }
        if (!ListAddLastItem(file.p, added.p))
            return 0;
    }
    return StnzSaveStanzaListToFile(file.p, path.p) ? 1 : 0;
}

/* writePid - the own pid over the whole pid file; the claim stands either way */
int32_t writePid(int fd, const char* path) {
    ModuleTrace(8, 1, TRACE_VERBOSE, "Write out Pid");
    char text[32];
    int length = snprintf(text, sizeof text, "%12ld\n", long(getpid()));
    if (pwrite(fd, text, size_t(length), 0) != length)
        ModuleTrace(9, 1, TRACE_ALWAYS, "Failed to write '%s': %s", path, strerror(errno));
    fsync(fd);
    return 0;
}

} // namespace

extern "C" {

int32_t ProcStartProcess(int32_t* osPid, const char* path, int32_t instance) {
    if (path == nullptr)
        return 0;
    if (!FileHaveAccess(path, FILE_ACCESS_EXECUTE)) {
        ModuleTrace(3, 1, TRACE_ALWAYS, "No execute access to '%s'", path);
        return 0;
    }
    // Everything the child needs is prepared before the fork: after it only exec and _exit.
    const char* slash = strrchr(path, '/');
    std::string first = slash != nullptr ? slash + 1 : path;
    char number[24];
    snprintf(number, sizeof number, "%ld", long(instance));
    char* argv[] = {first.data(), number, nullptr};
    pid_t child = fork();
    if (child < 0) {
        int error = errno;
        ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to fork child process: %s", strerror(error));
        return 0;
    }
    if (child == 0) {
        execvp(path, argv);
        _exit(127);
    }
    if (osPid != nullptr)
        *osPid = int32_t(child);
    return 1;
}

char* ProcIdFileName(int32_t systemId) {
    char text[24];
    snprintf(text, sizeof text, "hvid%08lx", static_cast<unsigned long>(static_cast<uint32_t>(systemId)));
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

int32_t ProcPmgrIsRunning(int32_t claim) {
    PoolText path(PathHomeBuild("etc", "hvpmgr.pid", nullptr));
    if (path.p == nullptr)
        return 0;
    // Record locks belong to the process, and closing any descriptor of the file drops
    // them all: once claimed, the held descriptor answers, so a later check never
    // releases the claim by closing a second descriptor.
    if (gClaimedPidFile >= 0)
        return claim ? writePid(gClaimedPidFile, path.p) : 0;
    ModuleTrace(5, 1, TRACE_VERBOSE, "Try to open '%s'", path.p);
    int32_t fd = -1;
    if (!FileSysOpen(&fd, path.p, 516) || fd < 0)
        return 0;
    ModuleTrace(6, 1, TRACE_VERBOSE, "Try to lock it");
    if (!FileLockSetNoWait(fd, FILE_LOCK_EXCLUSIVE)) {
        FileSysClose(&fd);
        return 1;
    }
    ModuleTrace(7, 1, TRACE_VERBOSE, "Locked it");
    if (!claim) {
        FileSysClose(&fd);
        return 0;
    }
    gClaimedPidFile = fd;
    return writePid(fd, path.p);
}

int32_t ProcIsProcessRunning(int32_t systemId, const char* machineName) {
    if (machineName == nullptr)
        return 0;
    hv::ScopedObject<MsgAddressO> manager;
    hv::ScopedObject<MsgAddressO> target;
    if (!MsgCreateAddress(manager.out(), machineName, 1) ||
        !MsgCreateAddress(target.out(), machineName, systemId))
        return 0;
    hv::ScopedObject<void> body;
    if (!ObjCreateInternal(body.out(), OBJ_SIZE_UNSPECIFIED, PMGR_GET_PROCESS_STATE_MAGIC,
                           PMGR_GET_PROCESS_STATE_FORMAT, nullptr, MemGetDefaultPoolId()))
        return 0;
    *static_cast<void**>(body.p) = target.p;
    target.p = nullptr; // the body holds the reference now
    hv::ScopedObject<void> reply;
    if (!MsgWaitInterchangeInternal(reply.out(), manager.p, PMGR_GET_PROCESS_STATE_MSG, body.p,
                                    PMGR_GET_PROCESS_STATE_RETURN_MSG, PMGR_GET_PROCESS_STATE_RETURN_MAGIC) ||
        reply.p == nullptr || !ObjCheckTypeInternal(reply.p, PMGR_GET_PROCESS_STATE_RETURN_MAGIC))
        return 0;
    // "o;i;": the address, then the state.
    struct StateReturn {
        void* address;
        int32_t state;
    };
    int32_t state = static_cast<StateReturn*>(reply.p)->state;
    if (state != -1) {
        ModuleTrace(10, 1, TRACE_VERBOSE, "Process %ld is running on %s.", long(systemId), machineName);
        return 1;
    }
    ModuleTrace(11, 1, TRACE_VERBOSE, "Process %ld is not running on %s.", long(systemId), machineName);
    return 0;
}

int32_t ProcInsertSODProcess(const char* name, int32_t runOnServer, int32_t runOnClient, int32_t waitForReady,
                             int32_t optional, int32_t before, const char* reference) {
    if (name == nullptr)
        return 0;
    StanzaHolder entry;
    if (!StnzCreate(&entry.p, kSodCategory, name, 5) ||
        !StnzSetKeywordFromBoolean(&entry.p, "Run on Server", runOnServer, 1) ||
        !StnzSetKeywordFromBoolean(&entry.p, "Run on Client", runOnClient, 1) ||
        !StnzSetKeywordFromBoolean(&entry.p, "Optional", optional, 1) ||
        !StnzSetKeywordFromBoolean(&entry.p, "Wait for Ready", waitForReady, 1) ||
        !StnzSetKeywordFromInteger(&entry.p, kRunOrder, 0, 1))
        return 0;
    return insertEntry(entry.p, before, reference);
}

int32_t ProcAddSODProcessToEnd(const char* name, int32_t runOnServer, int32_t runOnClient,
                               int32_t waitForReady, int32_t optional) {
    return ProcInsertSODProcess(name, runOnServer, runOnClient, waitForReady, optional, 0, nullptr);
}

int32_t ProcAddSODProcessToBegining(const char* name, int32_t runOnServer, int32_t runOnClient,
                                    int32_t waitForReady, int32_t optional) {
    return ProcInsertSODProcess(name, runOnServer, runOnClient, waitForReady, optional, 1, nullptr);
}

int32_t ProcInsertEODProcess(const char* name, int32_t runOnServer, int32_t runOnClient, int32_t wait,
                             int32_t before, const char* reference) {
    if (name == nullptr)
        return 0;
    StanzaHolder entry;
    if (!StnzCreate(&entry.p, kEodCategory, name, 4) ||
        !StnzSetKeywordFromBoolean(&entry.p, "Run on Server", runOnServer, 1) ||
        !StnzSetKeywordFromBoolean(&entry.p, "Run on Client", runOnClient, 1) ||
        (wait != 0 && !StnzSetKeywordFromInteger(&entry.p, "Wait", wait, 1)) ||
        !StnzSetKeywordFromInteger(&entry.p, kRunOrder, 0, 1))
        return 0;
    return insertEntry(entry.p, before, reference);
}

int32_t ProcAddEODProcessToEnd(const char* name, int32_t runOnServer, int32_t runOnClient, int32_t wait) {
    return ProcInsertEODProcess(name, runOnServer, runOnClient, wait, 0, nullptr);
}

int32_t ProcAddEODProcessToBegining(const char* name, int32_t runOnServer, int32_t runOnClient,
                                    int32_t wait) {
    return ProcInsertEODProcess(name, runOnServer, runOnClient, wait, 1, nullptr);
}

} // extern "C"
