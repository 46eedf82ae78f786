/*
 * NAME
 *      rdbfiles - placing record images in a table's storage files, appending and merging
 *
 * DESCRIPTION
 *      Records of one run arrive in ascending index order. A record after the range of a
 *      file with space is appended to it; one inside a file's range costs a merge of that
 *      file through {file}_temp_{k} files. Entries are updated in memory as records are
 *      written and reach fileindex.bin when the file is closed.
 *
 *      Commit and repair: the file index says what is stored. A storage file is flushed to
 *      disk before the index that counts its new records is written, and a merge puts its
 *      files in place in an order in which every step leaves an index that lists whole
 *      files holding every record of the ended runs (see rdbfiles.h). RDBRepairFileIndex
 *      puts back in step what a killed process left between two of those steps: a file
 *      longer than its entry is cut back to it (an append whose index never came), an
 *      entry still naming the first temporary file of a merge gets the file's own name (the
 *      temporary file renamed over it first when that had not happened yet), and a file
 *      shorter than its entry is scanned and its entry rebuilt from its whole records.
 */
#include "repdbmanager/rdbfiles.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/reptables.h"
#include "reports/repvalues.h"
#include "repdbmanager/rdblocks.h"

// Puts a run's records one by one into numbered storage files, choosing append, merge or a new
// file from the first and last index held in the entries. For each record RDBGetFileForRecord
// picks and opens a file, then RDBWriteRecord writes the image; RDBCloseStorageFile ends the last
// file. Opening a file compares its header format with the incoming one, so conversion plans or a
// whole-file rewrite are ready before the first write. A merge weaves existing and new records
// into temporary files, which the close puts in place. Streams, plans, buffers and the open entry
// live in the shared RdbStoringContextO between calls.
HV_TRACE_MODULE("RDBFILES")

using hv::ScopedObject;

namespace {

// Shared by the whole process. RDBSetRecordsPerStorageFile keeps it above zero, so an entry
// without records never counts as full and can take at least one record.
int32_t gRecordsPerFile = 1000;
// RDBRepairFileIndex searches entry names for this text to recognise a merge that was cut short,
// so a lasting storage file must not have it in its name. Plain numbers, as takeFileNumber gives
// out, cannot contain it.
constexpr const char* kTempPart = "_temp_";
// Marks the output of RDBConvertStorageFile. It does not contain kTempPart, and a file with this
// ending is not given an index entry under that name.
constexpr const char* kConvTempPart = "_convtemp";

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

std::string pathOf(RdbStoringContextO* run, const char* name) {
    return RDBTableDir(run->table) + "/" + name;
}

// The test is >= and not ==, because a file may hold more records than the limit once
// RDBSetRecordsPerStorageFile has lowered it; such a file is simply full.
bool isFull(const RdbIndexEntryO* entry) {
    return entry->records >= gRecordsPerFile;
}

RdbIndexEntryO* entryOf(ListNodeO* node) {
    return node != nullptr ? static_cast<RdbIndexEntryO*>(node->item) : nullptr;
}

/* rangeOf - where the record lies against the entry; an entry without records has no range
 * and counts as before the record, so that it is filled like a file with space */
int32_t rangeOf(RdbStoringContextO* run, RdbIndexEntryO* entry) {
    // Records is tested along with the two indexes because scanFile can set the count back to 0
    // while first and last still hold their earlier values.
    if (entry->records == 0 || entry->first == nullptr || entry->last == nullptr)
        return RDB_RANGE_AFTER;
    return RDBCompareToRange(run->table->info->indexType, entry->first, entry->last, run->recordIndex);
}

/* syncAndClose - flushes a written stream to disk and closes it; false on any error */
bool syncAndClose(FILE** stream) {
    if (*stream == nullptr)
        return true;
    bool ok = fflush(*stream) == 0;
    // fflush moves the bytes from the stdio buffer to the kernel and fsync from there to the disk;
    // in the other order the last buffered bytes would miss the sync.
    ok = fsync(fileno(*stream)) == 0 && ok;
    ok = fclose(*stream) == 0 && ok;
    *stream = nullptr;
    return ok;
}

/* headerBytes - the header of a file of the run's table with the given format */
bool headerBytes(std::vector<char>* out, RdbStoringContextO* run, ListO* fields) {
    void* bytes = nullptr;
    int32_t size = 0;
    if (RepSRecordsInfoBytes(&bytes, &size, run->table->info->name, fields) != 1 || bytes == nullptr)
        return false;
    // The bytes are copied into the vector so that the pool memory can be freed at once and
    // callers need no cleanup of their own on their error paths.
    out->assign(static_cast<char*>(bytes), static_cast<char*>(bytes) + size);
    MemFree(&bytes);
    return true;
}

/* readFileFormat - the record format in the header of a storage file */
bool readFileFormat(ListO** out, const std::string& path, int32_t* headerLength) {
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr)
        return false;
    unsigned char head[8];
    bool ok = fread(head, 1, 8, in) == 8;
    const int32_t length = ok ? int32_t(hv::GetLe32(head)) : 0;
    struct stat st;
    // A damaged length must not decide how much is allocated: a value with the top bit set turns
    // negative and fails the >= 8 test, and one beyond the end of the file fails the size test.
    ok = ok && fstat(fileno(in), &st) == 0 && length >= 8 && length <= st.st_size;
    std::vector<char> body(ok ? size_t(length - 8) : 0);
    ok = ok && fread(body.data(), 1, body.size(), in) == body.size();
    fclose(in);
    if (!ok)
        return false;
    void* object = nullptr;
    if (ObjReconstructObjectFromMemory(&object, body.data(), int32_t(body.size()), REP_SRECORDS_INFO_MAGIC) !=
            1 ||
        object == nullptr)
        return false;
    auto* info = static_cast<RepSRecordsInfoO*>(object);
    *out = info->fields;
    // Detaching the list before the release keeps it alive: the info object would otherwise take
    // its fields with it.
    info->fields = nullptr;
    ObjRelease(&object);
    if (headerLength != nullptr)
        *headerLength = length;
    return *out != nullptr;
}

/* setIndex - the entry's first or last index */
void setIndex(ObjIntegerO** slot, ObjIntegerO* value, int32_t type) {
    if (type != 0 && type != 13) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Bad index type");
        return;
    }
    if (value == nullptr)
        return;
    if (*slot == nullptr)
        *slot = ObjIntegerNew(value->value);
    else
        (*slot)->value = value->value;
}

/* newEntry - an RDB_INDEX_ENTRY with the name and the file size */
RdbIndexEntryO* newEntry(const std::string& name, int32_t size) {
    RdbIndexEntryO* entry = nullptr;
    if (ObjCreate(&entry, RdbIndexEntryO, RDB_INDEX_ENTRY_MAGIC, RDB_INDEX_ENTRY_FORMAT, pool()) != 1)
        return nullptr;
    // The entry gets its own copy of the name, which is later freed with MemFree and replaced when
    // a temporary file takes its permanent name.
    entry->name = StrDuplicateIntoPool(name.c_str(), pool());
    entry->size = size;
    return entry;
}

/* takeFileNumber - the next storage number whose name is free in the table directory */
int32_t takeFileNumber(RdbStoringContextO* run, const char* warning) {
    for (;;) {
        const int32_t n = run->table->info->nextFile++;
        struct stat st;
        // lstat does not follow links, so a link whose target is gone still counts as a taken
        // name.
        if (lstat(pathOf(run, std::to_string(n).c_str()).c_str(), &st) != 0)
            return n;
        ModuleTrace(2, 1, TRACE_ALWAYS, warning, long(n));
    }
}

/* updateWritten - an entry after one more image was written to its file */
void updateWritten(RdbStoringContextO* run, RdbIndexEntryO* entry, int32_t length, ObjIntegerO* index) {
    const int32_t type = run->table->info->indexType;
    if (run->table->info->indexed) {
        if (entry->records == 0 || entry->first == nullptr)
            RDBSetFirstIndex(entry, index, type);
        RDBSetLastIndex(entry, index, type);
    }
    entry->records++;
    entry->size += length;
    entry->time = run->time;
    // The largest image seen sets the size of the read buffer when this file is later merged or
    // converted, so it must cover converted images as well; the length passed in is the one really
    // written.
    entry->largest = std::max(entry->largest, length);
}

/* releaseTemp - a temporary file's record, the file itself deleted when asked */
void releaseTemp(RdbTempFile** temp, bool unlinkFile) {
    if (*temp == nullptr)
        return;
    // A file that is already gone is no cause for a warning: abandonMerge may have deleted it
    // under its new name just before.
    if (unlinkFile && unlink((*temp)->path.c_str()) != 0 && errno != ENOENT)
        ModuleTrace(3, 1, TRACE_ALWAYS, "EndFileMerge = Warning, could not clean up temp file '%s'",
                    (*temp)->path.c_str());
    ObjRelease(&(*temp)->entry);
    delete *temp;
    *temp = nullptr;
}

/* openForMerge - opens the open entry's file for merging and finds the record's place */
int32_t openForMerge(RdbStoringContextO* run, ListNodeO* node, const char* trace) {
    ModuleTrace(4, 0, TRACE_NORMAL, trace, entryOf(node)->name);
    run->open = entryOf(node);
    run->openNode = node;
    run->merging = 1;
    if (RDBOpenStorageFile(run) != 1) {
        ModuleTrace(5, 1, TRACE_ALWAYS, "Cannot open merge in existing storage file for writing");
        return 0;
    }
    if (RDBFindMergePosition(run) != 1) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Cannot find merge pos for first record in merge in file");
        return 0;
    }
    return 1;
}

/* openForAppend - opens the entry's file for appending */
int32_t openForAppend(RdbStoringContextO* run, ListNodeO* node) {
    run->open = entryOf(node);
    run->openNode = node;
    run->merging = 0;
    if (RDBOpenStorageFile(run) != 1) {
        ModuleTrace(7, 1, TRACE_ALWAYS, "Cannot open append to end existing storage file for writing");
        return 0;
    }
    return 1;
}

/* placeUnopened - placement of a record when no file is open */
int32_t placeUnopened(RdbStoringContextO* run) {
    ListO* index = run->index;
    if (!run->table->info->indexed) {
        // Without indexes the order of arrival is the order of storage, so only the last file can
        // take more records.
        ListNodeO* last = index->last;
        if (last != nullptr && !isFull(entryOf(last))) {
            ModuleTrace(
                10, 0, TRACE_VERBOSE,
                "Non-index record can append to end of last existing file '%s' (currently with %ld records)",
                entryOf(last)->name, long(entryOf(last)->records));
            return openForAppend(run, last);
        }
        ModuleTrace(11, 0, TRACE_VERBOSE, "Non-indexed record needs to go in new storage file");
        return RDBNewFileForRecord(run, nullptr);
    }
    // Walks from the last file to the first, so the first entry that is not "before" decides. With
    // files covering 1 to 5 and 10 to 20, record 12 is merged into the second; record 7 is before
    // the second and after the first, so it is appended to the first if that has space, or else
    // gets a new file between the two.
    for (ListNodeO* node = index->last; node != nullptr; node = node->previous) {
        RdbIndexEntryO* entry = entryOf(node);
        const int32_t range = rangeOf(run, entry);
        if (range == RDB_RANGE_AFTER && !isFull(entry)) {
            ModuleTrace(12, 0, TRACE_VERBOSE,
                        "Record is after range of file '%s' - file has space (%ld records) so append to end",
                        entry->name, long(entry->records));
            return openForAppend(run, node);
        }
        if (range == RDB_RANGE_AFTER) {
            ModuleTrace(13, 0, TRACE_VERBOSE,
                        "Record is after range of file '%s' - file is full (%ld records) so create new file",
                        entry->name, long(entry->records));
            return RDBNewFileForRecord(run, node);
        }
        if (range == RDB_RANGE_IN)
            return openForMerge(run, node, "Record is in range of file '%s' - merge in");
    }
    ModuleTrace(14, 0, TRACE_VERBOSE, "Record is before %ld existing files", long(index->count));
    // No entry had a range at or below the record, or the index is empty. For an indexed table a
    // null position puts the new file at the front of the list.
    return RDBNewFileForRecord(run, nullptr);
}

/* placeAgain - placement after the open file was closed, walking on from the entry before it */
int32_t placeAgain(RdbStoringContextO* run, ListNodeO* from) {
    if (!run->table->info->indexed) {
        ModuleTrace(20, 0, TRACE_VERBOSE,
                    "Non-indexed record needs to go in new storage file as filled previous file");
        return RDBNewFileForRecord(run, nullptr);
    }
    ListNodeO* node = from != nullptr ? from : run->index->first;
    if (node == nullptr)
        return RDBNewFileForRecord(run, nullptr);
    for (;;) {
        RdbIndexEntryO* entry = entryOf(node);
        const int32_t range = rangeOf(run, entry);
        if (range == RDB_RANGE_AFTER) {
            ListNodeO* next = node->next;
            // Moves on while the next entry also starts at or below the record, so it stops at the
            // last such entry. Stopping earlier would append the record to a file whose successor
            // begins below it, and the ranges would overlap.
            if (next != nullptr && rangeOf(run, entryOf(next)) != RDB_RANGE_BEFORE) {
                node = next;
                continue;
            }
            if (!isFull(entry)) {
                ModuleTrace(21, 0, TRACE_VERBOSE, "Record belongs in existing file which has space");
                if (openForAppend(run, node) != 1) {
                    ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to open append to end existing storage file");
                    return 0;
                }
                return 1;
            }
            ModuleTrace(23, 0, TRACE_VERBOSE,
                        "Record belongs in existing file which is full, so create new file");
            return RDBNewFileForRecord(run, node);
        }
        if (range == RDB_RANGE_IN)
            return openForMerge(run, node, "In range of existing file '%s'. Do merge.");
        // Reached when the start entry begins above the record, which means that the records did
        // not come in ascending order.
        ModuleTrace(24, 1, TRACE_ALWAYS, "Impossible index to file range relation");
        return 0;
    }
}

/* copyExisting - the current existing record into the current temporary file */
int32_t copyExisting(RdbStoringContextO* run) {
    const void* image = run->existing;
    int32_t length = run->existingLength;
    // With the other actions the existing image already has the output format and is written
    // straight from the read buffer, without a detour through run->converted.
    if (run->mergeAction == RDB_FMA_CONVERT_EXISTING || run->mergeAction == RDB_FMA_CONVERT_BOTH) {
        if (RDBConvertRecordImage(run, run->existing, run->existingPlan) != 1) {
            ModuleTrace(8, 1, TRACE_ALWAYS, "Failed to convert existing record to required format");
            return 0;
        }
        image = run->converted.data();
        length = run->convertedLength;
    }
    // The index read with the record is passed on, so that the temporary file's entry gets its
    // range from the existing records too.
    if (RDBWriteTempRecord(image, length, run->existingIndex, run) != 1)
        return 0;
    run->existing = nullptr;
    return 1;
}

/* abandonMerge - the merge's temporary files go, the file merged into stays as it was */
void abandonMerge(RdbStoringContextO* run, const std::vector<std::string>& renamed) {
    for (const std::string& path : renamed)
        unlink(path.c_str());
    for (RdbTempFile*& temp : run->finished)
        releaseTemp(&temp, true);
    run->finished.clear();
}

/* scanFile - rebuilds an entry from the whole records of its file, cutting a torn tail */
void scanFile(RdbTableInfoO* table, RdbIndexEntryO* entry, const std::string& path) {
    FILE* in = fopen(path.c_str(), "rb");
    if (in == nullptr)
        return;
    std::vector<char> bytes;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(in);
    if (bytes.size() < 8)
        return;
    const int64_t header = int32_t(hv::GetLe32(bytes.data()));
    if (header < 8 || header > int64_t(bytes.size()))
        return;
    // 64-bit positions keep at + length from overflowing when a damaged length is close to the
    // largest 32-bit value.
    int64_t at = header;
    entry->records = 0;
    entry->largest = 0;
    const int32_t minimum = table->info->headerSize;
    while (at + 4 <= int64_t(bytes.size())) {
        const int32_t length = int32_t(hv::GetLe32(bytes.data() + at));
        // A length below 4 would not even cover its own field, and a length of 0 would keep the
        // loop at the same place for ever.
        if (length < minimum || length < 4 || at + length > int64_t(bytes.size()))
            break;
        if (table->info->indexed) {
            // The index number lies directly behind the four length bytes of an image.
            ObjIntegerO value = {int32_t(hv::GetLe32(bytes.data() + at + 4))};
            if (entry->records == 0)
                RDBSetFirstIndex(entry, &value, table->info->indexType);
            RDBSetLastIndex(entry, &value, table->info->indexType);
        }
        entry->records++;
        entry->largest = std::max(entry->largest, length);
        at += length;
    }
    entry->size = int32_t(at);
    if (at < int64_t(bytes.size()) && truncate(path.c_str(), at) != 0)
        ModuleTrace(30, 1, TRACE_ALWAYS, "Cannot cut storage file '%s' back to its whole records",
                    path.c_str());
}

} // namespace

/* RDBRecordsPerStorageFile - the most records one storage file takes */
int32_t RDBRecordsPerStorageFile(void) {
    return gRecordsPerFile;
}

void RDBSetRecordsPerStorageFile(int32_t records) {
    // Zero or a negative number brings back the default of 1000. Files already stored are not
    // split or joined; the limit acts on later placements and merges.
    gRecordsPerFile = records > 0 ? records : 1000;
}

/* RDBCompareToRange - 4 before the first index, 6 from the first to before the last, 5 after */
int32_t RDBCompareToRange(int32_t, ObjIntegerO* first, ObjIntegerO* last, ObjIntegerO* value) {
    if (first == nullptr || last == nullptr || value == nullptr)
        return RDB_RANGE_AFTER;
    if (value->value < first->value)
        return RDB_RANGE_BEFORE;
    if (value->value < last->value)
        return RDB_RANGE_IN;
    return RDB_RANGE_AFTER;
}

void RDBSetFirstIndex(RdbIndexEntryO* entry, ObjIntegerO* value, int32_t type) {
    setIndex(&entry->first, value, type);
}

void RDBSetLastIndex(RdbIndexEntryO* entry, ObjIntegerO* value, int32_t type) {
    setIndex(&entry->last, value, type);
}

/* RDBGetFileForRecord - chooses the file for the record and opens it */
int32_t RDBGetFileForRecord(RdbStoringContextO* run) {
    if (run->open == nullptr)
        return placeUnopened(run);
    const bool indexed = run->table->info->indexed != 0;
    // The range tested is that of the file being merged, which stays fixed during the merge
    // because new records are counted in the temporary file's entry. Inside this range there is
    // still an existing record with a higher index to stop at.
    if (run->merging && rangeOf(run, run->open) == RDB_RANGE_IN) {
        ModuleTrace(40, 0, TRACE_VERBOSE, "Put next merge-in record into allready open storage file");
        if (RDBFindMergePosition(run) != 1) {
            ModuleTrace(41, 1, TRACE_ALWAYS, "Cannot find merge pos for next record in merge in file");
            return 0;
        }
        return 1;
    }
    if (!run->merging && !isFull(run->open)) {
        ListNodeO* next = run->openNode->next;
        // The open file itself needs no comparison, as records ascend. What can change is that the
        // record reaches the start of the next file; from there on it belongs to that file, even
        // if this one has space.
        if (indexed && (next == nullptr || rangeOf(run, entryOf(next)) == RDB_RANGE_BEFORE)) {
            ModuleTrace(42, 0, TRACE_VERBOSE,
                        "Put next direct-to-end record into allready open storage file");
            return 1;
        }
        if (!indexed) {
            ModuleTrace(43, 0, TRACE_VERBOSE,
                        "Put next direct-to-end non-indexed record into allready open storage file");
            return 1;
        }
    }
    // Fetched before the close, which clears openNode. The node before the open one is not touched
    // by a merge, which replaces the open node's entry and inserts only behind it.
    ListNodeO* before = run->openNode->previous;
    RDBCloseStorageFile(run);
    return placeAgain(run, before);
}

/* RDBWriteRecord - writes the image to the output and updates the entry written to */
int32_t RDBWriteRecord(RdbStoringContextO* run, const void* image, int32_t length) {
    // The plan turns the image into the format of the file written to. CONVERT_BOTH is left only
    // for merges; for an append the setup has already reduced it to CONVERT_INCOMING.
    if (run->mergeAction == RDB_FMA_CONVERT_INCOMING || run->mergeAction == RDB_FMA_CONVERT_BOTH) {
        if (RDBConvertRecordImage(run, image, run->incomingPlan) != 1) {
            ModuleTrace(52, 1, TRACE_ALWAYS, "Failed to convert incoming record to required format");
            return 0;
        }
        ModuleTrace(53, 0, TRACE_VERBOSE,
                    "Converted record ready to write. Total image size now %ld bytes, was %ld bytes",
                    long(run->convertedLength), long(length));
        image = run->converted.data();
        length = run->convertedLength;
    }
    if (run->output == nullptr || fwrite(image, 1, size_t(length), run->output) != size_t(length)) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "Failed to write record to end of storage file");
        return 0;
    }
    run->outputRecords++;
    ModuleTrace(51, 0, TRACE_VERBOSE, "Did write of record image of %ld bytes to storage file", long(length));
    // In a merge the temporary file's entry is updated and the open entry keeps describing the
    // untouched original, so a merge that is given up has nothing to undo in the index.
    updateWritten(run, run->merging ? run->temp->entry : run->open, length, run->recordIndex);
    return 1;
}

/* RDBNewFileForRecord - a new storage file after the position (or first, or last) */
int32_t RDBNewFileForRecord(RdbStoringContextO* run, ListNodeO* position) {
    RdbIndexEntryO* entry = nullptr;
    if (RDBCreateStorageFile(&entry, run->fields, run->table) != 1) {
        ModuleTrace(60, 1, TRACE_ALWAYS, "Failed to create new storage file for record");
        return 0;
    }
    // Drops this function's own reference on return. The list keeps the entry alive, and run->open
    // merely points to it.
    ScopedObject<RdbIndexEntryO> held(entry);
    ListO* index = run->index;
    ListNodeO* node = nullptr;
    if (run->table->info->indexed && position != nullptr) {
        ListInsertAfter(position, entry);
        node = position->next;
    } else if (run->table->info->indexed) {
        ListAddFirstItem(index, entry);
        node = index->first;
    } else {
        ListAddLastItem(index, entry);
        node = index->last;
    }
    run->open = entry;
    run->openNode = node;
    run->merging = 0;
    if (RDBOpenStorageFile(run) != 1) {
        ModuleTrace(61, 1, TRACE_ALWAYS, "Cannot open newly created storage file forwriting");
        return 0;
    }
    return 1;
}

/* RDBCreateStorageFile - the next numbered storage file, holding its header */
int32_t RDBCreateStorageFile(RdbIndexEntryO** out, ListO* fields, RdbTableInfoO* table) {
    // A bare context that carries just the table, because the helpers for names and headers take a
    // context. Nothing of it outlives the call.
    RdbStoringContextO probe;
    probe.table = table;
    const int32_t n =
        takeFileNumber(&probe, "Did not expect storage file %ld to exist. Will try next possible file.");
    const std::string name = std::to_string(n);
    const std::string path = RDBTableDir(table) + "/" + name;
    std::vector<char> header;
    if (!headerBytes(&header, &probe, fields)) {
        ModuleTrace(70, 1, TRACE_ALWAYS, "Failed to serilaize new storage file format to memory");
        return 0;
    }
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        ModuleTrace(71, 1, TRACE_ALWAYS, "Failed to open new storage file '%s'", path.c_str());
        return 0;
    }
    const bool written = fwrite(header.data(), 1, header.size(), file) == header.size();
    // The header is on disk before the entry exists, so an entry never stands for a file without a
    // readable format. The size starts at the header's length, not at zero.
    if (!syncAndClose(&file) || !written) {
        ModuleTrace(72, 1, TRACE_ALWAYS, "Failed to write format to new storage file");
        unlink(path.c_str());
        return 0;
    }
    *out = newEntry(name, int32_t(header.size()));
    ModuleTrace(73, 0, TRACE_NORMAL, "Created new storage file %ld for table '%s'", long(n),
                table->info->name);
    return *out != nullptr;
}

/* RDBOpenStorageFile - opens the open entry's file for appending or for merging */
int32_t RDBOpenStorageFile(RdbStoringContextO* run) {
    const std::string path = pathOf(run, run->open->name);
    ObjRelease(&run->openFields);
    int32_t action = 0;
    if (DecideFileMergeAction(&action, &run->openFields, run) != 1) {
        ModuleTrace(80, 1, TRACE_ALWAYS, "Couldn't figure out file merga action");
        return 0;
    }
    run->mergeAction = action;
    // Must come before the file is opened for writing: for an append it may replace the whole file
    // by a converted one, and a stream opened earlier would still write to the old file.
    if (RDBFileMergeActionSetup(run) != 1) {
        ModuleTrace(81, 1, TRACE_ALWAYS, "File merge action setup failed");
        return 0;
    }
    if (!run->merging) {
        run->output = fopen(path.c_str(), "ab");
        if (run->output == nullptr) {
            ModuleTrace(83, 1, TRACE_ALWAYS, "Cannot open storage file '%s' for direct append", path.c_str());
            return 0;
        }
        // Starting from the records already stored keeps outputRecords equal to the number in the
        // file, not the number added in this run.
        run->outputRecords = run->open->records;
        ModuleTrace(84, 0, TRACE_VERBOSE, "Opened storage file '%s' for direct append", path.c_str());
        return 1;
    }
    RdbFileBuffer* reader = nullptr;
    if (RDBFileBufferOpen(&reader, path.c_str(), nullptr, 0) != 1) {
        ModuleTrace(85, 1, TRACE_ALWAYS, "Cannot open existing storage file '%s' for read in merge operation",
                    path.c_str());
        return 0;
    }
    /* a whole record image fits; the index's largest size is believed only up to the file's */
    const int64_t largest = std::min<int64_t>(run->open->largest, reader->fileSize);
    // The buffer must have its final size before its address is given to the reader, because
    // growing the vector may move it. That is why the reader is opened first with no buffer: its
    // file size is needed here.
    RDBEnsureReadBuffer(run, size_t(std::max<int64_t>(RDB_READ_BUFFER_MIN, largest)));
    reader->buffer = run->readBuffer.data();
    reader->size = int32_t(run->readBuffer.size());
    run->reader = reader;
    run->bufferBytes = 0;
    run->processed = 0;
    if (RDBFileBufferNext(&run->bufferBytes, reader, 0) != 1) {
        ModuleTrace(86, 1, TRACE_ALWAYS, "Failed to read first buffer of data from existing storage file");
        return 0;
    }
    if (run->bufferBytes < 8) {
        ModuleTrace(87, 1, TRACE_ALWAYS, "Storage file too small to even hold info object header");
        return 0;
    }
    const int32_t length = int32_t(hv::GetLe32(reader->buffer));
    // The header has to lie wholly in the first buffer, since its length is skipped in one step
    // and not read on in pieces.
    if (length < 8 || length > run->bufferBytes) {
        ModuleTrace(88, 1, TRACE_ALWAYS,
                    "Info object of %ld bytes at start of storage file is incomplete / missing / too big",
                    long(length));
        return 0;
    }
    // Sets the reading position to the first record image, directly behind the header.
    run->processed = length;
    run->existing = nullptr;
    run->existingRead = 0;
    if (RDBOpenTempFile(run) != 1) {
        ModuleTrace(89, 1, TRACE_ALWAYS, "Cannot open first temp file for merge record storage");
        return 0;
    }
    return 1;
}

/* RDBFileBufferNext - moves the unprocessed tail to the front and refills behind it */
int32_t RDBFileBufferNext(int32_t* valid, RdbFileBuffer* reader, int32_t processed) {
    if (processed > reader->valid || processed < 0) {
        ModuleTrace(90, 1, TRACE_ALWAYS, "RDBFileBufferNext - bad params");
        return 0;
    }
    if (reader->read >= reader->fileSize) {
        ModuleTrace(91, 0, TRACE_VERBOSE, "Read all bytes from buffer file");
        return RDB_BUFFER_ALL_READ;
    }
    const int32_t kept = reader->valid - processed;
    // The two areas may overlap, as when 10 of 100 bytes are processed, which memcpy does not
    // allow.
    memmove(reader->buffer, reader->buffer + processed, size_t(kept));
    // Never asks for more than the file held when it was opened, so a short read means an error
    // and not the end of the file.
    const int64_t want = std::min<int64_t>(reader->size - kept, reader->fileSize - reader->read);
    if (fread(reader->buffer + kept, 1, size_t(want), reader->stream) != size_t(want)) {
        ModuleTrace(92, 1, TRACE_ALWAYS, "Cannot read %ld bytes from buffer file", long(want));
        return 0;
    }
    reader->valid = kept + int32_t(want);
    reader->read += want;
    *valid = reader->valid;
    return 1;
}

/* RDBFileBufferOpen - a reader of the file through the given buffer; 1 when the file is open */
int32_t RDBFileBufferOpen(RdbFileBuffer** out, const char* path, char* buffer, int32_t size) {
    *out = nullptr;
    auto* reader = new RdbFileBuffer;
    struct stat st;
    /* the size is taken from the open file, so that it is the size of the file being read */
    reader->stream = path != nullptr ? fopen(path, "rb") : nullptr;
    if (reader->stream == nullptr || fstat(fileno(reader->stream), &st) != 0) {
        RDBFileBufferClose(&reader);
        return 0;
    }
    reader->fileSize = st.st_size;
    reader->buffer = buffer;
    reader->size = size;
    *out = reader;
    return 1;
}

/* RDBEnsureReadBuffer - grows the run's read buffer to at least the size; it never shrinks */
void RDBEnsureReadBuffer(RdbStoringContextO* run, size_t size) {
    if (run->readBuffer.size() < size)
        run->readBuffer.assign(size, 0);
}

/* RDBFileBufferClose - closes the reader's file and lets the reader go */
void RDBFileBufferClose(RdbFileBuffer** variable) {
    if (*variable == nullptr)
        return;
    if ((*variable)->stream != nullptr)
        fclose((*variable)->stream);
    // The buffer itself is not freed, as it belongs to the run and serves the next reader.
    delete *variable;
    *variable = nullptr;
}

/* RDBFindMergePosition - copies the existing records that go before the record being stored */
int32_t RDBFindMergePosition(RdbStoringContextO* run) {
    for (;;) {
        // Tested before looking at the next record, so that on success the current temporary file
        // has room for the one about to be written.
        if (run->outputRecords >= gRecordsPerFile && RDBOpenTempFile(run) != 1)
            return 0;
        if (run->existing == nullptr) {
            if (run->existingRead >= run->open->records)
                ModuleTrace(100, 1, TRACE_ALWAYS,
                            "No more records to read from original storage file. New record incorrectly "
                            "allocated to this file!");
            else
                RDBNextExistingRecord(run);
            if (run->existing == nullptr) {
                ModuleTrace(101, 1, TRACE_ALWAYS, "Cannot get record from original storage file");
                return 0;
            }
        }
        // Strictly greater: existing records with the same index are copied first, and the new one
        // goes behind them.
        if (run->existingIndex->value > run->recordIndex->value) {
            ModuleTrace(102, 0, TRACE_VERBOSE, "Have found place for new record in temp file");
            return 1;
        }
        if (copyExisting(run) != 1)
            return 0;
    }
}

/* RDBNextExistingRecord - the next whole record image of the file being merged */
int32_t RDBNextExistingRecord(RdbStoringContextO* run) {
    RdbFileBuffer* reader = run->reader;
    for (int pass = 0; pass < 2; pass++) {
        const int32_t left = run->bufferBytes - run->processed;
        if (left >= 4) {
            const char* at = reader->buffer + run->processed;
            const int32_t length = int32_t(hv::GetLe32(at));
            // The test against the buffer size also makes sure that a refill gets further: a
            // record that fits the buffer but is not whole in it leaves free space to read into.
            if (length < 4 || length < run->table->info->headerSize || length > reader->size)
                break; /* damage: no buffer could ever hold it */
            if (length <= left) {
                if (run->table->info->indexed)
                    RepEncodeRecordIndex(at + 4, run->existingIndex, run->table->info->indexType);
                run->existing = at;
                run->existingLength = length;
                run->processed += length;
                run->existingRead++;
                ModuleTrace(110, 0, TRACE_LIBVERBOSE, "Got next record from storage file OK");
                return 1;
            }
        }
        if (pass == 0) {
            // When the whole file has been read this does not return 1 either, so a record that
            // breaks off at the end of the file is reported as an error.
            if (RDBFileBufferNext(&run->bufferBytes, reader, run->processed) != 1) {
                ModuleTrace(111, 1, TRACE_ALWAYS, "Cannot get next buffer of data for read file");
                break;
            }
            run->processed = 0;
        }
    }
    ModuleTrace(112, 1, TRACE_ALWAYS, "Failed to get next record from read file");
    return 0;
}

/* RDBWriteTempRecord - an existing record image into the current temporary file */
int32_t RDBWriteTempRecord(const void* image, int32_t length, ObjIntegerO* index, RdbStoringContextO* run) {
    if (run->output == nullptr || fwrite(image, 1, size_t(length), run->output) != size_t(length)) {
        ModuleTrace(120, 1, TRACE_ALWAYS, "Failed to write record to temp output file");
        return 0;
    }
    ModuleTrace(121, 0, TRACE_LIBVERBOSE, "Wrote record to temp file");
    updateWritten(run, run->temp->entry, length, index);
    run->outputRecords++;
    return 1;
}

/* RDBOpenTempFile - finishes the current temporary file and opens the next */
int32_t RDBOpenTempFile(RdbStoringContextO* run) {
    int32_t k = 0;
    if (run->temp != nullptr) {
        k = run->temp->k + 1;
        // Each temporary file is on disk before the next begins, because EndFileMerge will name it
        // in the index as a whole file.
        if (!syncAndClose(&run->output)) {
            ModuleTrace(130, 1, TRACE_ALWAYS, "Cannot flush temp file '%s'", run->temp->path.c_str());
            return 0;
        }
        // Files are collected in the order of k, which is also the order of their index ranges;
        // EndFileMerge lists them in this order.
        run->finished.push_back(run->temp);
        run->temp = nullptr;
    }
    // The count is per output file, so the limit applies afresh to the new one.
    run->outputRecords = 0;
    const std::string path = pathOf(run, run->open->name) + kTempPart + std::to_string(k);
    std::vector<char> header;
    if (!headerBytes(&header, run, run->outputFields)) {
        ModuleTrace(131, 1, TRACE_ALWAYS,
                    "Cannot serialize output record format (at 0x%lx) ready to write to new temp file",
                    long(reinterpret_cast<intptr_t>(run->outputFields)));
        return 0;
    }
    run->output = fopen(path.c_str(), "wb");
    if (run->output == nullptr) {
        ModuleTrace(132, 1, TRACE_ALWAYS, "Cannot open temp file '%s'", path.c_str());
        return 0;
    }
    auto* temp = new RdbTempFile;
    temp->path = path;
    temp->k = k;
    // The entry carries the temporary name without its directory, since that is what the index
    // holds between two steps of EndFileMerge.
    temp->entry = newEntry(path.substr(path.rfind('/') + 1), int32_t(header.size()));
    run->temp = temp;
    if (fwrite(header.data(), 1, header.size(), run->output) != header.size()) {
        ModuleTrace(133, 1, TRACE_ALWAYS, "Failed to write header object of %ld bytes to temp file",
                    long(header.size()));
        return 0;
    }
    ModuleTrace(134, 0, TRACE_VERBOSE, "Opened temp file '%s'", path.c_str());
    return 1;
}

/* EndFileMerge - copies the rest of the merged file and puts the temporary files in its place */
void EndFileMerge(RdbStoringContextO* run) {
    bool copied = run->temp != nullptr && run->reader != nullptr;
    while (copied) {
        // A record left waiting by RDBFindMergePosition goes first. It is already counted in
        // existingRead, so testing the count alone would lose it when it is the last one of the
        // file.
        if (run->existing == nullptr) {
            if (run->existingRead >= run->open->records)
                break;
            if (RDBNextExistingRecord(run) != 1) {
                ModuleTrace(
                    140, 1, TRACE_ALWAYS,
                    "End file merge - cannot read record from original storage file. On record %ld of %ld.",
                    long(run->existingRead), long(run->open->records));
                copied = false;
                break;
            }
        }
        if (run->outputRecords >= gRecordsPerFile && RDBOpenTempFile(run) != 1) {
            ModuleTrace(141, 1, TRACE_ALWAYS, "Cannot open new temp file in file merge end");
            copied = false;
            break;
        }
        if (copyExisting(run) != 1) {
            ModuleTrace(142, 1, TRACE_ALWAYS,
                        "EndFileMerge - cannot store record %ld of original storage file in temp file",
                        long(run->existingRead));
            copied = false;
            break;
        }
        ModuleTrace(143, 0, TRACE_LIBVERBOSE,
                    "EndFileMerge = transferred record %ld of original storage file to temp file",
                    long(run->existingRead));
    }
    RDBFileBufferClose(&run->reader);
    if (run->temp != nullptr) {
        // The last temporary file must reach the disk as well before it may be listed; if it does
        // not, the whole merge is given up.
        if (!syncAndClose(&run->output))
            copied = false;
        run->finished.push_back(run->temp);
        run->temp = nullptr;
    }
    run->output = nullptr;
    if (!copied || run->finished.empty()) {
        abandonMerge(run, {});
        ModuleTrace(144, 0, TRACE_NORMAL, "EndFileMerge - Done");
        return;
    }
    const std::string original = pathOf(run, run->open->name);
    const std::string originalName = run->open->name;

    /* 1. every further temporary file takes a new storage number (still unlisted) */
    std::vector<std::string> renamed;
    // Starts at 1 because file 0 takes over the original's name in step 3. A process killed here
    // leaves numbered files that no entry names; takeFileNumber later steps over them.
    for (size_t i = 1; i < run->finished.size(); i++) {
        RdbTempFile* temp = run->finished[i];
        const int32_t n = takeFileNumber(
            run, "Warning, found mysterious unexpected storage file - '%ld' - will work round it");
        const std::string name = std::to_string(n);
        const std::string path = pathOf(run, name.c_str());
        if (rename(temp->path.c_str(), path.c_str()) != 0) {
            ModuleTrace(145, 1, TRACE_ALWAYS,
                        "EndFileMerge - Cannot rename temp file '%s' to '%s'. Lose %ld records it holds.",
                        temp->path.c_str(), path.c_str(), long(temp->entry->records));
            abandonMerge(run, renamed);
            ModuleTrace(146, 1, TRACE_ALWAYS, "EndFileMerge - merge given up, '%s' keeps its records",
                        original.c_str());
            return;
        }
        renamed.push_back(path);
        // The path must follow the rename, since abandonMerge and releaseTemp delete by it.
        temp->path = path;
        MemFree(&temp->entry->name);
        temp->entry->name = StrDuplicateIntoPool(name.c_str(), pool());
        ModuleTrace(147, 0, TRACE_VERBOSE,
                    "EndFileMerge - Turend tenporary file '%s' into permanent file '%s'",
                    (original + kTempPart + std::to_string(temp->k)).c_str(), path.c_str());
    }

    /* 2. the index lists the first temporary file under its own name and the new files after
     * it: from here on it names whole files holding every record */
    RdbTempFile* first = run->finished[0];
    // The node stays in the list and only its entry is exchanged, so the merged file keeps its
    // place in the order and neighbours' pointers remain good.
    ListNodeO* node = run->openNode;
    ScopedObject<RdbIndexEntryO> merged(run->open);
    // This extra reference keeps the old entry alive after the node lets go of it; the scoped
    // holder drops it on return.
    ObjIncRefCount(merged.p);
    ListNodeReplaceObject(node, first->entry);
    run->open = first->entry;
    ListNodeO* after = node;
    for (size_t i = 1; i < run->finished.size(); i++) {
        ListInsertAfter(after, run->finished[i]->entry);
        after = after->next;
    }
    // Has to come before the rename: if the first temporary file took the original's place while
    // the index still had the old entry, the further files would be unknown and their records
    // missing after a kill.
    RDBWriteFileIndex(run->table, run->index);

    /* 3. the first temporary file replaces the file merged into in one step */
    if (rename(first->path.c_str(), original.c_str()) != 0) {
        ModuleTrace(148, 1, TRACE_ALWAYS,
                    "EndFileMerge - Failed to move first temp file ('%s') in place of original file ('%s'). "
                    "Lose original storage file and records in temp files",
                    first->path.c_str(), original.c_str());
    } else {
        // The entry changes its name in memory only after the rename has worked, and the index is
        // written once more. A kill in between leaves the temporary name in the index with the
        // file already moved, a state RDBRepairFileIndex recognises.
        MemFree(&first->entry->name);
        first->entry->name = StrDuplicateIntoPool(originalName.c_str(), pool());
        ModuleTrace(149, 0, TRACE_VERBOSE,
                    "EndFileMerge - First temporary file has taken the place of the original storage file");
    }
    RDBWriteFileIndex(run->table, run->index);
    // Step 1 moved nextFile on for the further files, so the table info has changed along with the
    // index.
    RDBSaveTableInfo(run->table);
    ModuleTrace(150, 0, TRACE_VERBOSE, "EndFileMerge - Wrote updated index/table info");
    // The files now stand in the index, so only the records about them are released and nothing is
    // deleted.
    for (RdbTempFile*& temp : run->finished)
        releaseTemp(&temp, false);
    run->finished.clear();
    ModuleTrace(144, 0, TRACE_NORMAL, "EndFileMerge - Done");
}

/* RDBCloseStorageFile - closes the open file: index written after an append, merge ended */
void RDBCloseStorageFile(RdbStoringContextO* run) {
    if (run->merging && (run->output != nullptr || run->temp != nullptr || run->reader != nullptr)) {
        EndFileMerge(run);
    } else if (run->output != nullptr) {
        // The stream goes to disk before the index that counts its records. The other way round, a
        // kill could leave an index that promises records the file does not have.
        if (!syncAndClose(&run->output))
            ModuleTrace(160, 1, TRACE_ALWAYS, "Cannot flush storage file '%s'", run->open->name);
        RDBWriteFileIndex(run->table, run->index);
        ModuleTrace(161, 0, TRACE_VERBOSE, "Closed direct-to-end storage file");
    }
    if (run->temp != nullptr)
        releaseTemp(&run->temp, true);
    RDBFileBufferClose(&run->reader);
    run->output = nullptr;
    run->open = nullptr;
    run->openNode = nullptr;
    run->merging = 0;
    run->outputRecords = 0;
    run->existingRead = 0;
    run->bufferBytes = 0;
    run->processed = 0;
    run->existing = nullptr;
    // Plans and formats belong to the file just closed. The next open compares formats again and
    // builds what it needs.
    ObjRelease(&run->openFields);
    ObjRelease(&run->outputFields);
    ObjRelease(&run->incomingPlan);
    ObjRelease(&run->existingPlan);
    run->mergeAction = RDB_FMA_NONE;
}

/* RDBRepairFileIndex - puts the index and the files of an interrupted run back in step */
int32_t RDBRepairFileIndex(RdbTableInfoO* table, ListO* index) {
    const std::string dir = RDBTableDir(table);
    bool changed = false;
    ListNodeO* node = index->first;
    while (node != nullptr) {
        // Taken first, because the node may be removed from the list further down.
        ListNodeO* next = node->next;
        RdbIndexEntryO* entry = entryOf(node);
        std::string name = entry->name;
        const size_t temp = name.find(kTempPart);
        if (temp != std::string::npos) {
            const std::string base = name.substr(0, temp);
            struct stat st;
            // If 12_temp_0 still exists, the rename to 12 is made up for now. If it is gone, the
            // rename had already happened and just the entry's name is behind.
            if (lstat((dir + "/" + name).c_str(), &st) == 0) {
                if (rename((dir + "/" + name).c_str(), (dir + "/" + base).c_str()) != 0) {
                    // With the rename refused the entry keeps its temporary name, which is the
                    // name of the file that exists, and a later repair can try again.
                    node = next;
                    continue;
                }
            }
            ModuleTrace(170, 1, TRACE_ALWAYS,
                        "Completed interrupted merge of storage file '%s' of table '%s'", base.c_str(),
                        table->info->name);
            MemFree(&entry->name);
            entry->name = StrDuplicateIntoPool(base.c_str(), pool());
            name = base;
            changed = true;
        }
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is treated like a missing file.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            ModuleTrace(171, 1, TRACE_ALWAYS,
                        "Storage file '%s' of table '%s' is missing - dropped from the index", name.c_str(),
                        table->info->name);
            ListRemoveItem(node);
            changed = true;
        } else if (st.st_size > entry->size) {
            /* records appended after the index was last written belong to no ended run */
            ModuleTrace(173, 1, TRACE_ALWAYS,
                        "Storage file '%s' of table '%s' runs on after its index entry - cut back",
                        name.c_str(), table->info->name);
            // With an entry size of 500 and a file of 620 bytes, the last 120 bytes go. The entry
            // itself needs no change, as it already describes the first 500.
            if (truncate(path.c_str(), entry->size) != 0)
                scanFile(table, entry, path);
            changed = true;
        } else if (st.st_size < entry->size) {
            ModuleTrace(172, 1, TRACE_ALWAYS,
                        "Storage file '%s' of table '%s' is shorter than its index entry - rescanned",
                        name.c_str(), table->info->name);
            scanFile(table, entry, path);
            changed = true;
        }
        node = next;
    }
    if (changed)
        RDBWriteFileIndex(table, index);
    return changed ? 1 : 0;
}

/* DecideFileMergeAction - compares the open file's header format with the incoming format */
int32_t DecideFileMergeAction(int32_t* action, ListO** fileFormat, RdbStoringContextO* run) {
    const std::string path = pathOf(run, run->open->name);
    ListO* format = nullptr;
    if (!readFileFormat(&format, path, nullptr)) {
        ModuleTrace(180, 1, TRACE_ALWAYS, "Failed to reconstruct format of storage file '%s'", path.c_str());
        return 0;
    }
    int32_t chosen = 0;
    // The file's format is the first argument and the incoming one the second, so SECOND_LONGER
    // means that the incoming records have the longer format.
    switch (RepCompareFormats(format, run->fields)) {
    case REP_FORMATS_SAME:
        chosen = RDB_FMA_NONE;
        ModuleTrace(181, 0, TRACE_VERBOSE, "DecideFileMergeAction() = None");
        break;
    case REP_FORMATS_REORDERED:
        chosen = RDB_FMA_CONVERT_INCOMING;
        ModuleTrace(182, 0, TRACE_VERBOSE, "DecideFileMergeAction() = conv inc");
        break;
    // Neither format can take the other's records, so both kinds are converted to a union of the
    // fields.
    case REP_FORMATS_UNRELATED:
        chosen = RDB_FMA_CONVERT_BOTH;
        ModuleTrace(183, 0, TRACE_VERBOSE, "DecideFileMergeAction() = conv both");
        break;
    // The incoming format becomes the output format, so the records already stored are the ones to
    // convert.
    case REP_FORMATS_SECOND_LONGER:
        chosen = RDB_FMA_CONVERT_EXISTING;
        ModuleTrace(184, 0, TRACE_VERBOSE, "DecideFileMergeAction() = conv ex");
        break;
    // The file's format is the longer one and is kept; converting just the incoming records avoids
    // rewriting the file.
    case REP_FORMATS_FIRST_LONGER:
        chosen = RDB_FMA_CONVERT_INCOMING;
        ModuleTrace(185, 0, TRACE_VERBOSE, "DecideFileMergeAction() = conv in");
        break;
    default:
        ModuleTrace(186, 1, TRACE_ALWAYS, "This cannot happen.");
        break;
    }
    *action = chosen;
    *fileFormat = format;
    return 1;
}

/* RDBFileMergeActionSetup - prepares the conversions of the merge action and the output format */
int32_t RDBFileMergeActionSetup(RdbStoringContextO* run) {
    ObjRelease(&run->outputFields);
    ListO* output = nullptr;
    ScopedObject<ListO> unionFormat;
    switch (run->mergeAction) {
    case RDB_FMA_NONE:
        ModuleTrace(190, 0, TRACE_VERBOSE, "FMA setup - formats same, no coversion");
        output = run->fields;
        break;
    case RDB_FMA_CONVERT_INCOMING:
        ModuleTrace(191, 0, TRACE_VERBOSE, "FMA setup - convert incoming");
        ObjRelease(&run->incomingPlan);
        // The target format comes before the source format in this call; here incoming records are
        // turned into the format of the file.
        if (RepRecordFromRecordPreCalc(&run->incomingPlan, run->openFields, run->fields, 0) != 1)
            return 0;
        output = run->openFields;
        break;
    case RDB_FMA_CONVERT_EXISTING:
        ObjRelease(&run->existingPlan);
        if (RepRecordFromRecordPreCalc(&run->existingPlan, run->fields, run->openFields, 0) != 1) {
            ModuleTrace(192, 1, TRACE_ALWAYS, "Failed to do file merge action pre-calc for existing records");
            return 0;
        }
        output = run->fields;
        if (run->merging) {
            ModuleTrace(193, 0, TRACE_VERBOSE, "FMA setup - merge, convert existing");
        } else {
            ModuleTrace(194, 0, TRACE_VERBOSE, "FMA setup - direct append, convert existing");
            if (RDBConvertStorageFile(run, run->fields) != 1) {
                ModuleTrace(195, 1, TRACE_ALWAYS, "Cannot convert existing storage file");
                return 0;
            }
            /* the file now holds the incoming format: records go in as they come */
            ObjRelease(&run->existingPlan);
            run->mergeAction = RDB_FMA_NONE;
        }
        break;
    case RDB_FMA_CONVERT_BOTH:
        ModuleTrace(196, 0, TRACE_VERBOSE, "FMA setup - convert both");
        // The union begins with the file's fields in their order and then takes the incoming
        // fields that are new.
        unionFormat.p = ListNewFromPool(REP_FIELD_MAGIC, pool());
        if (unionFormat.p == nullptr || ListAppend(unionFormat.p, run->openFields) != 1 ||
            RepAddAnyNewFields(unionFormat.p, unionFormat.p, run->fields) != 1)
            return 0;
        ObjRelease(&run->incomingPlan);
        ObjRelease(&run->existingPlan);
        if (RepRecordFromRecordPreCalc(&run->incomingPlan, unionFormat.p, run->fields, 0) != 1 ||
            RepRecordFromRecordPreCalc(&run->existingPlan, unionFormat.p, run->openFields, 0) != 1)
            return 0;
        output = unionFormat.p;
        if (run->merging) {
            ModuleTrace(197, 0, TRACE_VERBOSE, "FMA setup - merge, convert both");
        } else {
            if (RDBConvertStorageFile(run, unionFormat.p) != 1) {
                ModuleTrace(195, 1, TRACE_ALWAYS, "Cannot convert existing storage file");
                return 0;
            }
            ModuleTrace(198, 0, TRACE_VERBOSE, "FMA setup - direct append, convert both");
            /* the file's records are in the union now; only incoming ones are converted */
            ObjRelease(&run->existingPlan);
            run->mergeAction = RDB_FMA_CONVERT_INCOMING;
        }
        break;
    default:
        ModuleTrace(199, 1, TRACE_ALWAYS, "Bad merge action!");
        return 0;
    }
    // outputFields needs a reference of its own: the list may be shared with run->fields or
    // run->openFields, or be the union that the scoped holder releases on return.
    ObjIncRefCount(output);
    run->outputFields = output;
    return 1;
}

/* RDBConvertRecordImage - one record image converted by the plan into the run's buffer */
int32_t RDBConvertRecordImage(RdbStoringContextO* run, const void* image, RepRecordFromRecordPreCalcO* plan) {
    const auto* bytes = static_cast<const char*>(image);
    const int32_t header = run->table->info->headerSize;
    const int32_t length = int32_t(hv::GetLe32(bytes));
    void* object = nullptr;
    // Tested first, since a length below the header size would give a negative size for the record
    // body.
    if (length < header ||
        ObjReconstructObjectFromMemory(&object, bytes + header, length - header, REP_RECORD_MAGIC) != 1 ||
        object == nullptr) {
        ModuleTrace(200, 1, TRACE_ALWAYS, "Cannot de-serialize record image for conversion");
        return 0;
    }
    ScopedObject<RepRecordO> source(static_cast<RepRecordO*>(object));
    ScopedObject<RepRecordO> target;
    if (RepRecordFromRecord(target.out(), plan, source.p) != 1 || target.p == nullptr) {
        ModuleTrace(201, 1, TRACE_ALWAYS, "Failed to convert record format");
        return 0;
    }
    void* out = nullptr;
    int32_t size = 0;
    // The index bytes of the old image are passed on, so conversion changes the fields but not the
    // record's place in the order.
    if (RepSRecordsRecordBytes(&out, &size, target.p, run->table->info->indexed ? bytes + 4 : nullptr) != 1) {
        ModuleTrace(202, 1, TRACE_ALWAYS, "Cannot re-serialize converted record");
        return 0;
    }
    run->converted.assign(static_cast<char*>(out), static_cast<char*>(out) + size);
    MemFree(&out);
    run->convertedLength = size;
    return 1;
}

/* RDBConvertStorageFile - rewrites the open file with every record in the target format */
int32_t RDBConvertStorageFile(RdbStoringContextO* run, ListO* target) {
    RdbIndexEntryO* entry = run->open;
    const std::string path = pathOf(run, entry->name);
    const std::string temp = path + kConvTempPart;
    RdbFileBuffer* reader = nullptr;
    if (RDBFileBufferOpen(&reader, path.c_str(), nullptr, 0) != 1) {
        ModuleTrace(210, 1, TRACE_ALWAYS, "Cannot init existing storage file for conversion ('%s')",
                    path.c_str());
        return 0;
    }
    // Sized by the largest image, but not beyond the file size, so that a wrong value in the entry
    // cannot ask for a huge buffer.
    RDBEnsureReadBuffer(run, size_t(std::max<int64_t>(RDB_READ_BUFFER_MIN,
                                                      std::min<int64_t>(entry->largest, reader->fileSize))));
    reader->buffer = run->readBuffer.data();
    reader->size = int32_t(run->readBuffer.size());
    FILE* output = fopen(temp.c_str(), "wb");
    if (output == nullptr) {
        ModuleTrace(211, 1, TRACE_ALWAYS, "Failed to open temp conversion output file ('%s')", temp.c_str());
        RDBFileBufferClose(&reader);
        return 0;
    }
    /* every failure from here leaves the storage file as it was and drops the temporary one */
    auto fail = [&](int32_t id, const char* text) {
        ModuleTrace(id, 1, TRACE_ALWAYS, text, path.c_str());
        RDBFileBufferClose(&reader);
        if (output != nullptr)
            fclose(output);
        unlink(temp.c_str());
        return 0;
    };
    int32_t valid = 0;
    if (RDBFileBufferNext(&valid, reader, 0) != 1 || valid < 8)
        return fail(212, "Cannot read info object header in storage file conversion");
    const int32_t oldHeader = int32_t(hv::GetLe32(reader->buffer));
    if (oldHeader < 8 || oldHeader > valid)
        return fail(213, "Not enough bytes of info object in existing storage file");
    std::vector<char> header;
    if (!headerBytes(&header, run, target))
        return fail(214, "Failed to serialize convert-to record format");
    if (fwrite(header.data(), 1, header.size(), output) != header.size())
        return fail(215, "Cannot write info object to temp storage file");
    int64_t written = int64_t(header.size());
    int32_t largest = 0, records = 0;
    // Reading starts behind the old header; the output has its own header, which may be of another
    // length.
    int32_t processed = oldHeader;
    for (;;) {
        const int32_t left = valid - processed;
        if (left >= 4) {
            const char* at = reader->buffer + processed;
            const int32_t length = int32_t(hv::GetLe32(at));
            // No refill could make such an image whole, so the conversion stops here instead of
            // asking for more data for ever.
            if (length < 4 || length < run->table->info->headerSize || length > reader->size)
                return fail(216, "Damaged record image in storage file '%s' - conversion given up");
            if (length <= left) {
                if (RDBConvertRecordImage(run, at, run->existingPlan) != 1)
                    return fail(217, "Cannot convert exiting record");
                if (fwrite(run->converted.data(), 1, size_t(run->convertedLength), output) !=
                    size_t(run->convertedLength))
                    return fail(218, "Failed to write converted record image to disk");
                written += run->convertedLength;
                largest = std::max(largest, run->convertedLength);
                records++;
                ModuleTrace(219, 0, TRACE_LIBVERBOSE, "Stored converted record in temp file");
                processed += length;
                continue;
            }
        }
        const int32_t next = RDBFileBufferNext(&valid, reader, processed);
        if (next == RDB_BUFFER_ALL_READ)
            break;
        if (next != 1)
            return fail(220, "Failed to get next buffer of storage file");
        processed = 0;
    }
    // Bytes that do not form a whole record at the end mean the file is damaged or cut off;
    // replacing it would drop them without notice.
    if (valid - processed != 0) {
        ModuleTrace(
            221, 1, TRACE_ALWAYS,
            "Were %ld bytes left unprocessed after reaching end of input file. File conversion failed.",
            long(valid - processed));
        return fail(222, "Conversion of storage file '%s' given up");
    }
    // Guards the entry's record count, which stays as it is through the conversion: the new file
    // may replace the old one only if it holds exactly that many records.
    if (records != entry->records)
        return fail(223,
                    "Storage file '%s' does not hold the records its index entry counts - not converted");
    RDBFileBufferClose(&reader);
    if (!syncAndClose(&output))
        return fail(224, "Failed to write converted record image to disk");
    /* The index learns the new size before the file changes: a kill before the rename
     * leaves the old file shorter than its entry, which the repair rescans; the old file
     * is never deleted before the new one stands in its place. */
    const int32_t oldSize = entry->size, oldLargest = entry->largest;
    entry->size = int32_t(written);
    // Keeps the greater of the two values. The field serves as an upper bound for the read buffer,
    // so a value that is too high costs memory and no records.
    entry->largest = std::max(entry->largest, largest);
    const std::string indexPath = RDBTableDir(run->table) + "/fileindex.bin";
    // Writes the index directly and looks at the result, because the rename may go ahead only when
    // the new size is known to be stored.
    if (RDBSafeSerializeToFile(run->index, indexPath) != 1) {
        entry->size = oldSize;
        entry->largest = oldLargest;
        return fail(225, "Cannot write file index before converting storage file '%s'");
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        entry->size = oldSize;
        entry->largest = oldLargest;
        // The index on disk already has the new size, so after a failed rename it must be written
        // again with the old values put back above.
        RDBWriteFileIndex(run->table, run->index);
        return fail(226, "Cannot move temp coverted storage file over original storage file");
    }
    const int dir = open(RDBTableDir(run->table).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // A rename is a change to the directory, and syncing the file alone does not put it on
        // disk. If the directory cannot be opened, the conversion still counts as done.
        fsync(dir);
        close(dir);
    }
    ModuleTrace(227, 0, TRACE_NORMAL, "Converted storage file succesfully");
    return 1;
}
