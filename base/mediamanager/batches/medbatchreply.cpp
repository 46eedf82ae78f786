/*
 * medbatchreply - the replies that move waiting batches on, and the aborts for a process
 * that died.
 *
 * A device or changer reply carries the batch id in its DEVMGR_RETURN. A batch that sent
 * its request with MedBatchSendDeviceRequest knows the process it waits for
 * (RequestAddress); a reply from any other process is traced and dropped, so that no
 * process can move another's batch by naming its id. A batch without an awaited address
 * (one that waits for a task return) takes the reply from whoever the dispatcher routes.
 *
 * A batch that waits while a plug-in and a device manager move the data has sent nothing it
 * awaits an answer to; it is aborted too when the device manager of its drive dies, so that
 * the job is told and the drive given back.
 */
#include <vector>

#include "medbatch.h"
#include "medbatchcomposite.h"
#include "messages/msgdevmgr.h"

extern "C" {

int32_t MedBatchReplyIsFromAwaited(MedBatchO* batch, MsgMessageO* message) {
    if (batch == nullptr || batch->RequestAddress == nullptr)
        return 1;
    return MsgIsFrom(message, batch->RequestAddress) == 1 ? 1 : 0;
}

void MedBatchProcessReturnMessage(MsgMessageO* message) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Process Batch Return Message (BEGIN)");
    if (message == nullptr || !ObjCheckType(message->body, DEVMGR_RETURN_MAGIC)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Not a DEVMGR_RETURN object");
    } else {
        auto* reply = static_cast<DevMgrReturnO*>(message->body);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Got DEVMGR_RETURN for batch %ld", long(reply->batchId));
        ListNodeO* node = nullptr;
        MedBatchO* batch =
            MedBatchFind(&node, reply->batchId) ? static_cast<MedBatchO*>(node->item) : nullptr;
        if (batch != nullptr && !MedBatchReplyIsFromAwaited(batch, message)) {
            const MsgAddressO* from = message->source;
            MedBatchTrace(__LINE__, TRACE_ALWAYS,
                          "Reply for batch %ld from %s:%ld is not from the process it waits for, dropped",
                          long(reply->batchId), from != nullptr ? MsgGetMachineName(from) : "",
                          long(from != nullptr ? MsgGetProcessId(from) : -1));
        } else {
            MedBatchRun(reply->batchId, MEDMGR_BATCH_RETURN, message);
        }
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Process Batch Return Message (END)");
}

void MedBatchAbortForDeadProcess(MsgAddressO* address) {
    std::vector<int32_t> ids;
    ListO* batches = MedBatchList();
    for (ListNodeO* n = batches != nullptr ? batches->first : nullptr; n != nullptr; n = n->next) {
        auto* batch = static_cast<MedBatchO*>(n->item);
        if (batch->RunState == MEDMGR_BATCH_WAITING && batch->RequestAddress != nullptr &&
            MsgAddressEqual(batch->RequestAddress, address))
            ids.push_back(batch->Id);
        else if (MedBatchTransferDeviceDied(batch, address))
            ids.push_back(batch->Id);
    }
    for (int32_t id : ids) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Abort batch %ld, the process it waits for has died", long(id));
        MedBatchRun(id, MEDMGR_BATCH_ABORT_MODE, nullptr);
    }
}

} /* extern "C" */
