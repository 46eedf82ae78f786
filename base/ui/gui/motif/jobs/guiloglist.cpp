/*
 * guiloglist - the log list of the log, device and status screens (six columns of log records,
 * each row's data a GuiLogRow that keeps the entry's attached object), the warning-level icons
 * of all lists, and the viewer of an entry's context with its save under <home>/dump.
 * The viewer's context record lives while its dialog is up; several viewers may be open.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include <Xm/Protocols.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "gui/guicfg.h"
#include "gui/guistanza.h"
#include "guilogpriv.h"
#include "guilogscreen.h"
#include "guimain.h"
#include "guiplgscreen.h"
#include "hv/tracemodule.h"
#include "loglayout.h"
#include "plugin/plgscreen.h"
#include "xcontrols/xcontrols.h"

HV_TRACE_MODULE("LOGSCRN")

namespace {

const int32_t kLevels = 127;
Pixmap gPlainIcons[kLevels];
Pixmap gTaggedIcons[kLevels];

/* Class names of the log and their catalogue texts for the Class column. */
const struct {
    const char* name;
    int32_t id;
} kClasses[] = {{"System", 6327},  {"Schedule", 6328}, {"Jobs", 6329},        {"Media", 6330},
                {"Devices", 6331}, {"Database", 6332}, {"Data Plugin", 6333}, {"GUI", 6334}};

const char* ClassText(const char* name) {
    if (name == nullptr)
        return "";
    for (const auto& c : kClasses)
        if (std::strcmp(c.name, name) == 0)
            return LocaleGetStaticString(c.name, c.id);
    return name;
}

void FreePool(char** text) {
    if (*text != nullptr)
        MemFree(text);
    *text = nullptr;
}

/* AddContext - one batch's list and the text a row must contain (null for all) */
struct AddContext {
    GuiWizzyT* list;
    const char* match;
};

/* AddEntry - one log record as one row; records without a text for the match are skipped */
int32_t AddEntry(void* cookie, ListNodeO* node) {
    auto* context = static_cast<AddContext*>(cookie);
    void* record = node != nullptr ? node->item : nullptr;
    if (record == nullptr || LogGetRawImage(record) == nullptr)
        return 1;
    const int32_t level = LogGetWarnLevel(record);
    const int32_t stamp = LogGetTimeStamp(record);
    const uint32_t job = LogGetJobId(record);
    char* logClass = LogGetClassString(record);
    char* client = LogGetClientString(record);
    char* text = LogGetLogString(record, context->match);
    if (text == nullptr) {
        FreePool(&logClass);
        FreePool(&client);
        return 1;
    }
    auto* row = static_cast<GuiLogRow*>(calloc(1, sizeof(GuiLogRow)));
    if (row == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Memory allocation failed");
        FreePool(&logClass);
        FreePool(&client);
        FreePool(&text);
        return 1;
    }
    row->logId = LogGetLogId(record);
    row->text = strdup(text);
    row->timeStamp = stamp;
    char jobText[24];
    if (job != 0)
        snprintf(jobText, sizeof jobText, "%ld", static_cast<long>(job));
    else
        snprintf(jobText, sizeof jobText, "%s", LocaleGetStaticString("N/A", 4000));
    const char* levelText = nullptr;
    Pixmap icon = 0;
    const bool tagged = LogHasObject(record) != 0;
    if (level >= 0 && level < kLevels) {
        levelText = LogGetWarningLevelString(level);
        icon = tagged ? gTaggedIcons[level] : gPlainIcons[level];
    } else {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Got warning level %ld", static_cast<long>(level));
        levelText = LocaleGetStaticString("Unknown Warning Level", 4001);
    }
    if (tagged) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Log '%s' has tag", text);
        row->object = LogGetObject(record);
    }
    char when[40] = "";
    TimeToBreakdownString(when, sizeof when, stamp);
    if (GuiVaAddWizzyRow(context->list, row, icon, 0, levelText, when, jobText, ClassText(logClass),
                         client != nullptr ? client : "", text, nullptr) < 0)
        GuiLogListFreeRow(row); /* the list is full */
    FreePool(&logClass);
    FreePool(&client);
    FreePool(&text);
    return 1;
}

/* Viewer - the context record of one shown text */
struct Viewer {
    Widget parent;
    int32_t* parentBusy;
    Widget* view; /* create_LG_tagViewShell */
    Widget* save; /* create_LG_saveTagShell, while it is up */
    int32_t viewBusy;
};

Widget ViewShell(Viewer* v) {
    return v->view[0];
}

void CloseSave(Viewer* v) {
    if (v->save == nullptr)
        return;
    XtUnmanageChild(v->save[1]);
    XtDestroyWidget(v->save[0]);
    free_LG_saveTagShell(v->save);
    v->save = nullptr;
    GuiUnbusyWindow(ViewShell(v), &v->viewBusy);
}

/* WriteContext - the viewer's text into <home>/dump/<name>, replacing what was there; the
   process's working directory is never changed, the name taken as relative to that directory */
bool WriteContext(Viewer* v, const char* name) {
    char* dir = PathHomeBuild("dump", nullptr);
    if (dir == nullptr || name == nullptr || name[0] == '\0') {
        FreePool(&dir);
        return false;
    }
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FreePool(&dir);
    if (dfd < 0)
        return false;
    int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    close(dfd);
    if (fd < 0)
        return false;
    char* text = XmTextGetString(v->view[2]);
    size_t size = text != nullptr ? std::strlen(text) : 0;
    bool ok = true;
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    XtFree(text);
    return close(fd) == 0 && ok;
}

void SaveOkCB(Widget, XtPointer client, XtPointer) {
    auto* v = static_cast<Viewer*>(client);
    char* name = XmTextFieldGetString(v->save[2]);
    if (!WriteContext(v, name))
        GuiDisplayDialogBox(GUI_DIALOG_FAILURE, ViewShell(v),
                            LocaleGetStaticString("Unable to write file", 3991), nullptr);
    XtFree(name);
    CloseSave(v);
}

void SaveCancelCB(Widget, XtPointer client, XtPointer) {
    CloseSave(static_cast<Viewer*>(client));
}

void AddClose(Widget shell, XtCallbackProc routine, XtPointer data) {
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(shell, protocols, del, routine, data);
}

void SaveCB(Widget, XtPointer client, XtPointer) {
    auto* v = static_cast<Viewer*>(client);
    if (v->save != nullptr)
        return;
    v->save = create_LG_saveTagShell(ViewShell(v));
    if (v->save == nullptr)
        return;
    XtAddCallback(v->save[3], XmNactivateCallback, SaveOkCB, v);
    XtAddCallback(v->save[4], XmNactivateCallback, SaveCancelCB, v);
    AddClose(v->save[0], SaveCancelCB, v);
    XtManageChild(v->save[1]);
    GuiBusyWindow(ViewShell(v), &v->viewBusy);
}

void ViewOkCB(Widget, XtPointer client, XtPointer) {
    auto* v = static_cast<Viewer*>(client);
    if (v->save != nullptr)
        return;
    XtUnmanageChild(v->view[1]);
    GuiUnbusyWindow(v->parent, v->parentBusy);
    XtDestroyWidget(v->view[0]);
    free_LG_tagViewShell(v->view);
    delete v;
}

void ShowText(const char* text, Widget parent, int32_t* busy) {
    Widget* view = create_LG_tagViewShell(parent);
    if (view == nullptr)
        return;
    auto* v = new Viewer{parent, busy, view, nullptr, 0};
    XmTextSetString(view[2], const_cast<char*>(text != nullptr ? text : ""));
    XtAddCallback(view[3], XmNactivateCallback, ViewOkCB, v);
    XtAddCallback(view[4], XmNactivateCallback, SaveCB, v);
    AddClose(view[0], ViewOkCB, v);
    XtManageChild(view[1]);
    GuiBusyWindow(parent, busy);
}

} // namespace

/* GuiLogListLoadIcons - the two icon tables from <home>/gui/bmps, once at start-up */
void GuiLogListLoadIcons() {
    for (int32_t i = 0; i < kLevels; i++)
        gPlainIcons[i] = gTaggedIcons[i] = 0;
    ListO* levels = nullptr;
    if (!LogListWarningLevels(&levels))
        return;
    for (ListNodeO* n = levels->first; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, OBJ_INTEGER_MAGIC))
            continue;
        const int32_t level = static_cast<ObjIntegerO*>(n->item)->value;
        if (level < 0 || level >= kLevels)
            continue;
        char name[32];
        snprintf(name, sizeof name, "warn%ld.bmp", static_cast<long>(level));
        char* path = PathHomeBuild("gui", "bmps", name, nullptr);
        if (path != nullptr && !GuiReadBmpFile(&gPlainIcons[level], path))
            gPlainIcons[level] = 0;
        FreePool(&path);
        snprintf(name, sizeof name, "warn%lda.bmp", static_cast<long>(level));
        path = PathHomeBuild("gui", "bmps", name, nullptr);
        if (path != nullptr && !GuiReadBmpFile(&gTaggedIcons[level], path))
            gTaggedIcons[level] = 0;
        FreePool(&path);
    }
    ObjRelease(&levels);
}

extern "C" {

/* GuiLogListCreate - the six-column log list in a form; the columns take no widths of their
   own: each is as wide as its title, padded with blanks to the column's characters */
GuiWizzyT* GuiLogListCreate(Widget form) {
    static const struct {
        const char* text;
        int32_t id;
        int32_t characters;
    } kColumns[] = {{"Warning Level", 3994, 16}, {"Date / Time", 3995, 22}, {"Job Id", 3996, 6},
                    {"Class", 3997, 14},         {"Client", 3998, 11},      {"Log Message", 3999, 105}};
    std::string padded[6];
    const char* titles[6];
    for (int i = 0; i < 6; i++) {
        padded[i] = LocaleGetStaticString(kColumns[i].text, kColumns[i].id);
        if (padded[i].size() < static_cast<size_t>(kColumns[i].characters))
            padded[i].resize(kColumns[i].characters, ' ');
        titles[i] = padded[i].c_str();
    }
    int32_t maximum = 5000;
    if (!GuiGetMaxDisplayLogMessage(&maximum) || maximum <= 0)
        maximum = 5000;
    GuiWizzyT* list = GuiCreateWizzyLines(form, 6, nullptr, titles, maximum);
    if (list != nullptr)
        GuiWizzyAddDestructor(list, GuiLogListFreeRow);
    return list;
}

/* GuiLogListAddEntries - one row per record that holds the match text (any, without one) */
void GuiLogListAddEntries(GuiWizzyT* list, const char* match, ListO* records) {
    if (list == nullptr || !ObjCheckType(records, LIST_MAGIC))
        return;
    AddContext context{list, match != nullptr && match[0] != '\0' ? match : nullptr};
    ListWalk(records, AddEntry, &context);
}

/* GuiLogListFreeRow - the row destructor of every log list */
void GuiLogListFreeRow(void* data) {
    auto* row = static_cast<GuiLogRow*>(data);
    if (row == nullptr)
        return;
    ObjRelease(&row->object);
    free(row->text);
    free(row);
}

/* GuiLogContextShow - the attached object of the first selected row: text, screen or stanzas */
void GuiLogContextShow(GuiWizzyT* list, Widget parent, int32_t* busy) {
    int32_t count = 0;
    GuiWizzySelectedRowT* rows = GuiGetSelectedWizzyRows(list, &count);
    GuiLogRow* row = rows != nullptr && count > 0 ? static_cast<GuiLogRow*>(rows[0].rowData) : nullptr;
    free(rows);
    if (row == nullptr || row->object == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "A log item selected with log tag at %p", row->object);
    if (ObjCheckType(row->object, OBJ_STRING_MAGIC)) {
        ShowText(static_cast<ObjStringO*>(row->object)->text, parent, busy);
    } else if (ObjCheckType(row->object, PLG_SCREEN_MAGIC)) {
        GuiHandlePluginScreen(parent, 0, static_cast<PlgScreenO*>(row->object), busy, 1);
    } else if (ObjCheckType(row->object, LIST_MAGIC)) {
        PlgScreenO* screen = nullptr;
        if (GuiCreateScreenFromStnzList(&screen, static_cast<ListO*>(row->object), gGuiUserLevel, nullptr) &&
            screen != nullptr)
            GuiHandlePluginScreen(parent, 0, screen, busy, 1);
        ObjRelease(&screen);
    } else {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unsupported log tag");
    }
}

} // extern "C"
