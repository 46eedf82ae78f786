/*
 * NAME
 *      layout - the table-driven builder of the administration GUI's layouts
 *
 * SYNOPSIS
 *      Widget* LayoutBuild(const LayoutTableT* table, Widget parent);
 *      void    LayoutBuildInto(const LayoutTableT* table, Widget parent, Display* display,
 *                              const char* appName, int argc, char** argv, Widget* record);
 *      void    LayoutLoadPixmaps(LayoutUnitT* unit, Widget any);
 *      void    LayoutFree(Widget* record);
 *      int     LayoutFallbackRows(const LayoutTableT* table, void (*row)(const char*, void*),
 *                                 void* context);
 *      int     LayoutIconLines(const LayoutIconT* icon, void (*line)(const char*, void*),
 *                              void* context);
 *      LayoutCreatorT LayoutCreatorOf(int kind);
 *
 *      void cb_manage_widget(Widget, XtPointer, XtPointer);   and the seven others
 *
 * DESCRIPTION
 *      Each create_ function of a layout hands the builder one constant table: the widgets in
 *      creation order, each with its slot (-1 when the screen logic keeps no handle), name,
 *      kind, parent (by name; null for the create function's parent argument), the resources
 *      set at creation, its form attachments and its default resource rows. The builder
 *      allocates the record with XtMalloc, creates the top widget, calls the unit's pixmap
 *      loader when the top is a shell, creates the rest in table order (pixmap resources by
 *      XtSetValues right after creation), sets form attachments and cascade sub-menus once
 *      all widgets exist, manages the children bottom-up per parent, and returns the record.
 *      Shells, pulldown menus, the form of a dialog shell and the top container of a page
 *      stay unmanaged, as do the widgets a table marks so.
 *
 *      A scrolled list or text is followed by a row of kind LK_ListWindow for the scrolled
 *      window its creator made when the layout keeps that window, sets its resources or
 *      attaches it: its resources are set right after the list is made, and its attachments
 *      place it in the form, the list's rows naming the form as their parent.
 *
 *      Attachments are written per side as "t=form", "t=form+10", "t=@NAME+8" (to a widget),
 *      "t=~NAME-2" (opposite widget), "t=~form" (opposite form) or "l=%34" (position),
 *      separated by blanks; a cascade button's text is "sub=MENU", its pulldown menu. A scrolled
 *      list's or text's attachments go to the scrolled window its creator made, which other rows
 *      name "NAMESW"; that widget is managed by itself. Default rows are
 * "resource=value" entries separated by tabs; a table row may give the path prefix its rows carry
 * ("MN_fileMenu." or "LGN_logonShellForm*"); the fallback row is then "halvoren*" prefix name "." resource
 *      ": " value.
 *
 *      LayoutLoadPixmaps makes a unit's pictures once per process from the XPM data the unit
 *      names, with the colormap, depth and visual of the topmost ancestor of the widget it is
 *      given and a closeness of 40000; a picture Xpm cannot make stays XmUNSPECIFIED_PIXMAP.
 *
 *      LayoutIconLines hands the strings of a picture's XPM data (values, colours, pixel rows)
 *      to a writer, as the loader gives them to Xpm, and returns their number.
 *
 *      The cb_ procedures take a pointer to a widget handle as client data and do nothing
 *      when the pointer or the handle is null.
 *
 * DIAGNOSTICS
 *      None: a create function always returns a complete record; allocation failures end
 *      the program through the Xt error handler.
 */
#ifndef HV_GUI_MOTIF_LAYOUT_H
#define HV_GUI_MOTIF_LAYOUT_H

#include <X11/Intrinsic.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The Motif creators a layout table names. */
typedef enum LayoutKindE {
    LK_ApplicationShell,
    LK_TopLevelShell,
    LK_DialogShell,
    LK_Form,
    LK_Label,
    LK_PushButton,
    LK_ToggleButton,
    LK_ToggleButtonGadget,
    LK_TextField,
    LK_Text,
    LK_ScrolledText,
    LK_ScrolledList,
    LK_Frame,
    LK_Separator,
    LK_ScrollBar,
    LK_DrawingArea,
    LK_ScrolledWindow,
    LK_RowColumn,
    LK_RadioBox,
    LK_BulletinBoard,
    LK_MenuBar,
    LK_PulldownMenu,
    LK_CascadeButton,
    LK_MessageBox,
    LK_PanedWindow,
    LK_ListWindow /* the scrolled window the nearest earlier "NAME" list or text made, as "NAMESW" */
} LayoutKindE;

/* How a creation resource's value is read. */
typedef enum LayoutValueE {
    LV_PLAIN = 0, /* the value itself (numbers, enumerations, Booleans) */
    LV_PIXMAP,    /* the unit's picture of that number (1 for P1) */
    LV_ARGC,      /* the create function's argument count */
    LV_ARGV,      /* the create function's argument vector */
    LV_STRING     /* a constant string, its pointer in value (userData) */
} LayoutValueE;

typedef struct LayoutResT {
    const char* name; /* Motif resource name; null ends the list */
    long value;       /* the value, or the picture number */
    int how;          /* LayoutValueE */
} LayoutResT;

#define LAYOUT_MAX_RES 14

typedef struct LayoutWidgetT {
    int slot;                       /* record slot, -1 when not kept */
    const char* name;               /* widget name; null for an application shell's */
    int kind;                       /* LayoutKindE */
    const char* parent;             /* parent's name; "^" the top row; null the argument */
    LayoutResT res[LAYOUT_MAX_RES]; /* set at creation */
    const char* attach;             /* form attachments, "" when none */
    const char* defaults;           /* default rows "resource=value", tab-separated */
    const char* rowPrefix;          /* path its rows carry before the name, "" for none */
    int unmanaged;                  /* 1: stays unmanaged although the rule would manage it */
} LayoutWidgetT;

typedef struct LayoutIconT {
    int width, height, colours; /* size and colour count of the picture */
    int picture;                /* which drawing (left to the implementer) */
} LayoutIconT;

typedef struct LayoutUnitT {
    const char* name;         /* the unit's top widget name, as in its loader */
    const LayoutIconT* icons; /* its pictures, in load order */
    int count;                /* number of pictures */
    Pixmap* pixmaps;          /* count pixmaps, filled by the loader */
    int loaded;               /* set by the first load */
    int made;                 /* pictures made so far (tests read it) */
} LayoutUnitT;

typedef struct LayoutTableT {
    const char* function;      /* create_ function name, for traces and checks */
    int slots;                 /* record size */
    const LayoutWidgetT* rows; /* in creation order */
    int count;                 /* number of rows */
    LayoutUnitT* unit;         /* the unit's pictures, or null */
    int iconPixmap;            /* picture set as the shell's iconPixmap, 0 for none */
    const char* family;        /* widget-name prefix of its rows in the fallback table */
} LayoutTableT;

Widget* LayoutBuild(const LayoutTableT* table, Widget parent);
void LayoutBuildInto(const LayoutTableT* table, Widget parent, Display* display, const char* appName,
                     int argc, char** argv, Widget* record);
void LayoutLoadPixmaps(LayoutUnitT* unit, Widget any);
void LayoutFree(Widget* record);
int LayoutFallbackRows(const LayoutTableT* table, void (*row)(const char* line, void* context),
                       void* context);
int LayoutIconLines(const LayoutIconT* icon, void (*line)(const char* text, void* context), void* context);
/* The Motif convenience creator of a kind, null for the kinds made apart (shells, list windows) */
typedef Widget (*LayoutCreatorT)(Widget parent, String name, ArgList args, Cardinal count);
LayoutCreatorT LayoutCreatorOf(int kind);

void cb_manage_widget(Widget w, XtPointer client, XtPointer call);
void cb_unmanage_widget(Widget w, XtPointer client, XtPointer call);
void cb_popup_shell(Widget w, XtPointer client, XtPointer call);
void cb_popdown_shell(Widget w, XtPointer client, XtPointer call);
void cb_map_widget(Widget w, XtPointer client, XtPointer call);
void cb_unmap_widget(Widget w, XtPointer client, XtPointer call);
void cb_set_sensitive(Widget w, XtPointer client, XtPointer call);
void cb_set_insensitive(Widget w, XtPointer client, XtPointer call);

#ifdef __cplusplus
}
#endif

#endif
