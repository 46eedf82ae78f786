/*
 * NAME
 *      reportlayout - the report components and filter pages
 *
 * SYNOPSIS
 *      Widget* create_RCT_componentTabForm(Widget parent);   12 handles; free_RCT_componentTabForm
 *      Widget* create_RFT_filterTabForm(Widget parent);   18 handles; free_RFT_filterTabForm
 *
 * DESCRIPTION
 *      Both pages leave their top form unmanaged. The filter page's list (slot 10) is managed
 *      while its scrolled window (slot 9) stays unmapped. No callback is installed.
 */
#ifndef HV_GUI_MOTIF_REPORTLAYOUT_H
#define HV_GUI_MOTIF_REPORTLAYOUT_H

#include "layout.h"

#define RCT_COMPONENT_TAB_FORM_WIDGET_COUNT 12
#define RFT_FILTER_TAB_FORM_WIDGET_COUNT 18

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gComponentTabLayout;
extern const LayoutTableT gFilterTabLayout;

Widget* create_RCT_componentTabForm(Widget parent);
void free_RCT_componentTabForm(Widget* record);
Widget* create_RFT_filterTabForm(Widget parent);
void free_RFT_filterTabForm(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
