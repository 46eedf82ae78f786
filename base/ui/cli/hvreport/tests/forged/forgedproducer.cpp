/*
 * NAME
 *      forgedproducer - a "Reports Producer" whose generate reply names a directory of its
 *      choosing, for the tests and the benchmark of the report tool
 *
 * DESCRIPTION
 *      Started by the process manager for the command-line proxy's session task, it takes
 *      the proxy's channel as the reports plug-in does and answers, until the channel goes
 *      down, the output types request with the reports library's types and every generate
 *      request with success, the output file "output.txt" and the directory named by the
 *      first line of $HVHOME/forged.dir ("../x" without that file). It writes nothing.
 */
#include <stdlib.h>

#include <fstream>
#include <string>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "reports/repouttypes.h"

namespace {

MsgMessageO* await(MsgAddressO* source, int32_t type, int32_t seconds) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgMessageO* m = nullptr;
    if (MsgWaitMessageWithTimeout(&m, source, type, limit) != 1)
        m = nullptr;
    ObjRelease(&limit);
    return m;
}

std::string replyDirectory() {
    const char* home = getenv("HVHOME");
    std::ifstream in(std::string(home != nullptr ? home : ".") + "/forged.dir");
    std::string line;
    if (!in || !std::getline(in, line))
        return "../x";
    return line;
}

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), MemGetDefaultPoolId());
}

int32_t outputTypes(MsgMessageO* message, void*) {
    ReppCliObjectReplyO* reply = nullptr;
    ObjCreate(&reply, ReppCliObjectReplyO, REPP_CLI_GET_OUTPUT_TYPES_REPLY_MAGIC,
              REPP_CLI_GET_OUTPUT_TYPES_REPLY_FORMAT, MemGetDefaultPoolId());
    ListO* types = nullptr;
    reply->success = RepGetAvailOutputTypes(&types) == 1 ? 1 : 0;
    reply->object = types;
    MsgSendReply(message, REPP_CLI_GET_OUTPUT_TYPES_REPLY_MSG, reply);
    ObjRelease(&reply);
    return 0;
}

int32_t generate(MsgMessageO* message, void*) {
    ReppCliGenerateReportReplyO* reply = nullptr;
    ObjCreate(&reply, ReppCliGenerateReportReplyO, REPP_CLI_GENERATE_REPORT_REPLY_MAGIC,
              REPP_CLI_GENERATE_REPORT_REPLY_FORMAT, MemGetDefaultPoolId());
    reply->success = 1;
    reply->directory = dup(replyDirectory());
    reply->file = dup("output.txt");
    MsgSendReply(message, REPP_CLI_GENERATE_REPORT_REPLY_MSG, reply);
    ObjRelease(&reply);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                           PROC_TAG_ID_TEXT, argc > 1 ? argv[1] : nullptr, PROC_TAG_TRACE_FILE,
                           "forgedproducer.log", PROC_TAG_END) != 1)
        return 1;
    MsgMessageO* task = await(nullptr, PMGR_TASK_MSG, 60);
    auto* ext = task != nullptr ? static_cast<PmgrTaskExtO*>(task->body) : nullptr;
    if (!ObjCheckType(ext, PMGR_TASK_EXT_MAGIC) || ext->requester == nullptr)
        ProcCleanup(1);
    MsgAddressO* proxy = ext->requester;
    MsgSendObject(proxy, CLI_PROCESS_READY_MSG, nullptr);
    MsgMessageO* connect = await(proxy, MSG_CONNECT_MSG, 30);
    MsgAddressO* channel = nullptr;
    if (connect == nullptr || MsgChannelCompleteInternal(&channel, connect, 1, 1, 1) != 1)
        ProcCleanup(1);
    ObjRelease(&connect);
    MsgWaitAddHandler(REPP_CLI_GET_OUTPUT_TYPES_REQUEST_MSG, outputTypes, nullptr);
    MsgWaitAddHandler(REPP_CLI_GENERATE_REPORT_REQUEST_MSG, generate, nullptr);
    MsgMessageO* down = await(nullptr, MSG_CHANNEL_DOWN_MSG, 120);
    ObjRelease(&down);
    ObjRelease(&channel);
    ObjRelease(&task);
    ProcCleanup(0);
    return 0;
}
