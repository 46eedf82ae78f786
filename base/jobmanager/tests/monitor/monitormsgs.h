/*
 * monitormsgs - the bodies a GUI sends to the job manager's monitor screen in the monitor
 * tests: the progress request (JMGR_GET_JOB_PROGRESS_MSG) with its refresh interval in ms,
 * and the press of a screen item (PLUGIN_SCREEN_CALLBACK_MSG), or the screen's closing.
 * The caller owns what they return.
 */
#ifndef HV_JOBMGR_TESTS_MONITORMSGS_H
#define HV_JOBMGR_TESTS_MONITORMSGS_H

#include <stdint.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "messages/msgjobmgr.h"
#include "plugin/plgscreen.h"

namespace monitortest {

/* progressRequest - the monitor screen asked for, refreshed every refresh ms */
inline void* progressRequest(int32_t refresh) {
    JmgrGetJobProgressRequestO* r = nullptr;
    ObjCreate(&r, JmgrGetJobProgressRequestO, JMGR_GET_JOB_PROGRESS_REQUEST_MAGIC,
              JMGR_GET_JOB_PROGRESS_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->refresh = refresh;
    return r;
}

/* press - the item of that id pressed, or the screen closed */
inline void* press(int32_t id, bool closed = false) {
    PluginScreenCallbackO* c = nullptr;
    ObjCreate(&c, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
              MemGetDefaultPoolId());
    c->closed = closed ? 1 : 0;
    c->id = id;
    return c;
}

} // namespace monitortest

#endif
