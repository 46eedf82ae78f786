/*
 * hv/killwait - a daemon's wait for the end of its service.
 *
 * AwaitEntitledKill()  waits for a kill message (PMGR_KILL_YOURSELF_MSG) from a sender entitled
 *                      to send it; a kill from anyone else is dropped and the wait goes on. It
 *                      returns when such a kill came, or when the wait itself ended otherwise (the
 *                      process manager gone).
 */
#ifndef HV_HV_KILLWAIT_H
#define HV_HV_KILLWAIT_H

#include "core/msgwait.h"
#include "core/objbase.h"
#include "messages/msgtypes.h"

namespace hv {

inline void AwaitEntitledKill() {
    for (;;) {
        MsgMessageO* message = nullptr;
        int32_t got = MsgWaitMessageWithTimeout(&message, nullptr, PMGR_KILL_YOURSELF_MSG, nullptr);
        bool entitled = got == 1 && message != nullptr && MsgWaitSenderIsEntitled(message) == 1;
        ObjRelease(&message);
        if (got != 1 || entitled)
            return;
    }
}

} // namespace hv

#endif
