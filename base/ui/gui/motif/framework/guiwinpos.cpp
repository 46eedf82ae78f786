/*
 * guiwinpos - the window size and position store (see guiwinpos.h).
 */
#include "guiwinpos.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Xm/Xm.h>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "hv/tracemodule.h"
#include "plugin/plgpackage.h"

HV_TRACE_MODULE("SIZEPOS")

namespace {

ListO* gStore = nullptr; /* GUIUXWINSIZE in order of first registration */
char* gPath = nullptr;   /* <home>/gui/uxwin.pos, null when it cannot be built */

bool IsRecord(const void* object) {
    uint32_t magic = 0;
    return object != nullptr && ObjGetMagic(object, &magic) && magic == GUIUXWINSIZE_MAGIC;
}

/* InitSizePosition - reads the store once per process; a file that is no list is deleted */
void InitSizePosition() {
    if (gStore != nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Window positioning already initialised");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Getting window size and position from file");
    gStore = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjTemplateT* made = nullptr; /* the file's records read back in this kind's shape */
    ObjTemplateCreateInternal(&made, static_cast<int32_t>(sizeof(GuiUxWinSizeO)), GUIUXWINSIZE_MAGIC,
                              GUIUXWINSIZE_FORMAT, nullptr);
    char* home = nullptr;
    if (!PathGetHomeDir(&home) || home == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get Halvoren home directory");
        return;
    }
    gPath = PathBuild(home, "gui", "uxwin.pos", nullptr);
    MemFree(&home);
    if (gPath == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get path to size/position save file");
        return;
    }
    if (access(gPath, F_OK) != 0) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No window size/position file");
        return;
    }
    void* read = nullptr;
    uint32_t magic = 0;
    if (!ObjReconstructFromFile(&read, gPath) || read == nullptr || !ObjGetMagic(read, &magic) ||
        magic != LIST_MAGIC) {
        ModuleTrace(1, 0, TRACE_ALWAYS,
                    "Failed to read UNIX gui window position file %s. The file may be corrupt so I am "
                    "deleting it",
                    gPath);
        if (read != nullptr)
            ObjRelease(&read);
        unlink(gPath);
        return;
    }
    ObjRelease(&gStore);
    gStore = static_cast<ListO*>(read);
}

/* Find - the record of a title, ignoring case */
GuiUxWinSizeO* Find(const char* title) {
    for (ListNodeO* node = gStore->first; node != nullptr; node = node->next) {
        if (!IsRecord(node->item)) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Unexpected object in size/position list");
            continue;
        }
        auto* record = static_cast<GuiUxWinSizeO*>(node->item);
        if (record->title != nullptr && strcasecmp(record->title, title) == 0)
            return record;
    }
    return nullptr;
}

/* CheckRecord - true for a record of the store's kind, tracing anything else */
bool CheckRecord(XtPointer record) {
    if (record == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got invalid size/position record");
        return false;
    }
    if (!IsRecord(record)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unexpected object");
        return false;
    }
    return true;
}

} // namespace

extern "C" {

/* GuiRegisterSizePosition - finds or makes the shell's record and follows its moves */
void GuiRegisterSizePosition(Widget shell) {
    if (shell == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Passed invalid widget");
        return;
    }
    InitSizePosition();
    String title = nullptr;
    XtVaGetValues(shell, XtNtitle, &title, nullptr);
    if (title == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS,
                    "Unable to get screen title, cannot find position record or save a new one");
        return;
    }
    GuiUxWinSizeO* record = Find(title);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Registering size and position for %s", title);
    if (record == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "no size/position record for screen %s", title);
        if (!ObjCreate(&record, GuiUxWinSizeO, GUIUXWINSIZE_MAGIC, GUIUXWINSIZE_FORMAT,
                       MemGetDefaultPoolId()))
            return;
        record->title = StrDuplicateIntoPool(title, MemGetDefaultPoolId());
        ListAddLastItem(gStore, record);
        ObjRelease(&record); /* the list holds it */
        record = Find(title);
    }
    XtAddCallback(shell, XtNpopupCallback, GuiRestoreSizePositionCB, record);
    XtAddEventHandler(shell, StructureNotifyMask, False, GuiSizePositionEH, record);
}

/* GuiSizePositionEH - stores the shell's geometry at each ConfigureNotify */
void GuiSizePositionEH(Widget shell, XtPointer record, XEvent* event, Boolean* go_on) {
    if (go_on != nullptr)
        *go_on = True;
    if (event != nullptr && event->type == ConfigureNotify)
        GuiStoreSizePosition(shell, static_cast<GuiUxWinSizeO*>(record));
}

/* GuiStoreSizePosition - keeps the shell's geometry, small shifts ignored, and writes the file */
void GuiStoreSizePosition(Widget shell, GuiUxWinSizeO* record) {
    if (!CheckRecord(record))
        return;
    int32_t oldX = record->x, oldY = record->y;
    record->valid = 1;
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(shell, XtNx, &x, XtNy, &y, XtNwidth, &width, XtNheight, &height, nullptr);
    record->width = width;
    record->height = height;
    record->x = x;
    record->y = y;
    int32_t xStep = 4, yStep = 24;
    CfgGetInteger(&xStep, "gui.cfg", "Window Positioning", "X Step Factor", 4);
    CfgGetInteger(&yStep, "gui.cfg", "Window Positioning", "Y Step Factor", 24);
    if (std::abs(oldX - record->x) <= xStep)
        record->x = oldX;
    if (std::abs(oldY - record->y) <= yStep)
        record->y = oldY;
    Screen* screen = DefaultScreenOfDisplay(XtDisplay(shell));
    record->screenWidth = WidthOfScreen(screen);
    record->screenHeight = HeightOfScreen(screen);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE,
                "writing values for %s, x is %ld, y is %ld, width is %ld, height is %ldscreen width is %ld, "
                "screen height is %ld",
                record->title, static_cast<long>(record->x), static_cast<long>(record->y),
                static_cast<long>(record->width), static_cast<long>(record->height),
                static_cast<long>(record->screenWidth), static_cast<long>(record->screenHeight));
    if (gPath == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get path to size/position save file");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "saving window positions to file %s", gPath);
    /* A new home has no gui directory until something of the GUI's is first saved there; the
     * saved logon makes it the same way, readable by the user alone. */
    if (char* dir = PathHomeBuild("gui", nullptr)) {
        if (mkdir(dir, 0700) != 0 && errno != EEXIST)
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to make directory %s (%s)", dir, strerror(errno));
        MemFree(&dir);
    }
    /* A rewrite renamed into place: a reader (another GUI of the user, or this one starting
     * again after a crash) never finds the file cut short. */
    if (!PlgInstallSafeWriteObject(gPath, gStore))
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to save window size/positions to file");
}

/* GuiRestoreSizePositionCB - places a popped-up shell by its valid record */
void GuiRestoreSizePositionCB(Widget shell, XtPointer client, XtPointer) {
    if (!CheckRecord(client))
        return;
    auto* record = static_cast<GuiUxWinSizeO*>(client);
    if (!record->valid)
        return;
    Screen* screen = DefaultScreenOfDisplay(XtDisplay(shell));
    long nowWidth = WidthOfScreen(screen), nowHeight = HeightOfScreen(screen);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE,
                "Saved screenwidth is %ld, new screenwidth is %ld. Saved screen height is %ld, new screen "
                "height is %ld",
                static_cast<long>(record->screenWidth), nowWidth, static_cast<long>(record->screenHeight),
                nowHeight);
    auto x = static_cast<Position>(record->x), y = static_cast<Position>(record->y);
    /* A record without a screen size (never written so by the store) is applied as it stands. */
    if (nowWidth > 0 && record->screenWidth > 0)
        x = static_cast<Position>(static_cast<double>(x) *
                                  (static_cast<double>(nowWidth) / record->screenWidth));
    if (nowHeight > 0 && record->screenHeight > 0)
        y = static_cast<Position>(static_cast<double>(y) *
                                  (static_cast<double>(nowHeight) / record->screenHeight));
    auto width = static_cast<Dimension>(record->width), height = static_cast<Dimension>(record->height);
    XtVaSetValues(shell, XmNdefaultPosition, False, XtNx, x, XtNy, y, XtNwidth, width, XtNheight, height,
                  nullptr);
    if (XtWindow(shell) != 0 && width > 0 && height > 0)
        XMoveResizeWindow(XtDisplay(shell), XtWindow(shell), x, y, width, height);
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "reading values for %s, x is %d, y is %d, width is %d, height is %d",
                record->title, x, y, width, height);
}

} // extern "C"
