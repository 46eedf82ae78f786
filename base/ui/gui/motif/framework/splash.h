/*
 * NAME
 *      splash - the OEM splash of a server's core plug-in, as the GUI's start-up takes it
 *
 * SYNOPSIS
 *      int32_t GuiSplashFromReply(void* body, char** path, int32_t* linger);
 *
 * DESCRIPTION
 *      GuiSplashFromReply reads a CORE_OEM_SPLASH_INFO reply body and writes its bitmap to a
 *      new private file (mkstemp, mode 0600, under $TMPDIR or /tmp). It answers 1 with the
 *      file's path (a pool string the caller frees and whose file the caller removes) and
 *      the linger time; 0 when the body is of another kind, -1 when the OEM information was
 *      not loaded, -2 when the file could not be written (nothing is left behind).
 */
#ifndef HV_GUI_MOTIF_SPLASH_H
#define HV_GUI_MOTIF_SPLASH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t GuiSplashFromReply(void* body, char** path, int32_t* linger);

#ifdef __cplusplus
}
#endif

#endif
