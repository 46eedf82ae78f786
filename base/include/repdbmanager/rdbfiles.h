/*
 * NAME
 *      rdbfiles - storage files of a report table: placement, append and merge
 *
 * SYNOPSIS
 *      int32_t RDBCompareToRange(int32_t type, ObjIntegerO* first, ObjIntegerO* last, ObjIntegerO* value);
 *      int32_t RDBGetFileForRecord(RdbStoringContextO* run);
 *      int32_t RDBWriteRecord(RdbStoringContextO* run, const void* image, int32_t length);
 *      int32_t RDBNewFileForRecord(RdbStoringContextO* run, ListNodeO* position);
 *      int32_t RDBCreateStorageFile(RdbIndexEntryO** out, ListO* fields, RdbTableInfoO* table);
 *      int32_t RDBOpenStorageFile(RdbStoringContextO* run);
 *      int32_t RDBFindMergePosition(RdbStoringContextO* run);
 *      int32_t RDBNextExistingRecord(RdbStoringContextO* run);
 *      int32_t RDBWriteTempRecord(const void* image, int32_t length, ObjIntegerO* index,
 *                                 RdbStoringContextO* run);
 *      int32_t RDBOpenTempFile(RdbStoringContextO* run);
 *      void EndFileMerge(RdbStoringContextO* run);
 *      void RDBCloseStorageFile(RdbStoringContextO* run);
 *      void RDBSetFirstIndex(RdbIndexEntryO* entry, ObjIntegerO* value, int32_t type);
 *      void RDBSetLastIndex(RdbIndexEntryO* entry, ObjIntegerO* value, int32_t type);
 *      int32_t RDBRepairFileIndex(RdbTableInfoO* table, ListO* index);
 *      int32_t DecideFileMergeAction(int32_t* action, ListO** fileFormat, RdbStoringContextO* run);
 *      int32_t RDBFileMergeActionSetup(RdbStoringContextO* run);
 *      int32_t RDBConvertRecordImage(RdbStoringContextO* run, const void* image,
 *                                    RepRecordFromRecordPreCalcO* plan);
 *      int32_t RDBConvertStorageFile(RdbStoringContextO* run, ListO* target);
 *
 * DESCRIPTION
 *      Each storage file holds at most RecordsPerStorageFile records. In a primary-indexed
 *      table the records are in ascending index order within each file and from file to
 *      file (equal indexes in the order stored); other tables fill their last file and
 *      then start a new one. A record after the range of a file with space is appended;
 *      one inside a file's range is merged: the file is copied record by record into
 *      {file}_temp_{k} files with the new records in their places, each temporary file
 *      taking up to RecordsPerStorageFile records.
 *
 *      The end of a merge is ordered so that a process killed at any point loses no record
 *      of an ended run: the temporary files are flushed to disk; every temporary file but
 *      the first is renamed to a new storage number; the file index is rewritten listing
 *      the first one under its temporary name; the first one is renamed over the file
 *      merged into (which stays whole until then); the index is rewritten with the file's
 *      own name again. RDBRepairFileIndex, run on every read of a file index, completes a
 *      merge cut off between those steps and cuts a file back to the size its entry gives
 *      when an append was cut off before its index was written.
 *
 *      Record formats: when a file is opened its header format is compared with the run's
 *      (field names without regard to case) and a merge action chosen: 1 none (same fields,
 *      same order); 2 incoming records converted to the file's format (reordered, or fewer
 *      fields); 3 the file's records converted to the run's format (the run has more); 4
 *      both converted to the union (the file's fields, then the run's fields it lacks). A
 *      merge converts existing records as it copies them; an append with action 3 or 4
 *      first rewrites the whole file through {file}_convtemp, which is flushed, counted in
 *      the file index and then renamed over the file: the file is never deleted first, and
 *      a kill between the index and the rename leaves a file shorter than its entry, which
 *      the repair rescans. A conversion keeps every record, its order and its index bytes.
 *
 *      Results are 1 success, 0 failure unless given otherwise. Traces go under "RDBFILES".
 *
 * STORAGE FILE (all integers little-endian)
 *      OFFSET  SIZE    DESCRIPTION
 *      0       4       T: length of the header, these 8 bytes included
 *      4       4       0
 *      8       T-8     REP_SRECORDS_INFO {table, record format, null}
 *      T       ...     record images, each:
 *                        0   4   R: signed length of the image, these 4 bytes included
 *                        4   4   index (primary-indexed tables only), signed
 *                        4/8 ... the REP_RECORD, serialised without head, to R
 */
#ifndef HV_REPDBMANAGER_RDBFILES_H
#define HV_REPDBMANAGER_RDBFILES_H

#include <stdint.h>
#include <stdio.h>

#include "core/list.h"
#include "core/objwrappers.h"
#include "repdbmanager/rdbstore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of RDBCompareToRange. */
#define RDB_RANGE_BEFORE 4
#define RDB_RANGE_AFTER 5
#define RDB_RANGE_IN 6
/* RDBFileBufferNext: the whole file has been read. */
#define RDB_BUFFER_ALL_READ 8
/* The smallest read buffer of a merge. */
#define RDB_READ_BUFFER_MIN 200000

/* Merge actions of a storage run's open file. */
#define RDB_FMA_NONE 1
#define RDB_FMA_CONVERT_INCOMING 2
#define RDB_FMA_CONVERT_EXISTING 3
#define RDB_FMA_CONVERT_BOTH 4

struct RdbLockO;
struct RepRecordFromRecordPreCalcO;

int32_t RDBCompareToRange(int32_t type, ObjIntegerO* first, ObjIntegerO* last, ObjIntegerO* value);
int32_t RDBGetFileForRecord(RdbStoringContextO* run);
int32_t RDBWriteRecord(RdbStoringContextO* run, const void* image, int32_t length);
int32_t RDBNewFileForRecord(RdbStoringContextO* run, ListNodeO* position);
int32_t RDBCreateStorageFile(RdbIndexEntryO** out, ListO* fields, RdbTableInfoO* table);
int32_t RDBOpenStorageFile(RdbStoringContextO* run);
int32_t RDBFindMergePosition(RdbStoringContextO* run);
int32_t RDBNextExistingRecord(RdbStoringContextO* run);
int32_t RDBWriteTempRecord(const void* image, int32_t length, ObjIntegerO* index, RdbStoringContextO* run);
int32_t RDBOpenTempFile(RdbStoringContextO* run);
void EndFileMerge(RdbStoringContextO* run);
void RDBCloseStorageFile(RdbStoringContextO* run);
void RDBSetFirstIndex(RdbIndexEntryO* entry, ObjIntegerO* value, int32_t type);
void RDBSetLastIndex(RdbIndexEntryO* entry, ObjIntegerO* value, int32_t type);
int32_t RDBRepairFileIndex(RdbTableInfoO* table, ListO* index);
int32_t DecideFileMergeAction(int32_t* action, ListO** fileFormat, RdbStoringContextO* run);
int32_t RDBFileMergeActionSetup(RdbStoringContextO* run);
int32_t RDBConvertRecordImage(RdbStoringContextO* run, const void* image,
                              struct RepRecordFromRecordPreCalcO* plan);
int32_t RDBConvertStorageFile(RdbStoringContextO* run, ListO* target);
/* The records per storage file (reports.cfg [Reports] RecordsPerStorageFile). */
int32_t RDBRecordsPerStorageFile(void);
void RDBSetRecordsPerStorageFile(int32_t records);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* RDB_TEMP_FILE: one temporary file of a merge. */
struct RdbTempFile {
    std::string path;                /* full path */
    int32_t k = 0;                   /* sequence number */
    RdbIndexEntryO* entry = nullptr; /* its own entry, one reference */
};

/* RDB_FILE_BUFFER_CONTEXT: a buffered reader of one file. */
struct RdbFileBuffer {
    FILE* stream = nullptr;
    char* buffer = nullptr; /* the run's read buffer, not owned */
    int32_t size = 0;       /* buffer size */
    int32_t valid = 0;      /* valid bytes in the buffer */
    int64_t fileSize = 0;   /* taken when opened */
    int64_t read = 0;       /* bytes read from the file so far */
};

/* RDB_STORING_CONTEXT: one storage run. */
struct RdbStoringContextO {
    RdbTableInfoO* table = nullptr;     /* one reference */
    struct RdbLockO* lock = nullptr;    /* the write lock of the run */
    ListO* fields = nullptr;            /* incoming record format, one reference */
    ListO* index = nullptr;             /* the table's file index */
    int32_t time = 0;                   /* run time */
    RdbIndexEntryO* open = nullptr;     /* entry of the open file, or null */
    ListNodeO* openNode = nullptr;      /* its node in the index, not owned */
    ObjIntegerO* recordIndex = nullptr; /* index of the record being stored */
    FILE* output = nullptr;             /* storage file or current temporary file */
    int32_t merging = 0;
    int32_t outputRecords = 0;
    RdbTempFile* temp = nullptr;        /* current temporary file */
    std::vector<RdbTempFile*> finished; /* finished temporary files, in order */
    std::vector<char> readBuffer;       /* grown on demand, reused */
    ListO* outputFields = nullptr;      /* format of the temporary files' headers */
    RdbFileBuffer* reader = nullptr;    /* over the file being merged */
    int32_t bufferBytes = 0;
    int32_t processed = 0;
    const char* existing = nullptr; /* current existing record in the buffer, or null */
    int32_t existingRead = 0;       /* records read from the file being merged */
    ObjIntegerO* existingIndex = nullptr;
    int32_t existingLength = 0;
    ListO* openFields = nullptr;                                /* the open file's format */
    int32_t mergeAction = 1;                                    /* 1: none */
    struct RepRecordFromRecordPreCalcO* incomingPlan = nullptr; /* incoming to output format */
    struct RepRecordFromRecordPreCalcO* existingPlan = nullptr; /* existing to output format */
    std::vector<char> converted;                                /* the last converted image */
    int32_t convertedLength = 0;
};

/* The buffered reader of a merge: refills the buffer behind its unprocessed tail (1), 8 when
 * the whole file has been read, 0 on error. */
int32_t RDBFileBufferNext(int32_t* valid, RdbFileBuffer* reader, int32_t processed);
void RDBFileBufferClose(RdbFileBuffer** variable);
/* The reader of a file through a buffer it does not own (1 when open), and the run's read
 * buffer grown to at least a size, its old contents dropped. */
int32_t RDBFileBufferOpen(RdbFileBuffer** out, const char* path, char* buffer, int32_t size);
void RDBEnsureReadBuffer(RdbStoringContextO* run, size_t size);

#endif

#endif
