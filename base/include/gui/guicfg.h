/*
 * NAME
 *      guicfg - the GUI's settings from gui.cfg and language.cfg, its server list, job-row
 *      colours and legacy servers
 *
 * SYNOPSIS
 *      int32_t GuiGetJobsRefreshRate(int32_t* out);          ... and the other integer readers
 *      int32_t GuiGetServerList(char*** out, int32_t* count);
 *      void    GuiFreeServerList(char** list, int32_t count);
 *      int32_t GuiGetJobBackground(int32_t kind, int32_t* red, int32_t* green, int32_t* blue);
 *      int32_t GuiGetTreeDisabledItemMask(void);
 *      int32_t GuiGetDoAutoDeviceScan(void);
 *      int32_t GuiGetScanAll(void);
 *      int32_t IsServerLegacy(const char* server);
 *      int32_t FindLegacyServer(void* server, void* string);
 *      int32_t FindLogonCookie(void* server, void* record);
 *
 * DESCRIPTION
 *      Nothing is cached: every call reads the file again through the configuration layer,
 *      so a changed gui.cfg counts from the next call. A missing file, stanza or key gives
 *      the default.
 *
 *      READER                              STANZA    KEY                                    DEFAULT
 *      GuiGetJobsRefreshRate               Config    Job Refresh Rate In Milliseconds        5000
 *      GuiGetPolicyTreeRefreshRate         Config    Policy Tree Refresh Rate In Milliseconds 5000
 *      GuiGetDeviceRefreshRate             Config    Device Refresh Rate In Milliseconds     5000
 *      GuiGetClientRefreshRate             Config    Client Refresh Rate In Milliseconds     5000
 *      GuiGetMonitorRefreshRate            Config    Monitor Refresh Rate In Milliseconds    500
 *      GuiGetOperatorMessagesRefreshRate   Config    Operator Messages Refresh Rate In ...   1000
 *      GuiGetMaxDisplayLogMessage          Logging   Maximum log messages in log window      5000
 *      GuiGetDefaultGUIFontPointSize       Font      Default GUI font point size (language.cfg) 8
 *      GuiGetDeviceLogDays                 Devices   Number Days Device Logs                 2
 *
 *      The integer readers store the value or the default and return CfgGetInteger's result.
 *
 *      GuiGetServerList gives [Servers] "Names" as a new array of pool copies, in the key's
 *      order: 1 when there is at least one name, else 0 with a null array and a count of 0.
 *      GuiFreeServerList frees the names and the array.
 *
 *      GuiGetJobBackground reads [colors] "Scheduled Jobs" (row kinds 1, 4, 5), "Running
 *      Jobs" (2) or "Completed Jobs" (3), a text of up to three components "R<n>", "G<n>"
 *      or "V<n>", "B<n>", in that order, letters in either case, blanks allowed before each
 *      letter and after it. 1 with the three when all were read; else 0 with 255, 255, 255.
 *
 *      "Auto Device Scan" ([Devices]): "Neither" (text 771) turns the automatic scan off,
 *      "Libraries and Drives" (text 772) scans drives as well; either the English word or
 *      the catalogue's, without regard to case. Anything else, or nothing, scans libraries.
 *
 *      IsServerLegacy answers 1 when [Servers] "Legacy Servers" lists the server, names
 *      compared without case; the GUI does not log on to such a server. FindLegacyServer
 *      (name, OBJ_STRING) and FindLogonCookie (name, record whose first field is a server
 *      name) are list-search predicates that compare without case.
 *
 * DIAGNOSTICS
 *      None towards callers: an unreadable gui.cfg reads as an empty one. Trace tags GUISVRS
 *      (readers) and GUILOGON (legacy servers).
 */
#ifndef HV_GUI_GUICFG_H
#define HV_GUI_GUICFG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Row kinds of GuiGetJobBackground. */
#define GUI_JOB_ROW_SCHEDULED 1
#define GUI_JOB_ROW_RUNNING 2
#define GUI_JOB_ROW_COMPLETED 3

int32_t GuiGetJobsRefreshRate(int32_t* out);
int32_t GuiGetPolicyTreeRefreshRate(int32_t* out);
int32_t GuiGetDeviceRefreshRate(int32_t* out);
int32_t GuiGetClientRefreshRate(int32_t* out);
int32_t GuiGetMonitorRefreshRate(int32_t* out);
int32_t GuiGetOperatorMessagesRefreshRate(int32_t* out);
int32_t GuiGetMaxDisplayLogMessage(int32_t* out);
int32_t GuiGetDefaultGUIFontPointSize(int32_t* out);
int32_t GuiGetDeviceLogDays(int32_t* out);

int32_t GuiGetServerList(char*** out, int32_t* count);
void GuiFreeServerList(char** list, int32_t count);

int32_t GuiGetJobBackground(int32_t kind, int32_t* red, int32_t* green, int32_t* blue);
int32_t GuiGetTreeDisabledItemMask(void);
int32_t GuiGetDoAutoDeviceScan(void);
int32_t GuiGetScanAll(void);

int32_t IsServerLegacy(const char* server);
int32_t FindLegacyServer(void* server, void* string);
int32_t FindLogonCookie(void* server, void* record);

#ifdef __cplusplus
}
#endif

#endif
