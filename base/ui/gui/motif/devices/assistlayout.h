/*
 * NAME
 *      assistlayout - the frame of one assistant panel
 *
 * SYNOPSIS
 *      Widget* create_ADC_mainForm(Widget master);   8 handles; free_ADC_mainForm
 *
 * DESCRIPTION
 *      The record: 0 ADC_mainForm, 1 ADC_detailsForm (430 by 380 at creation, where a page
 *      goes), 2 ADC_buttonForm (the button row along the bottom), 3 ADC_optPicForm and 4
 *      its picture label ADC_optPicLab, 5 ADC_moreControlsForm (253 pixels below the top),
 *      6 ADC_splashForm and 7 its picture label ADC_splashLabel. The picture labels are
 *      pixmap labels whose pixmaps the assistant sets; the top form stays unmanaged.
 */
#ifndef HV_GUI_MOTIF_ASSISTLAYOUT_H
#define HV_GUI_MOTIF_ASSISTLAYOUT_H

#include "layout.h"

#define ADC_MAIN_WIDGET_COUNT 8

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gAssistMainFormLayout;

Widget* create_ADC_mainForm(Widget master);
void free_ADC_mainForm(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
