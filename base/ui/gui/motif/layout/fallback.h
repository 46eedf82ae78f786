/*
 * NAME
 *      fallback - the administration GUI's fallback resources
 *
 * SYNOPSIS
 *      extern const char* gFallbackResources[];       null-terminated, made at build time
 *      extern const int   gFallbackResourceCount;
 *      const FallbackGroupT* GuiFallbackOwnRows(int* count);
 *      const char* const*    GuiFallbackFamilyOrder(int* count);
 *      const LayoutTableT* const* GuiLayoutTables(int* count);
 *
 * DESCRIPTION
 *      gFallbackResources is the one table handed whole to XtAppSetFallbackResources before
 *      the display is opened. It is written at build time by hvguifallbackgen from the rows
 *      of every layout table (GuiLayoutTables) and the rows that belong to no layout
 *      function (GuiFallbackOwnRows: window sizes, the application-wide colours and fonts of
 *      the GUI and of the configurator, and the screens given only as rows), ordered by
 *      GuiFallbackFamilyOrder. Each row is a resource manager line, "halvoren*..." or
 *      "hvconfigurator*..." (never matched in the GUI). The generator refuses two rows that
 *      give one resource name different values, so the order of the rows carries no meaning.
 */
#ifndef HV_GUI_MOTIF_FALLBACK_H
#define HV_GUI_MOTIF_FALLBACK_H

#include "layout.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FallbackGroupT {
    const char* family;      /* the block it stands in, a widget-name prefix or a block name */
    const char* const* rows; /* its rows */
    int count;               /* number of rows */
} FallbackGroupT;

extern const char* gFallbackResources[];
extern const int gFallbackResourceCount;

const FallbackGroupT* GuiFallbackOwnRows(int* count);
const char* const* GuiFallbackFamilyOrder(int* count);
const LayoutTableT* const* GuiLayoutTables(int* count);

#ifdef __cplusplus
}
#endif

#endif
