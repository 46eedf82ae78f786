/*
 * NAME
 *      locale - display language, text catalogues, numbered texts
 *
 * SYNOPSIS
 *      LocaleSetLocale, LocaleGetLocale, LocaleGetConfiguration, LocaleIsDBCSLeadByte
 *      LocaleGetString, LocaleGetStaticString, LocaleReadPluginLocale
 *      LocaleLineIsEntry, LocaleLocateCachedEntry, LocaleFindCachedEntry,
 *      LocaleReleaseCachedEntry
 *      LocaleCreateStringWithId, LocaleResolveStringWithId
 *
 * DESCRIPTION
 *      The state lives in the "locale" group of the context record: the locale name, the
 *      catalogue cache (a MAP of LocaleCacheEntryT by number) and the lead-byte flag that
 *      the string primitives read. Setting a locale whose catalogue exists replaces the
 *      whole cache; a missing catalogue keeps the previous one, so a process never loses
 *      its texts to a bad setting. A miss caches the default under its number: a number is
 *      read from a file at most once, except that a plug-in catalogue is read again at
 *      each miss of one of its numbers not yet cached.
 *
 *      A locale name is used as one directory name under <home>/locale. It comes from
 *      configuration and from the process manager's message, so a name that is not a
 *      plain leaf (empty, ".", "..", or holding "/") never reaches the file system: its
 *      catalogue counts as missing.
 *
 *      Catalogue files are read through file streams (shared lock) a line of at most 4095
 *      bytes at a time, with the locale-aware character reader, so that under a double-byte
 *      locale a trail byte is never taken for a quote or a backslash. Decoding works in
 *      place: no escape or character is written longer than it was read.
 *
 * CATALOGUE FILES
 *      <home>/locale/<name>/locale.ctl          the system's texts
 *      <home>/locale/<name>/locale<id>.ctl      plug-in id's texts, numbers id * 100000 + n
 *
 * DIAGNOSTICS
 *      Nothing here is fatal: a missing or unreadable catalogue leaves every text at its
 *      default, malformed lines are skipped.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/locale.h"

#include "core/cfg.h"
#include "core/file.h"
#include "core/filestream.h"
#include "core/filesys.h"
#include "core/machinfo.h"
#include "core/map.h"
#include "core/memory.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/strfile.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("LOCALE")

namespace {

constexpr int32_t kLineBufferSize = 4096;
constexpr int32_t kCatalogueReadMode = FILE_MODE_TEXT | FILE_MODE_READ; /* 513 */
constexpr int32_t kIdSuffixBytes = 13; /* the character 127, a 32-bit number and spare */

const char kEmpty[] = "";

/* The names whose characters take two bytes when the first has its high bit set. */
const char* const kDoubleByteLocales[] = {"Japanese", "JapaneseEUC", "Chinese", "ChineseSimp", "Korean"};

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

ContextLocaleT& state() {
    return gtHvContext.locale;
}

bool isDoubleByteLocale(const char* name) {
    if (name == nullptr)
        return false;
    for (const char* candidate : kDoubleByteLocales)
        if (strcmp(name, candidate) == 0)
            return true;
    return false;
}

bool meansNoCatalogue(const char* name) {
    return name == nullptr || strcmp(name, "English") == 0;
}

/* A name that stays one directory below <home>/locale. */
bool isLeafName(const char* name) {
    return name != nullptr && name[0] != 0 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 &&
           strchr(name, '/') == nullptr;
}

/* <home>/locale/<name>/<file>, or null when the home is unknown. */
char* cataloguePath(const char* name, const char* file) {
    char* home = nullptr;
    if (!PathGetHomeDir(&home) || home == nullptr)
        return nullptr;
    char* path = PathBuild(home, "locale", name, file, nullptr);
    MemFree(&home);
    return path;
}

void releaseCache(ContextLocaleT& locale) {
    if (locale.catalogue != nullptr)
        ObjRelease(&locale.catalogue);
}

MapO* newCache() {
    MapO* map = nullptr;
    if (!MapCreate(&map, int32_t(sizeof(LocaleCacheEntryT)), LOCALE_CACHE_GROWTH, LocaleLocateCachedEntry,
                   LocaleFindCachedEntry, LocaleReleaseCachedEntry))
        return nullptr;
    return map;
}

/* Puts the entry into the cache, or frees its text when the number is already there. */
void cacheEntry(MapO* cache, LocaleCacheEntryT* entry) {
    if (!MapInsertEntry(cache, entry))
        MemFree(&entry->text);
    entry->text = nullptr;
}

/* Reads every entry of the catalogue file into the cache; numbers already cached keep
 * their text. 0 when the file cannot be opened. */
int32_t readCatalogue(MapO* cache, const char* path) {
    FileStreamO* stream = nullptr;
    if (!FileStreamOpen(&stream, path, kCatalogueReadMode)) {
        ModuleTrace(1, 1, TRACE_LIBNORMAL, "Failed to open catalog '%s'", path);
        return 0;
    }
    char line[kLineBufferSize];
    while (StrFileReadLine(stream, line, kLineBufferSize) >= 0) {
        LocaleCacheEntryT entry = {0, nullptr};
        if (LocaleLineIsEntry(&entry, line))
            cacheEntry(cache, &entry);
    }
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Hit EOF during read");
    FileStreamClose(&stream);
    return 1;
}

LocaleCacheEntryT* findEntry(MapO* cache, int32_t number) {
    void* found = nullptr;
    if (cache == nullptr || !MapFindEntry(&found, cache, &number))
        return nullptr;
    return static_cast<LocaleCacheEntryT*>(found);
}

/* The text of a number by the look-up rules, or null for "the default". A miss caches a copy
 * of the default so that the number never costs a file access again. */
const char* lookUp(const char* dflt, int32_t number) {
    if (number < 2 || state().catalogue == nullptr)
        return nullptr;
    if (LocaleCacheEntryT* entry = findEntry(state().catalogue, number))
        return entry->text;
    if (number / LOCALE_PLUGIN_FACTOR > LOCALE_PLUGIN_MIN_ID) {
        LocaleReadPluginLocale(number / LOCALE_PLUGIN_FACTOR);
        if (LocaleCacheEntryT* entry = findEntry(state().catalogue, number))
            return entry->text;
    }
    LocaleCacheEntryT entry = {number, StrDuplicateIntoPool(dflt != nullptr ? dflt : kEmpty, pool())};
    if (entry.text == nullptr)
        return nullptr;
    cacheEntry(state().catalogue, &entry);
    if (LocaleCacheEntryT* cached = findEntry(state().catalogue, number))
        return cached->text;
    return nullptr;
}

int32_t hexValue(int32_t character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

bool isOctal(int32_t character) {
    return character >= '0' && character <= '7';
}

/* The value of the escape whose letter was just read; reads the digits that follow. */
int32_t escapeValue(int32_t letter, const char** read) {
    switch (letter) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    case 'x': {
        if (hexValue(StrGetCharAtPointer(*read)) < 0)
            return 'x';
        /* As many digits as follow; unsigned so that a long run wraps instead of overflowing. */
        uint32_t value = 0;
        for (int32_t digit; (digit = hexValue(StrGetCharAtPointer(*read))) >= 0; ++*read)
            value = value * 16u + uint32_t(digit);
        return int32_t(value);
    }
    default:
        break;
    }
    if (isOctal(letter)) {
        int32_t value = letter - '0';
        for (int32_t more = 0; more < 2 && isOctal(StrGetCharAtPointer(*read)); ++more, ++*read)
            value = value * 8 + (**read - '0');
        return value;
    }
    return letter;
}

} // namespace

extern "C" {

/* ===== Module ===== */

/* LocaleInitialize - nothing process-wide */
int32_t LocaleInitialize(void) {
    return 1;
}

/* LocaleInitializeThread - the configured locale; a missing catalogue does not stop the process */
int32_t LocaleInitializeThread(HvContextT*) {
    char* name = LocaleGetConfiguration();
    LocaleSetLocale(name);
    MemFree(&name);
    return 1;
}

/* LocaleReleaseThread - the record's catalogue cache and locale name */
void LocaleReleaseThread(HvContextT* context) {
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "LocaleReleaseThread(%p)", static_cast<void*>(context));
    if (context != nullptr) {
        releaseCache(context->locale);
        if (context->locale.locale != nullptr)
            MemFree(&context->locale.locale);
    }
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "exiting LocaleReleaseThread(%p)", static_cast<void*>(context));
}

/* ===== Choosing the language ===== */

/* LocaleGetConfiguration - configure.cfg [Locale] "Catalog", null when not set */
char* LocaleGetConfiguration(void) {
    char* name = nullptr;
    CfgGetString(&name, "configure.cfg", "Locale", "Catalog", nullptr);
    return name;
}

/* LocaleSetLocale - the lead-byte flag, the name and, when its catalogue exists, the cache */
int32_t LocaleSetLocale(const char* name) {
    ModuleTrace(5, 0, TRACE_ALWAYS, "LocaleSetLocale(%s)", name != nullptr ? name : "(null)");

    ContextLocaleT& locale = state();
    if (isDoubleByteLocale(name)) {
        ModuleTrace(6, 0, TRACE_NORMAL, "Initialising bHighBitMeansLeadByte to TRUE");
        locale.leadByteState = 1;
    } else {
        ModuleTrace(7, 0, TRACE_NORMAL, "Initialising bHighBitMeansLeadByte to FALSE");
        locale.leadByteState = 0;
    }

    /* The caller may pass the current name itself: copy before freeing, then use the copy. */
    char* copy = name != nullptr ? StrDuplicateIntoPool(name, pool()) : nullptr;
    if (locale.locale != nullptr)
        MemFree(&locale.locale);
    locale.locale = copy;
    name = copy;

    if (meansNoCatalogue(name)) {
        releaseCache(locale);
        return 1;
    }

    char* path = isLeafName(name) ? cataloguePath(name, "locale.ctl") : nullptr;
    ModuleTrace(8, 0, TRACE_LIBNORMAL, "LocaleSetLocale: Checking for existence of '%s'",
                path != nullptr ? path : name);
    if (path == nullptr || !FileExists(path)) {
        ModuleTrace(9, 0, TRACE_NORMAL, "Failed to find catalog '%s'", path != nullptr ? path : name);
        MemFree(&path);
        return 0;
    }

    releaseCache(locale);
    locale.catalogue = newCache();
    if (locale.catalogue != nullptr)
        readCatalogue(locale.catalogue, path);
    MemFree(&path);
    ModuleTrace(10, 0, TRACE_LIBNORMAL, "Cached '%ld' entries from catalog.",
                long(MapSize(locale.catalogue)));
    return 1;
}

/* LocaleGetLocale - a copy of the current locale name */
int32_t LocaleGetLocale(char** out) {
    const char* name = state().locale;
    int32_t ok = 0;
    if (out != nullptr && name != nullptr) {
        *out = StrDuplicateIntoPool(name, pool());
        ok = *out != nullptr;
    }
    ModuleTrace(11, 0, TRACE_LIBNORMAL, "%s=LocaleGetLocale() - returning '%s'", ok ? "TRUE" : "FALSE",
                name != nullptr ? name : "");
    return ok;
}

/* LocaleIsDBCSLeadByte - the byte leads a two-byte character in this locale */
int32_t LocaleIsDBCSLeadByte(int32_t byte) {
    return state().leadByteState != 0 && (byte & 0x80) != 0 ? 1 : 0;
}

/* ===== Texts ===== */

/* LocaleGetString - a new copy of the catalogue text, else of the default */
char* LocaleGetString(const char* dflt, int32_t number) {
    const char* text = lookUp(dflt, number);
    if (text == nullptr)
        text = dflt != nullptr ? dflt : kEmpty;
    return StrDuplicateIntoPool(text, pool());
}

/* LocaleGetStaticString - the catalogue text owned by the cache, else the default itself */
const char* LocaleGetStaticString(const char* dflt, int32_t number) {
    const char* text = lookUp(dflt, number);
    if (text != nullptr)
        return text;
    return dflt != nullptr ? dflt : kEmpty;
}

/* LocaleReadPluginLocale - the plug-in's catalogue into the cache */
int32_t LocaleReadPluginLocale(int32_t pluginId) {
    const ContextLocaleT& locale = state();
    if (locale.catalogue == nullptr || locale.locale == nullptr || strcmp(locale.locale, "UK English") == 0)
        return 1;
    char file[32];
    StrFormat(file, int32_t(sizeof file), "locale%ld.ctl", long(pluginId));
    char* path = isLeafName(locale.locale) ? cataloguePath(locale.locale, file) : nullptr;
    ModuleTrace(12, 0, TRACE_LIBNORMAL, "LocaleReadPluginLocale: Checking for existence of '%s'",
                path != nullptr ? path : file);
    if (path == nullptr || !FileExists(path)) {
        ModuleTrace(13, 0, TRACE_LIBNORMAL, "Failed to find catalog '%s'", path != nullptr ? path : file);
        MemFree(&path);
        return 0;
    }
    readCatalogue(locale.catalogue, path);
    MemFree(&path);
    return 1;
}

/* ===== Catalogue lines and the cache map ===== */

/* LocaleLineIsEntry - number and decoded text of a catalogue line */
int32_t LocaleLineIsEntry(LocaleCacheEntryT* out, char* line) {
    if (out == nullptr || line == nullptr || line[0] < '0' || line[0] > '9')
        return 0;

    /* The number: digits from the first byte, within 32 bits, 2 or more, then a space. */
    const char* read = line;
    int64_t number = 0;
    for (; *read >= '0' && *read <= '9'; ++read) {
        number = number * 10 + (*read - '0');
        if (number > INT32_MAX)
            return 0;
    }
    if (number < 2 || *read != ' ')
        return 0;

    /* Up to and past the opening quote. */
    for (int32_t c = StrGetChar(&read); c != '"'; c = StrGetChar(&read))
        if (c == 0)
            return 0;

    /* The text, decoded onto itself: each character is written no longer than it was read. */
    char* const text = const_cast<char*>(read);
    char* write = text;
    for (;;) {
        int32_t c = StrGetChar(&read);
        if (c == 0)
            return 0;
        if (c == '"')
            break;
        if (c == '\\') {
            int32_t letter = StrGetChar(&read);
            if (letter == 0)
                return 0;
            c = escapeValue(letter, &read);
        }
        StrPutChar(&write, c);
    }
    *write = 0;

    char* copy = StrDuplicateIntoPool(text, pool());
    if (copy == nullptr)
        return 0;
    out->number = int32_t(number);
    out->text = copy;
    return 1;
}

/* LocaleLocateCachedEntry - order of two entries by number */
int32_t LocaleLocateCachedEntry(const void* entry, const void* arrayEntry) {
    return LocaleFindCachedEntry(entry, arrayEntry);
}

/* LocaleFindCachedEntry - a number against an entry: -1, 0 or 1 */
int32_t LocaleFindCachedEntry(const void* key, const void* entry) {
    const int32_t a = *static_cast<const int32_t*>(key);
    const int32_t b = static_cast<const LocaleCacheEntryT*>(entry)->number;
    return a < b ? -1 : (a > b ? 1 : 0);
}

/* LocaleReleaseCachedEntry - frees the entry's text */
void LocaleReleaseCachedEntry(void* entry) {
    if (entry != nullptr) {
        LocaleCacheEntryT* e = static_cast<LocaleCacheEntryT*>(entry);
        if (e->text != nullptr)
            MemFree(&e->text);
    }
}

/* ===== Numbered texts between machines ===== */

/* LocaleCreateStringWithId - text, the character 127 and the number */
char* LocaleCreateStringWithId(const char* text, int32_t number) {
    if (text == nullptr || text[0] == 0)
        return StrDuplicateIntoPool(kEmpty, pool());
    const int32_t size = StrSize(text) + kIdSuffixBytes;
    char* result = static_cast<char*>(MemAllocateFromPool(size, pool()));
    if (result != nullptr)
        StrFormat(result, size, "%s%c%ld", text, LOCALE_ID_SEPARATOR, long(number));
    return result;
}

/* LocaleResolveStringWithId - the local text of a numbered text from the named machine */
char* LocaleResolveStringWithId(const char* text, const char* machine) {
    if (text == nullptr || text[0] == 0)
        return StrDuplicateIntoPool(kEmpty, pool());
    const char* separator = StrNextCharMatch(text, LOCALE_ID_SEPARATOR);
    if (separator == nullptr)
        return StrDuplicateIntoPool(text, pool());

    char* dflt = StrDuplicateRangeIntoPool(text, pool(), int32_t(separator - text));
    int32_t version = 0;
    if (dflt == nullptr || machine == nullptr || !MachInfoGetHVVersion(&version, machine) ||
        version < LOCALE_RESOLVE_MIN_VERSION)
        return dflt;

    long number = 0;
    if (sscanf(separator + 1, "%ld", &number) != 1 || number < INT32_MIN || number > INT32_MAX)
        number = 0; /* not a text number: the default stands */
    char* result = LocaleGetString(dflt, int32_t(number));
    MemFree(&dflt);
    return result;
}

} // extern "C"
