/*
 * NAME
 *      guihelp - the methods help page, the about text and small GUI helpers: the
 *      invalid-character check, typed cell comparison, sort columns and log sequencing
 *
 * SYNOPSIS
 *      int32_t GetMethodsHelpPage(ListO* methods, char** path);
 *      int32_t GuiGetAboutInfo(char** text);
 *      int32_t GuiCheckInvalidCharacterString(const char* string, const char* invalid, int32_t count);
 *      int32_t GuiCompareDataByType(void* a, void* b, int32_t columnType, int32_t ascending);
 *      void    GuiGetSortCriterion(ListO* list, void** item, int32_t position);
 *      int32_t GuiSequenceLogEntries(ListO* list, int32_t* next);
 *
 * DESCRIPTION
 *      GetMethodsHelpPage writes "Methods<pid>.html" in the temporary directory: a table
 *      with one row per method (PIT_METHOD) that has a description, its name linked to
 *      <home>/help/plugins/<help file> when that file exists, in bold otherwise. The path
 *      is built once per process and the file registered once with the local process
 *      manager (PMGR_REGISTER_FILE_MSG), which removes it when the process ends. A name
 *      is cut to 1024 characters; descriptions are written as the plug-in gave them.
 *
 *      GuiGetAboutInfo gives the product version line, a blank line and, when oem.cfg
 *      [About] has "String1", "String2", ... (up to the first one missing), those lines
 *      and a blank line.
 *
 *      GuiCompareDataByType compares two OBJ_STRINGs without case for column type 1 and
 *      two OBJ_INTEGERs by sign for column types 2 and 4; anything else gives 666. The
 *      result is negated when ascending is 0.
 *
 *      GuiSequenceLogEntries numbers LOGD_MESSAGE and GUI_LOGD_MESSAGE items from *next,
 *      wrapping each LOGD_MESSAGE in a GUI_LOGD_MESSAGE in its place, and writes the next
 *      free number back.
 *
 *      Strings handed out are new pool strings that the caller frees.
 *
 * DIAGNOSTICS
 *      Trace tags GUIHELP (the help page) and GUIMISC (the others).
 */
#ifndef HV_GUI_GUIHELP_H
#define HV_GUI_GUIHELP_H

#include <stdint.h>

#include "core/list.h"
#include "core/log.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GUI_LOGD_MESSAGE, "i;o;o;": one entry of the GUI's log window. */
typedef struct GuiLogdMessageO {
    int32_t sequence;     /* i */
    LogdMessageO* record; /* o: LOGD_MESSAGE */
    void* spare;          /* o */
} GuiLogdMessageO;

int32_t GetMethodsHelpPage(ListO* methods, char** path);
int32_t GuiGetAboutInfo(char** text);
int32_t GuiCheckInvalidCharacterString(const char* string, const char* invalid, int32_t count);
int32_t GuiCompareDataByType(void* a, void* b, int32_t columnType, int32_t ascending);
void GuiGetSortCriterion(ListO* list, void** item, int32_t position);
int32_t GuiSequenceLogEntries(ListO* list, int32_t* next);

#ifdef __cplusplus
}
#endif

#endif
