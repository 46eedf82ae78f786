/*
 * NAME
 *      medrepdevices - the report tables of the device tree: Drives, Libraries,
 *      EntryExitPorts and LibrarySlots
 *
 * SYNOPSIS
 *      int32_t RepDrivesInit(void** context, RepDGParamsO* params);
 *      int32_t RepDrivesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepDrivesExit(void** context, RepDGParamsO* params);
 *      int32_t RepDrivesGiveFields(ListO** list);
 *      ... and the same four for Libraries, EntryExitPorts and LibrarySlots.
 *
 * DESCRIPTION
 *      Init takes the table's snapshot from the device tree (medlists: MED_DRIVE_INFO,
 *      MED_LIB_INFO, MED_ENTRY_EXIT_PORT_INFO, MED_SLOT_INFO records in tree order); changes
 *      made while the report runs do not show in it. GiveRecord fills the next record by
 *      the record loop of medtables: 1 filled, 2 no more records, 0 aborts the run (an item
 *      of another kind, a field the table does not know). GiveFields loads the fields files
 *      "drives", "Libraries", "EntryExitPorts" and "LibrarySlots".
 *
 *      Place states: 0 empty, 1 holds media, 2 reserved, 3 user-locked, 4 ASF-locked,
 *      5 holds blank media; cleaning media in a place do not count as media.
 *
 * DIAGNOSTICS
 *      Traced under "MEDREPDV" with the tables' own texts.
 */
#ifndef HV_MEDIAMANAGER_MEDREPDEVICES_H
#define HV_MEDIAMANAGER_MEDREPDEVICES_H

#include <stdint.h>

#include "core/list.h"
#include "reports/reptabprov.h"

#ifdef __cplusplus
extern "C" {
#endif

/* REP_DRIVES_CONTEXT, REP_LIBRARIES_CONTEXT "o;o;": the item being filled, the snapshot. */
typedef struct RepDevicesContextO {
    void* current;
    ListO* snapshot;
} RepDevicesContextO;

/* REP_EEPORTS_CONTEXT, REP_LIBRARY_SLOTS_CONTEXT "o;o;o;": the snapshot, the item being
 * filled, and a third field kept null (the items are taken out of the snapshot instead of
 * walked by node). */
typedef struct RepPlacesContextO {
    ListO* snapshot;
    void* current;
    void* last;
} RepPlacesContextO;

int32_t RepDrivesInit(void** context, RepDGParamsO* params);
int32_t RepDrivesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepDrivesExit(void** context, RepDGParamsO* params);
int32_t RepDrivesGiveFields(ListO** list);

int32_t RepLibrariesInit(void** context, RepDGParamsO* params);
int32_t RepLibrariesGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepLibrariesExit(void** context, RepDGParamsO* params);
int32_t RepLibrariesGiveFields(ListO** list);

int32_t RepEntryExitPortsInit(void** context, RepDGParamsO* params);
int32_t RepEntryExitPortsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepEntryExitPortsExit(void** context, RepDGParamsO* params);
int32_t RepEntryExitPortsGiveFields(ListO** list);

int32_t RepLibrarySlotsInit(void** context, RepDGParamsO* params);
int32_t RepLibrarySlotsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepLibrarySlotsExit(void** context, RepDGParamsO* params);
int32_t RepLibrarySlotsGiveFields(ListO** list);

#ifdef __cplusplus
}
#endif

#endif
