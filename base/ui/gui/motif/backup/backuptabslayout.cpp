/*
 * backuptabslayout - the widget tables and create functions of the advanced options, target and selection
 * pages of the backup window (see backuptabslayout.h).
 */
#include "backuptabslayout.h"

#include <iterator>
#include <string>

#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

// Builds one resource entry whose value is held as a long, so that numbers, Booleans and Motif
// enumerators all fit the same field: R(XmNx, 76) becomes the name XmNx, the value 76 and the tag
// LV_PLAIN, and R(XmNset, True) carries 1. The static_cast refuses a pointer, so a string or a
// widget given here by mistake stops the compile instead of ending up as a meaningless number. The
// macro expands to a braced initializer and therefore works only where an entry is being
// initialized, as in the resource lists of the tables below.
#define R(name, value)                                                                                       \
    { name, static_cast<long>(value), LV_PLAIN }
// Holds a small pixmap number, not a Pixmap. A real Pixmap is an X server resource that exists
// only once there is a display, so a constant table can't contain one; the LV_PIXMAP tag sets
// these entries apart from plain values. Within the tables below 1 goes with the Down buttons, 2
// with the Up buttons and 3 with the buttons beside a selection field. The entries come in pairs,
// for the normal and the insensitive look, and need XmNlabelType set to XmPIXMAP in the same row,
// because otherwise Motif draws the label text instead.
#define PX(name, number)                                                                                     \
    { name, number, LV_PIXMAP }
#define S(name, text)                                                                                        \
    { name, reinterpret_cast<long>(text), LV_STRING }

namespace {

// clang-format off
const LayoutWidgetT kAdOptsRows[] = {
    {0, "BKT_adOptsTab", LK_ScrolledWindow, nullptr, {R(XmNshadowThickness, 0), R(XmNscrollingPolicy, XmAUTOMATIC)}, "", "", "", 0},
    {-1, "BKT_advOptsForm", LK_Form, "BKT_adOptsTab", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {1, "BKT_backupTypeFrame", LK_Frame, "BKT_advOptsForm", {}, "t=form l=form r=form", "", "", 0},
    {-1, "BKT_backupLifeLab", LK_Label, "BKT_backupTypeFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Backup Life", "", 0},
    {-1, "BKT_backupTypeForm", LK_Form, "BKT_backupTypeFrame", {}, "", "", "", 0},
    {-1, "BKT_backupLifeRadBox", LK_RadioBox, "BKT_backupTypeForm", {R(XmNx, 0), R(XmNy, 0), R(XmNnumColumns, 1), R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_COLUMN)}, "t=form l=form", "", "", 0},
    {2, "BKT_backupRad", LK_ToggleButtonGadget, "BKT_backupLifeRadBox", {R(XmNx, 3), R(XmNy, 3), R(XmNset, True)}, "", "labelString=Backup\tselectColor=red", "", 0},
    {3, "BKT_archiveRad", LK_ToggleButtonGadget, "BKT_backupLifeRadBox", {R(XmNx, 76), R(XmNy, 3)}, "", "labelString=Archive\tselectColor=red", "", 0},
    {4, "BKT_discardBackupChk", LK_ToggleButton, "BKT_backupTypeForm", {}, "t=@BKT_backupLifeRadBox+3 l=form+5", "labelString=Discard after\tselectColor=red", "", 0},
    {5, "BKT_discardFrame", LK_Frame, "BKT_backupTypeForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~BKT_discardBackupChk l=@BKT_discardBackupChk+5", "", "", 0},
    {-1, "BKT_discardForm", LK_Form, "BKT_discardFrame", {}, "", "", "", 0},
    {6, "BKT_numBackupsInput", LK_TextField, "BKT_discardForm", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 3), R(XmNcolumns, 3), R(XmNmarginHeight, 3), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "", 0},
    {7, "BKT_numBackupsUpBut", LK_PushButton, "BKT_discardForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=%50 l=@BKT_numBackupsInput", "", "", 0},
    {8, "BKT_numBackupsDownBut", LK_PushButton, "BKT_discardForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=%50 b=form l=@BKT_numBackupsInput", "", "", 0},
    {9, "BKT_discardLabel", LK_Label, "BKT_backupTypeForm", {R(XmNx, 158), R(XmNy, 39)}, "t=~BKT_discardBackupChk+4 l=@BKT_discardFrame+5", "labelString=Full Backups", "", 0},
    {10, "BKT_discardTimeChk", LK_ToggleButton, "BKT_backupTypeForm", {R(XmNset, True)}, "t=@BKT_discardBackupChk+4 l=form+5", "labelString=Discard after\tselectColor=red", "", 0},
    {-1, "BKT_discardAfterFrame", LK_Frame, "BKT_backupTypeForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~BKT_discardTimeChk l=@BKT_discardTimeChk+5", "", "", 0},
    {-1, "BKT_discardAfterForm", LK_Form, "BKT_discardAfterFrame", {}, "", "", "", 0},
    {11, "BKT_numDwyInput", LK_TextField, "BKT_discardAfterForm", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 3), R(XmNcolumns, 3), R(XmNmarginHeight, 3), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "", 0},
    {12, "BKT_numDwyUpBut", LK_PushButton, "BKT_discardAfterForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=%50 l=@BKT_numDwyInput", "", "", 0},
    {13, "BKT_numDwyDownBut", LK_PushButton, "BKT_discardAfterForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=%50 b=form l=@BKT_numDwyInput", "", "", 0},
    {-1, "BKT_daywkyrRadBox", LK_RadioBox, "BKT_backupTypeForm", {R(XmNx, 153), R(XmNy, 65), R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_TIGHT)}, "t=~BKT_discardAfterFrame l=@BKT_discardAfterFrame", "", "", 0},
    {14, "BKT_daysRad", LK_ToggleButtonGadget, "BKT_daywkyrRadBox", {R(XmNset, True)}, "", "labelString=Days\tselectColor=red", "", 0},
    {15, "BKT_weeksRad", LK_ToggleButtonGadget, "BKT_daywkyrRadBox", {}, "", "labelString=Weeks\tselectColor=red", "", 0},
    {16, "BKT_yearsRad", LK_ToggleButtonGadget, "BKT_daywkyrRadBox", {}, "", "labelString=Years\tselectColor=red", "", 0},
    {17, "BKT_offlineIndexAfterTog", LK_ToggleButton, "BKT_backupTypeForm", {R(XmNset, True)}, "t=@BKT_daywkyrRadBox l=form+5", "labelString=Offline index after\tselectColor=red", "", 0},
    {18, "BKT_offlineIndexAfterFrame", LK_Frame, "BKT_backupTypeForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@BKT_daywkyrRadBox l=@BKT_offlineIndexAfterTog+5", "", "", 0},
    {19, "BKT_offlineIndexAfterForm", LK_Form, "BKT_offlineIndexAfterFrame", {}, "", "", "", 0},
    {20, "BKT_offlineIndexInput", LK_TextField, "BKT_offlineIndexAfterForm", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 3), R(XmNcolumns, 3), R(XmNmarginHeight, 3), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "", 0},
    {21, "BKT_offlineIndexUpBut", LK_PushButton, "BKT_offlineIndexAfterForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=%50 l=@BKT_offlineIndexInput", "", "", 0},
    {22, "BKT_offlineIndexDownBut", LK_PushButton, "BKT_offlineIndexAfterForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=%50 b=form l=@BKT_offlineIndexInput", "", "", 0},
    {23, "BKT_offlineIndexRadBox", LK_RadioBox, "BKT_backupTypeForm", {R(XmNx, 180), R(XmNy, 97), R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_TIGHT)}, "t=@BKT_daywkyrRadBox l=@BKT_offlineIndexAfterFrame", "", "", 0},
    {24, "BKT_offlineIndexDaysRad", LK_ToggleButtonGadget, "BKT_offlineIndexRadBox", {R(XmNset, True)}, "", "labelString=Days\tselectColor=red", "", 0},
    {25, "BKT_offlineIndexWeeksRad", LK_ToggleButtonGadget, "BKT_offlineIndexRadBox", {}, "", "labelString=Weeks\tselectColor=red", "", 0},
    {26, "BKT_offlineIndexYearsRad", LK_ToggleButtonGadget, "BKT_offlineIndexRadBox", {}, "", "labelString=Years\tselectColor=red", "", 0},
    {27, "compression", LK_Frame, "BKT_advOptsForm", {}, "t=@BKT_backupTypeFrame l=form r=form", "", "", 0},
    {-1, "BKT_compressionLab", LK_Label, "compression", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Compression", "", 0},
    {-1, "form14", LK_Form, "compression", {}, "", "", "", 0},
    {28, "BKT_nwCompressChk", LK_ToggleButton, "form14", {R(XmNx, 0), R(XmNy, 0), R(XmNnavigationType, XmTAB_GROUP)}, "t=form l=form", "labelString=Network Compression\tselectColor=red", "", 0},
    {29, "verification", LK_Frame, "BKT_advOptsForm", {}, "t=@compression l=form r=form", "", "", 0},
    {-1, "BKT_verificationLab", LK_Label, "verification", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Verification", "", 0},
    {-1, "form9", LK_Form, "verification", {}, "", "", "", 0},
    {30, "BKT_verifyChk", LK_ToggleButton, "form9", {}, "t=form l=form", "labelString=Verify after backup\tselectColor=red", "", 0},
    {31, "duplication", LK_Frame, "BKT_advOptsForm", {}, "t=@verification l=form r=form", "", "", 0},
    {-1, "BKT_duplicationLab", LK_Label, "duplication", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Duplication", "", 0},
    {32, "duplicationForm", LK_Form, "duplication", {R(XmNresizePolicy, XmRESIZE_GROW)}, "", "", "", 0},
    {33, "BKT_duplicateTog", LK_ToggleButton, "duplicationForm", {R(XmNx, 0), R(XmNy, 0)}, "t=form l=form", "labelString=Duplicate\tselectColor=red", "", 0},
    {-1, "BKT_runDupOnLab", LK_Label, "duplicationForm", {}, "t=form+4 l=@BKT_duplicateTog", "labelString=Run duplication on", "", 0},
    {-1, "frame12", LK_Frame, "duplicationForm", {R(XmNx, 268), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form l=@BKT_runDupOnLab+80", "", "", 0},
    {-1, "form15", LK_Form, "frame12", {}, "", "", "", 0},
    {34, "BKT_runDupOnInput", LK_TextField, "form15", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False), R(XmNcursorPositionVisible, False)}, "t=form l=form r=@BKT_runDupOnComboBut", "background=white", "", 0},
    {35, "BKT_runDupOnComboBut", LK_PushButton, "form15", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {36, "BKT_runDupOnListInput", LK_ScrolledList, "duplicationForm", {R(XmNwidth, 142), R(XmNvisibleItemCount, 3), R(XmNlistSizePolicy, XmVARIABLE)}, "", "background=white", "", 0},
    {-1, "BKT_runDupOnListInputSW", LK_ListWindow, "duplicationForm", {R(XmNx, 268), R(XmNy, 23), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False)}, "t=@frame12 l=~frame12 r=~frame12", "", "", 0},
    {-1, "BKT_usingScheduleSetlab", LK_Label, "duplicationForm", {R(XmNx, 79), R(XmNy, 27)}, "t=~frame6+2 l=~BKT_runDupOnLab", "labelString=Using Schedule Set", "", 0},
    {-1, "frame6", LK_Frame, "duplicationForm", {R(XmNx, 268), R(XmNy, 26), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@frame12+4 l=~frame12", "", "", 0},
    {-1, "form2", LK_Form, "frame6", {}, "", "", "", 0},
    {37, "BKT_scheduleSelectionInput", LK_TextField, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False), R(XmNcursorPositionVisible, False)}, "t=form l=form r=@BKT_scheduleComboBut", "background=white", "", 0},
    {38, "BKT_scheduleComboBut", LK_PushButton, "form2", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {39, "BKT_scheduleListInput", LK_ScrolledList, "duplicationForm", {R(XmNwidth, 142), R(XmNvisibleItemCount, 3), R(XmNlistSizePolicy, XmVARIABLE)}, "", "background=white", "", 0},
    {-1, "BKT_scheduleListInputSW", LK_ListWindow, "duplicationForm", {R(XmNx, 268), R(XmNy, 26), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False)}, "t=~frame6 l=~frame12", "", "", 0},
    {40, "BKT_manageScheduleBut", LK_PushButton, "duplicationForm", {R(XmNx, 438), R(XmNy, 25), R(XmNshadowThickness, 2)}, "t=@frame12+2 l=@frame6+5", "labelString=Manage", "", 0},
    {-1, "BKT_usingTargetSetLab", LK_Label, "duplicationForm", {R(XmNx, 79), R(XmNy, 50)}, "t=~frame7+2 l=~BKT_usingScheduleSetlab", "labelString=Using Target Set", "", 0},
    {-1, "frame7", LK_Frame, "duplicationForm", {R(XmNx, 268), R(XmNy, 52), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@frame6+4 l=~frame6", "", "", 0},
    {-1, "form7", LK_Form, "frame7", {}, "", "", "", 0},
    {41, "BKT_targetSelectionInput", LK_TextField, "form7", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3), R(XmNeditable, False), R(XmNcursorPositionVisible, False)}, "t=form b=form l=form r=@BKT_targetComboBut", "background=white", "", 0},
    {42, "BKT_targetComboBut", LK_PushButton, "form7", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {43, "BKT_targetListInput", LK_ScrolledList, "duplicationForm", {R(XmNwidth, 142), R(XmNvisibleItemCount, 3), R(XmNlistSizePolicy, XmVARIABLE)}, "", "background=white", "", 0},
    {-1, "BKT_targetListInputSW", LK_ListWindow, "duplicationForm", {R(XmNx, 262), R(XmNy, 75), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False)}, "t=@frame7 l=~frame6-6", "", "", 0},
    {44, "BKT_manageTargetBut", LK_PushButton, "duplicationForm", {R(XmNx, 438), R(XmNy, 51), R(XmNshadowThickness, 2)}, "t=@frame6+2 l=@frame7+5", "labelString=Manage", "", 0},
    {45, "BKT_MigrateTog", LK_ToggleButton, "duplicationForm", {R(XmNx, 79), R(XmNy, 79)}, "t=@frame7+1 l=~BKT_runDupOnLab", "labelString=Migrate (Discard original backup)\tselectColor=red", "", 0},
    {-1, "radioBox1", LK_RadioBox, "duplicationForm", {R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_TIGHT)}, "t=@BKT_MigrateTog+4 b=form l=~BKT_runDupOnLab", "", "", 0},
    {46, "BKT_origLifeRad", LK_ToggleButtonGadget, "radioBox1", {R(XmNset, False)}, "", "labelString=Use Originals life\tselectColor=red", "", 0},
    {47, "BKT_newLifeRad", LK_ToggleButtonGadget, "radioBox1", {}, "", "labelString=Discard after\tselectColor=red", "", 0},
    {48, "newDwyFrame", LK_Frame, "duplicationForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~radioBox1+4 l=@radioBox1", "", "", 0},
    {-1, "form8", LK_Form, "newDwyFrame", {}, "", "", "", 0},
    {49, "BKT_newNumDwyInput", LK_TextField, "form8", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 3), R(XmNcolumns, 3), R(XmNmarginHeight, 3), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "", 0},
    {50, "BKT_newNumDwyUpBut", LK_PushButton, "form8", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=%50 l=@BKT_newNumDwyInput", "", "", 0},
    {51, "BKT_newNumDwyDownBut", LK_PushButton, "form8", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=%50 b=form l=@BKT_newNumDwyInput", "", "", 0},
    {-1, "radioBox2", LK_RadioBox, "duplicationForm", {R(XmNx, 357), R(XmNy, 101), R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_TIGHT)}, "t=~radioBox1 l=@newDwyFrame+5", "", "", 0},
    {52, "BKT_newDaysRad", LK_ToggleButtonGadget, "radioBox2", {R(XmNset, True)}, "", "labelString=Days\tselectColor=red", "", 0},
    {53, "BKT_newWeeksRad", LK_ToggleButtonGadget, "radioBox2", {}, "", "labelString=Weeks\tselectColor=red", "", 0},
    {54, "BKT_newYearsRad", LK_ToggleButtonGadget, "radioBox2", {}, "", "labelString=Years\tselectColor=red", "", 0},
    {55, "BKT_scriptFrame", LK_Frame, "BKT_advOptsForm", {R(XmNx, 0)}, "t=@duplication l=form r=form", "", "", 0},
    {-1, "BKT_scriptsLab", LK_Label, "BKT_scriptFrame", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Pre and Post Scripts", "", 0},
    {-1, "BKT_scriptForm", LK_Form, "BKT_scriptFrame", {R(XmNmarginWidth, 5), R(XmNmarginHeight, 5)}, "", "", "", 0},
    {56, "BKT_usePreLab", LK_ToggleButton, "BKT_scriptForm", {R(XmNx, 0), R(XmNy, 0), R(XmNnavigationType, XmTAB_GROUP)}, "t=form l=form", "labelString=Use Pre Script\tselectColor=red", "", 0},
    {57, "BKT_preNameInput", LK_TextField, "BKT_scriptForm", {R(XmNx, 116), R(XmNy, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=~BKT_usePreLab l=~BKT_postNameInput", "background=white", "", 0},
    {-1, "BKT_useParamLab", LK_Label, "BKT_scriptForm", {R(XmNx, 275), R(XmNy, 4)}, "t=~BKT_usePreLab+4 l=@BKT_preNameInput+5", "labelString=User Parameter", "", 0},
    {58, "BKT_preUserEntryTextInput", LK_TextField, "BKT_scriptForm", {R(XmNx, 369), R(XmNy, 0), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=~BKT_usePreLab l=@BKT_useParamLab+5", "background=white", "", 0},
    {59, "BKT_usePostLab", LK_ToggleButton, "BKT_scriptForm", {R(XmNx, 0), R(XmNy, 29), R(XmNnavigationType, XmTAB_GROUP)}, "t=@BKT_usePreLab+3 l=form", "labelString=Use Post Script\tselectColor=red", "", 0},
    {60, "BKT_postNameInput", LK_TextField, "BKT_scriptForm", {R(XmNx, 116), R(XmNy, 29), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=~BKT_usePostLab l=@BKT_usePostLab+5", "background=white", "", 0},
    {-1, "BKT_UserParameter2Lab", LK_Label, "BKT_scriptForm", {R(XmNx, 275), R(XmNy, 33)}, "t=~BKT_usePostLab+4 l=~BKT_useParamLab", "labelString=User Parameter", "", 0},
    {61, "BKT_postUserEntryTextImput", LK_TextField, "BKT_scriptForm", {R(XmNx, 369), R(XmNy, 29), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=~BKT_usePostLab l=~BKT_preUserEntryTextInput", "background=white", "", 0},
    {62, "BKT_eventForm", LK_Form, "BKT_advOptsForm", {R(XmNresizePolicy, XmRESIZE_ANY)}, "t=@BKT_scriptFrame+3 l=form", "", "", 0},
    {63, "BKT_jobSuccessTog", LK_ToggleButton, "BKT_eventForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=@BKT_eventLabel l=form+8", "highlightColor=#000000000000\tlabelString=Raise Event if Job is Successful\tselectColor=red", "", 0},
    {64, "BKT_jobWarningsTog", LK_ToggleButton, "BKT_eventForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=@BKT_jobSuccessTog+6 l=form+8", "labelString=Raise Event if Job has Warnings\tselectColor=red", "", 0},
    {65, "BKT_jobFailTog", LK_ToggleButton, "BKT_eventForm", {R(XmNalignment, XmALIGNMENT_BEGINNING)}, "t=@BKT_jobWarningsTog+6 l=form+8", "labelString=Raise Event if Job Fails\tselectColor=red", "", 0},
    {66, "BKT_topSeparator", LK_Separator, "BKT_eventForm", {}, "t=form+5 l=@BKT_eventLabel r=form", "", "", 0},
    {67, "BKT_bottomSeparator", LK_Separator, "BKT_eventForm", {}, "t=@BKT_jobFailTog+6 l=form r=form", "", "", 0},
    {-1, "separator9", LK_Separator, "BKT_eventForm", {}, "t=~BKT_topSeparator l=form r=@BKT_eventLabel", "", "", 0},
    {68, "BKT_leftSeparator", LK_Separator, "BKT_eventForm", {R(XmNorientation, XmVERTICAL)}, "t=@separator9 b=@BKT_bottomSeparator l=form", "", "", 0},
    {69, "BKT_rightSeparator", LK_Separator, "BKT_eventForm", {R(XmNorientation, XmVERTICAL)}, "t=@BKT_topSeparator b=@BKT_bottomSeparator r=form", "", "", 0},
    {70, "BKT_eventLabel", LK_Label, "BKT_eventForm", {}, "t=form l=form+12", "labelString=Events", "", 0},
    {-1, "form4", LK_Form, "BKT_eventForm", {R(XmNx, 0), R(XmNy, 116), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False), R(XmNhorizontalSpacing, 0), R(XmNverticalSpacing, 0)}, "t=@BKT_bottomSeparator l=form r=form", "", "", 0},
    {-1, "BKT_advOptsSetLab", LK_Label, "form4", {}, "t=form+10 l=form+5", "labelString=Advanced Options Set", "", 0},
    {-1, "BKT_adOptsSetNameFrame", LK_Frame, "form4", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+10 l=@BKT_advOptsSetLab+5", "", "", 0},
    {71, "BKT_adOptsSetName", LK_Label, "BKT_adOptsSetNameFrame", {R(XmNwidth, 200), R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, False)}, "", "labelString=<>", "", 0},
    {72, "BKT_adOptsSetLoadBut", LK_PushButton, "form4", {R(XmNshadowThickness, 2)}, "t=form+10 l=@BKT_adOptsSetNameFrame+5", "labelString=Load", "", 0},
    {73, "BKT_adOptsSetSaveBut", LK_PushButton, "form4", {R(XmNshadowThickness, 2)}, "t=form+10 l=@BKT_adOptsSetLoadBut+10", "labelString=Save As", "", 0},
    {74, "BKT_adOptsSetDeleteBut", LK_PushButton, "form4", {R(XmNshadowThickness, 2)}, "t=form+10 l=@BKT_adOptsSetSaveBut+10", "labelString=Delete", "", 0},
    {75, "BKT_adOptsSetModifyChk", LK_ToggleButton, "form4", {}, "t=form+10 l=@BKT_adOptsSetDeleteBut+10", "labelString=Modify\tselectColor=red", "", 0},
    {76, "BKT_jobSuccessFrame", LK_Frame, "BKT_eventForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~BKT_jobSuccessTog l=@BKT_jobSuccessTog+30", "", "", 0},
    {77, "BKT_jobSuccessForm", LK_Form, "BKT_jobSuccessFrame", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNshadowType, XmSHADOW_IN)}, "", "", "", 0},
    {78, "BKT_jobSuccessEdit", LK_TextField, "BKT_jobSuccessForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNsensitive, False), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form b=form l=form r=@BKT_jobSuccessBut", "background=#ffffffffffff", "", 0},
    {79, "BKT_jobSuccessBut", LK_PushButton, "BKT_jobSuccessForm", {R(XmNwidth, 15), R(XmNlabelType, XmPIXMAP), R(XmNrecomputeSize, True), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {81, "jobSuccessList", LK_ScrolledList, "BKT_eventForm", {R(XmNmappedWhenManaged, False), R(XmNvisibleItemCount, 3), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=#ffffffffffff", "", 0},
    {80, "jobSuccessListSW", LK_ListWindow, "BKT_eventForm", {R(XmNmappedWhenManaged, False)}, "t=@BKT_jobSuccessFrame l=~BKT_jobSuccessFrame r=~BKT_jobSuccessFrame", "", "", 0},
    {82, "BKT_jobWarningFrame", LK_Frame, "BKT_eventForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~BKT_jobWarningsTog l=~BKT_jobSuccessFrame r=~BKT_jobSuccessFrame", "", "", 0},
    {83, "BKT_jobWarningForm", LK_Form, "BKT_jobWarningFrame", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNshadowType, XmSHADOW_IN)}, "", "", "", 0},
    {84, "BKT_jobWarningEdit", LK_TextField, "BKT_jobWarningForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNsensitive, False), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form b=form l=form r=@BKT_jobWarningBut", "background=#ffffffffffff", "", 0},
    {85, "BKT_jobWarningBut", LK_PushButton, "BKT_jobWarningForm", {R(XmNwidth, 15), R(XmNlabelType, XmPIXMAP), R(XmNrecomputeSize, True), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {87, "jobWarningList", LK_ScrolledList, "BKT_eventForm", {R(XmNmappedWhenManaged, False), R(XmNvisibleItemCount, 3), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=#ffffffffffff", "", 0},
    {86, "jobWarningListSW", LK_ListWindow, "BKT_eventForm", {R(XmNmappedWhenManaged, False)}, "t=@BKT_jobWarningFrame l=~BKT_jobWarningFrame r=~BKT_jobWarningFrame", "", "", 0},
    {88, "BKT_jobFailFrame", LK_Frame, "BKT_eventForm", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=~BKT_jobFailTog l=~BKT_jobWarningFrame r=~BKT_jobWarningFrame", "", "", 0},
    {89, "BKT_jobFailForm", LK_Form, "BKT_jobFailFrame", {R(XmNresizePolicy, XmRESIZE_GROW), R(XmNshadowType, XmSHADOW_IN)}, "", "", "", 0},
    {90, "BKT_jobFailEdit", LK_TextField, "BKT_jobFailForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNsensitive, False), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form b=form l=form r=@BKT_jobFailBut", "background=#ffffffffffff", "", 0},
    {91, "BKT_jobFailBut", LK_PushButton, "BKT_jobFailForm", {R(XmNwidth, 15), R(XmNlabelType, XmPIXMAP), R(XmNrecomputeSize, True), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {93, "jobFailList", LK_ScrolledList, "BKT_eventForm", {R(XmNmappedWhenManaged, False), R(XmNvisibleItemCount, 3), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=#ffffffffffff", "", 0},
    {92, "jobFailListSW", LK_ListWindow, "BKT_eventForm", {R(XmNmappedWhenManaged, False)}, "t=@BKT_jobFailFrame l=~BKT_jobFailFrame r=~BKT_jobFailFrame", "", "", 0},
};

// The top widget is a PanedWindow with two panes, frame1 for the devices and scrolledWin6 for the
// options; Motif stacks panes in the order of their creation, so the order of these two rows
// matters. A row names its parent, and that parent's row stands above it. Attachments may point
// forward: targetTree refers to radioBox3, five rows further down, so they can't all be settled
// while the widgets are still being made. Rows marked -1 get no place in the record, while the
// others carry the index that callers use, from 0 to 44.
const LayoutWidgetT kTargetRows[] = {
    {0, "BKT_targetTab", LK_PanedWindow, nullptr, {}, "", "", "", 0},
    {-1, "frame1", LK_Frame, "BKT_targetTab", {R(XmNwidth, 680), R(XmNheight, 139)}, "", "", "", 0},
    {-1, "form1", LK_Form, "frame1", {}, "", "", "", 0},
    {1, "targetTree", LK_Form, "form1", {}, "t=@radioBox3 b=form l=form r=form", "", "", 0},
    {-1, "frame3", LK_Frame, "targetTree", {R(XmNnavigationType, XmNONE)}, "t=form b=@horizSb1 l=form r=@vertSb1", "", "", 0},
    {2, "BKT_targetDa", LK_DrawingArea, "frame3", {R(XmNnavigationType, XmTAB_GROUP)}, "", "background=white", "", 0},
    {3, "vertSb1", LK_ScrollBar, "targetTree", {R(XmNnavigationType, XmTAB_GROUP), R(XmNvalue, 1)}, "t=form b=@horizSb1 r=form", "", "", 0},
    {4, "horizSb1", LK_ScrollBar, "targetTree", {R(XmNheight, 15), R(XmNnavigationType, XmTAB_GROUP), R(XmNvalue, 1), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=form+15", "", "", 0},
    {-1, "radioBox3", LK_RadioBox, "form1", {R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_TIGHT)}, "t=form l=form", "", "", 0},
    {5, "BKT_anyDeviceRad", LK_ToggleButtonGadget, "radioBox3", {}, "", "labelString=Any Device\tselectColor=red", "", 0},
    {6, "BKT_specifyDeviceRad", LK_ToggleButtonGadget, "radioBox3", {}, "", "labelString=Specify Device\tselectColor=red", "", 0},
    {7, "BKT_localDrivesOnlyTog", LK_ToggleButton, "form1", {R(XmNx, 364), R(XmNy, 0)}, "t=form l=@radioBox3+150", "labelString=Local drives only\tselectColor=red", "", 0},
    {-1, "BKT_devOptionsLab", LK_Label, "frame1", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Device Options", "", 0},
    {8, "scrolledWin6", LK_ScrolledWindow, "BKT_targetTab", {R(XmNwidth, 680), R(XmNheight, 317), R(XmNshadowThickness, 0), R(XmNscrollingPolicy, XmAUTOMATIC)}, "", "", "", 0},
    {-1, "form3", LK_Form, "scrolledWin6", {}, "", "", "", 0},
    {9, "mediaOpts", LK_Frame, "form3", {}, "t=form l=form r=form", "", "", 0},
    {-1, "BKT_mediaOptionsLab", LK_Label, "mediaOpts", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=Media Options", "", 0},
    {-1, "form20", LK_Form, "mediaOpts", {}, "", "", "", 0},
    {-1, "BKT_targetMediaByLab", LK_Label, "form20", {R(XmNx, 5), R(XmNy, 5)}, "t=form+5 l=form+5", "labelString=Target Media By", "", 0},
    {-1, "radioBox4", LK_RadioBox, "form20", {R(XmNx, 107), R(XmNy, 3), R(XmNnumColumns, 1), R(XmNspacing, 0), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0)}, "t=~BKT_targetMediaByLab-2 l=@BKT_targetMediaByLab+5", "", "", 0},
    {10, "BKT_targetNoGroupRad", LK_ToggleButtonGadget, "radioBox4", {R(XmNmarginTop, 2), R(XmNmarginBottom, 2), R(XmNmarginLeft, 18), R(XmNmarginRight, 0), R(XmNmarginWidth, 2), R(XmNmarginHeight, 0)}, "", "labelString=Any not in a group\tselectColor=red", "", 0},
    {11, "BKT_targetAnyRad", LK_ToggleButtonGadget, "radioBox4", {R(XmNx, 0), R(XmNy, 22), R(XmNmarginTop, 2), R(XmNmarginBottom, 2), R(XmNmarginLeft, 18), R(XmNmarginRight, 0), R(XmNmarginWidth, 2), R(XmNmarginHeight, 0)}, "", "labelString=Any\tselectColor=red", "", 0},
    {12, "BKT_targetMidRad", LK_ToggleButtonGadget, "radioBox4", {R(XmNx, 0), R(XmNy, 44), R(XmNmarginTop, 2), R(XmNmarginBottom, 2), R(XmNmarginLeft, 18), R(XmNmarginRight, 0), R(XmNmarginWidth, 2), R(XmNmarginHeight, 0)}, "", "labelString=MID\tselectColor=red", "", 0},
    {13, "BKT_targetGroupRad", LK_ToggleButtonGadget, "radioBox4", {R(XmNx, 0), R(XmNy, 66), R(XmNmarginTop, 2), R(XmNmarginBottom, 2), R(XmNmarginLeft, 18), R(XmNmarginRight, 0), R(XmNmarginWidth, 2), R(XmNmarginHeight, 0)}, "", "labelString=Group Label\tselectColor=red", "", 0},
    {-1, "frame8", LK_Frame, "form20", {R(XmNx, 243), R(XmNy, 43), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "b=@frame11+2 l=@radioBox4+5 r=form+10", "", "", 0},
    {-1, "form17", LK_Form, "frame8", {}, "", "", "", 0},
    {14, "BKT_midSelectionInput", LK_TextField, "form17", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNcolumns, 40), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=form r=@BKT_midComboBut", "background=white", "", 0},
    {15, "BKT_midComboBut", LK_PushButton, "form17", {R(XmNhighlightThickness, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {-1, "frame11", LK_Frame, "form20", {R(XmNx, 243), R(XmNy, 68), R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "b=~radioBox4 l=@radioBox4+5", "", "", 0},
    {-1, "form19", LK_Form, "frame11", {}, "", "", "", 0},
    {16, "BKT_labelSelectionInput", LK_TextField, "form19", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNcolumns, 40), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=form r=@BKT_labelComboBut", "background=white", "", 0},
    {17, "BKT_labelComboBut", LK_PushButton, "form19", {R(XmNhighlightThickness, 0), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 3), PX(XmNlabelInsensitivePixmap, 3)}, "t=form b=form r=form", "", "", 0},
    {19, "BKT_midListInput", LK_ScrolledList, "form20", {R(XmNwidth, 142), R(XmNvisibleItemCount, 4), R(XmNlistSizePolicy, XmVARIABLE)}, "", "background=white\titemCount=7\titems=00100034,00100035,00100036,00100037,00000001,00000321,00000025", "", 0},
    {18, "BKT_midListInputSW", LK_ListWindow, "form20", {R(XmNx, 243), R(XmNy, 66), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False)}, "t=@frame8 l=~frame8 r=~frame8", "", "", 0},
    {21, "BKT_labelListInput", LK_ScrolledList, "form20", {R(XmNwidth, 214), R(XmNvisibleItemCount, 3), R(XmNlistSizePolicy, XmRESIZE_IF_POSSIBLE)}, "", "background=white\titemCount=5\titems=Monday,Tuesday,Development,Accounts,Marketing", "", 0},
    {20, "BKT_labelListInputSW", LK_ListWindow, "form20", {R(XmNx, 243), R(XmNy, 91), R(XmNwidth, 219), R(XmNheight, 62), R(XmNnavigationType, XmNONE), R(XmNmappedWhenManaged, False)}, "t=@frame11 l=~frame11 r=~frame11", "", "", 0},
    {-1, "BKT_labelMediaLab", LK_Label, "form20", {R(XmNx, 5), R(XmNy, 96)}, "t=@radioBox4+5 l=form+5", "labelString=Label Media", "", 0},
    {22, "BKT_autoLabelChk", LK_ToggleButtonGadget, "form20", {R(XmNx, 107), R(XmNy, 93), R(XmNnavigationType, XmTAB_GROUP)}, "t=@radioBox4+2 l=~radioBox4", "labelString=Automatically label blank media\tselectColor=red", "", 0},
    {-1, "BKT_reuseMediaLab", LK_Label, "form20", {R(XmNx, 5), R(XmNy, 124)}, "t=@BKT_autoLabelChk+5 l=form+5", "labelString=Reuse Media", "", 0},
    {-1, "radioBox6", LK_RadioBox, "form20", {R(XmNx, 105), R(XmNy, 119), R(XmNorientation, XmHORIZONTAL), R(XmNpacking, XmPACK_TIGHT)}, "t=@BKT_autoLabelChk l=~radioBox4-2", "", "", 0},
    {23, "BKT_neverReuseRad", LK_ToggleButtonGadget, "radioBox6", {}, "", "labelString=Never\tselectColor=red", "", 0},
    {24, "BKT_anyReuseRad", LK_ToggleButtonGadget, "radioBox6", {}, "", "labelString=Any\tselectColor=red", "", 0},
    {25, "BKT_labelReuseRad", LK_ToggleButtonGadget, "radioBox6", {}, "", "labelString=With same group label as target media\tselectColor=red", "", 0},
    {26, "generalOpts", LK_Frame, "form3", {}, "t=@mediaOpts l=form r=form", "", "", 0},
    {-1, "BKT_generalOptsLab", LK_Label, "generalOpts", {R(XmNchildType, XmFRAME_TITLE_CHILD)}, "", "labelString=General Options", "", 0},
    {-1, "form21", LK_Form, "generalOpts", {}, "", "", "", 0},
    {27, "BKT_minSpaceToggle", LK_ToggleButton, "form21", {R(XmNx, 0), R(XmNy, 0), R(XmNnavigationType, XmTAB_GROUP)}, "t=form l=form", "labelString=Specify minimum space required on media before backup\tselectColor=red", "", 0},
    {-1, "frame14", LK_Frame, "form21", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=@BKT_minSpaceToggle l=form+25", "", "", 0},
    {-1, "form22", LK_Form, "frame14", {}, "", "", "", 0},
    {28, "BKT_minSpaceInput", LK_TextField, "form22", {R(XmNx, 0), R(XmNy, 0), R(XmNhighlightThickness, 0), R(XmNshadowThickness, 0), R(XmNmaxLength, 5), R(XmNcolumns, 5), R(XmNmarginHeight, 3), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "", 0},
    {29, "BKT_minSpaceUpBut", LK_PushButton, "form22", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form b=%50 l=@BKT_minSpaceInput", "", "", 0},
    {30, "BKT_minSpaceDownBut", LK_PushButton, "form22", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "t=%50 b=form l=@BKT_minSpaceInput", "", "", 0},
    {-1, "BKT_mBytesLabel", LK_Label, "form21", {R(XmNx, 90), R(XmNy, 29)}, "t=@BKT_minSpaceToggle+3 l=@frame14+5", "labelString=M Bytes", "", 0},
    {31, "BKT_wpToggle", LK_ToggleButton, "form21", {R(XmNx, 0), R(XmNy, 57), R(XmNnavigationType, XmTAB_GROUP)}, "t=@frame14+5 l=form", "labelString=Protect media from further writes after backup\tselectColor=red", "", 0},
    {32, "BKT_firstToggle", LK_ToggleButton, "form21", {R(XmNx, 0), R(XmNy, 83), R(XmNnavigationType, XmTAB_GROUP)}, "t=@BKT_wpToggle l=form", "labelString=Ensure this backup is the first on the media\tselectColor=red", "", 0},
    {33, "BKT_mediaRequestTimeoutTog", LK_ToggleButton, "form21", {}, "t=@BKT_firstToggle l=form", "labelString=Media Request Timeout\tselectColor=red", "", 0},
    {34, "BKT_timeoutForm", LK_Form, "form21", {}, "t=@BKT_firstToggle l=@BKT_mediaRequestTimeoutTog", "", "", 0},
    {35, "BKT_timeoutHourInput", LK_TextField, "BKT_timeoutForm", {R(XmNx, 0), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=form", "background=white", "", 0},
    {-1, "SHT_colonLab", LK_Label, "BKT_timeoutForm", {R(XmNx, 28), R(XmNy, 5)}, "t=form+5 l=@BKT_timeoutHourInput", "labelString=:", "", 0},
    {36, "BKT_timeoutMinuteInput", LK_TextField, "BKT_timeoutForm", {R(XmNx, 35), R(XmNy, 0), R(XmNshadowThickness, 2), R(XmNmaxLength, 2), R(XmNcolumns, 2), R(XmNmarginHeight, 2), R(XmNmarginWidth, 3)}, "t=form l=@SHT_colonLab", "background=white", "", 0},
    {37, "BKT_timeoutUpBut", LK_PushButton, "BKT_timeoutForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 2), PX(XmNlabelInsensitivePixmap, 2)}, "t=form+2 l=@BKT_timeoutMinuteInput", "", "", 0},
    {38, "BKT_timeoutDownBut", LK_PushButton, "BKT_timeoutForm", {R(XmNhighlightThickness, 0), R(XmNshadowThickness, 2), R(XmNlabelType, XmPIXMAP), PX(XmNlabelPixmap, 1), PX(XmNlabelInsensitivePixmap, 1)}, "b=form+2 l=@BKT_timeoutMinuteInput", "", "", 0},
    {39, "BKT_hoursMinutesLab", LK_Label, "form21", {}, "t=~BKT_timeoutForm b=~BKT_timeoutForm l=@BKT_timeoutForm+5", "labelString=hours:minutes", "", 0},
    {-1, "form6", LK_Form, "form3", {R(XmNx, 0), R(XmNy, 329), R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNautoUnmanage, False), R(XmNhorizontalSpacing, 0), R(XmNverticalSpacing, 0)}, "t=@generalOpts l=form r=form", "", "", 0},
    {-1, "BKT_targetSetLab", LK_Label, "form6", {}, "t=form+10 l=form+5", "labelString=Target Set", "", 0},
    {-1, "frame10", LK_Frame, "form6", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+10 l=@BKT_targetSetLab+10", "", "", 0},
    {40, "BKT_targetSetNameTxt", LK_Label, "frame10", {R(XmNwidth, 200), R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, False)}, "", "labelString=<>", "", 0},
    {41, "BKT_targetSetLoadBut", LK_PushButton, "form6", {R(XmNshadowThickness, 2)}, "t=form+10 l=@frame10+15", "labelString=Load", "", 0},
    {42, "BKT_targetSetSaveBut", LK_PushButton, "form6", {R(XmNshadowThickness, 2)}, "t=form+10 l=@BKT_targetSetLoadBut+10", "labelString=Save As", "", 0},
    {43, "BKT_targetSetDeleteBut", LK_PushButton, "form6", {R(XmNshadowThickness, 2)}, "t=form+10 l=@BKT_targetSetSaveBut+10", "labelString=Delete", "", 0},
    {44, "BKT_targetSetModifyChk", LK_ToggleButton, "form6", {}, "t=form+10 l=@BKT_targetSetDeleteBut+10", "labelString=Modify\tselectColor=red", "", 0},
};

// The tree and the scrolled window of the text view carry identical attachments, so they cover the
// same area above form5 and are meant as two views of one place. The set buttons hang from the
// right edge in a chain, Modify to the form, Delete to Modify, Save As to Delete and Load to Save
// As, which leaves frame2 to take up any change in width. The horizontal scroll bar stops 15 short
// of the right edge, matching the vertical bar's width of 15. Both bars sit in a plain Form, so
// Motif doesn't scroll the drawing area by itself.
const LayoutWidgetT kSelectionRows[] = {
    {0, "selectionTab", LK_Form, nullptr, {R(XmNautoUnmanage, False)}, "", "", "", 0},
    {1, "selectionTree", LK_Form, "selectionTab", {}, "t=form+5 b=@form5 l=form+5 r=form+5", "", "", 0},
    {2, "daFrame", LK_Frame, "selectionTree", {}, "t=form b=@horizSb l=form r=@vertSb", "", "", 0},
    {3, "BKT_selectionDa", LK_DrawingArea, "daFrame", {R(XmNshadowThickness, 0)}, "", "background=white", "", 0},
    {4, "vertSb", LK_ScrollBar, "selectionTree", {R(XmNwidth, 15), R(XmNvalue, 1)}, "t=form b=@horizSb r=form", "", "", 0},
    {5, "horizSb", LK_ScrollBar, "selectionTree", {R(XmNheight, 15), R(XmNvalue, 1), R(XmNorientation, XmHORIZONTAL)}, "b=form l=form r=form+15", "", "", 0},
    {6, "BKT_selectionTextView", LK_ScrolledText, "selectionTab", {R(XmNeditable, False), R(XmNeditMode, XmMULTI_LINE_EDIT)}, "", "background=white", "", 0},
    {-1, "BKT_selectionTextViewSW", LK_ListWindow, "selectionTab", {}, "t=form+5 b=@form5 l=form+5 r=form+5", "", "", 0},
    {-1, "form5", LK_Form, "selectionTab", {R(XmNmarginWidth, 0), R(XmNmarginHeight, 0), R(XmNresizePolicy, XmRESIZE_GROW), R(XmNautoUnmanage, False), R(XmNhorizontalSpacing, 0), R(XmNverticalSpacing, 0)}, "b=form+10 l=form r=form", "", "", 0},
    {-1, "BKT_backupSelSetLab", LK_Label, "form5", {}, "t=form+10 l=form+5", "labelString=Backup Selection Set", "", 0},
    {-1, "frame2", LK_Frame, "form5", {R(XmNshadowThickness, 2), R(XmNshadowType, XmSHADOW_IN)}, "t=form+10 l=@BKT_backupSelSetLab+10 r=@BKT_selectionSetLoadBut+15", "", "", 0},
    {7, "BKT_selectionSetName", LK_Label, "frame2", {R(XmNwidth, 200), R(XmNalignment, XmALIGNMENT_BEGINNING), R(XmNrecomputeSize, False)}, "", "labelString=<>", "", 0},
    {8, "BKT_selectionSetLoadBut", LK_PushButton, "form5", {R(XmNshadowThickness, 2)}, "t=form+10 r=@BKT_selectionSetSaveBut+10", "labelString=Load", "", 0},
    {9, "BKT_selectionSetSaveBut", LK_PushButton, "form5", {R(XmNshadowThickness, 2)}, "t=form+10 r=@BKT_selectionSetDeleteBut+10", "labelString=Save As", "", 0},
    {10, "BKT_selectionSetDeleteBut", LK_PushButton, "form5", {R(XmNshadowThickness, 2)}, "t=form+10 r=@BKT_selectionSetModifyChk+10", "labelString=Delete", "", 0},
    {11, "BKT_selectionSetModifyChk", LK_ToggleButton, "form5", {}, "t=form+10 r=form+5", "labelString=Modify\tselectColor=red", "", 0},
};
// clang-format on

/* WorkArea - gives a scrolled window its own scroll bars back with the named form as its work area */
void WorkArea(Widget window, const char* form) {
    // Both start as null so that they hold a defined value whatever the query below does with
    // them. They are borrowed references to widgets that belong to the scrolled window, so nothing
    // here destroys or releases them. The window itself must be a live ScrolledWindow: the two
    // callers pass handles whose rows are of the kind LK_ScrolledWindow with the policy
    // XmAUTOMATIC, under which Motif makes the scroll bars on its own and the program never
    // creates them.
    Widget horizontal = nullptr, vertical = nullptr;
    // Reads the present scroll bars first because XmScrolledWindowSetAreas takes all three areas
    // in one call, and a null passed for a bar would replace the one the window has. Each name is
    // followed by the address of a Widget, the type of that resource; a variable of another size
    // would be overwritten wrongly. The closing nullptr ends the argument list and travels through
    // the variable arguments as a full pointer, which a bare 0 need not do where int is narrower
    // than a pointer.
    XtVaGetValues(window, XmNhorizontalScrollBar, &horizontal, XmNverticalScrollBar, &vertical, nullptr);
    // The leading star is a loose binding in Xt's name syntax, so "form3" becomes "*form3" and
    // matches at any depth below the window. That matters because an automatic ScrolledWindow may
    // place a clip widget between itself and its contents, and a plain name would match direct
    // children only. The first operand is made a std::string because two character pointers can't
    // be added. The form's name must not be null, and it should occur once below the window, since
    // Xt doesn't say which of two equally near matches it returns.
    std::string path = std::string("*") + form;
    // The lookup finds widgets that already exist, so this has to run after the tree is built.
    // XtNameToWidget gives null when no descendant has the name, and the window would then be left
    // without a work area and with no error raised here; a form renamed in its table must
    // therefore be renamed in the call to this function too. The path string is needed only during
    // the lookup, so it is fine that it ends with this function.
    XmScrolledWindowSetAreas(window, horizontal, vertical, XtNameToWidget(window, path.c_str()));
}

} // namespace

extern "C" {

// Ties 130 rows to 94 handles: the remaining 36 rows are marked -1 and exist only to hold or label
// others. The handle count must cover the highest index used, 93 for jobFailList, so a row given
// handle 94 needs a larger count, whereas another -1 row changes only the row count, which
// std::size follows by itself. Being const, the table is visible to other source files only if an
// extern declaration comes before it; the surrounding extern "C" braces don't provide that.
const LayoutTableT gBackupAdOptsTabLayout = {"create_BKT_adOptsTab",
                                             BKT_ADOPTS_WIDGET_COUNT,
                                             kAdOptsRows,
                                             static_cast<int>(std::size(kAdOptsRows)),
                                             &gBackupTabsUnit,
                                             0,
                                             "BKT_"};
// Describes 71 rows, of which 45 have handles, numbered 0 to 44 without gaps or repeats. Handle
// numbers don't have to follow row order: BKT_midListInput is 19 and stands before its window,
// which is 18. Inserting a row is therefore harmless to callers, while renumbering one shifts what
// they find in the record, including the scrolled window that the create function picks out by
// number. The unit is stored by address and shared with the other two pages' tables, so a change
// to it reaches all three.
const LayoutTableT gBackupTargetTabLayout = {"create_BKT_targetTab",
                                             BKT_TARGET_WIDGET_COUNT,
                                             kTargetRows,
                                             static_cast<int>(std::size(kTargetRows)),
                                             &gBackupTabsUnit,
                                             0,
                                             "BKT_"};
// The smallest of the three tables, with 16 rows and 12 handles, 0 to 11. The four rows without a
// handle are the text view's scrolled window, form5, the set label and frame2. Code that has to
// show or hide the text view as a whole can still reach its window as the Xt parent of handle 6,
// since Motif's scrolled text is a child of the window created along with it. std::size needs the
// real array, so the rows must stay defined above this point and can't be replaced by a pointer.
const LayoutTableT gBackupSelectionTabLayout = {"create_selectionTab",
                                                BKT_SELECTION_WIDGET_COUNT,
                                                kSelectionRows,
                                                static_cast<int>(std::size(kSelectionRows)),
                                                &gBackupTabsUnit,
                                                0,
                                                "BKT_"};

/* create_BKT_adOptsTab - the advanced options page: 94 handles, 80, 86 and 92 the event lists' scrolled
 * windows */
Widget* create_BKT_adOptsTab(Widget page) {
    // The page given becomes the parent of the whole tree, and the result is indexed by the handle
    // numbers in the rows. The rows also fix the starting state: Backup, the three Days buttons,
    // the time-based Discard after and Offline index after begin set, and the three event fields
    // begin insensitive. The drop-down list windows have XmNmappedWhenManaged off, so they take
    // part in the layout but stay unseen until something maps them. The count fields accept three
    // typed characters, so 999 is the largest number a user can type; text set by the program
    // isn't held to that.
    Widget* w = LayoutBuild(&gBackupAdOptsTabLayout, page);
    // Handle 0 is the right one here because this page's top widget, BKT_adOptsTab, is itself the
    // scrolled window, and BKT_advOptsForm is the child that holds all the frames. Both the number
    // and the name repeat what the first two rows of the table say, and the compiler checks
    // neither. The step comes straight after the build, so that the caller gets a page whose
    // contents already scroll as one piece, with the bars Motif made for it.
    WorkArea(w[0], "BKT_advOptsForm");
    // The caller now holds the record and gives it back through free_BKT_adOptsTab. For the events
    // the number pairs are window first, list second: 80 and 81 for success, 86 and 87 for
    // warnings, 92 and 93 for failure. Mapping or hiding a list means using the window's handle,
    // while items and selections need the list's handle; mixing them up compiles, because both are
    // plain Widgets. The three lists of the duplication section, 36, 39 and 43, have no handle for
    // their windows, which are reached as the lists' parents.
    return w;
}

// Takes the record that create_BKT_adOptsTab returned, meaning the start of the array and not a
// pointer to one of its entries. After the call no handle may be read through the record, so code
// that still needs a widget copies its handle out first. The pointer is passed by value, so the
// caller's own variable still holds the old address afterwards and has to be cleared there if it
// may be tested again. A record is to be given back once.
void free_BKT_adOptsTab(Widget* record) {
    LayoutFree(record);
}

/* create_BKT_targetTab - the target page: 45 handles, 18 and 20 the media lists' scrolled windows */
Widget* create_BKT_targetTab(Widget page) {
    // Both media lists come out of the build with sample entries from their rows: seven numbers in
    // the MID list and five names in the group label list. In each row itemCount agrees with the
    // length of items, and the two must be changed together. Code that fills the lists with real
    // entries has to clear these first, or they stay in front of what it appends. No radio button
    // on this page is set by its row, so the choice to show is still open when the build returns.
    Widget* w = LayoutBuild(&gBackupTargetTabLayout, page);
    // Here the scrolled window isn't the top of the page: handle 0 is the PanedWindow, and handle
    // 8 is scrolledWin6, its lower pane. Passing w[0] as the options page does would ask a
    // PanedWindow for scroll bars it doesn't have. The work area is form3, which holds the media
    // options, the general options and the target set row, so these scroll together while the
    // device pane above keeps its place. The lookup starts at handle 8, so names in the device
    // pane can't be matched.
    WorkArea(w[8], "form3");
    // The record's indices are what callers rely on, above all for the two drop-down lists: 18 is
    // the window and 19 the list for the MID, 20 the window and 21 the list for the group label.
    // Both windows start unmapped, so opening a list means mapping 18 or 20, and filling it means
    // working on 19 or 21. The timeout is spread over two fields of two typed characters each, 35
    // for the hours and 36 for the minutes, with one pair of arrows, 37 and 38, for both.
    return w;
}

// Belongs to create_BKT_targetTab and expects the very pointer that function returned, at a time
// when nobody reads handles through it any more. Callbacks deserve a thought here: if the record
// was registered as their client data, they keep the old address, so they must be removed or the
// page destroyed before the record goes. Nothing is returned, so the caller learns nothing about
// the outcome.
void free_BKT_targetTab(Widget* record) {
    LayoutFree(record);
}

/* create_selectionTab - the selection page: 12 handles */
Widget* create_selectionTab(Widget page) {
    // No WorkArea step follows, since this table has no row of the kind LK_ScrolledWindow: the top
    // widget is a Form, and the one scrolled window belongs to the text view, whose text Motif
    // installs as the work area when it creates the two together. The record can therefore be
    // handed on as it comes. Handles 1 and 6 are the two overlapping views, and the build doesn't
    // choose between them, so the caller has to decide which one is shown.
    return LayoutBuild(&gBackupSelectionTabLayout, page);
}

// Ends the use of a record from create_selectionTab. Handles 3, 4 and 5, the drawing area and its
// scroll bars, are the ones that redraw and scroll code is likely to go on using while the page is
// up, so the record should outlive that code or the handles should be copied out beforehand.
void free_selectionTab(Widget* record) {
    LayoutFree(record);
}

} // extern "C"
