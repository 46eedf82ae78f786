/*
 * ndmpcamint - the internal descriptor table shared by the open/close/pass-through unit
 * (ndmpcam.cpp) and the tape command emulation (ndmpcamtape.cpp).
 */
#ifndef HV_DEVICEMANAGER_NDMPCAMINT_H
#define HV_DEVICEMANAGER_NDMPCAMINT_H

#include <stdint.h>

#include <string>

#include "ndmpcam.h"

namespace ndmpcam {

/* One internal descriptor. Flags are 0/1. */
struct Entry {
    int32_t bInUse = 0;
    int32_t bIsTape = 0;
    int32_t lFixedBlockSize = 0; /* set by MODE SELECT; 0 = variable */
    NdmpChannelO* oNdmpChannel = nullptr;
    int32_t bAtMark = 0; /* right after a rewind, load or file mark */
    std::string pszTapeDevice;
    std::string pszScsiDevice;
    int32_t bOpened = 0;   /* open through NDMP TAPE */
    int32_t bScsiOpen = 0; /* open through NDMP SCSI */
    int32_t bSixByteOnly = 0, bCheckForSense = 0, bHasRawOpen = 0, bDoesNotPassFM = 0;
    int32_t bNeedReopenOnError = 0, lRawMode = 2, bHasTUR = 0, bNoResidue = 0, bInvalidResidue = 0;
    int32_t bExtraFilemarks = 0;
    int32_t bAtl = 0, bUseScsiForScan = 0, bUseScsiForOpen = 0, bSupportCleaningTapes = 1, bDoRealLoad = 1;
    int32_t bScanning = 0;
    int32_t bWritten = 0;
    int32_t lOpenMode = 0; /* 0 read, 1 write, 2 raw */
};

/* The entry of a handle, or null (descriptor out of range or entry not in use). */
Entry* EntryOf(ScsiFdO* handle);
/* Open the entry's tape in a mode through NDMP TAPE; success records it. */
bool OpenTape(Entry& e, int32_t mode, const char* label);
/* Close the entry's tape when it is open (bOpened, bWritten cleared). */
void CloseTape(Entry& e);
/* Close an NDMP SCSI open of the entry. */
void CloseScsi(Entry& e);

/* Log in to a server as the process's connection (a scan, server by server). */
bool Connect(const char* server);
/* An open with the scanning mark. */
int32_t OpenForScan(ScsiFdO* handle);

/* Drop the connection and the session object (a test's end; a program keeps both). */
void ReleaseSession();

/* Sense helpers: fixed format into the command's sense area, status 2. */
void SetSense(ScsiCmdO* c, uint8_t flagsAndKey, uint8_t asc = 0, uint32_t information = 0);

} // namespace ndmpcam

#endif
