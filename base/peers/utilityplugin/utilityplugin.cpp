/*
 * NAME
 *      hvutilityplugin - the "Utility Plugin" service of a client: temporary files and the
 *      client list for utility tasks
 *
 * DESCRIPTION
 *      Started by the process manager with a task on interface 17; the requester of that
 *      task becomes its one file-transfer peer. Its temporary directory is
 *      $HVHOME/tmp/utility. Transfers are served only for files inside that directory:
 *      each request is checked and allowed one by one before the file-transfer handler sees
 *      it. Deletes take a leaf name only. UTILITY_FINISH_MSG ends it.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/list.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "messages/msgtypes.h"
#include "plugin/plgfilexfer.h"
#include "plugin/plgloop.h"

namespace {

std::string gTempDir;

struct TaskView {
    MsgAddressO* requester;
    int32_t interfaceType;
};

int32_t onTask(MsgMessageO* message) {
    auto* task = static_cast<TaskView*>(message->body);
    if ((ObjCheckType(task, PMGR_TASK_MAGIC) || ObjCheckType(task, PMGR_TASK_EXT_MAGIC)) &&
        ObjCheckType(task->requester, MSG_ADDRESS_MAGIC))
        PlgFileXferAllowPeer(task->requester);
    return 1;
}

bool inTempDir(const char* path) {
    if (path == nullptr || strncmp(path, (gTempDir + "/").c_str(), gTempDir.size() + 1) != 0)
        return false;
    const char* leaf = path + gTempDir.size() + 1;
    return *leaf != '\0' && strchr(leaf, '/') == nullptr && strcmp(leaf, "..") != 0 && strcmp(leaf, ".") != 0;
}

/* A request for a file in the temporary directory is allowed just before it is served. */
int32_t onXferRequest(MsgMessageO* message) {
    auto* request = static_cast<PlgFileXferRequestO*>(message->body);
    if (ObjCheckType(request, PLG_FILE_XFER_REQUEST_MAGIC) && inTempDir(request->name))
        PlgFileXferAllow(request->name);
    return PlgFileXferHandleRequestMessage(message);
}

int32_t onTempDir(MsgMessageO* message) {
    ObjStringO* dir = ObjStringNew(gTempDir.c_str());
    MsgSendReply(message, UTILITY_TEMP_DIR_MSG, dir);
    ObjRelease(&dir);
    return 1;
}

int32_t onDelete(MsgMessageO* message) {
    const char* name = ObjCheckType(message->body, OBJ_STRING_MAGIC) ? ObjGetString(message->body) : nullptr;
    if (name != nullptr && *name != '\0' && strchr(name, '/') == nullptr && strcmp(name, "..") != 0)
        unlink((gTempDir + "/" + name).c_str());
    return 1;
}

int32_t onClientList(MsgMessageO* message) {
    ListO* list = nullptr;
    if (ListCreateFromPool(&list, OBJ_STRING_MAGIC, MemGetDefaultPoolId())) {
        ObjStringO* name = ObjStringNew(MsgGetMachineName(MsgLocalAddress()));
        ListAddLastItem(list, name);
        ObjRelease(&name);
        MsgSendReply(message, UTILITY_CLIENT_LIST_MSG, list);
        ObjRelease(&list);
    }
    return 1;
}

int32_t onFinish(MsgMessageO*) {
    PlgSetState(1);
    return 1;
}

PlgMsgHandlerTable gHandlers[] = {
    {PMGR_TASK_MSG, onTask},
    {UTILITY_GET_TEMP_DIR_MSG, onTempDir},
    {UTILITY_DELETE_TEMP_FILE_MSG, onDelete},
    {UTILITY_GET_CLIENT_LIST_MSG, onClientList},
    {UTILITY_FINISH_MSG, onFinish},
    {PLG_FILE_XFER_REQUEST_MSG, onXferRequest},
    {PLG_FILE_XFER_RESPONSE_MSG, PlgFileXferHandleResponseMessage},
    {PLG_FILE_XFER_READ_MSG, PlgFileXferHandleReadMsg},
    {PLG_FILE_XFER_WRITE_MSG, PlgFileXferHandleWriteMsg},
    {PLG_FILE_XFER_CLOSE_MSG, PlgFileXferHandleCloseMsg},
    {PLG_FILE_XFER_CLOSED_MSG, PlgFileXferHandleClosedMsg},
    {-1, nullptr},
};

PlgStateDetailsT gServing = {0, "Serving", nullptr, gHandlers};
PlgStateTable gTable[] = {&gServing};

} // namespace

int main(int argc, char** argv) {
    if (!PlgInitialize(argc, argv, 0))
        return 1;
    const char* home = getenv("HVHOME");
    gTempDir = std::string(home != nullptr ? home : ".") + "/tmp";
    mkdir(gTempDir.c_str(), 0700);
    gTempDir += "/utility";
    mkdir(gTempDir.c_str(), 0700);
    /* Its requester is its one peer: nothing is served before the task has named it. What
     * comes before the task waits in the queue for the loop. */
    MsgWaitKeepUnhandledMessages();
    MsgMessageO* task = nullptr;
    if (MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, nullptr) && task != nullptr)
        onTask(task);
    ObjRelease(&task);
    /* The handlers of file transfer are installed now, so the table's handlers serve. */
    PlgFileXferAllow("");
    PlgSetState(0);
    PlgGenericLoop(gTable, nullptr, 1);
    ProcCleanup(0);
    return 0;
}
