/*
 * NAME
 *      standin_coreplugin - the stand-in index compressor: takes its task, says it is ready,
 *      and compresses or expands the index files it is sent
 */
#include "standin_coreplugin.h"

#include <stdint.h>
#include <stdlib.h>

#include <sstream>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"
#include "standin_knobs.h"

namespace hvtest {
namespace {

struct CompressIndexesO { /* CORE_COMPRESS_INDEXES "i;o;o;" */
    int32_t number;
    ListO* paths;
    void* spare;
};
struct CompressedIndexesO { /* CORE_COMPRESSED_INDEXES "i;i;o;" */
    int32_t number;
    int32_t result;
    void* spare;
};
struct CompressorStartedO { /* CORE_COMPRESSOR_STARTED "b;i;o;" */
    int32_t ready;
    int32_t batchId;
    void* address;
};

std::string homeFile(const char* name) {
    const char* h = getenv("HVHOME");
    return std::string(h != nullptr ? h : ".") + "/" + name;
}

std::string knobs() {
    return homeFile("standin-coreplugin.knobs");
}

void record(const std::string& line) {
    AppendLine(homeFile("coreplugin.rec"), line);
}

bool knob(const std::string& name) {
    std::istringstream in(ReadFile(knobs()));
    for (std::string line; std::getline(in, line);)
        if (line == name || line.rfind(name + " ", 0) == 0)
            return true;
    return false;
}

int32_t knobValue(const std::string& name, int32_t fallback) {
    std::vector<std::string> words = KnobWords(knobs(), name);
    return words.empty() ? fallback : atoi(words[0].c_str());
}

} // namespace

void RegisterCorePluginKinds() {
    const std::pair<uint32_t, const char*> kinds[] = {
        {CORE_COMPRESS_INDEXES_MAGIC, CORE_COMPRESS_INDEXES_FORMAT},
        {CORE_COMPRESSED_INDEXES_MAGIC, CORE_COMPRESSED_INDEXES_FORMAT},
        {CORE_COMPRESSOR_STARTED_MAGIC, CORE_COMPRESSOR_STARTED_FORMAT},
    };
    for (const auto& k : kinds) {
        ObjTemplateT* made = nullptr;
        ObjTemplateCreateInternal(&made, OBJ_SIZE_UNSPECIFIED, k.first, k.second, nullptr);
    }
}

namespace {

bool expand(const char* path) {
    BackupIndexO* index = nullptr;
    return BackupIndexOpen(&index, path, nullptr) == 1 && BackupIndexReleaseFull(&index, 1) == 1;
}

/* serve - one request: the work, then the answer (unless told otherwise); false ends */
bool serve(MsgMessageO* message, bool compress) {
    if (knob("die-on-request")) {
        record("died");
        return false;
    }
    if (!ObjCheckType(message->body, CORE_COMPRESS_INDEXES_MAGIC))
        return true;
    auto* request = static_cast<CompressIndexesO*>(message->body);
    int32_t result = 1;
    std::string paths;
    bool cued = compress ? KnobWords(knobs(), "compress-result").size() > 0
                         : KnobWords(knobs(), "uncompress-result").size() > 0;
    for (ListNodeO* n = request->paths != nullptr ? request->paths->first : nullptr; n != nullptr;
         n = n->next) {
        const char* path = ObjGetString(n->item) != nullptr ? ObjGetString(n->item) : "";
        paths += std::string(" ") + path;
        if (!compress && cued)
            continue; /* the cue answers for the work */
        bool done = compress ? BackupIndexCompress(path) == 1 : expand(path);
        if (!done)
            result = 0;
    }
    if (cued)
        result = knobValue(compress ? "compress-result" : "uncompress-result", result);
    record(std::string(compress ? "compress " : "uncompress ") + std::to_string(request->number) + " " +
           std::to_string(result) + paths);
    hv::ScopedObject<CompressedIndexesO> reply;
    if (ObjCreate(reply.out(), CompressedIndexesO, CORE_COMPRESSED_INDEXES_MAGIC,
                  CORE_COMPRESSED_INDEXES_FORMAT, MemGetDefaultPoolId())) {
        reply.p->number = request->number;
        reply.p->result = result;
        MsgSendReply(message, compress ? CORE_PLG_COMPRESSED_INDEXES_MSG : CORE_PLG_UNCOMPRESSED_INDEXES_MSG,
                     reply.p);
    }
    return true;
}

bool started(const PmgrTaskExtO* task) {
    bool ready = !knob("not-ready");
    hv::ScopedObject<CompressorStartedO> body;
    if (!ObjCreate(body.out(), CompressorStartedO, CORE_COMPRESSOR_STARTED_MAGIC,
                   CORE_COMPRESSOR_STARTED_FORMAT, MemGetDefaultPoolId()))
        return false;
    body.p->ready = ready ? 1 : 0;
    body.p->batchId = task->taskId;
    MsgAddressO* self = nullptr;
    MsgCreateAddress(&self, MsgGetMachineName(MsgLocalAddress()), MsgGetProcessId(MsgLocalAddress()));
    body.p->address = self;
    if (task->requester != nullptr)
        MsgSendObject(task->requester, CORE_PLG_COMPRESSOR_STARTED_MSG, body.p);
    return ready;
}

} // namespace

int RunStandinCorePlugin(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Core Plugin", PROC_TAG_TRACE_FILE,
                            "coreplugin.log", PROC_TAG_END))
        return 10;
    RegisterCorePluginKinds();
    hv::ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), 60, 0);
    hv::ScopedObject<MsgMessageO> taskMessage;
    if (!MsgWaitMessageWithTimeout(taskMessage.out(), nullptr, PMGR_TASK_MSG, limit.p) ||
        taskMessage.p == nullptr || !ObjCheckType(taskMessage.p->body, PMGR_TASK_EXT_MAGIC)) {
        ProcCleanup(0);
        return 11;
    }
    auto* task = static_cast<PmgrTaskExtO*>(taskMessage.p->body);
    record("task " + std::to_string(task->interfaceType) + " " + std::to_string(task->taskId));
    bool running = started(task);
    while (running) {
        hv::ScopedObject<MsgMessageO> message;
        TimeCreateAndSetTimeout(limit.out(), 600, 0);
        if (MsgReceive(message.out(), limit.p) != 1 || message.p == nullptr)
            break;
        switch (message.p->type) {
        case CORE_PLG_COMPRESS_INDEXES_MSG:
            running = serve(message.p, true);
            break;
        case CORE_PLG_UNCOMPRESS_INDEXES_MSG:
            running = serve(message.p, false);
            break;
        case PMGR_KILL_YOURSELF_MSG:
            record("killed");
            running = false;
            break;
        default:
            break;
        }
    }
    ProcCleanup(0);
    return 0;
}

void SetStandinCorePluginKnobs(const std::string& home, const std::string& text) {
    WriteFile(home + "/standin-coreplugin.knobs", text);
}

std::vector<std::string> StandinCorePluginRecord(const std::string& home) {
    return LinesStartingWith(home + "/coreplugin.rec", "");
}

} // namespace hvtest
