/*
 * NAME
 *      guirepkit - what the report component editor's units share: their requests to the
 *                  server's "Reports Producer", pool strings, the editor's context objects
 *                  and the selected row of a list control
 *
 * SYNOPSIS
 *      bool     rk::Send(void* body, const char* server, GuiAsyncCallbackT reply, int32_t index,
 *                        int32_t type, Widget* shell, int32_t* busy);
 *      int32_t  rk::ReplyIndex(GuiAsyncReturnO* reply);
 *      void     rk::SetString(char** field, const char* text);
 *      const char* rk::Safe(const char* text);
 *      int32_t  rk::SelectedRow(GuiWizzyT* list);
 *      XtPointer rk::Data(int32_t index);
 *      T*       rk::ItemAt<T>(IndexedListO* list, int32_t index);
 *      T*       rk::ItemOf<T>(IndexedListO* list, XtPointer data);
 *      Widget   rk::ShellOf(S* screen, Widget fallback);
 *      int32_t* rk::BusyOf(S* screen);
 *      const char* rk::ServerOf(S* screen);
 *      T*       rk::Body<T>(uint32_t magic, const char* format);
 *      T*       rk::NewListed<T>(IndexedListO* list, Trace trace, const char* noMemory,
 *                                const char* notListed);
 *      void     rk::Warn(Widget shell, const char* text, int32_t* busy);
 *      bool     rk::RefuseOldServer(S* screen, const char* server, Widget shell, const char* text,
 *                                   int32_t id);
 *      void     rk::Closing<S, Destroy>::Defer(S* screen, Widget shell);
 *      void     rk::Closing<S, Destroy>::DestroyNow();
 *
 * DESCRIPTION
 *      Every request carries an OBJ_INTEGER holding the sender's index, never a pointer, so a
 *      reply for a panel or editor that has gone finds nothing and is dropped. Send busies the
 *      window only when the request was queued; the body stays the caller's.
 *      SelectedRow gives the first selected row (from 0) or -1.
 *
 *      The report screens keep their records in an indexed list and hand callbacks the index
 *      (Data), never the record: ItemAt and ItemOf find the record again, or null once it has
 *      gone. ShellOf, BusyOf and ServerOf read a screen's basic screen (S has a basicScreen);
 *      ShellOf gives the fallback while the screen has no shell. Body makes an empty message
 *      body of the kind in the default pool, or null.
 *
 *      NewListed makes a zeroed record (T has an index) in the default pool and adds it to a
 *      screen list, its index set; when either step fails it hands that step's text (if any)
 *      to the caller's trace and gives null, leaving nothing behind.
 *      Warn rings and shows a warning. RefuseOldServer warns with the text, and selects the
 *      screen's previous server again, when the chosen one is older than version 7: true then.
 *      Closing holds the screens whose close callback has run: the basic screen still uses its
 *      record until its close steps end, so they are destroyed together at a zero time-out
 *      (Defer), or at once (DestroyNow) when every screen has been closed together.
 */
#ifndef HV_GUI_MOTIF_GUIREPKIT_H
#define HV_GUI_MOTIF_GUIREPKIT_H

#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "core/list.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "guibasic.h"
#include "guicoms.h"
#include "indexedlist.h"
#include "xcontrols/xcontrols.h"

extern "C" {

/* GUI_FILTER_TO_EDIT, "s;s;b;i;i;o;": one filter handed to the filter tab. */
typedef struct GuiFilterToEditO {
    char* name;       /* s: "Include", "Exclude" or "Condition" */
    char* text;       /* s: the filter text */
    int32_t hasCount; /* b: the filter has a record count */
    int32_t count;    /* i: record count */
    int32_t lowest;   /* i: lowest record count accepted */
    void* reserved;   /* o */
} GuiFilterToEditO;

/* GUI_REPORT_FILTER_CONTEXT, "o;o;o;b;". */
typedef struct GuiReportFilterContextO {
    ListO* fields;    /* o: LIST of REP_FIELD of the class */
    ListO* filters;   /* o: LIST of GUI_FILTER_TO_EDIT */
    ListO* operators; /* o: LIST of REP_OPERATOR_INFO */
    int32_t advanced; /* b: every filter opens in the advanced view */
} GuiReportFilterContextO;

/* GUI_HEADER_FOOTER_CONTEXT, "s;s;b;o;". */
typedef struct GuiHeaderFooterContextO {
    char* header;   /* s */
    char* footer;   /* s */
    int32_t flag;   /* b */
    void* reserved; /* o */
} GuiHeaderFooterContextO;

/* GUI_REPORT_SORT_CONTEXT, "o;s;": the class fields first, as CreateSortOrderList reads it. */
typedef struct GuiReportSortContextO {
    ListO* fields; /* o */
    char* sort;    /* s */
} GuiReportSortContextO;

/* GUI_REPORT_FIELD_SELECT_CONTEXT, "o;b;b;s;". */
typedef struct GuiReportFieldSelectContextO {
    ListO* fields;    /* o */
    int32_t detect;   /* b: the view may be chosen from the format */
    int32_t advanced; /* b: the advanced view is in use */
    char* format;     /* s */
} GuiReportFieldSelectContextO;

} // extern "C"

namespace rk {

inline const char* Safe(const char* text) {
    return text != nullptr ? text : "";
}

/* SetString - replaces a pool string by a copy of the text (null stays null) */
inline void SetString(char** field, const char* text) {
    char* copy = text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
    if (*field != nullptr)
        MemFree(field);
    *field = copy;
}

/* Copy - a new pool string of the text, or null */
inline char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* Send - a request to the server's "Reports Producer" with the sender's index as context */
inline bool Send(void* body, const char* server, GuiAsyncCallbackT reply, int32_t index, int32_t type,
                 Widget* shell, int32_t* busy) {
    ObjIntegerO* context = ObjIntegerNew(index);
    int32_t sent = GuiSendAsyncRequest(body, server, reply, context, "Reports Producer", type, shell, busy);
    ObjRelease(&context);
    return sent == 1;
}

/* ReplyIndex - the index a reply's request carried, or -1 */
inline int32_t ReplyIndex(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr ||
        !ObjCheckType(reply->request->context, OBJ_INTEGER_MAGIC))
        return -1;
    return ObjGetInteger(reply->request->context);
}

/* SelectedRow - the first selected row of a list control, or -1 */
inline int32_t SelectedRow(GuiWizzyT* list) {
    int32_t count = 0;
    GuiWizzySelectedRowT* rows = GuiGetSelectedWizzyRows(list, &count);
    int32_t row = rows != nullptr && count > 0 ? rows[0].row : -1;
    std::free(rows);
    return row;
}

/* NthNode - the node at a position (from 0), or null */
inline ListNodeO* NthNode(ListO* list, int32_t position) {
    if (!ObjCheckType(list, LIST_MAGIC) || position < 0)
        return nullptr;
    ListNodeO* node = list->first;
    for (int32_t i = 0; node != nullptr && i < position; i++)
        node = node->next;
    return node;
}

/* Nth - the item at a position (from 0) of a list, borrowed, or null */
inline void* Nth(ListO* list, int32_t position) {
    ListNodeO* node = NthNode(list, position);
    return node != nullptr ? node->item : nullptr;
}

inline int32_t Count(ListO* list) {
    int32_t n = 0;
    for (ListNodeO* node = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; node != nullptr;
         node = node->next)
        n++;
    return n;
}

/* Hold - replaces a held reference by a new one to the object */
template <typename T> inline void Hold(T** slot, T* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    if (*slot != nullptr)
        ObjRelease(slot);
    *slot = object;
}

/* Data - a screen's index as callback data */
inline XtPointer Data(int32_t index) {
    return reinterpret_cast<XtPointer>(static_cast<intptr_t>(index));
}

/* ItemAt - the record at an index of a screen list, or null */
template <typename T> inline T* ItemAt(IndexedListO* list, int32_t index) {
    return list != nullptr ? static_cast<T*>(GuiIndexedListGetItem(list, index)) : nullptr;
}

/* ItemOf - the record that callback data made by Data names, or null */
template <typename T> inline T* ItemOf(IndexedListO* list, XtPointer data) {
    return ItemAt<T>(list, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
}

/* ShellOf - a screen's shell, or the fallback while it has none */
template <typename S> inline Widget ShellOf(S* screen, Widget fallback) {
    Widget* shell = GuiBasicScreenGetShell(screen->basicScreen);
    return shell != nullptr ? *shell : fallback;
}

template <typename S> inline int32_t* BusyOf(S* screen) {
    return GuiBasicScreenGetBusyCount(screen->basicScreen);
}

template <typename S> inline const char* ServerOf(S* screen) {
    return GuiBasicScreenGetServerName(screen->basicScreen);
}

/* Body - a new, empty message body of a kind, or null */
template <typename T> inline T* Body(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(sizeof(T), magic, format, nullptr, MemGetDefaultPoolId()));
}

/* NewListed - a zeroed record added to a screen list, or null with the failed step traced */
template <typename T, typename Trace>
inline T* NewListed(IndexedListO* list, Trace trace, const char* noMemory, const char* notListed) {
    auto* record =
        static_cast<T*>(MemAllocateFromPool(static_cast<int64_t>(sizeof(T)), MemGetDefaultPoolId()));
    if (record == nullptr) {
        if (noMemory != nullptr)
            trace(noMemory);
        return nullptr;
    }
    std::memset(record, 0, sizeof *record);
    record->index = GuiIndexedListAddItem(list, record);
    if (record->index < 1) {
        if (notListed != nullptr)
            trace(notListed);
        MemFree(&record);
        return nullptr;
    }
    return record;
}

inline void Warn(Widget shell, const char* text, int32_t* busy) {
    XBell(XtDisplay(shell), 100);
    GuiDisplayDialogBox(GUI_DIALOG_WARNING, shell, text, busy);
}

/* RefuseOldServer - a server older than version 7 refused for the previous one */
template <typename S>
inline bool RefuseOldServer(S* screen, const char* server, Widget shell, const char* text, int32_t id) {
    if (MachInfoHVVersionMajor(server) >= 7)
        return false;
    Warn(shell, LocaleGetStaticString(text, id), GuiBasicScreenGetBusyCount(screen->basicScreen));
    if (const char* last = GuiBasicScreenGetLastServerName(screen->basicScreen)) {
        /* copied, as selecting a server may replace the last name */
        std::string previous = last;
        GuiBasicScreenSelectServer(screen->basicScreen, previous.c_str(), 0);
    }
    return true;
}

/* Closing - screens closed, their widgets and records not yet destroyed */
template <typename S, void (*Destroy)(S*)> class Closing {
public:
    static void Defer(S* screen, Widget shell) {
        if (Held().empty())
            XtAppAddTimeOut(XtWidgetToApplicationContext(shell), 0, DestroyCB, nullptr);
        Held().push_back(screen);
    }

    static void DestroyNow() {
        std::vector<S*> closing;
        closing.swap(Held());
        for (S* screen : closing)
            Destroy(screen);
    }

private:
    static void DestroyCB(XtPointer, XtIntervalId*) { DestroyNow(); }

    static std::vector<S*>& Held() {
        static std::vector<S*> held;
        return held;
    }
};

} // namespace rk

#endif
