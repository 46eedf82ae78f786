/*
 * NAME
 *      tapefmt - media labels in either format, and recognising the labels of other writers
 *
 * SYNOPSIS
 *      int32_t TapeCreateLabel(TapeDataO** out, int32_t blockSize, const char* mediaName, uint32_t familyId,
 *                              int32_t sequence, const void* data, int32_t length, int32_t format);
 *      int32_t TapeParseLabel(int32_t* format, const uint8_t* buffer, int32_t length, void* data,
 *                             int32_t* dataLength);
 *
 * DESCRIPTION
 *      CODE  FORMAT
 *      0, 3  none
 *      1     cpio (cpio.h)
 *      2     MTF (mtfblocks.h)
 *      4     earlier release, Unix form (recognised only)
 *      5     earlier release, NT form (recognised only)
 *      6     foreign "VOL1" label (recognised only)
 *
 *      TapeParseLabel tries cpio, MTF, the Unix form, the NT form and the foreign label in
 *      that order; the first that recognises the block sets the format. Only cpio and MTF
 *      labels give back the caller's data; for the others the length becomes 0.
 *
 * DIAGNOSTICS
 *      Traced under "TAPEFMAT"; failures are results of 0.
 */
#ifndef HV_PLUGIN_TAPEFMT_H
#define HV_PLUGIN_TAPEFMT_H

#include <stdint.h>

#include "plugin/mtf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TAPE_FORMAT_NONE 0
#define TAPE_FORMAT_CPIO 1
#define TAPE_FORMAT_MTF 2
#define TAPE_FORMAT_NONE_TOO 3
#define TAPE_FORMAT_HV5_UNIX 4
#define TAPE_FORMAT_HV5_NT 5
#define TAPE_FORMAT_FOREIGN 6

int32_t TapeCreateLabel(TapeDataO** out, int32_t blockSize, const char* mediaName, uint32_t familyId,
                        int32_t sequence, const void* data, int32_t length, int32_t format);
int32_t TapeParseLabel(int32_t* format, const uint8_t* buffer, int32_t length, void* data,
                       int32_t* dataLength);

#ifdef __cplusplus
}
#endif

#endif
