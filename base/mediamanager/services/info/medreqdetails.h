/*
 * NAME
 *      medreqdetails - the details of one media request and of one batch, and the "Media
 *      Request" and "Batch Status" tabs of whatever holds a device-tree item's lock
 *
 * SYNOPSIS
 *      int32_t MedMethodAddRequestDetails(PlgScreenO* screen, int32_t parent, MedMgrRequestO* request);
 *      int32_t MedMethodAddBatchDetails(PlgScreenO* screen, int32_t parent, MedBatchO* batch);
 *      void    MedMethodRequestTab(PlgScreenO* screen, int32_t tabs, int32_t lock);
 *      void    MedMethodBatchTab(PlgScreenO* screen, int32_t tabs, int32_t lock);
 *      int32_t MedMethodLabelNameCompare(const void* a, const void* b);
 *
 * DESCRIPTION
 *      The details are caption and value labels in pairs in a row/column manager under the
 *      parent; the manager's id is returned (-1 when nothing was added). Kinds other than
 *      Restore and Backup show only the request's number, kind, state, priority and
 *      expiry. A write request shows its media rules (a reuse value outside 11 to 13 reads
 *      "Unknown") and its candidate drives, "Any" when its rules name no target drives; a
 *      read request lists the labels of the media its stream lies on, each once, in
 *      segment order.
 *
 *      The request tab comes for a lock held by a batch that serves a request, the batch
 *      tab only for a running batch (a positive lock word); a user lock gives neither.
 */
#ifndef HV_MEDIAMANAGER_MEDREQDETAILS_H
#define HV_MEDIAMANAGER_MEDREQDETAILS_H

#include <stdint.h>

#include "medbatch.h"
#include "medmgr.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t MedMethodAddRequestDetails(PlgScreenO* screen, int32_t parent, MedMgrRequestO* request);
int32_t MedMethodAddBatchDetails(PlgScreenO* screen, int32_t parent, MedBatchO* batch);
void MedMethodRequestTab(PlgScreenO* screen, int32_t tabs, int32_t lock);
void MedMethodBatchTab(PlgScreenO* screen, int32_t tabs, int32_t lock);
int32_t MedMethodLabelNameCompare(const void* a, const void* b);

#ifdef __cplusplus
}
#endif

#endif
