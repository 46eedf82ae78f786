/*
 * batchnotes - a batch step that notes its text: gRan holds the texts of the noting steps
 * that ran, in order.
 */
#ifndef HV_MEDMGR_TESTS_BATCHNOTES_H
#define HV_MEDMGR_TESTS_BATCHNOTES_H

#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "medbatch.h"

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

} // namespace batchtest

#endif
