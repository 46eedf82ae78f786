/*
 * NAME
 *      unique - 32-byte unique ids and session ids
 *
 * SYNOPSIS
 *      int32_t UniqueCreate(UniqueT* id);
 *      int32_t UniqueCreateSessionId(UniqueT* id, uint32_t jobId, uint32_t instance, int32_t phase);
 *      int32_t UniqueCompare(const UniqueT* a, const UniqueT* b);
 *      char*   UniqueToString(const UniqueT* id);
 *      int32_t UniqueFromString(UniqueT* out, const char* text);
 *
 * DESCRIPTION
 *      Media, backups, sessions, devices and log records are named by ids that any machine
 *      makes without asking anyone: its IPv4 address, the time, a random number, the process
 *      id and a per-process sequence make the 20 base bytes unique; a session id adds the job
 *      id, instance, phase and sub-phase of a job run in the last 12 bytes. The 32 bytes are
 *      the same in memory, in objects (OBJ_UNIQUE), in serialised streams (field letter u),
 *      on disk and on the wire. The invalid id is 32 zero bytes.
 *
 *      Comparisons order bytes as unsigned values from byte 0 upward, except that the job and
 *      instance comparisons order by the sign of the 32-bit difference of the numbers.
 *
 *      UniqueToString returns a text in the process context, overwritten by the next call:
 *      "(null)", "(invalid)", the 40 hexadecimal digits of the base, or those followed by
 *      " %08x %08x %04x %04x" of job id, instance, phase and sub-phase (68 characters) when the
 *      session part is not zero. Every text of an id that UniqueToString makes is read back by
 *      UniqueFromString to the same 32 bytes.
 *
 * LAYOUT (every field little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     IPv4 address of the creating machine as a number, first octet most
 *                    significant (so byte 0 holds the last octet)
 *      4       4     creation time, seconds since 1970
 *      8       4     pseudo-random number of the system library
 *      12      4     operating-system process id of the creator
 *      16      4     per-process sequence, 0 for a process's first id
 *      20      4     job id; 0 in a plain unique id
 *      24      4     instance
 *      28      2     phase, signed
 *      30      2     sub-phase, signed
 *
 * DIAGNOSTICS
 *      UniqueInitialize writes "Unique seeding failed - can't get hostname\n" or "Unique
 *      seeding failed, invalid IP address\n" to standard error and fails, which stops the
 *      context start-up, when the machine has no usable address.
 */
#ifndef HV_CORE_UNIQUE_H
#define HV_CORE_UNIQUE_H

#include <stdint.h>

#include "core/context.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UNIQUE_SIZE 32
#define UNIQUE_BASE_SIZE 20

/* Longest text form: 68 characters and the ending zero byte. */
#define UNIQUE_TEXT_SIZE 69

/* The 32 bytes of an id; fields are reached only through the functions below. */
struct UniqueT {
    uint8_t bytes[UNIQUE_SIZE];
};

/* ---- Module start-up ---- */
int32_t UniqueInitialize(void);
int32_t UniqueInitializeThread(HvContextT* context);
void UniqueReleaseThread(HvContextT* context);

/* ---- Creation and validity ---- */
int32_t UniqueCreate(UniqueT* id);
int32_t UniqueCreateSessionId(UniqueT* id, uint32_t jobId, uint32_t instance, int32_t phase);
int32_t UniqueInvalidate(UniqueT* id);
int32_t UniqueIsInvalid(const UniqueT* id);

/* ---- Comparisons at four depths: booleans, and -1, 0 or 1 ---- */
int32_t UniqueEqual(const UniqueT* a, const UniqueT* b);
int32_t UniqueBaseEqual(const UniqueT* a, const UniqueT* b);
int32_t UniqueJobEqual(const UniqueT* a, const UniqueT* b);
int32_t UniqueInstanceEqual(const UniqueT* a, const UniqueT* b);
int32_t UniqueCompare(const UniqueT* a, const UniqueT* b);
int32_t UniqueBaseCompare(const UniqueT* a, const UniqueT* b);
int32_t UniqueJobCompare(const UniqueT* a, const UniqueT* b);
int32_t UniqueInstanceCompare(const UniqueT* a, const UniqueT* b);
int32_t UniqueSameSessionInstance(const UniqueT* a, const UniqueT* b);
int32_t UniqueSameSessionPhase(const UniqueT* a, const UniqueT* b);

/* ---- Session fields ---- */
uint32_t UniqueGetSessionJobId(const UniqueT* id);
uint32_t UniqueGetSessionInstance(const UniqueT* id);
int32_t UniqueGetSessionPhase(const UniqueT* id);
int32_t UniqueGetSessionSubPhase(int32_t* out, const UniqueT* id);
int32_t UniqueGetJobId(const UniqueT* id, uint32_t* out);
int32_t UniqueSetJobId(UniqueT* id, uint32_t jobId);
int32_t UniqueSetSessionInstance(UniqueT* id, uint32_t instance);
int32_t UniqueSetSessionPhase(UniqueT* id, int32_t phase);
int32_t UniqueIncrementSessionSubPhase(UniqueT* id);

/* ---- Decoding and text ---- */
/* out receives IP address, time, random, process id, sequence, job id, instance, phase and
 * sub-phase (the last two sign-extended). */
int32_t UniqueDecode(const UniqueT* id, uint32_t out[9]);
char* UniqueToString(const UniqueT* id);
int32_t UniqueFromString(UniqueT* out, const char* text);

#ifdef __cplusplus
}
#endif

#endif
