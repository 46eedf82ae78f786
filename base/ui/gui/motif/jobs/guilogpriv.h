/*
 * guilogpriv - the log screen's record, shared by the screen (guilogscreen.cpp) and its dump,
 * purge and source dialogs (guilogdump.cpp). Not for other screens: they use guilogscreen.h.
 */
#ifndef HV_GUI_MOTIF_GUILOGPRIV_H
#define HV_GUI_MOTIF_GUILOGPRIV_H

#include <stdint.h>

#include <vector>

#include <X11/Intrinsic.h>

#include "core/log.h"
#include "core/objwrappers.h"
#include "guilogscreen.h"

/* Handles of create_LG_logShell. */
enum {
    LG_logShell = 0,
    LG_logo = 2,
    LG_fileMenu = 5,
    LG_menuCloseButton = 6,
    LG_viewMenu = 8,
    LG_menuFiltersButton = 9,
    LG_optionsMenu = 11,
    LG_menuDumpButton = 12,
    LG_menuSourceButton = 13,
    LG_menuPurgeButton = 14,
    LG_helpMenu = 16,
    LG_menuCurrentTopicButton = 17,
    LG_menuHelpButton = 18,
    LG_toolFilterButton = 20,
    LG_toolDumpButton = 21,
    LG_serverField = 22,
    LG_serverComboButton = 23,
    LG_serverList = 25,
    LG_tabForm = 26,
    LG_menuTipFrame = 28,
    LG_tipBar = 29,
    LG_logonNameLabel = 31,
    LG_timeDate = 33
};

/* Handles of create_LG_logFilterShell. */
enum {
    LGF_shell = 0,
    LGF_dialog = 1,
    LGF_fromFirstRad = 3,
    LGF_fromDateRad = 4,
    LGF_fromDay = 5,
    LGF_fromMonth = 6,
    LGF_fromYear = 7,
    LGF_fromUp = 8,
    LGF_fromDown = 9,
    LGF_fromHour = 10,
    LGF_fromMinute = 11,
    LGF_fromTimeUp = 12,
    LGF_fromTimeDown = 13,
    LGF_toLastRad = 15,
    LGF_toDateRad = 16,
    LGF_toDay = 17,
    LGF_toMonth = 18,
    LGF_toYear = 19,
    LGF_toUp = 20,
    LGF_toDown = 21,
    LGF_toHour = 22,
    LGF_toMinute = 23,
    LGF_toTimeUp = 24,
    LGF_toTimeDown = 25,
    LGF_firstLevel = 27, /* All, Information, Job Messages, Warnings, Errors, Severe Errors Only */
    LGF_firstClass = 34, /* the eight classes */
    LGF_clientsRowCol = 43,
    LGF_jobNumber = 45,
    LGF_jobNumUp = 46,
    LGF_jobNumDown = 47,
    LGF_filterOnJobChk = 48,
    LGF_textFilterChk = 50,
    LGF_textField = 51,
    LGF_ok = 52,
    LGF_apply = 53,
    LGF_cancel = 54
};

/* Handles of the dump, purge and source dialogs. */
enum {
    LGD_shell = 0,
    LGD_dialog = 1,
    LGD_ok = 2,
    LGD_cancel = 3,
    LGD_name = 4,
    LGD_binary = 5,
    LGD_text = 6
};
enum {
    LGP_shell = 0,
    LGP_dialog = 1,
    LGP_ok = 2,
    LGP_cancel = 3,
    LGP_day = 4,
    LGP_month = 5,
    LGP_year = 6,
    LGP_up = 7,
    LGP_down = 8
};
enum {
    LGS_shell = 0,
    LGS_dialog = 1,
    LGS_field = 2,
    LGS_list = 3,
    LGS_default = 4,
    LGS_specify = 5,
    LGS_ok = 6,
    LGS_cancel = 7
};

/* One log screen. */
struct GuiLogScreen {
    int32_t index = 0;
    int32_t built = 0;
    int32_t shown = 0;
    Widget* log = nullptr;    /* create_LG_logShell */
    Widget* filter = nullptr; /* create_LG_logFilterShell */
    Widget* dump = nullptr;
    Widget* source = nullptr;
    Widget* purge = nullptr;
    GuiComboT* serverCombo = nullptr;
    GuiWizzyT* list = nullptr;
    int32_t requestJob = -1;
    bool requestBusy = false; /* the entries request still holds the window busy */
    int32_t live = 0;
    int32_t screenBusy = 0;
    int32_t filterBusy = 0;
    GuiDateInputT* fromDate = nullptr;
    GuiDateInputT* toDate = nullptr;
    GuiTimeInputT* fromTime = nullptr;
    GuiTimeInputT* toTime = nullptr;
    GuiNumInputT* jobNumber = nullptr;
    std::vector<Widget> clientToggles;
    LogdRequestEntriesO* lastRequest = nullptr; /* one reference */
    char* sourceFile = nullptr;
    GuiDateInputT* purgeDate = nullptr;
    ObjUniqueO* session = nullptr; /* one reference */
    char* user = nullptr;
    char* server = nullptr;
    Widget contextMenu = nullptr;
    GuiLogRow* contextRow = nullptr; /* the row the context menu is up for */
};

/* The record of a shown screen, or null. */
GuiLogScreen* GuiLogScreenAt(int32_t index);
/* Sends a request to the selected server's "Logging Daemon"; its job, or 0 when not queued. */
int32_t GuiLogSend(GuiLogScreen* s, int32_t type, void* body, bool keepJob);
/* The domain's present time: the local time less the time server's offset. */
int32_t GuiLogDomainNow(void);
/* The screen's selected server in a new string (free()), or null. */
char* GuiLogSelectedServer(GuiLogScreen* s);
/* Dump, purge and source: the dialogs' callbacks, hooked once when a record is built. */
void GuiLogDumpSetUp(GuiLogScreen* s);
/* The replies of dump, purge and source; 1 when the reply was one of them. */
int32_t GuiLogDumpHandleReply(GuiLogScreen* s, GuiAsyncReturnO* reply);
/* The source dialog's radio buttons back to "Use Default Logs". */
void GuiLogSourceDefault(GuiLogScreen* s);
/* The warning-level icons of every log list, from <home>/gui/bmps. */
void GuiLogListLoadIcons();

#endif
