/*
 * medbatchrun - the start of a batch and the interpreter that walks its steps.
 *
 * MedBatchRun runs one batch from the step in hand until a step waits (result 1) or the
 * batch ends; between steps it looks the batch up again by id, because a step may remove
 * its own batch or another one. A jump searches the steps from the start for the first
 * label equal to the jump label, ignoring case. A jump with no label set, a missing label
 * and "next" from the last step all end the batch the same way: "Cant find JUMP Address",
 * and the batch is removed with its locks.
 *
 * Ids come from one counter: each start adds 1 until no live batch holds the value, and
 * past the largest positive value the next id is 1 again.
 */
#include <limits.h>
#include <stdarg.h>

#include <string>

#include "core/objwrappers.h"
#include "core/trace.h"
#include "medbatch.h"
#include "messages/msgcli.h"

namespace {

const char kTag[] = "MEDIAMGR        ";
int32_t gCounter = 0; /* the last id given */

int32_t nextId() {
    do {
        gCounter = gCounter >= INT32_MAX || gCounter < 0 ? 1 : gCounter + 1;
    } while (MedBatchIdInUse(gCounter));
    return gCounter;
}

MedBatchO* find(int32_t id, ListNodeO** node) {
    return MedBatchFind(node, id) ? static_cast<MedBatchO*>((*node)->item) : nullptr;
}

/* endMissingTarget - the end of a batch whose jump or next step leads nowhere */
void endMissingTarget(ListNodeO* node) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Cant find JUMP Address");
    MedBatchRemoveBatch(node, 0);
}

/* jump - the first step labelled like the jump label, or null */
ListNodeO* jumpTarget(MedBatchO* batch) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Search for jump address '%s'", batch->JumpLabel);
    for (ListNodeO* n = batch->Steps != nullptr ? batch->Steps->first : nullptr; n != nullptr; n = n->next) {
        auto* step = static_cast<MedBatchStepO*>(n->item);
        if (step->Label == nullptr)
            continue;
        MedBatchTrace(__LINE__, TRACE_VERBOSE, "Compare '%s' with '%s'", step->Label, batch->JumpLabel);
        if (MedBatchLabelMatches(batch->JumpLabel, step))
            return n;
    }
    return nullptr;
}

/* pastAbortLabel - the step in hand lies behind the batch's "ABORT" label */
bool pastAbortLabel(MedBatchO* batch) {
    for (ListNodeO* n = batch->Steps != nullptr ? batch->Steps->first : nullptr; n != nullptr; n = n->next) {
        auto* step = static_cast<MedBatchStepO*>(n->item);
        if (step->Label != nullptr && MedBatchLabelMatches("ABORT", step))
            return true;
        if (n == batch->CurrentStep)
            return false;
    }
    return false;
}

/* failEndNotice - a failed step makes the reply promised to a waiting command-line tool a
 * failure: the promise was prepared as "finished successfully" when the work was queued */
void failEndNotice(MedBatchO* batch) {
    if (!ObjCheckType(batch->EndNotify, MEDMGR_NOTIFY_ORIGIN_MAGIC))
        return;
    auto* notify = static_cast<MedMgrNotifyOriginO*>(batch->EndNotify);
    if (!ObjCheckType(notify->object, CLI_REPLY_MAGIC))
        return;
    auto* reply = static_cast<CliReplyO*>(notify->object);
    if (reply->success == 0)
        return;
    reply->success = 0;
    ObjRelease(&reply->text);
    std::string text =
        std::string(batch->Description != nullptr ? batch->Description : "Request") + " failed";
    reply->text = ObjStringNew(text.c_str());
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch %ld failed, its end notification says so", long(batch->Id));
}

} // namespace

extern "C" {

void MedBatchTrace(int32_t line, int32_t level, const char* format, ...) {
    const TraceBufferT* active = gtHvContext.tracing.buffer;
    if (active == nullptr || level > active->level)
        return;
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, kTag, line, 0, level, format, args);
    va_end(args);
}

void MedBatchSetNextId(int32_t counter) {
    gCounter = counter;
}

int32_t MedBatchStart(MedBatchO** variable, int32_t runNow) {
    if (variable == nullptr || *variable == nullptr || !ObjCheckType(*variable, MEDMGR_BATCH_MAGIC))
        return 0;
    MedBatchListInit();
    MedBatchO* batch = *variable;
    int32_t id = nextId();
    batch->RunState = MEDMGR_BATCH_RUNNING;
    batch->Id = id;
    batch->CurrentStep = batch->Steps != nullptr ? batch->Steps->first : nullptr;
    ObjRelease(&batch->LockedNodes);
    batch->LockedNodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListPushLastItemInternal(MedBatchList(), reinterpret_cast<void**>(variable));
    if (runNow == 1) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Start Batch %ld", long(id));
        MedBatchRun(id, MEDMGR_BATCH_DO, nullptr);
    }
    return id;
}

void MedBatchRun(int32_t id, int32_t mode, MsgMessageO* message) {
    for (;;) {
        ListNodeO* node = nullptr;
        MedBatchO* batch = find(id, &node);
        if (batch == nullptr) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Can't find batch %ld", long(id));
            return;
        }
        if (batch->CurrentStep == nullptr) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch %ld has no step to run", long(id));
            endMissingTarget(node);
            return;
        }
        auto* step = static_cast<MedBatchStepO*>(batch->CurrentStep->item);
        int32_t result = MEDMGR_BATCH_ABORT;
        if (mode == MEDMGR_BATCH_DO) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "====== DO BATCH %d ==========", int(id));
            result = step->Do != nullptr ? step->Do(batch, step->Argument) : MEDMGR_BATCH_NEXT;
        } else if (mode == MEDMGR_BATCH_RETURN) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "====== DO RET BATCH %d ======", int(id));
            ObjRelease(&batch->RequestAddress);
            result =
                step->Return != nullptr ? step->Return(batch, step->Argument, message) : MEDMGR_BATCH_ABORT;
        }
        batch = find(id, &node);
        if (batch == nullptr) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch '%ld' has been removed", long(id));
            return;
        }
        mode = MEDMGR_BATCH_DO;
        switch (result) {
        case MEDMGR_BATCH_WAIT:
            batch->RunState = MEDMGR_BATCH_WAITING;
            return;
        case MEDMGR_BATCH_NEXT:
            batch->CurrentStep = batch->CurrentStep->next;
            batch->RunState = MEDMGR_BATCH_RUNNING;
            continue;
        case MEDMGR_BATCH_AGAIN:
            batch->RunState = MEDMGR_BATCH_RUNNING;
            continue;
        case MEDMGR_BATCH_END:
            MedBatchRemoveBatch(node, 0);
            return;
        case MEDMGR_BATCH_JUMP:
            break;
        default:
            if (result != MEDMGR_BATCH_ABORT)
                MedBatchTrace(__LINE__, TRACE_ALWAYS, "Unknown step result %ld, abort", long(result));
            if (pastAbortLabel(batch)) {
                /* a failure in the tail would jump back to "ABORT" for ever: the tail goes on */
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Step after the ABORT label failed, go on");
                batch->CurrentStep = batch->CurrentStep->next;
                batch->RunState = MEDMGR_BATCH_RUNNING;
                continue;
            }
            failEndNotice(batch);
            MedBatchSetJumpLabel(batch, "ABORT");
            break;
        }
        batch->RunState = MEDMGR_BATCH_JUMPING;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch JUMP");
        if (batch->JumpLabel == nullptr || batch->JumpLabel[0] == '\0') {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "JUMP Address not set");
            endMissingTarget(node);
            return;
        }
        ListNodeO* target = jumpTarget(batch);
        if (target == nullptr) {
            endMissingTarget(node);
            return;
        }
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Run JUMP code");
        batch->CurrentStep = target;
    }
}

} /* extern "C" */
