/*
 * NAME
 *      devmgrint - small helpers the device manager's units share
 *
 * DESCRIPTION
 *      drv calls an operation of the active driver table (an empty entry fails with
 *      DEV_FAILED); newObject (poolobj.h) makes an object of a kind in the default pool
 *      (null on failure); deviceOptions is the active device's option list; optionBoolean and
 *      optionInteger read one of its options with a default; channel is the data channel of
 *      the transfer.
 */
#ifndef HV_DEVMGR_DEVMGRINT_H
#define HV_DEVMGR_DEVMGRINT_H

#include "core/datachannel.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/stnzoption.h"
#include "devmgr.h"
#include "poolobj.h"

namespace devmgr {

template <typename F, typename... Args> int32_t drv(F DevDriverOps::*op, Args... args) {
    F f = gtDevMgr.driver.*op;
    return f != nullptr ? f(gtDevMgr.device, args...) : DEV_FAILED;
}

inline ListO* deviceOptions() {
    return gtDevMgr.device != nullptr ? gtDevMgr.device->oOptions : nullptr;
}

inline int32_t optionBoolean(const char* category, const char* name, int32_t dflt) {
    int32_t value = dflt;
    StnzOptionGetBoolean(&value, deviceOptions(), category, name, dflt);
    return value != 0;
}

inline int32_t optionInteger(const char* category, const char* name, int32_t dflt) {
    int32_t value = dflt;
    StnzOptionGetInteger(&value, deviceOptions(), category, name, dflt);
    return value;
}

inline DataChannelO* channel() {
    return static_cast<DataChannelO*>(gtDevMgr.dataChannel);
}

/* The type of data channel a connection request (2510 or 2511) gets (devmgrwrite.cpp). */
int32_t connectionChannelType(const MsgMessageO* message, int32_t forceNdmp);

} // namespace devmgr

#endif
