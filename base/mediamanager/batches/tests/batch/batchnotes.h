/*
 * batchnotes - a batch step that notes its text: gRan holds the texts of the noting steps
 * that ran, in order. pump dispatches what arrives to the media manager until the condition
 * holds or the time is up; `seen` is shown each message first.
 */
#ifndef HV_MEDMGR_TESTS_BATCHNOTES_H
#define HV_MEDMGR_TESTS_BATCHNOTES_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "medbatch.h"
#include "medmgr.h"

namespace batchtest {

inline std::vector<std::string> gRan;

inline int32_t noteDo(MedBatchO*, void* argument) {
    gRan.push_back(ObjGetString(static_cast<MedBatchDataO*>(argument)->Slot[0]));
    return MEDMGR_BATCH_NEXT;
}

/* note - adds a step that notes the text when it runs */
inline void note(MedBatchO* batch, const char* text) {
    MedBatchDataO* data = MedBatchDataNew();
    data->Slot[0] = ObjStringNew(text);
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), noteDo, nullptr, "Noting");
}

inline bool pump(const std::function<bool()>& condition, std::chrono::seconds deadline,
                 const std::function<void(MsgMessageO*)>& seen = {}) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 0, 200);
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, limit) == 1 && message != nullptr) {
            if (seen)
                seen(message);
            MedMgrDispatchMessage(message);
        }
        ObjRelease(&message);
        ObjRelease(&limit);
    }
    return true;
}

} // namespace batchtest

#endif
