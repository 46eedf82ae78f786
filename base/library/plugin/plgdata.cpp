/*
 * NAME
 *      plgdata - the plug-in data area of the process
 *
 * DESCRIPTION
 *      The record of plgdata.h laid over the core's zero-filled plug-in area; its size is
 *      checked against the area when this library is compiled.
 */
#include "plugin/plgdata.h"

extern "C" {

/* PlgData - the plug-in data area of this process, or null before the context exists */
PlgDataT* PlgData(void) {
    return static_cast<PlgDataT*>(ContextGetPluginData());
}

} // extern "C"
