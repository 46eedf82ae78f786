/*
 * NAME
 *      plgscreenvalue - the values of screen items: reading them from screens and from the
 *      trees the GUI returns, setting them in screens, and encrypted strings
 *
 * SYNOPSIS
 *      int32_t PlgGetStringByUserTag(char** out, PluginScreenCallbackO* callback, int32_t tag);
 *      int32_t PlgGetIntegerFromScreen(int32_t* out, PlgScreenO* screen, int32_t tag);
 *      int32_t PlgGetScreenItemValueFromTree(void** out, ScreenItemO* item, TreeO* tree,
 *                                            int32_t returned);
 *      int32_t PlgSetStringInScreen(PlgScreenO* screen, int32_t tag, const char* value);
 *      int32_t PlgSetComboItems(PlgScreenO* screen, int32_t tag, ListO* texts, const char* select);
 *      int32_t PlgEncryptEncString(char** text, const char* plain);
 *      int32_t PlgDecryptEncString(char** text, const char* stored);
 *      ... and the further readers and setters below.
 *
 * DESCRIPTION
 *      A value is a new OBJ_STRING, OBJ_INTEGER or OBJ_BOOLEAN owned by the caller. By type:
 *      combo box the selected text (returned trees, returned = 1) or the text of the child
 *      whose number is the selected number (screen objects, returned = 0); list entry,
 *      selection item, radio button and multi-column row the selected flag; edit box the
 *      text; numeric input the value; date and time inputs the time; new password the
 *      password when it equals its confirmation; password box the typed password in stored
 *      form; encrypted-string entry its text encrypted for this machine when it equals its
 *      confirmation. Every other type has no value.
 *
 *      Texts handed back are new in the default pool (MemFree). The "ByUserTag" readers take
 *      a PLUGIN_SCREEN_CALLBACK and read its tree with the returned-tree rule; the
 *      "FromScreen" readers read a screen object.
 *
 *      Encrypted strings: the machine identifier (SecurityGetMachineIdentifier, fetched once
 *      per process) is put before the plain text, the result salted and encrypted under the
 *      library's key text (security.cfg [Passwords] "Screen String Key") followed by the
 *      identifier. Decryption accepts only a text that begins with this machine's
 *      identifier, so a value stored on one machine cannot be read on another. Both replace
 *      the caller's text on success only.
 *
 * DIAGNOSTICS
 *      Failures are traced (PLGLIB) and returned. Values of the password types (23, 24, 27)
 *      and the results of the password readers are traced as "(hidden)".
 */
#ifndef HV_PLUGIN_PLGSCREENVALUE_H
#define HV_PLUGIN_PLGSCREENVALUE_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "plugin/plgscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Readers from a screen callback. */
int32_t PlgGetBooleanByUserTag(int32_t* out, PluginScreenCallbackO* callback, int32_t tag);
int32_t PlgGetIntegerByUserTag(int32_t* out, PluginScreenCallbackO* callback, int32_t tag);
int32_t PlgGetStringByUserTag(char** out, PluginScreenCallbackO* callback, int32_t tag);
int32_t PlgGetPasswordByUserTag(char** out, PluginScreenCallbackO* callback, int32_t tag, const char* key);

/* Readers from a screen object. */
int32_t PlgGetIntegerFromScreen(int32_t* out, PlgScreenO* screen, int32_t tag);
int32_t PlgGetStringFromScreen(char** out, PlgScreenO* screen, int32_t tag);
int32_t PlgGetBooleanFromScreen(int32_t* out, PlgScreenO* screen, int32_t tag);
int32_t PlgGetPasswordFromScreen(char** out, PlgScreenO* screen, int32_t tag, const char* key);

/* General readers. */
int32_t PlgGetScreenItemValueFromTree(void** out, ScreenItemO* item, TreeO* tree, int32_t returned);
int32_t PlgGetScreenItemValue(void** out, ScreenItemO* item, PlgScreenO* screen);
int32_t PlgGetScreenTreeItemValue(void** out, ScreenItemO* item, TreeO* tree);
int32_t PlgGetScreenItemValueTheRevenge(void** out, ScreenItemO* item, PlgScreenO* screen, int32_t returned);
int32_t PlgGetScreenItemValueFromNode(void** out, TreeNodeO* node, int32_t returned);
int32_t PlgGetScreenItemValueFromUserTag(void** out, PlgScreenO* screen, int32_t tag, int32_t returned);
int32_t PlgGetScreenTreeItemValueFromUserTag(void** out, TreeO* tree, int32_t tag);
int32_t PlgGetValueByTagFromList(void** out, ListO* screens, int32_t tag);
int32_t PlgGetScreenListItem(ScreenItemO** out, TreeO* tree, int32_t listId, int32_t n);

/* Setters. */
int32_t PlgSetBooleanInScreen(PlgScreenO* screen, int32_t tag, int32_t value);
int32_t PlgSetStringInScreen(PlgScreenO* screen, int32_t tag, const char* value);
int32_t PlgSetIntegerInScreen(PlgScreenO* screen, int32_t tag, int32_t value);
int32_t PlgSetPasswordInScreen(PlgScreenO* screen, int32_t tag, const char* password);
int32_t PlgSetComboItems(PlgScreenO* screen, int32_t tag, ListO* texts, const char* select);

/* Encrypted strings. */
int32_t PlgEncryptEncString(char** text, const char* plain);
int32_t PlgDecryptEncString(char** text, const char* stored);

#ifdef __cplusplus
}
#endif

#endif
