/*
 * schedactions - the GUI's action requests to the scheduler's views, as the tests and the
 * scheduler benchmark send them: PLUGIN_DO_ACTION (one row or none) and PLUGIN_DO_ACTION_EXT
 * (several selected rows, each an original-instance item whose extension is the row). The
 * caller owns what they return; the rows are referenced, not taken.
 */
#ifndef HV_SCHEDULER_TESTS_SCHEDACTIONS_H
#define HV_SCHEDULER_TESTS_SCHEDACTIONS_H

#include <stdint.h>

#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "plugin/plgpath.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "schedtest.h"

namespace schedtest {

/* doAction - the action of the view's method on the row (none: null), with the cookie when
 * it is not negative */
inline void* doAction(int32_t method, int32_t action, GuiTreeDataO* node, int32_t cookie = -1) {
    auto* request = SCHED_MAKE(SchedDoActionO, PLUGIN_DO_ACTION);
    request->method = method;
    request->action = action;
    if (cookie >= 0)
        request->cookie = ObjIntegerNew(cookie);
    if (node != nullptr && ObjIncRefCount(node) == 1)
        request->node = node;
    return request;
}

/* doMultipleAction - the action of the view's method on the selected rows, in order */
inline void* doMultipleAction(int32_t method, int32_t action, const std::vector<GuiTreeDataO*>& rows) {
    auto* request = SCHED_MAKE(PluginDoActionExtO, PLUGIN_DO_ACTION_EXT);
    request->method = method;
    request->action = action;
    request->selection = ListNewFromPool(0, MemGetDefaultPoolId());
    for (GuiTreeDataO* row : rows) {
        auto* item = SCHED_MAKE(SchedOriginalInstanceO, SCHED_ORIGINAL_INSTANCE);
        if (row != nullptr && ObjIncRefCount(row) == 1)
            item->extension = row;
        ListAddLastItem(request->selection, item);
        ObjRelease(&item);
    }
    return request;
}

} // namespace schedtest

#endif
