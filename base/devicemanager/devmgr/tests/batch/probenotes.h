/*
 * probenotes - what a batch probe notes for its test: gHome is the test machine's home;
 * note appends a line to its "probe.notes", noted says whether a file there has text, and
 * addNote adds a batch step that notes its text when it runs.
 */
#ifndef HV_DEVMGR_TESTS_PROBENOTES_H
#define HV_DEVMGR_TESTS_PROBENOTES_H

#include <string>

#include "core/objwrappers.h"
#include "hvtest.h"
#include "medbatch.h"
#include "medmgr.h"

namespace probenotes {

inline std::string gHome;

inline void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/probe.notes", line);
}

inline bool noted(const std::string& file) {
    return !hvtest::ReadFile(gHome + "/" + file).empty();
}

inline int32_t noteDo(MedBatchO*, void* argument) {
    note(ObjGetString(static_cast<MedBatchDataO*>(argument)->Slot[0]));
    return MEDMGR_BATCH_NEXT;
}

inline void addNote(MedBatchO* batch, const std::string& text) {
    MedBatchDataO* data = MedBatchDataNew();
    data->Slot[0] = ObjStringNew(text.c_str());
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), noteDo, nullptr, "Noting");
}

} // namespace probenotes

#endif
