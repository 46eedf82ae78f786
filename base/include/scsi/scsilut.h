/*
 * NAME
 *      scsilut - words for SCSI codes: command, status, device type and sense key names, and
 *      the additional sense texts read from .lut files
 *
 * SYNOPSIS
 *      int32_t     ScsiInitLookupTables(const char* extraFile);
 *      int32_t     ScsiInitialiseSenseInfo(const char* extraFile);
 *      int32_t     ScsiInitTableRef(void);
 *      const char* ScsiLookup(int32_t key, int32_t row);
 *      const char* ScsiFastLookup(int32_t index, int32_t row);
 *
 * DESCRIPTION
 *      gatScsiRefTable holds five rows: 0 operation codes, 1 status bytes, 2 peripheral
 *      device types, 3 sense keys (16 entries, indexable), 4 sense texts keyed ASC * 256 +
 *      ASCQ. Rows 0-3 are built in; row 4 is a 1024-entry table filled from the device's extra
 *      file (relative to the home directory) and then <home>/devices/generic.lut, at most 1023
 *      entries, so the extra file's texts win. A table ends at the first entry without text.
 *
 *      .lut line: "<asc hex> <ascq hex> <text>"; lines that do not begin with two hexadecimal
 *      numbers are comments.
 *
 * DIAGNOSTICS
 *      A missing file loads nothing. Unknown keys and rows give "<UNKNOWN>".
 */
#ifndef HV_SCSI_SCSILUT_H
#define HV_SCSI_SCSILUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SCSI_SENSE_TABLE_SIZE 1024

typedef struct ScsiLookupEntryT {
    int32_t key;       /* code, or ASC * 256 + ASCQ */
    const char* text;  /* null ends the table */
    const char* extra; /* always "" in built-in rows; unused */
} ScsiLookupEntryT;

extern ScsiLookupEntryT* gatScsiRefTable[5];
extern ScsiLookupEntryT* gatScsiSenseInfoLookup;

int32_t ScsiInitLookupTables(const char* extraFile);
int32_t ScsiInitialiseSenseInfo(const char* extraFile);
int32_t ScsiInitTableRef(void);
const char* ScsiLookup(int32_t key, int32_t row);
const char* ScsiFastLookup(int32_t index, int32_t row);

#ifdef __cplusplus
}
#endif

#endif
