/*
 * NAME
 *      devscantask - a device manager started for one device search (task type 45)
 *
 * SYNOPSIS
 *      void    DevMgrSearchTask(PmgrTaskExtO* task);
 *      int32_t ScanForDevices(DevMgrDeviceSearchO* search, MsgAddressO* channel);
 *      void    DevMgrIdentifyScsiDevice(ScsiFdO* device, void* context);
 *      int32_t DevMgrAddScannedDevice(DevMgrDevFdO* device, void* context, const char* driverName);
 *
 * DESCRIPTION
 *      DevMgrSearchTask answers a type-45 task: search types 2 and 3 scan, every other type
 *      gets an empty tree. The search object goes back to the requester as
 *      DEVMGR_GET_LIST_RETURN_MSG over a command channel, with its result tree filled in,
 *      and the process then leaves its main loop.
 *
 *      ScanForDevices offers every SCSI device to the drivers of the program's driver list in
 *      order (DevMgrIdentifyScsiDevice: the first driver that claims a device keeps it), then
 *      runs each driver's own device scan. Each drive found goes through
 *      DevMgrAddScannedDevice: one root per driver (node type 1005402, the driver's name)
 *      with one child per drive (the driver's class code, the drive's name, state 2, the
 *      drive's DEVMGR_DEVFD), and a DEVMGR_FOUND_DEVICE_MSG with its name on the channel.
 *      With auto scan on, a drive whose vendor and product match a device template gets a
 *      [Device:Auto Scan Template] stanza first; a drive served by "Device Manager" gets
 *      the stanzas of devices/localdrive.tpl under the home, in file order, before all.
 */
#ifndef HV_DEVICEMANAGER_DEVSCANTASK_H
#define HV_DEVICEMANAGER_DEVSCANTASK_H

#include <stdint.h>

#include "core/msgbase.h"
#include "messages/pmgr.h"
#include "devmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

void DevMgrSearchTask(PmgrTaskExtO* task);
int32_t ScanForDevices(DevMgrDeviceSearchO* search, MsgAddressO* channel);
void DevMgrIdentifyScsiDevice(ScsiFdO* device, void* context);
int32_t DevMgrAddScannedDevice(DevMgrDevFdO* device, void* context, const char* driverName);

#ifdef __cplusplus
}
#endif

#endif
