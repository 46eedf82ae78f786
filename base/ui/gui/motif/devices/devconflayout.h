/*
 * NAME
 *      devconflayout - the pages of the device configuration assistant and its separate
 *                      client page
 *
 * SYNOPSIS
 *      Widget* create_ADC_firstPageForm(Widget details);    16 handles; free_ADC_firstPageForm
 *      Widget* create_ADC_secondPageForm(Widget details);    9 handles; free_ADC_secondPageForm
 *      Widget* create_ADC_thirdPageForm(Widget details);    13 handles; free_ADC_thirdPageForm
 *      Widget* create_ADC_fourthPageForm(Widget details);   23 handles; free_ADC_fourthPageForm
 *      Widget* create_ADC_fifthPageForm(Widget details);    12 handles; free_ADC_fifthPageForm
 *      Widget* create_ADC_sepClientMainForm(Widget parent);  7 handles; free_ADC_sepClientMainForm
 *
 * DESCRIPTION
 *      Each page goes in the details form of its assistant panel (first page in panel 0 and
 *      so on) and is 361 pixels wide at creation. Every page's top form stays unmanaged;
 *      everything under it is managed. The fourth page's two spin inputs (slots 14 and 19)
 *      start at "0" and take at most 5 characters; its Advice button is slot 22. The first
 *      page and the separate client page hold a white drawing area with two scroll bars that
 *      the screen logic makes into a tree of the clients.
 */
#ifndef HV_GUI_MOTIF_DEVCONFLAYOUT_H
#define HV_GUI_MOTIF_DEVCONFLAYOUT_H

#include "layout.h"

#define ADC_FIRST_WIDGET_COUNT 16
#define ADC_SECOND_WIDGET_COUNT 9
#define ADC_THIRD_WIDGET_COUNT 13
#define ADC_FOURTH_WIDGET_COUNT 23
#define ADC_FIFTH_WIDGET_COUNT 12
#define ADC_SEPCLIENT_WIDGET_COUNT 7

#ifdef __cplusplus
extern "C" {
#endif

extern const LayoutTableT gAssistFirstPageLayout, gAssistSecondPageLayout, gAssistThirdPageLayout,
    gAssistFourthPageLayout, gAssistFifthPageLayout, gAssistSepClientLayout;

Widget* create_ADC_firstPageForm(Widget details);
void free_ADC_firstPageForm(Widget* record);
Widget* create_ADC_secondPageForm(Widget details);
void free_ADC_secondPageForm(Widget* record);
Widget* create_ADC_thirdPageForm(Widget details);
void free_ADC_thirdPageForm(Widget* record);
Widget* create_ADC_fourthPageForm(Widget details);
void free_ADC_fourthPageForm(Widget* record);
Widget* create_ADC_fifthPageForm(Widget details);
void free_ADC_fifthPageForm(Widget* record);
Widget* create_ADC_sepClientMainForm(Widget parent);
void free_ADC_sepClientMainForm(Widget* record);

#ifdef __cplusplus
}
#endif

#endif
