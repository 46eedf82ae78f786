/*
 * NAME
 *      repptmpl - templates, classes and output types for the GUI's report editor
 *
 * SYNOPSIS
 *      int32_t RepPGetTemplateList(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetTemplate(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetClassFields(MsgMessageO* message, void* cookie);
 *      int32_t RepPSaveTemplate(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetClasses(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetOutputTypes(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetGeneralInfo(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetTemplateInfo(MsgMessageO* message, void* cookie);
 *      int32_t RepPGetTemplateInfoFromTree(MsgMessageO* message, void* cookie);
 *      int32_t RepPUpdateComponentInfo(MsgMessageO* message, void* cookie);
 *      void    RepPResendNode(MsgMessageO* message);
 *      void    RepPOpenNode(MsgMessageO* message);
 *      void    RepPCloseNode(MsgMessageO* message);
 *      void    RepPDeleteTemplate(MsgMessageO* message);
 *      int32_t RepPMakeOutputTypeInfoList(ListO** list);
 *      int32_t RepPMakeTemplateFileName(char** name, RepTemplateO* tmpl, int64_t milliseconds);
 *      int32_t RepPIsTemplateFileName(const char* name);
 *
 * DESCRIPTION
 *      Each request handler answers its request once, with its reply (success false on
 *      every failure, a privilege refusal included) and returns 0. The tree actions answer
 *      with one tree update.
 *
 *      A template file name from the GUI is a plain name in the templates directory
 *      (RepPIsTemplateFileName: not empty, no "/", not "." or ".."); any other name is a
 *      template that cannot be loaded, and a delete of one deletes nothing.
 *
 *      A template saved without a file name is named from its nice name ("unnamed" when it
 *      has none): its ASCII letters and digits, at most 25, then the time in milliseconds
 *      as lower-case hexadecimal (RepPMakeTemplateFileName).
 */
#ifndef HV_PLUGINS_REPORT_REPPTMPL_H
#define HV_PLUGINS_REPORT_REPPTMPL_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "reports/reptemplate.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RepPGetTemplateList(MsgMessageO* message, void* cookie);
int32_t RepPGetTemplate(MsgMessageO* message, void* cookie);
int32_t RepPGetClassFields(MsgMessageO* message, void* cookie);
int32_t RepPSaveTemplate(MsgMessageO* message, void* cookie);
int32_t RepPGetClasses(MsgMessageO* message, void* cookie);
int32_t RepPGetOutputTypes(MsgMessageO* message, void* cookie);
int32_t RepPGetGeneralInfo(MsgMessageO* message, void* cookie);
int32_t RepPGetTemplateInfo(MsgMessageO* message, void* cookie);
int32_t RepPGetTemplateInfoFromTree(MsgMessageO* message, void* cookie);
int32_t RepPUpdateComponentInfo(MsgMessageO* message, void* cookie);
void RepPResendNode(MsgMessageO* message);
void RepPOpenNode(MsgMessageO* message);
void RepPCloseNode(MsgMessageO* message);
void RepPDeleteTemplate(MsgMessageO* message);
int32_t RepPMakeOutputTypeInfoList(ListO** list);
int32_t RepPMakeTemplateFileName(char** name, RepTemplateO* tmpl, int64_t milliseconds);
int32_t RepPIsTemplateFileName(const char* name);

#ifdef __cplusplus
}
#endif

#endif
