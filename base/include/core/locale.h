/*
 * NAME
 *      locale - display language of the process, its text catalogues and numbered texts
 *
 * SYNOPSIS
 *      int32_t     LocaleSetLocale(const char* name);
 *      int32_t     LocaleGetLocale(char** out);
 *      char*       LocaleGetString(const char* dflt, int32_t number);
 *      const char* LocaleGetStaticString(const char* dflt, int32_t number);
 *      int32_t     LocaleReadPluginLocale(int32_t pluginId);
 *      int32_t     LocaleLineIsEntry(LocaleCacheEntryT* out, char* line);
 *      char*       LocaleCreateStringWithId(const char* text, int32_t number);
 *      char*       LocaleResolveStringWithId(const char* text, const char* machine);
 *
 * DESCRIPTION
 *      Every text shown to people is looked up by number, with the caller's built-in
 *      English text as the default. The locale of the process (configure.cfg [Locale]
 *      "Catalog", or set by the process manager) names a directory under <home>/locale
 *      holding locale.ctl, the system's texts, and locale<id>.ctl for each plug-in whose
 *      text numbers are id * 100000 + n (ids above 1000 only). "English", or no locale,
 *      means no catalogue: every text is its default. The names "Japanese", "JapaneseEUC",
 *      "Chinese", "ChineseSimp" and "Korean" switch the string primitives to double-byte
 *      characters (a byte of 0x80 and above leads a two-byte character).
 *
 *      The catalogue cache is a map of LocaleCacheEntryT ordered by number. The first
 *      entry of a number wins; a number that missed is cached with its default, so later
 *      look-ups cost no file access. Strings from LocaleGetString are new (the caller
 *      frees them with MemFree); LocaleGetStaticString hands out text owned by the cache,
 *      valid until the next LocaleSetLocale that loads a catalogue or the thread's
 *      release, and never to be freed.
 *
 *      A numbered text travels between machines as the default text, the character 127
 *      and the decimal number; the receiver shows the catalogue text only when the sender
 *      runs product version 7040 or later.
 *
 * CATALOGUE LINE (one entry per line, lines cut at 4095 bytes)
 *      <digits> <blank> <anything without '"'> "<text>" <ignored>
 *      The number is 2 or more and is followed directly by a space. The text ends at the
 *      first double quote not escaped by a backslash. Escapes: \a 7, \b 8, \f 12, \n 10,
 *      \r 13, \t 9, \v 11, \ooo up to three octal digits, \xhh... any number of hex
 *      digits (\x alone is "x"), a backslash before anything else gives that character.
 *      Under a double-byte locale a trail byte is never a quote or a backslash.
 */
#ifndef HV_CORE_LOCALE_H
#define HV_CORE_LOCALE_H

#include <stdint.h>

#include "core/context.h"
#include "core/map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Text numbers of plug-in n are n * LOCALE_PLUGIN_FACTOR + the text's own number. */
#define LOCALE_PLUGIN_FACTOR 100000
/* Only ids above this are looked up in plug-in catalogues. */
#define LOCALE_PLUGIN_MIN_ID 1000
/* Entries the cache grows by. */
#define LOCALE_CACHE_GROWTH 256
/* Separator between a numbered text and its number. */
#define LOCALE_ID_SEPARATOR 127
/* Senders from this product version on send catalogue numbers that the receiver resolves. */
#define LOCALE_RESOLVE_MIN_VERSION 7040

/* One catalogue entry (also the entry of the log catalogues). */
typedef struct LocaleCacheEntryT {
    int32_t number; /* text number, 2 or more */
    char* text;     /* decoded text, owned by the entry */
} LocaleCacheEntryT;

/* ---- Module ---- */
int32_t LocaleInitialize(void);
int32_t LocaleInitializeThread(HvContextT* context);
void LocaleReleaseThread(HvContextT* context);

/* ---- Choosing the language ---- */
char* LocaleGetConfiguration(void); /* new string, null when not configured */
int32_t LocaleSetLocale(const char* name);
int32_t LocaleGetLocale(char** out);
int32_t LocaleIsDBCSLeadByte(int32_t byte);

/* ---- Texts ---- */
char* LocaleGetString(const char* dflt, int32_t number);
const char* LocaleGetStaticString(const char* dflt, int32_t number);
int32_t LocaleReadPluginLocale(int32_t pluginId);

/* ---- Catalogue lines and the cache map ---- */
/* 1 when the line is an entry; the line is decoded in place and out->text is a new string. */
int32_t LocaleLineIsEntry(LocaleCacheEntryT* out, char* line);
/* Entry order (-1, 0, 1 by number); the key of LocaleFindCachedEntry is the address of a
 * 32-bit number (the address of an entry does as well). */
int32_t LocaleLocateCachedEntry(const void* entry, const void* arrayEntry);
int32_t LocaleFindCachedEntry(const void* key, const void* entry);
void LocaleReleaseCachedEntry(void* entry);

/* ---- Numbered texts between machines ---- */
char* LocaleCreateStringWithId(const char* text, int32_t number);
char* LocaleResolveStringWithId(const char* text, const char* machine);

#ifdef __cplusplus
}
#endif

#endif
