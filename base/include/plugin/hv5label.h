/*
 * NAME
 *      hv5label - labels recognised but never written: the earlier release's Unix and NT
 *      forms and foreign "VOL1" labels
 *
 * SYNOPSIS
 *      int32_t Hv5UnixParseLabel(const uint8_t* block, int32_t length);
 *      int32_t Hv5NTParseLabel(const uint8_t* block, int32_t length);
 *      int32_t AsfParseLabel(const uint8_t* block, int32_t length);
 *
 * DESCRIPTION
 *      FORM                CODE  RECOGNISED BY
 *      earlier, Unix       4     the first 37 bytes "VOL1HALVRN              HALVOREN VER2"
 *      earlier, NT         5     a valid 1024-byte format-2 TAPE block whose software
 *                                name is "Halvoren"
 *      foreign             6     at least 80 bytes beginning "VOL1"
 *      Each returns 1 when the block is of its form.
 *
 * DIAGNOSTICS
 *      Traced under "HV5".
 */
#ifndef HV_PLUGIN_HV5LABEL_H
#define HV_PLUGIN_HV5LABEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HV5_UNIX_LABEL "VOL1HALVRN              HALVOREN VER2"
#define HV5_UNIX_LABEL_SIZE 37
#define HV5_NT_SOFTWARE_NAME "Halvoren"
#define ASF_LABEL_SIZE 80

int32_t Hv5UnixParseLabel(const uint8_t* block, int32_t length);
int32_t Hv5NTParseLabel(const uint8_t* block, int32_t length);
int32_t AsfParseLabel(const uint8_t* block, int32_t length);

#ifdef __cplusplus
}
#endif

#endif
