/*
 * NAME
 *      medsilovols - the operator's allocation and deallocation of volumes of a silo
 *      library: one volume label, or a range by first and last label or by a count
 *
 * SYNOPSIS
 *      void    MedMethodAllocateMedia(MsgMessageO* message, MedMgrDoActionO* action);      105
 *      void    MedMethodDeallocateMedia(MsgMessageO* message, MedMgrDoActionO* action);    106
 *      int32_t MedMgrAllocateMediaCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMgrDeallocateMediaCallback(MedMgrCallbackArgsT* args);
 *      int32_t MedMethodParseVolumeLabel(uint32_t* value, uint32_t* maximum, char* pattern,
 *                                        int32_t size, const char* label);
 *      int32_t MedMethodVolumeLabel(char* out, int32_t size, const char* label, uint32_t value);
 *      int32_t MedMgrDeallocateMediaNode(TreeNodeO* library, const char* label);
 *
 * DESCRIPTION
 *      A volume label of a range is a prefix and a number: the run of one to nine decimal
 *      digits that ends it. The labels of a range are the prefix followed by value, value + 1,
 *      ... each zero-padded to the first label's number of digits. Two labels are compatible
 *      when they have the same prefix and the same number of digits.
 *
 *      MedMethodParseVolumeLabel gives the value, the largest number of as many digits and
 *      the number pattern (prefix and "%0Nlu", for traces only); 0 when the label does not end
 *      in a digit or its number has more than nine digits. MedMethodVolumeLabel makes the
 *      label of a value in the label's range: the number is formatted alone and the prefix
 *      copied in front, so a "%" in a label is plain text.
 *
 *      The screens ask for a first label and, for a range, a last label or a count. After an
 *      allocation the library's probe is forced at once; a deallocation removes the volume's
 *      storage node from the device tree unless the volume sits in a drive's bay.
 *
 * DIAGNOSTICS
 *      None; every refusal is answered to the GUI or traced.
 */
#ifndef HV_MEDIAMANAGER_MEDSILOVOLS_H
#define HV_MEDIAMANAGER_MEDSILOVOLS_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/tree.h"
#include "medmethod.h"
#include "medmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* User tags of the allocate and deallocate screen. */
enum {
    MEDSILO_TAG_FIRST = 44,
    MEDSILO_TAG_LAST = 45,
    MEDSILO_TAG_COUNT = 46,
    MEDSILO_TAG_SECOND = 47,
    MEDSILO_TAG_SINGLE = 48
};

void MedMethodAllocateMedia(MsgMessageO* message, MedMgrDoActionO* action);
void MedMethodDeallocateMedia(MsgMessageO* message, MedMgrDoActionO* action);
int32_t MedMgrAllocateMediaCallback(MedMgrCallbackArgsT* args);
int32_t MedMgrDeallocateMediaCallback(MedMgrCallbackArgsT* args);
int32_t MedMethodParseVolumeLabel(uint32_t* value, uint32_t* maximum, char* pattern, int32_t size,
                                  const char* label);
int32_t MedMethodVolumeLabel(char* out, int32_t size, const char* label, uint32_t value);
int32_t MedMgrDeallocateMediaNode(TreeNodeO* library, const char* label);

#ifdef __cplusplus
}
#endif

#endif
