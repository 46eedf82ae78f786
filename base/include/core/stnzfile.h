/*
 * NAME
 *      stnzfile - stanza files: the text format, a cursor over one open file, searches,
 *      loads, and the writes that add, replace and remove stanzas and keys
 *
 * SYNOPSIS
 *      int32_t StnzOpenFile(StnzFileO** out, const char* path, int32_t mode);
 *      int32_t StnzCloseFile(StnzFileO** variable);
 *      int32_t StnzFindStanza(StnzFileO* cursor, const char* category, const char* title);
 *      int32_t StnzLoadCurrentStanza(StnzT** out, StnzFileO* cursor);
 *      int32_t StnzFileReplaceStanza(StnzFileO* cursor, const StnzT* stanza);
 *      int32_t StnzLoadStanzaFromFile(StnzT** out, const char* path, const char* category,
 *                                     const char* title);
 *      int32_t StnzAddKeyToFile(const char* path, const char* category, const char* title,
 *                               StnzKeyT** key, int32_t replace);
 *
 * DESCRIPTION
 *      A stanza file is a text file of titled stanzas, each a run of keyword=value lines:
 *
 *          [Category:Title]          or  [Title]
 *          Keyword=value1,value2
 *          <empty line>
 *
 *      Carriage returns are dropped; "!" escapes the next character of a value ("!n" is a
 *      line feed), unescaped blanks at the ends of a value are trimmed, "," separates values.
 *      Keywords are escaped and unescaped by the same rules, so that what is written reads
 *      back as it was. A value that is empty but present is written as a "!" ending the
 *      line when it is the last value (nothing else can say it). Lines that are neither
 *      titles nor keys are skipped when read and dropped when the file is rewritten; a
 *      rewrite writes every line it keeps in the form that reads as the line did. Lines of any length are
 * read whole (none is cut at a fixed buffer size), so a rewrite never cuts a line it only copies.
 *
 *      Categories, titles and keywords compare without regard to the case of a to z; an
 *      absent category equals an empty one.
 *
 *      A cursor (STNZ_FILE) owns a file stream that holds the ".lck" lock of the file from
 *      open to close: shared for read (0x101) and append (0x203), exclusive for update
 *      (0x204). Every change of existing content is a safe rewrite: the new text goes to the
 *      ".new" file, which replaces the file by one rename; a failed rewrite leaves the old
 *      file untouched. A committed rewrite leaves the cursor at the start on no stanza.
 *
 *      Every function returns 1 for success and 0 for failure unless said otherwise.
 *
 * MEMORY LAYOUT (ours, 64-bit)
 *      STNZ_FILE          "o;i;s;s;s;s;i;"  StnzFileO
 *      STNZ_DYNAMIC_LIST  "o;s;"            StnzDynamicListO
 */
#ifndef HV_CORE_STNZFILE_H
#define HV_CORE_STNZFILE_H

#include <stdint.h>

#include "core/filestream.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Open modes of a stanza file (file-stream mode codes). */
#define STNZ_FILE_MODE_READ 0x101   /* 257: input only, the file must exist */
#define STNZ_FILE_MODE_APPEND 0x203 /* 515: append, created when missing */
#define STNZ_FILE_MODE_UPDATE 0x204 /* 516: rewrites, exclusive lock, created when missing */

/* STNZ_FILE, format "o;i;s;s;s;s;i;". */
typedef struct StnzFileO {
    FileStreamO* stream; /* o: the file stream, owned */
    int32_t mode;        /* i: the mode code given at open */
    char* category;      /* s: current category; null for a stanza without one */
    char* title;         /* s: current title; null when the cursor stands on no stanza */
    char* keyword;       /* s: current keyword */
    char* argument;      /* s: raw text after "=" of the current key line */
    int32_t offset;      /* i: offset of the line after the current title line; 0 after a rewind */
} StnzFileO;

/* STNZ_DYNAMIC_LIST, format "o;s;". */
typedef struct StnzDynamicListO {
    ListO* list; /* o: LIST of OBJ_STANZA */
    char* path;  /* s: the file it came from */
} StnzDynamicListO;

/* One meaningful line as StnzReadLine parsed it: a title line sets category (may stay null)
 * and title, a key line keyword and argument. The strings belong to the record. */
typedef struct StnzLineT {
    char* category;
    char* title;
    char* keyword;
    char* argument;
} StnzLineT;

/* ---- Module ---- */
int32_t StnzFileInitialize(void);
int32_t StnzFileInitializeThread(HvContextT* context);
void StnzFileReleaseThread(HvContextT* context);

/* ---- Text format ---- */
int32_t StnzLineIsTitle(const char* line);
int32_t StnzLineIsKey(const char* line);
int32_t StnzLineToTitle(char** category, char** title, const char* line);
int32_t StnzLineToKeywordAndArgument(char** keyword, char** argument, const char* line);
int32_t StnzAddValues(StnzKeyT** out, const char* keyword, const char* argument);
int32_t StnzLineToKey(StnzKeyT** out, const char* line);
/* *out receives the escaped text (new string; null for a null text). */
int32_t StnzEscapeText(char** out, const char* text);
/* Empties the record and reads lines until one parses as a title or a key line. */
int32_t StnzReadLine(StnzFileO* cursor, StnzLineT* line);
/* Writes a parsed line as a rewrite copies it; a record holding neither kind writes nothing. */
int32_t StnzWriteLine(StnzFileO* cursor, const StnzLineT* line);
void StnzLineClear(StnzLineT* line);

/* ---- Cursor ---- */
int32_t StnzOpenFile(StnzFileO** out, const char* path, int32_t mode);
int32_t StnzCloseFile(StnzFileO** variable);
int32_t StnzRewindFile(StnzFileO* cursor);
int32_t StnzFileOpenMode(StnzFileO* cursor); /* -1 for a null cursor or one without stream */
int32_t StnzCurrentTitle(char** category, char** title, StnzFileO* cursor);
int32_t StnzCurrentKeyword(char** keyword, StnzFileO* cursor);
int32_t StnzCurrentArgument(char** argument, StnzFileO* cursor);
int32_t StnzLoadCurrentKey(StnzKeyT** out, StnzFileO* cursor);

/* ---- Searches: the file position is unchanged when they fail ---- */
int32_t StnzFindStanza(StnzFileO* cursor, const char* category, const char* title);
int32_t StnzFindNextStanza(StnzFileO* cursor);
int32_t StnzFindKeywordInStanza(StnzFileO* cursor, const char* keyword);
int32_t StnzFindNextKeyword(StnzFileO* cursor);
int32_t StnzFindKeyword(StnzFileO* cursor, const char* keyword);

/* ---- Loads ---- */
int32_t StnzLoadCurrentStanza(StnzT** out, StnzFileO* cursor);
int32_t StnzLoadStanzaFromFile(StnzT** out, const char* path, const char* category, const char* title);
int32_t StnzLoadKeyFromFile(StnzKeyT** out, const char* path, const char* category, const char* title,
                            const char* keyword);
/* Internal: StnzLoadKeyFromFile of the first query, else of the second, from one read of the
 * file; gives 1 or 2 for the query that gave the key, 0 when neither did. */
int32_t StnzLoadEitherKeyFromFile(StnzKeyT** out, const char* path, const char* category1, const char* title1,
                                  const char* keyword1, const char* category2, const char* title2,
                                  const char* keyword2);
int32_t StnzFileLoadStanzaList(ListO** out, StnzFileO* cursor);
int32_t StnzLoadStanzaListFromFile(ListO** out, const char* path);
int32_t StnzLoadDynamicStanzaListFromFile(StnzDynamicListO** out, const char* path);

/* ---- Writes ---- */
int32_t StnzFileWriteStanza(StnzFileO* cursor, const StnzT* stanza);
int32_t StnzFileAppendStanza(StnzFileO* cursor, const StnzT* stanza);
int32_t StnzFileRemoveStanza(StnzFileO* cursor, const char* category, const char* title);
int32_t StnzFileReplaceStanza(StnzFileO* cursor, const StnzT* stanza);
/* The stanza where its identity first stood (at the end when nowhere), the rest copied. */
int32_t StnzFileReplaceStanzaInPlace(StnzFileO* cursor, const StnzT* stanza);
int32_t StnzFileSaveStanzaList(ListO* list, StnzFileO* cursor);
int32_t StnzSaveStanzaListToFile(ListO* list, const char* path);
int32_t StnzSaveDynamicStanzaListToFile(StnzDynamicListO* list);
int32_t StnzAddStanzaToFile(const StnzT* stanza, const char* path);
int32_t StnzReplaceStanzaInFile(const StnzT* stanza, const char* path);
int32_t StnzRemoveStanzaFromFile(const char* category, const char* title, const char* path);
/* Once the key is in the stanza it is the stanza's (the caller's variable is cleared), also when
 * the rewrite then fails; when the file cannot be opened the caller keeps it. */
int32_t StnzAddKeyToFile(const char* path, const char* category, const char* title, StnzKeyT** key,
                         int32_t replace);

#ifdef __cplusplus
}
#endif

#endif
