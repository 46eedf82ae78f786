/*
 * NAME
 *      medutilacsls - the library ids of ACSLS drives and cells: texts, comparisons and the
 *      lookups of bays and slots by them
 *
 * SYNOPSIS
 *      const char* MedUtilFormatAcslsId(void* id);
 *      void MedUtilFormatAcslsCell(char* buffer, int32_t size, AcslsCellIdO* cell);
 *      int32_t MedUtilDriveIdEqual(void* a, void* b);
 *      int32_t MedUtilCellIdEqual(void* a, void* b);
 *      int32_t MedUtilFindBayByDeviceAddress(TreeNodeO** out, TreeNodeO* changer, void* driveId);
 *      int32_t MedUtilFindStorageByCellAddress(TreeNodeO** out, TreeNodeO* node, void* cellId);
 *
 * DESCRIPTION
 *      A bay of a library driven through a library server carries the library's id of its
 *      drive (oDeviceAddress): an ACSLS_DRIVE_ID whose location is an ACSLS_PANEL_ID (ACSLS,
 *      with a drive number), an IBMATL_DRIVE_ID (IBM ATL) or an OBJ_STRING (DAS). A slot of an
 *      ACSLS library carries its cell (oMediaCache): an ACSLS_CELL_ID whose location is a
 *      panel id or a string.
 *
 *      Two ids are equal only when their locations are of the same kind and agree: panel ids
 *      by ACS, LSM and panel (and the drive number, or row and column), strings by their
 *      exact text, IBM ATL ids by Cuid and drive. Anything else, a missing location included,
 *      is never equal, so a bay that was never mapped cannot match.
 *
 *      MedUtilFormatAcslsId formats into its own 80-byte buffer, overwritten by the next call.
 */
#include <stdio.h>
#include <string.h>

#include "core/locale.h"
#include "core/objwrappers.h"
#include "devtree.h"
#include "hv/tracemodule.h"
#include "medutil.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

AcslsPanelIdO* panelOf(void* location) {
    auto* panel = static_cast<AcslsPanelIdO*>(location);
    if (panel == nullptr || !ObjCheckType(panel, ACSLS_PANEL_ID_MAGIC) || panel->lsm == nullptr ||
        !ObjCheckType(panel->lsm, ACSLS_LSM_ID_MAGIC))
        return nullptr;
    return panel;
}

const char* stringOf(void* location) {
    if (location == nullptr || !ObjCheckType(location, OBJ_STRING_MAGIC))
        return nullptr;
    const char* text = ObjGetString(location);
    return text != nullptr ? text : "";
}

IbmAtlDriveIdO* ibmOf(void* location) {
    auto* ibm = static_cast<IbmAtlDriveIdO*>(location);
    return ibm != nullptr && ObjCheckType(ibm, IBMATL_DRIVE_ID_MAGIC) ? ibm : nullptr;
}

bool panelsEqual(AcslsPanelIdO* a, AcslsPanelIdO* b) {
    return a != nullptr && b != nullptr && a->lsm->acs == b->lsm->acs && a->lsm->lsm == b->lsm->lsm &&
           a->panel == b->panel;
}

bool stringsEqual(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

AcslsDriveIdO* driveIdOf(void* id) {
    return id != nullptr && ObjCheckType(id, ACSLS_DRIVE_ID_MAGIC) ? static_cast<AcslsDriveIdO*>(id)
                                                                   : nullptr;
}

AcslsCellIdO* cellIdOf(void* id) {
    return id != nullptr && ObjCheckType(id, ACSLS_CELL_ID_MAGIC) ? static_cast<AcslsCellIdO*>(id) : nullptr;
}

int32_t bayWithDriveId(void* context, TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    return item != nullptr && MedUtilDriveIdEqual(item->oDeviceAddress, context);
}

int32_t slotWithCellId(void* context, TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    return item != nullptr && MedUtilCellIdEqual(item->oMediaCache, context);
}

} // namespace

extern "C" {

int32_t MedUtilDriveIdEqual(void* a, void* b) {
    AcslsDriveIdO* x = driveIdOf(a);
    AcslsDriveIdO* y = driveIdOf(b);
    if (x == nullptr || y == nullptr)
        return 0;
    if (panelOf(x->location) != nullptr || panelOf(y->location) != nullptr)
        return panelsEqual(panelOf(x->location), panelOf(y->location)) && x->drive == y->drive;
    if (stringOf(x->location) != nullptr || stringOf(y->location) != nullptr)
        return stringsEqual(stringOf(x->location), stringOf(y->location));
    IbmAtlDriveIdO* p = ibmOf(x->location);
    IbmAtlDriveIdO* q = ibmOf(y->location);
    return p != nullptr && q != nullptr && p->cuid == q->cuid && p->drive == q->drive;
}

int32_t MedUtilCellIdEqual(void* a, void* b) {
    AcslsCellIdO* x = cellIdOf(a);
    AcslsCellIdO* y = cellIdOf(b);
    if (x == nullptr || y == nullptr)
        return 0;
    if (panelOf(x->location) != nullptr || panelOf(y->location) != nullptr)
        return panelsEqual(panelOf(x->location), panelOf(y->location)) && x->row == y->row &&
               x->column == y->column;
    return stringsEqual(stringOf(x->location), stringOf(y->location));
}

int32_t MedUtilFindBayByDeviceAddress(TreeNodeO** out, TreeNodeO* changer, void* driveId) {
    if (changer == nullptr || driveIdOf(driveId) == nullptr)
        return 0;
    return MedDevTreeFindBay(out, changer, bayWithDriveId, driveId);
}

int32_t MedUtilFindStorageByCellAddress(TreeNodeO** out, TreeNodeO* node, void* cellId) {
    TreeNodeO* changer = MedUtilChangerOf(node);
    if (changer == nullptr || cellIdOf(cellId) == nullptr)
        return 0;
    return MedDevTreeFindSlot(out, changer, slotWithCellId, cellId, MEDMGR_MASK_SLOTS);
}

const char* MedUtilFormatAcslsId(void* id) {
    static char buffer[80];
    if (AcslsDriveIdO* drive = driveIdOf(id)) {
        if (AcslsPanelIdO* panel = panelOf(drive->location))
            snprintf(buffer, sizeof buffer, LocaleGetStaticString("%ld:%ld:%ld:%ld", 2463),
                     long(panel->lsm->acs), long(panel->lsm->lsm), long(panel->panel), long(drive->drive));
        else if (IbmAtlDriveIdO* ibm = ibmOf(drive->location))
            snprintf(buffer, sizeof buffer, "%ld:%ld", long(ibm->cuid), long(ibm->drive));
        else if (const char* text = stringOf(drive->location))
            snprintf(buffer, sizeof buffer, LocaleGetStaticString("%s", 2464), text);
        else
            snprintf(buffer, sizeof buffer, "%s", LocaleGetStaticString("INVALID DRIVE ID", 2465));
    } else if (AcslsCellIdO* cell = cellIdOf(id)) {
        if (AcslsPanelIdO* panel = panelOf(cell->location))
            snprintf(buffer, sizeof buffer, LocaleGetStaticString("%ld:%ld:%ld:%ld:%ld", 2466),
                     long(panel->lsm->acs), long(panel->lsm->lsm), long(panel->panel), long(cell->row),
                     long(cell->column));
        else if (const char* text = stringOf(cell->location))
            snprintf(buffer, sizeof buffer, LocaleGetStaticString("%s", 2467), text);
        else
            snprintf(buffer, sizeof buffer, "%s", LocaleGetStaticString("INVALID CELL ID", 2468));
    } else {
        snprintf(buffer, sizeof buffer, "%s", LocaleGetStaticString("UNKNOWN", 2469));
    }
    return buffer;
}

void MedUtilFormatAcslsCell(char* buffer, int32_t size, AcslsCellIdO* cell) {
    if (buffer == nullptr || size < 1)
        return;
    AcslsCellIdO* c = cellIdOf(cell);
    AcslsPanelIdO* panel = c != nullptr ? panelOf(c->location) : nullptr;
    if (panel != nullptr) {
        snprintf(buffer, size_t(size), "%s %3ld,%2ld,%2ld,%2ld,%2ld", LocaleGetStaticString("SLOT", 2461),
                 long(panel->lsm->acs), long(panel->lsm->lsm), long(panel->panel), long(c->row),
                 long(c->column));
        return;
    }
    const char* text = c != nullptr ? stringOf(c->location) : nullptr;
    snprintf(buffer, size_t(size), "%s %s", LocaleGetStaticString("COORDINATE", 2462),
             text != nullptr ? text : "");
}

} // extern "C"
