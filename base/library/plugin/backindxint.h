/*
 * backindxint - what the backup index modules share inside the library: the handle's
 * creation, record reading and writing, the fix-up pass, opening and expansion.
 * Not exported; the modules are backindx.cpp (writer), backindxmap.cpp (stream map),
 * backindxread.cpp (reader and cursors) and backindxpack.cpp (compression and repair).
 */
#ifndef HV_PLUGIN_BACKINDXINT_H
#define HV_PLUGIN_BACKINDXINT_H

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "core/unique.h"
#include "plugin/backindx.h"

namespace hv::backindx {

/* Largest values the stored widths can carry. */
inline constexpr int64_t kMaxRecord = 0xFFFFFF;     /* 24-bit record length */
inline constexpr int64_t kMaxLegacyRecord = 0xFFFF; /* 16-bit legacy record length */
inline constexpr int64_t kMaxNameLength = 0xFFFF;   /* 16-bit name length, with the zero byte */

/* A new, empty handle (file closed, version 2); null when it cannot be made. */
BackupIndexO* NewHandle();

/* The name of this process's decompressed copy of an index. */
std::string CopyPath(const char* path);

/* Appends one record at the file's current position; limit < 0 for none, else the record
 * must fit in limit bytes and its length field says limit. Increments the counts. */
bool WriteRecord(BackupIndexO* index, const BackupIndexEntry* entry, int64_t limit);

/* Reads the record at the handle's next record offset and advances; full reads the
 * options and the plug-in data too. */
bool ReadRecord(BackupIndexO* index, BackupIndexEntry* entry, bool full);

/* Reads the stored bytes of the record at an offset (from the first record): the whole
 * record, its length field included. */
bool ReadRawRecord(BackupIndexO* index, int64_t offset, std::string* bytes);

/* The fix-up pass on a closed index: skip links, stream sizes, placeholders and the
 * meta-tree (left in index->metaTree). */
bool RunFixups(BackupIndexO* index);

/* Opens an index; allowBadOffsets also gives a handle for code 5 (the repair). */
int32_t OpenIndex(BackupIndexO** out, const char* path, ListO* streamMap, const UniqueT* session,
                  bool allowBadOffsets);

/* Expands the compressed index open in *file into this process's copy (or reuses the copy)
 * and leaves *file on the copy, positioned at 0; false after closing *file on failure. */
bool Decompress(FILE** file, const char* path, const UniqueT* session);

/* Renames this process's copy of the index over the index, when there is one. */
bool InstallCopy(const char* path);

/* Writes the 24-byte header block (version, five offsets) at offset 96. */
bool WriteHeaderBlock(FILE* file, int32_t version, int64_t delimRules, int64_t firstRecord, int64_t metaTree,
                      int64_t extensions, int64_t endOfRecords);

/* Serialised bytes of an object (a single zero byte for null). */
bool Serialise(void* object, std::string* out);

/* Reads one object from a bounded piece of memory; used is advanced past it. */
bool ReconstructFrom(void** out, const uint8_t* bytes, int64_t size, int64_t* used);

/* The low 32 bits of a position for the header, 0xFFFFFFFF for one that is not known. */
uint32_t HeaderOffset(int64_t position);

} // namespace hv::backindx

#endif
