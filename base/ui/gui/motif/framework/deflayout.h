/*
 * NAME
 *      deflayout - the basic screen frame's layout: menus, toolbar, server combo, job title,
 *                  content form and status line
 *
 * SYNOPSIS
 *      Widget* create_DEF_BasicDefsShell(Widget parent);
 *      void    free_DEF_BasicDefsShell(Widget* record);
 *      void    init_DEF_BasicDefsShell_pixmaps(Widget any);
 *      extern const LayoutTableT gBasicDefsShellLayout;
 *
 * DESCRIPTION
 *      create_DEF_BasicDefsShell makes the TopLevelShell popup DEF_BasicDefsShell under the
 *      parent and returns its record of DEF_WIDGET_COUNT handles (slot 36 the scrolled window
 *      of def_comboList, slot 37 the list). Everything is managed but the shell and the five
 *      pulldown menus; the combo's list is managed but not mapped; the job title reads
 *      "No Title". No callback is installed.
 */
#ifndef HV_GUI_MOTIF_DEFLAYOUT_H
#define HV_GUI_MOTIF_DEFLAYOUT_H

#include "layout.h"

#define DEF_WIDGET_COUNT 46

enum DefSlotE {
    DEF_BasicDefsShell = 0,
    DEF_BasicDefsForm = 1,
    DEF_defaultMenuForm = 2,
    DEF_menuBar = 3,
    DEF_fileCascade = 4,
    DEF_fileMenu = 5,
    DEF_newMenuButton = 6,
    DEF_loadMenuButton = 7,
    DEF_saveMenuButton = 8,
    DEF_closeMenuButton = 9,
    DEF_editCascade = 10,
    DEF_editMenu = 11,
    DEF_viewCascade = 12,
    DEF_viewMenu = 13,
    DEF_acceptCascade = 14,
    DEF_acceptMenu = 15,
    DEF_helpCascade = 16,
    DEF_helpMenu = 17,
    DEF_menuCurrentTopicButton = 18,
    DEF_helpMenuButton = 19,
    DEF_toolbarFrame = 20,
    DEF_toolBarForm = 21,
    DEF_toolNewButton = 22,
    DEF_toolLoadButton = 23,
    DEF_toolSaveButton = 24,
    DEF_toolSubmitButton = 25,
    DEF_logo = 26,
    DEF_comboJobTitleForm = 27,
    DEF_contentForm = 28,
    DEF_jobTitleForm = 29,
    DEF_jobTitleLabel = 30,
    DEF_jobTitleEdit = 31,
    DEF_comboFrame = 32,
    DEF_comboControlsForm = 33,
    DEF_comboEdit = 34,
    DEF_comboBut = 35,
    DEF_comboListWindow = 36,
    def_comboList = 37,
    DEF_comboLabel = 38,
    DEF_tipNameTimeForm = 39,
    DEF_menuTipFrame = 40,
    DEF_tipBar = 41,
    DEF_logonNameFrame = 42,
    DEF_logonNameLabel = 43,
    DEF_timeFrame = 44,
    DEF_timeDate = 45
};

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gBasicDefsShellLayout;
extern LayoutUnitT gBasicDefsShellUnit;

Widget* create_DEF_BasicDefsShell(Widget parent);
void free_DEF_BasicDefsShell(Widget* record);
void init_DEF_BasicDefsShell_pixmaps(Widget any);

#ifdef __cplusplus
}
#endif

#endif
