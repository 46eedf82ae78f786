/*
 * NAME
 *      medignored - the devices automatic configuration must ignore (ignoreddevices.cfg)
 *
 * SYNOPSIS
 *      void MedMgrFilterDeviceList(MsgMessageO* message);              6274 -> 6275
 *      void MedMgrIgnoreDevice(MsgMessageO* message);                  6280 -> 6281
 *      void MedMgrDiscardIgnoredDevices(MsgMessageO* message);         6276 -> 6281
 *      void MedMgrGetIgnoredDevicesList(MsgMessageO* message);         6278 -> 6279
 *      int32_t MedMgrFilterDeviceTree(void* stanzas, void* item);
 *      int32_t MedMgrFilterDeviceNode(void* stanzas, TreeNodeO* node);
 *      int32_t MedMgrMatchConfiguredDevice(void* devfd, TreeNodeO* node);
 *      int32_t MedMgrUnignoreDeviceStanza(void* request, void* stanza);
 *      int32_t MedMgrIgnoredDevicesSelect(void* request, void* stanza);
 *
 * DESCRIPTION
 *      ignoreddevices.cfg holds one stanza "[machine:device]" per device the operator chose
 *      to ignore, with the keys "Ignore" ("true" in any case is true), "Type" (the device's
 *      node type) and "Serial Numbers" (for a library, its drives'). Stanzas are matched by
 *      category and title ignoring case and are never removed: a discard sets "Ignore" to
 *      "false". Every request reads the file afresh; ignore and discard write it back whole.
 *
 *      The filter drops from the scanned trees every device that is already in the device
 *      tree (same machine ignoring case, same device name exactly), ignored by its own stanza
 *      or, for a drive, whose serial number an ignored stanza lists; a dropped node goes
 *      with its branch. The list answers the stanzas of the machine that are ignored and of
 *      the type asked (0 any).
 *
 *      Ignore and discard rewrite a file of the machine: they are served for a process of
 *      this machine or over a channel that carries a logon, and answer success false to
 *      anyone else. A machine or device name holding "[", "]" or a line end, or a serial
 *      number holding a line end, is refused with success false, so that no request can
 *      write a stanza or key of its own making; so is a rewrite that fails.
 *
 *      MedMgrFilterDeviceNode answers 1 to keep the node and 3 to drop it with its branch.
 *
 * DIAGNOSTICS
 *      Every request gets exactly one reply; a body of another kind gets success false.
 */
#ifndef HV_MEDIAMANAGER_MEDIGNORED_H
#define HV_MEDIAMANAGER_MEDIGNORED_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MEDMGR_IGNORED_DEVICES_FILE "ignoreddevices.cfg"

void MedMgrFilterDeviceList(MsgMessageO* message);
void MedMgrIgnoreDevice(MsgMessageO* message);
void MedMgrDiscardIgnoredDevices(MsgMessageO* message);
void MedMgrGetIgnoredDevicesList(MsgMessageO* message);
int32_t MedMgrFilterDeviceTree(void* stanzas, void* item);
int32_t MedMgrFilterDeviceNode(void* stanzas, TreeNodeO* node);
int32_t MedMgrMatchConfiguredDevice(void* devfd, TreeNodeO* node);
int32_t MedMgrUnignoreDeviceStanza(void* request, void* stanza);
int32_t MedMgrIgnoredDevicesSelect(void* request, void* stanza);

#ifdef __cplusplus
}
#endif

#endif
