/*
 * NAME
 *      guiautodev - the automatic device configuration: an assistant of five panels that
 *                   scans a client for libraries or drives the server's media manager neither
 *                   uses nor ignores, offers each with its picture, names it, looks for the
 *                   clients that share its drives, sets performance options and adds it
 *
 * SYNOPSIS
 *      int32_t GuiStartDeviceConfig(Widget parent, int32_t owner, const char* server,
 *                                   int32_t interactive, int32_t flag);
 *      void    GuiDeviceConfigOnScreenStartup(Widget parent, const char* server);
 *      void    GuiAutoConfShowMessage(Widget parent, GuiAutoConfActionT action, const char* text,
 *                                     int32_t cancel);
 *      void    GuiAutoConfProcessResults(GuiAsyncReturnO* reply);
 *      void    GuiAutoConfScanReply(GuiAsyncReturnO* reply);
 *      void    GuiAutoConfAddReply(GuiAsyncReturnO* reply);
 *      void    GuiAutoConfScanNextClient(void);
 *      void    GuiAutoConfAddDevice(void);
 *      GuiAutoConfContext* GuiAutoConfRecord(void);
 *
 * DESCRIPTION
 *      One assistant runs in the GUI at a time; a second start shows why and starts nothing.
 *      Interactive runs show the assistant from the start; a start-up run scans the server for
 *      libraries (and then drives when gui.cfg asks to scan all) and shows the assistant only
 *      when it found something. Every request goes to a named service on a machine through
 *      the server; replies that come after the run ended are dropped.
 *
 *      The splash and advice files the server sends are written with mkstemp, mode 0600, in a
 *      private directory under the home ("tmp/autoconf.XXXXXX"); the splash file is removed
 *      once loaded, the advice file and the directory when the run ends. A template's picture
 *      is read and written under the home only when every component of its name is plain
 *      (GuiAddDevPicturePath).
 *
 * DIAGNOSTICS
 *      Traces under "AUTOCONF", every request sent traced as "Request <type> to <service>".
 */
#ifndef HV_GUI_MOTIF_GUIAUTODEV_H
#define HV_GUI_MOTIF_GUIAUTODEV_H

#include <stdint.h>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/tree.h"
#include "guiassist.h"
#include "guicoms.h"
#include "xcontrols/xcontrols.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GUI_VIEW_AUTOCONF_CLIENTS 1000025
#define GUI_VIEW_AUTOCONF_SHARED_CLIENTS 1000026

typedef void (*GuiAutoConfActionT)(void);

typedef struct GuiAutoConfContext {
    Widget* panels[5];  /* create_ADC_firstPageForm .. create_ADC_fifthPageForm */
    Widget* sharedPage; /* create_ADC_sepClientMainForm */
    int32_t interactive;
    int32_t running;
    char* server;
    char* client;
    ListO* oemConfig;
    char* splashFile;
    GuiTreeHolderT* clientsHolder;
    TreeO* clientsTree;
    int32_t library; /* device kind: 1 library, 0 stand-alone drive */
    int32_t forceScan;
    Widget message;
    int32_t dialogShown;
    char* displayedName;
    char* deviceName;
    int32_t deviceClass;
    ListO* skip;
    TreeO* deviceTree;
    void* deviceNode; /* GUI_TREE_DATA that takes the device's template */
    char* pictureFile;
    int32_t devicesShown;
    GuiTreeHolderT* sharedHolder;
    TreeO* sharedTree;
    ListO* chosenClients;
    char* name;
    int32_t sharedForceScan;
    int32_t configurePerformance;
    GuiNumInputT* bufferInput;
    GuiNumInputT* blockInput;
    int32_t blockSize;
    int32_t bufferMemory;
    char* adviceText;
    char* adviceFile;
    ListO* driveQueue;
    char* clientInScan;
    int32_t drivesAdded;
    GuiAssistant assistant;
    /* kept beside the Part's fields */
    Widget parent;
    ListO* templatePath; /* of the device found */
    TreeO *clientsSelection, *sharedSelection;
    char* privateDir; /* the run's directory of temporary files */
    int32_t busy;
} GuiAutoConfContext;

int32_t GuiStartDeviceConfig(Widget parent, int32_t owner, const char* server, int32_t interactive,
                             int32_t flag);
void GuiDeviceConfigOnScreenStartup(Widget parent, const char* server);
void GuiAutoConfShowMessage(Widget parent, GuiAutoConfActionT action, const char* text, int32_t cancel);
void GuiAutoConfProcessResults(GuiAsyncReturnO* reply);
void GuiAutoConfScanReply(GuiAsyncReturnO* reply);
void GuiAutoConfAddReply(GuiAsyncReturnO* reply);
void GuiAutoConfScanNextClient(void);
void GuiAutoConfAddDevice(void);
void GuiDontConfigDeviceCB(long panel);
GuiAutoConfContext* GuiAutoConfRecord(void);

#ifdef __cplusplus
}
#endif

#endif
