/*
 * NAME
 *      stnzfile - stanza files: text format, cursor, searches, loads and safe rewrites
 *
 * SYNOPSIS
 *      Text format:  StnzLineIsTitle, StnzLineIsKey, StnzLineToTitle,
 *                    StnzLineToKeywordAndArgument, StnzAddValues, StnzLineToKey,
 *                    StnzEscapeText, StnzReadLine, StnzWriteLine
 *      Cursor:       StnzOpenFile, StnzCloseFile, StnzRewindFile, StnzFileOpenMode,
 *                    StnzCurrentTitle, StnzCurrentKeyword, StnzCurrentArgument,
 *                    StnzLoadCurrentKey
 *      Searches:     StnzFindStanza, StnzFindNextStanza, StnzFindKeywordInStanza,
 *                    StnzFindNextKeyword, StnzFindKeyword
 *      Loads:        StnzLoadCurrentStanza, StnzLoadStanzaFromFile, StnzLoadKeyFromFile,
 *                    StnzLoadEitherKeyFromFile, StnzFileLoadStanzaList, StnzLoadStanzaListFromFile,
 *                    StnzLoadDynamicStanzaListFromFile
 *      Writes:       StnzFileWriteStanza, StnzFileAppendStanza, StnzFileRemoveStanza,
 *                    StnzFileReplaceStanza, StnzFileReplaceStanzaInPlace, StnzFileSaveStanzaList,
 *                    StnzSaveStanzaListToFile, StnzSaveDynamicStanzaListToFile, StnzAddStanzaToFile,
 *                    StnzReplaceStanzaInFile, StnzRemoveStanzaFromFile, StnzAddKeyToFile
 *
 * DESCRIPTION
 *      The text, as read (carriage returns dropped, a lead byte and its trail byte taken as
 *      one character so that a trail byte is never a special character):
 *
 *      LINE        FORM
 *      title       blanks "[" blanks category blanks ":" blanks title blanks "]" anything
 *                  or blanks "[" blanks title blanks "]" anything; the title is not empty
 *      key         blanks keyword blanks "=" argument; the keyword does not begin with "[";
 *                  the keyword is unescaped as a value is (below)
 *      other       skipped when read, dropped when a rewrite copies the file
 *
 *      The argument holds the values: cut at every "," that "!" does not escape, unescaped
 *      blanks trimmed from the ends of each value, then "!n" becomes a line feed and "!x"
 *      becomes x. An empty value is an absent one; an argument of blanks only has none.
 *
 *      A NUL byte is an ordinary byte to the line's form (it never hides a "]"), but a title
 *      or category ends before it, as a C string does (a category that is nothing before its
 *      NUL is none). A title line that its NUL leaves without a name (nothing before the NUL,
 *      or no category and a title holding a ":") still ends the stanza before it: no search
 *      finds it, its keys belong to no stanza, and a rewrite copies it and its keys as they
 *      stood.
 *
 *      As written: "[" [category ":"] title "]" LF; keyword "=" values joined by "," LF,
 *      the keyword and each value escaped ("!" before leading and trailing blanks, before
 *      "!" and ",", a line feed as "!n"; and before a "[" that begins a keyword); an empty
 *      last value as "!"; one empty line after each stanza. Reading undoes exactly this, so
 *      a stanza read, written and read again is the stanza first read, and a rewrite that
 *      copies a line writes it in the form that reads as it did: a title in the written
 *      form (one cut by a NUL as it stood), a key line as its keyword and argument stood,
 *      without the unescaped blanks around the keyword.
 *
 *      Lines are read whole, however long they are: a rewrite copies every line it does
 *      not change exactly as it was read, so a long value is never cut by a change to
 *      another stanza of the file.
 *
 *      Configuration reads load one key at a time, so a key load does not walk a cursor
 *      over the file: it reads the file in large blocks, splits the lines in memory by the
 *      same rules, and follows its searches (two at once for the two forms of a setting)
 *      in a single pass, under the same shared ".lck" lock as any read.
 *
 *      Every change of existing content is one safe rewrite through the cursor's stream:
 *      the new text goes to the ".new" file, which replaces the file by a rename under the
 *      exclusive ".lck" lock of the update mode. If a write, a read of the old content or
 *      the commit fails, the rewrite is cancelled: the file keeps its old content and the
 *      cursor its position.
 *
 * DIAGNOSTICS
 *      Malformed lines are never an error. Bad arguments fail without a trace except where
 *      a trace text is named.
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/filestream.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/strfile.h"
#include "modules.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("STANZA")

namespace {

constexpr int32_t kModeAccessMask = 0xf;
constexpr int32_t kAccessAppend = 3;
constexpr int32_t kAccessUpdate = 4;
constexpr int32_t kAccessUpdateToo = 5;

MemPoolId gPool = nullptr;

MemPoolId Pool() {
    if (gPool == nullptr) {
        gPool = MemGetDefaultPoolId();
    }
    return gPool;
}

char* Duplicate(const char* text) {
    return text == nullptr ? nullptr : StrDuplicateIntoPool(text, Pool());
}

char* Duplicate(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), Pool());
}

/* ---- Characters ---- */

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

/* CharLength - bytes of the character at i: a lead byte takes the byte after it along. A byte
 * below 0x80 is plain ASCII in every double-byte code page, so only the others need the
 * locale's test. */
size_t CharLength(std::string_view text, size_t i) {
    if (i + 1 < text.size() && (text[i] & 0x80) != 0 && text[i + 1] != '\0' &&
        StrIsDBCSLeadByte((unsigned char)text[i])) {
        return 2;
    }
    return 1;
}

size_t SkipBlanks(std::string_view text, size_t i) {
    while (i < text.size() && IsBlank(text[i])) {
        i++;
    }
    return i;
}

/* FindChar - the first single-byte character c at or after i, walking whole characters */
size_t FindChar(std::string_view text, size_t i, char c, char other = '\0') {
    while (i < text.size()) {
        if (text[i] == c || (other != '\0' && text[i] == other)) {
            return i;
        }
        i += CharLength(text, i);
    }
    return std::string_view::npos;
}

/* TrimEnd - the text without its trailing blanks, walking whole characters */
std::string_view TrimEnd(std::string_view text) {
    size_t end = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length = CharLength(text, i);
        if (length == 2 || !IsBlank(text[i])) {
            end = i + length;
        }
        i += length;
    }
    return text.substr(0, end);
}

std::string_view Trim(std::string_view text) {
    size_t start = SkipBlanks(text, 0);
    return TrimEnd(text.substr(start));
}

bool SameText(const char* a, const char* b) {
    return StrCompareNoCase(a, b) == 0;
}

/* SameIdentity - category and title compare without case; no category equals an empty one */
bool SameIdentity(const char* categoryA, const char* titleA, const char* categoryB, const char* titleB) {
    return SameText(categoryA ? categoryA : "", categoryB ? categoryB : "") && SameText(titleA, titleB);
}

/* ---- Parsing ---- */

struct ParsedTitle {
    std::optional<std::string> category;
    std::string title;
    bool cut = false;     /* a NUL byte stood in the category or title: the texts end before it */
    bool unnamed = false; /* a title line whose NUL leaves no name: it ends the stanza before it */
};

/* UpToNul - what a C string can carry of a text: the bytes before its first NUL */
std::string_view UpToNul(std::string_view text) {
    return text.substr(0, std::min(text.find('\0'), text.size()));
}

bool ParseTitle(std::string_view line, ParsedTitle& out) {
    size_t i = SkipBlanks(line, 0);
    if (i >= line.size() || line[i] != '[') {
        return false;
    }
    i = SkipBlanks(line, i + 1);
    if (i >= line.size() || line[i] == ':') {
        return false;
    }
    size_t start = i;
    /* The first character belongs to the text even when it is a "]". */
    size_t stop = FindChar(line, i + CharLength(line, i), ':', ']');
    if (stop == std::string_view::npos) {
        return false;
    }
    /* The brackets are found over the whole line, so a NUL byte never hides a "]" or moves a
     * stanza boundary; the texts themselves end at a NUL, as every C caller sees them. */
    std::string_view category;
    std::string_view title;
    bool cut = false;
    if (line[stop] == ']') {
        title = line.substr(start, stop - start);
    } else {
        size_t close = FindChar(line, stop + 1, ']');
        if (close == std::string_view::npos) {
            return false;
        }
        category = line.substr(start, stop - start);
        title = line.substr(stop + 1, close - stop - 1);
        cut = UpToNul(category).size() != category.size();
        category = TrimEnd(UpToNul(category));
    }
    cut = cut || UpToNul(title).size() != title.size();
    title = Trim(UpToNul(title));
    /* A category that a NUL leaves empty is none, as an empty one is when compared; but a
     * title of no category holding a ":" could not be named, since written out it would read
     * as a category and a title. */
    bool nameless =
        title.empty() || (line[stop] == ':' && category.empty() && title.find(':') != std::string_view::npos);
    if (nameless && !cut) {
        return false;
    }
    if (nameless) {
        /* The brackets stand, so the line still ends the stanza before it; only its name is
         * lost to the NUL. Its keys belong to no stanza a caller can name, and a rewrite copies
         * the line as it was read. */
        out.category.reset();
        out.title.clear();
        out.cut = true;
        out.unnamed = true;
        return true;
    }
    if (line[stop] == ']' || category.empty()) {
        out.category.reset();
    } else {
        out.category = std::string(category);
    }
    out.title = std::string(title);
    out.cut = cut;
    out.unnamed = false;
    return true;
}

/* One character of an escaped text: its bytes and whether a "!" stood before it. */
struct Unit {
    std::string_view bytes; /* empty for a "!" that ends the text */
    bool escaped;
};

/* TakeUnit - the character at i, with the "!" before it taken as its escape; returns where
 * the next one starts */
size_t TakeUnit(std::string_view text, size_t i, Unit& unit) {
    size_t length = CharLength(text, i);
    if (length == 1 && text[i] == '!') {
        size_t next = i + 1;
        size_t nextLength = next < text.size() ? CharLength(text, next) : 0;
        unit = {text.substr(next, nextLength), true};
        return next + nextLength;
    }
    unit = {text.substr(i, length), false};
    return i + length;
}

bool IsPlainBlank(const Unit& unit) {
    return !unit.escaped && unit.bytes.size() == 1 && IsBlank(unit.bytes[0]);
}

/* Unescaped - the text of the units without the blanks at their ends that no "!" escapes,
 * with "!n" as a line feed and any other "!x" as x; nullopt when nothing is left */
std::optional<std::string> Unescaped(const std::vector<Unit>& units) {
    size_t first = 0;
    size_t last = units.size();
    while (first < last && IsPlainBlank(units[first])) {
        first++;
    }
    while (last > first && IsPlainBlank(units[last - 1])) {
        last--;
    }
    if (first == last) {
        return std::nullopt;
    }
    std::string text;
    for (size_t u = first; u < last; u++) {
        if (units[u].escaped && units[u].bytes == "n") {
            text += '\n';
        } else {
            text += units[u].bytes;
        }
    }
    return text;
}

/* ParseKey - the keyword and the raw argument of a key line. The writer escapes keywords as
 * it escapes values, so the keyword is unescaped by the same rules: what is written reads
 * back as it was. A keyword that unescapes to nothing (or to a NUL byte first) could never be
 * written back, so such a line is no key line. */
bool ParseKey(std::string_view line, std::string& keyword, std::string& argument) {
    size_t i = SkipBlanks(line, 0);
    if (i >= line.size() || line[i] == '=' || line[i] == '[') {
        return false;
    }
    size_t equals = FindChar(line, i, '=');
    if (equals == std::string_view::npos) {
        return false;
    }
    std::string_view raw = line.substr(i, equals - i);
    std::vector<Unit> units;
    for (size_t at = 0; at < raw.size();) {
        units.emplace_back();
        at = TakeUnit(raw, at, units.back());
    }
    std::optional<std::string> text = Unescaped(units);
    /* A keyword is a C string: it ends at a NUL byte, as it does in the stanza it goes to. */
    if (text)
        text->resize(strnlen(text->c_str(), text->size()));
    if (!text || text->empty()) {
        return false;
    }
    keyword = std::move(*text);
    argument = std::string(line.substr(equals + 1));
    return true;
}

enum class LineKind { None, Title, Key };

struct Line {
    LineKind kind = LineKind::None;
    ParsedTitle title;    /* for a title line */
    std::string keyword;  /* for a key line */
    std::string argument; /* for a key line: the raw text after "=" */

    const char* CategoryOrNull() const { return title.category ? title.category->c_str() : nullptr; }
};

void ParseLine(std::string_view text, Line& line) {
    line.kind = LineKind::None;
    if (ParseTitle(text, line.title)) {
        line.kind = LineKind::Title;
    } else if (ParseKey(text, line.keyword, line.argument)) {
        line.kind = LineKind::Key;
    }
}

/* ParseValues - the argument's values; nullopt marks an absent value */
void ParseValues(std::string_view argument, std::vector<std::optional<std::string>>& values) {
    values.clear();
    if (Trim(argument).empty()) {
        return; /* empty or blanks only: no values at all */
    }
    std::vector<Unit> units;
    for (size_t i = 0; i < argument.size();) {
        Unit unit;
        i = TakeUnit(argument, i, unit);
        if (!unit.escaped && unit.bytes == ",") {
            values.push_back(Unescaped(units));
            units.clear();
        } else {
            units.push_back(unit);
        }
    }
    values.push_back(Unescaped(units));
}

/* Escape - the writer's form of a value or keyword */
void Escape(std::string_view text, std::string& out) {
    size_t contentEnd = 0; /* after the last non-blank character */
    for (size_t i = 0; i < text.size();) {
        size_t length = CharLength(text, i);
        if (length == 2 || !IsBlank(text[i])) {
            contentEnd = i + length;
        }
        i += length;
    }
    bool leading = true;
    for (size_t i = 0; i < text.size();) {
        size_t length = CharLength(text, i);
        char c = text[i];
        if (length == 2) {
            out.append(text.substr(i, 2));
            leading = false;
        } else if (IsBlank(c)) {
            if (leading || i >= contentEnd) {
                out += '!';
            }
            out += c;
        } else {
            leading = false;
            if (c == '!' || c == ',') {
                out += '!';
                out += c;
            } else if (c == '\n') {
                out += "!n";
            } else {
                out += c;
            }
        }
        i += length;
    }
}

/* EscapeKeyword - the writer's form of a keyword: escaped as a value is, and a leading "["
 * escaped too, so that no keyword can make its line read as a title line */
void EscapeKeyword(std::string_view keyword, std::string& out) {
    if (!keyword.empty() && keyword[0] == '[') {
        out += '!';
    }
    Escape(keyword, out);
}

/* ---- Writer's forms ---- */

void FormatTitle(std::string& out, const char* category, const char* title) {
    out += '[';
    if (category != nullptr && category[0] != '\0') {
        out += category;
        out += ':';
    }
    out += title ? title : "";
    out += "]\n";
}

void FormatKey(std::string& out, const StnzKeyT* key) {
    EscapeKeyword(key->keyword, out);
    out += '=';
    for (int32_t v = 0; v < key->valueCount; v++) {
        const char* value = key->values[v];
        if (v > 0) {
            out += ',';
        }
        if (value == nullptr) {
            continue;
        }
        /* An empty value reads back as present only as a "!" that ends the line; anywhere
         * else the "!" would escape the comma after it, and nothing reads as absent. */
        if (value[0] == '\0' && v == key->valueCount - 1) {
            out += '!';
        } else {
            Escape(value, out);
        }
    }
    out += '\n';
}

void FormatStanza(std::string& out, const StnzT* stanza) {
    FormatTitle(out, stanza->category, stanza->title);
    for (int32_t k = 0; k < stanza->keyCount; k++) {
        FormatKey(out, stanza->keys[k]);
    }
    out += '\n';
}

/* RawKeyword - the keyword of a key line as it stands in the line, without the blanks at
 * its ends that no "!" escapes (the part that reads as the keyword) */
std::string_view RawKeyword(std::string_view line) {
    size_t i = SkipBlanks(line, 0);
    size_t equals = FindChar(line, i, '=');
    if (equals == std::string_view::npos) {
        return {};
    }
    std::string_view raw = line.substr(i, equals - i);
    size_t end = 0;
    for (size_t at = 0; at < raw.size();) {
        Unit unit;
        size_t next = TakeUnit(raw, at, unit);
        if (!IsPlainBlank(unit)) {
            end = next;
        }
        at = next;
    }
    return raw.substr(0, end);
}

/* FormatCopiedLine - a line as a rewrite copies it. A title is written in the written form,
 * except one whose text a NUL byte cut short: it cannot be written from its parts without
 * changing what it reads as, so that line is copied as it was read (raw). A key line keeps
 * its keyword and argument as they stood (only the unescaped blanks around the keyword
 * go): a keyword written again from its unescaped text would lose or gain escapes ("Key!x"
 * as "Keyx", "List,Name" as "List!,Name"). Without the raw line the parts are written in
 * the written form. */
void FormatCopiedLine(std::string& out, const Line& line, std::string_view raw = {}) {
    if (line.kind == LineKind::Title && line.title.cut && !raw.empty()) {
        out += raw;
        out += '\n';
    } else if (line.kind == LineKind::Title) {
        FormatTitle(out, line.CategoryOrNull(), line.title.title.c_str());
    } else if (line.kind == LineKind::Key) {
        std::string_view keyword = raw.empty() ? std::string_view() : RawKeyword(raw);
        if (keyword.empty()) {
            EscapeKeyword(line.keyword, out);
        } else {
            out += keyword;
        }
        out += '=';
        out += line.argument;
        out += '\n';
    }
}

/* ---- Cursor helpers ---- */

bool Valid(const StnzFileO* cursor) {
    return cursor != nullptr && cursor->stream != nullptr;
}

int32_t Access(const StnzFileO* cursor) {
    return cursor->mode & kModeAccessMask;
}

bool IsUpdate(const StnzFileO* cursor) {
    return Access(cursor) == kAccessUpdate || Access(cursor) == kAccessUpdateToo;
}

bool Empty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

/* ReadRawLine - one whole line without its line feed; false at the end of the stream */
bool ReadRawLine(FileStreamO* stream, std::string& out) {
    return hv::StrFileReadWholeLine(stream, out);
}

/* ReadMeaningful - the next title or key line; false at the end of the file */
bool ReadMeaningful(StnzFileO* cursor, Line& line, std::string& buffer) {
    while (ReadRawLine(cursor->stream, buffer)) {
        if (buffer.empty()) {
            continue;
        }
        ParseLine(buffer, line);
        if (line.kind != LineKind::None) {
            return true;
        }
    }
    line.kind = LineKind::None;
    return false;
}

/* ReadTitle - the next title line, for searches that pass over every other line: a key
 * line is never split into its keyword and argument only to be skipped */
bool ReadTitle(StnzFileO* cursor, ParsedTitle& title, std::string& buffer) {
    while (ReadRawLine(cursor->stream, buffer)) {
        if (ParseTitle(buffer, title)) {
            return true;
        }
    }
    return false;
}

/* ReadFailed - whether the end of the last read was an error rather than the end of file */
bool ReadFailed(const StnzFileO* cursor) {
    return cursor->stream->input == nullptr || ferror(cursor->stream->input) != 0;
}

bool Tell(StnzFileO* cursor, int32_t* offset) {
    return FileStreamGetOffsetLong(offset, cursor->stream) != 0;
}

bool Seek(StnzFileO* cursor, int32_t offset) {
    return FileStreamSeekFromLong(cursor->stream, offset) != 0;
}

/* SavedPosition - the input position of a search, given back when the search fails */
class SavedPosition {
public:
    explicit SavedPosition(StnzFileO* cursor) : cursor_(cursor), valid_(Tell(cursor, &offset_)) {}
    void Restore() {
        if (valid_) {
            Seek(cursor_, offset_);
        }
    }

private:
    StnzFileO* cursor_;
    int32_t offset_ = 0;
    bool valid_;
};

void SetField(char** field, const char* value) {
    MemFree(field);
    *field = Duplicate(value);
}

void ForgetKey(StnzFileO* cursor) {
    MemFree(&cursor->keyword);
    MemFree(&cursor->argument);
}

void ForgetAll(StnzFileO* cursor) {
    MemFree(&cursor->category);
    MemFree(&cursor->title);
    ForgetKey(cursor);
    cursor->offset = 0;
}

bool WriteText(StnzFileO* cursor, const std::string& text) {
    if (text.empty()) {
        return true;
    }
    if (text.size() > (size_t)INT32_MAX) {
        return false;
    }
    return FileStreamWrite(cursor->stream, text.data(), (int32_t)text.size()) != 0;
}

/* Rewrite - one safe rewrite whose new content the body writes; cancelled on any failure */
template <typename Body> int32_t Rewrite(StnzFileO* cursor, Body body) {
    SavedPosition position(cursor);
    if (!FileStreamSeekStart(cursor->stream) || !FileStreamStartRewrite(cursor->stream)) {
        position.Restore();
        return 0;
    }
    if (body() && FileStreamCloseOutput(cursor->stream)) {
        ForgetAll(cursor);
        return 1;
    }
    FileStreamCancelRewrite(cursor->stream);
    position.Restore();
    return 0;
}

/* CopyWithout - copies the file's meaningful lines, leaving out every stanza of the identity;
 * returns the number of title lines copied, or -1 on a failure. */
int32_t CopyWithout(StnzFileO* cursor, const char* category, const char* title, bool spaceTitles) {
    Line line;
    std::string buffer;
    std::string text;
    bool skipping = false;
    int32_t titles = 0;
    while (ReadMeaningful(cursor, line, buffer)) {
        if (line.kind == LineKind::Title) {
            skipping = SameIdentity(line.CategoryOrNull(), line.title.title.c_str(), category, title);
        }
        if (skipping) {
            continue;
        }
        text.clear();
        if (line.kind == LineKind::Title && spaceTitles && titles > 0) {
            text += '\n';
        }
        if (line.kind == LineKind::Title) {
            titles++;
        }
        FormatCopiedLine(text, line, buffer);
        if (!WriteText(cursor, text)) {
            return -1;
        }
    }
    /* An error is not the end of the file: never commit a copy that stops short. */
    return ReadFailed(cursor) ? -1 : titles;
}

/* KeyFromArgument - a key from a keyword and a raw argument */
int32_t KeyFromArgument(StnzKeyT** out, const char* keyword, const std::string& argument) {
    return StnzAddValues(out, keyword, argument.c_str());
}

/* LoadStanzaAt - the key lines from the cursor's stanza offset to the next title line */
int32_t LoadStanzaAt(StnzT** out, StnzFileO* cursor) {
    if (!Seek(cursor, cursor->offset)) {
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> keys;
    Line line;
    std::string buffer;
    while (ReadMeaningful(cursor, line, buffer) && line.kind == LineKind::Key) {
        keys.emplace_back(std::move(line.keyword), std::move(line.argument));
    }
    if (line.kind == LineKind::None && ReadFailed(cursor)) {
        return 0;
    }
    StnzT* stanza = nullptr;
    if (!StnzCreate(&stanza, cursor->category, cursor->title, (int32_t)keys.size())) {
        return 0;
    }
    for (const auto& [keyword, argument] : keys) {
        StnzKeyT* key = nullptr;
        if (!KeyFromArgument(&key, keyword.c_str(), argument) || !StnzAddKeyToStanza(&stanza, &key)) {
            StnzReleaseKey(&key);
            StnzRelease(&stanza);
            return 0;
        }
    }
    if (stanza->keyCount != (int32_t)keys.size()) {
        StnzRelease(&stanza);
        return 0;
    }
    *out = stanza;
    return 1;
}

/* BlockLines - the lines of a stream from its current position, read in large blocks and
 * split in memory by the rules of the stream's own line reads */
class BlockLines {
public:
    explicit BlockLines(FileStreamO* stream) : stream_(stream), block_(new char[kBlockSize]) {}

    /* Next - the next line without its line feed; false at the end of the input */
    bool Next(std::string& line) {
        line.clear();
        hv::StrLineState state;
        for (;;) {
            if (position_ < length_) {
                size_t used = hv::StrTakeLine(block_.get() + position_, length_ - position_, line, state);
                position_ += used;
                offset_ += (int64_t)used;
                if (state.ended) {
                    return true;
                }
            }
            if (!Fill()) {
                return hv::StrEndLine(state);
            }
        }
    }

    /* Offset - where the input stands after the last line given, from the start of the reads */
    int64_t Offset() const { return offset_; }

private:
    static constexpr int32_t kBlockSize = 16384;

    /* Fill - the next block; what a failing read still gave is used, then the input ends */
    bool Fill() {
        position_ = 0;
        length_ = 0;
        if (atEnd_) {
            return false;
        }
        int32_t got = 0;
        if (!FileStreamRead(stream_, block_.get(), kBlockSize, &got) || got < kBlockSize) {
            atEnd_ = true;
        }
        length_ = got > 0 ? (size_t)got : 0;
        return length_ > 0;
    }

    FileStreamO* stream_;
    std::unique_ptr<char[]> block_;
    size_t position_ = 0;
    size_t length_ = 0;
    int64_t offset_ = 0;
    bool atEnd_ = false;
};

/* Query - one search of StnzLoadKeyFromFile, followed line by line: the first stanza of the
 * identity, then the first key of the keyword in that stanza's key lines */
struct Query {
    enum class State { Looking, InStanza, Found, Failed };

    Query(const char* category_, const char* title_, const char* keyword_)
        : category(category_), title(title_), keyword(keyword_),
          state(Empty(title_) || Empty(keyword_) ? State::Failed : State::Looking) {}
    ~Query() {
        if (key != nullptr) {
            StnzReleaseKey(&key);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool Settled() const { return state == State::Found || state == State::Failed; }

    /* Title - a title line, after which the input stands at offset */
    void Title(const char* lineCategory, const char* lineTitle, int64_t offset) {
        if (state == State::InStanza) {
            state = State::Failed; /* only the first stanza of the identity is searched */
        } else if (state == State::Looking && SameIdentity(lineCategory, lineTitle, category, title)) {
            /* A cursor could not stand on a stanza whose offset it cannot tell. */
            state = offset <= INT32_MAX ? State::InStanza : State::Failed;
        }
    }

    /* Key - a key line; the key is made as soon as it is found, named as the caller wrote it */
    void Key(const char* lineKeyword, const std::string& argument) {
        if (state != State::InStanza || !SameText(lineKeyword, keyword)) {
            return;
        }
        state = StnzAddValues(&key, keyword, argument.c_str()) ? State::Found : State::Failed;
    }

    const char* category;
    const char* title;
    const char* keyword;
    State state;
    StnzKeyT* key = nullptr;
};

} // namespace

/* ---- Module ---- */

/* StnzFileInitialize - registers the STNZ_FILE template */
extern "C" int32_t StnzFileInitialize(void) {
    ObjTemplateT* cursorTemplate = nullptr;
    return ObjTemplateCreateInternal(&cursorTemplate, (int32_t)sizeof(StnzFileO), STNZ_FILE_MAGIC,
                                     STNZ_FILE_FORMAT, nullptr);
}

extern "C" int32_t StnzFileInitializeThread(HvContextT*) {
    return 1;
}

extern "C" void StnzFileReleaseThread(HvContextT*) {}

/* ---- Text format ---- */

/* StnzLineIsTitle - quick test: first non-blank is "[" and a "]" follows */
extern "C" int32_t StnzLineIsTitle(const char* line) {
    if (line == nullptr) {
        return 0;
    }
    std::string_view text(line);
    size_t i = SkipBlanks(text, 0);
    return i < text.size() && text[i] == '[' && FindChar(text, i + 1, ']') != std::string_view::npos;
}

/* StnzLineIsKey - quick test: first non-blank is none of "=", "[" and the end; an "=" follows */
extern "C" int32_t StnzLineIsKey(const char* line) {
    if (line == nullptr) {
        return 0;
    }
    std::string_view text(line);
    size_t i = SkipBlanks(text, 0);
    return i < text.size() && text[i] != '=' && text[i] != '[' &&
           FindChar(text, i, '=') != std::string_view::npos;
}

/* StnzLineToTitle - the category (null when none) and title of a title line */
extern "C" int32_t StnzLineToTitle(char** category, char** title, const char* line) {
    ParsedTitle parsed;
    if (category == nullptr || title == nullptr || line == nullptr || !ParseTitle(line, parsed) ||
        parsed.unnamed) {
        return 0;
    }
    *category = parsed.category ? Duplicate(*parsed.category) : nullptr;
    *title = Duplicate(parsed.title);
    return 1;
}

/* StnzLineToKeywordAndArgument - the keyword and the raw argument of a key line */
extern "C" int32_t StnzLineToKeywordAndArgument(char** keyword, char** argument, const char* line) {
    std::string parsedKeyword;
    std::string parsedArgument;
    if (keyword == nullptr || argument == nullptr || line == nullptr ||
        !ParseKey(line, parsedKeyword, parsedArgument)) {
        return 0;
    }
    *keyword = Duplicate(parsedKeyword);
    *argument = Duplicate(parsedArgument);
    return 1;
}

/* StnzAddValues - a new key of the keyword holding the argument's values */
extern "C" int32_t StnzAddValues(StnzKeyT** out, const char* keyword, const char* argument) {
    if (out == nullptr || keyword == nullptr) {
        return 0;
    }
    std::string_view text(argument ? argument : "");
    std::vector<std::optional<std::string>> values;
    ParseValues(text, values);
    /* Room for one value more than the unescaped commas. */
    StnzKeyT* key = nullptr;
    if (!StnzCreateKey(&key, keyword, values.empty() ? 1 : (int32_t)values.size())) {
        return 0;
    }
    for (const auto& value : values) {
        if (!StnzAddValueToKey(&key, value ? value->c_str() : nullptr)) {
            StnzReleaseKey(&key);
            return 0;
        }
    }
    *out = key;
    return 1;
}

/* StnzLineToKey - a key from one key line */
extern "C" int32_t StnzLineToKey(StnzKeyT** out, const char* line) {
    std::string keyword;
    std::string argument;
    if (out == nullptr || line == nullptr) {
        return 0;
    }
    if (!ParseKey(line, keyword, argument)) {
        ModuleTrace(101, 0, TRACE_LIBNORMAL, "Failed to split key line %s", line);
        return 0;
    }
    return KeyFromArgument(out, keyword.c_str(), argument);
}

/* StnzEscapeText - the written form of a value */
extern "C" int32_t StnzEscapeText(char** out, const char* text) {
    if (out == nullptr) {
        return 0;
    }
    if (text == nullptr) {
        *out = nullptr;
        return 1;
    }
    std::string escaped;
    Escape(text, escaped);
    *out = Duplicate(escaped);
    return *out != nullptr;
}

/* StnzLineClear - frees the record's strings */
extern "C" void StnzLineClear(StnzLineT* line) {
    if (line == nullptr) {
        return;
    }
    MemFree(&line->category);
    MemFree(&line->title);
    MemFree(&line->keyword);
    MemFree(&line->argument);
}

/* StnzReadLine - the next title or key line into the record */
extern "C" int32_t StnzReadLine(StnzFileO* cursor, StnzLineT* line) {
    if (!Valid(cursor) || line == nullptr) {
        return 0;
    }
    StnzLineClear(line);
    Line parsed;
    std::string buffer;
    if (!ReadMeaningful(cursor, parsed, buffer)) {
        return 0;
    }
    if (parsed.kind == LineKind::Title) {
        line->category = Duplicate(parsed.CategoryOrNull());
        line->title = Duplicate(parsed.title.title);
    } else {
        line->keyword = Duplicate(parsed.keyword);
        line->argument = Duplicate(parsed.argument);
    }
    return 1;
}

/* StnzWriteLine - a parsed line as a rewrite copies it */
extern "C" int32_t StnzWriteLine(StnzFileO* cursor, const StnzLineT* line) {
    if (!Valid(cursor) || line == nullptr) {
        return 0;
    }
    Line parsed;
    if (line->title != nullptr) {
        parsed.kind = LineKind::Title;
        if (line->category != nullptr) {
            parsed.title.category = line->category;
        }
        parsed.title.title = line->title;
    } else if (line->keyword != nullptr) {
        parsed.kind = LineKind::Key;
        parsed.keyword = line->keyword;
        parsed.argument = line->argument ? line->argument : "";
    }
    std::string text;
    FormatCopiedLine(text, parsed);
    return WriteText(cursor, text);
}

/* ---- Cursor ---- */

/* StnzOpenFile - a cursor on the file, its lock taken by the stream */
extern "C" int32_t StnzOpenFile(StnzFileO** out, const char* path, int32_t mode) {
    if (out == nullptr || Empty(path)) {
        return 0;
    }
    StnzFileO* cursor = nullptr;
    if (!ObjCreate(&cursor, StnzFileO, STNZ_FILE_MAGIC, STNZ_FILE_FORMAT, Pool())) {
        return 0;
    }
    if (!FileStreamOpen(&cursor->stream, path, mode)) {
        cursor->stream = nullptr;
        ObjRelease(&cursor);
        return 0;
    }
    cursor->mode = mode;
    *out = cursor;
    return 1;
}

/* StnzCloseFile - closes the stream (committing a pending rewrite) and releases the cursor */
extern "C" int32_t StnzCloseFile(StnzFileO** variable) {
    if (variable == nullptr || *variable == nullptr) {
        return 0;
    }
    StnzFileO* cursor = *variable;
    int32_t result = cursor->stream != nullptr ? FileStreamClose(&cursor->stream) : 0;
    cursor->stream = nullptr;
    ObjRelease(&cursor);
    *variable = nullptr;
    return result;
}

/* StnzRewindFile - back to the start, on no stanza */
extern "C" int32_t StnzRewindFile(StnzFileO* cursor) {
    if (!Valid(cursor) || !FileStreamSeekStart(cursor->stream)) {
        return 0;
    }
    ForgetAll(cursor);
    return 1;
}

/* StnzFileOpenMode - the mode code given at open */
extern "C" int32_t StnzFileOpenMode(StnzFileO* cursor) {
    return Valid(cursor) ? cursor->mode : -1;
}

/* StnzCurrentTitle - copies of the current category (when asked) and title */
extern "C" int32_t StnzCurrentTitle(char** category, char** title, StnzFileO* cursor) {
    if (!Valid(cursor) || title == nullptr || cursor->title == nullptr) {
        return 0;
    }
    if (category != nullptr) {
        *category = Duplicate(cursor->category);
    }
    *title = Duplicate(cursor->title);
    return 1;
}

/* StnzCurrentKeyword - a copy of the current keyword */
extern "C" int32_t StnzCurrentKeyword(char** keyword, StnzFileO* cursor) {
    if (!Valid(cursor) || keyword == nullptr || cursor->keyword == nullptr) {
        return 0;
    }
    *keyword = Duplicate(cursor->keyword);
    return 1;
}

/* StnzCurrentArgument - a copy of the current key's raw argument */
extern "C" int32_t StnzCurrentArgument(char** argument, StnzFileO* cursor) {
    if (!Valid(cursor) || argument == nullptr || cursor->keyword == nullptr) {
        return 0;
    }
    *argument = Duplicate(cursor->argument ? cursor->argument : "");
    return 1;
}

/* StnzLoadCurrentKey - a key from the current keyword and argument */
extern "C" int32_t StnzLoadCurrentKey(StnzKeyT** out, StnzFileO* cursor) {
    if (!Valid(cursor) || out == nullptr || cursor->keyword == nullptr) {
        return 0;
    }
    return StnzAddValues(out, cursor->keyword, cursor->argument);
}

/* ---- Searches ---- */

/* StnzFindStanza - onto the first stanza of the identity */
extern "C" int32_t StnzFindStanza(StnzFileO* cursor, const char* category, const char* title) {
    if (!Valid(cursor) || Empty(title)) {
        return 0;
    }
    if (cursor->title != nullptr && SameIdentity(cursor->category, cursor->title, category, title)) {
        /* Already there: no rescan, so a cursor on a later duplicate stays on it. */
        if (!Seek(cursor, cursor->offset)) {
            return 0;
        }
        ForgetKey(cursor);
        return 1;
    }
    SavedPosition position(cursor);
    if (!FileStreamSeekStart(cursor->stream)) {
        return 0;
    }
    ParsedTitle line;
    std::string buffer;
    while (ReadTitle(cursor, line, buffer)) {
        if (!SameIdentity(line.category ? line.category->c_str() : nullptr, line.title.c_str(), category,
                          title)) {
            continue;
        }
        int32_t offset = 0;
        if (!Tell(cursor, &offset)) {
            break;
        }
        SetField(&cursor->category, category);
        SetField(&cursor->title, title);
        cursor->offset = offset;
        ForgetKey(cursor);
        return 1;
    }
    position.Restore();
    return 0;
}

/* StnzFindNextStanza - onto the next title line from the current position */
extern "C" int32_t StnzFindNextStanza(StnzFileO* cursor) {
    if (!Valid(cursor)) {
        ModuleTrace(102, 0, TRACE_LIBNORMAL, "Invalid file pointer");
        return 0;
    }
    SavedPosition position(cursor);
    Line line;
    std::string buffer;
    while (ReadMeaningful(cursor, line, buffer)) {
        if (line.kind != LineKind::Title || line.title.unnamed) {
            continue;
        }
        int32_t offset = 0;
        if (!Tell(cursor, &offset)) {
            break;
        }
        SetField(&cursor->category, line.CategoryOrNull());
        SetField(&cursor->title, line.title.title.c_str());
        cursor->offset = offset;
        ForgetKey(cursor);
        return 1;
    }
    position.Restore();
    return 0;
}

/* StnzFindKeywordInStanza - onto the first key of the keyword in the current stanza */
extern "C" int32_t StnzFindKeywordInStanza(StnzFileO* cursor, const char* keyword) {
    if (!Valid(cursor) || Empty(keyword) || cursor->title == nullptr) {
        return 0;
    }
    SavedPosition position(cursor);
    if (!Seek(cursor, cursor->offset)) {
        return 0;
    }
    Line line;
    std::string buffer;
    while (ReadMeaningful(cursor, line, buffer) && line.kind == LineKind::Key) {
        if (SameText(line.keyword.c_str(), keyword)) {
            SetField(&cursor->keyword, keyword);
            SetField(&cursor->argument, line.argument.c_str());
            return 1;
        }
    }
    position.Restore();
    return 0;
}

/* StnzFindNextKeyword - onto the next key line, if it comes before the next title line */
extern "C" int32_t StnzFindNextKeyword(StnzFileO* cursor) {
    if (!Valid(cursor)) {
        return 0;
    }
    SavedPosition position(cursor);
    Line line;
    std::string buffer;
    if (ReadMeaningful(cursor, line, buffer) && line.kind == LineKind::Key) {
        SetField(&cursor->keyword, line.keyword.c_str());
        SetField(&cursor->argument, line.argument.c_str());
        return 1;
    }
    position.Restore();
    return 0;
}

/* StnzFindKeyword - onto the next key of the keyword anywhere in the rest of the file */
extern "C" int32_t StnzFindKeyword(StnzFileO* cursor, const char* keyword) {
    if (!Valid(cursor) || Empty(keyword)) {
        return 0;
    }
    SavedPosition position(cursor);
    Line line;
    std::string buffer;
    bool passedTitle = false;
    ParsedTitle stanza;
    int32_t offset = 0;
    while (ReadMeaningful(cursor, line, buffer)) {
        if (line.kind == LineKind::Title) {
            if (!Tell(cursor, &offset)) {
                break;
            }
            stanza = line.title;
            passedTitle = true;
            continue;
        }
        if (stanza.unnamed || !SameText(line.keyword.c_str(), keyword)) {
            continue;
        }
        if (passedTitle) {
            SetField(&cursor->category, stanza.category ? stanza.category->c_str() : nullptr);
            SetField(&cursor->title, stanza.title.c_str());
            cursor->offset = offset;
        }
        SetField(&cursor->keyword, keyword);
        SetField(&cursor->argument, line.argument.c_str());
        return 1;
    }
    position.Restore();
    return 0;
}

/* ---- Loads ---- */

/* StnzLoadCurrentStanza - the current stanza with every key line, in file order */
extern "C" int32_t StnzLoadCurrentStanza(StnzT** out, StnzFileO* cursor) {
    if (!Valid(cursor) || out == nullptr || cursor->title == nullptr) {
        return 0;
    }
    SavedPosition position(cursor);
    int32_t result = LoadStanzaAt(out, cursor);
    position.Restore();
    return result;
}

/* StnzLoadStanzaFromFile - opens for reading, finds the stanza and loads it */
extern "C" int32_t StnzLoadStanzaFromFile(StnzT** out, const char* path, const char* category,
                                          const char* title) {
    if (out == nullptr || Empty(path) || Empty(title)) {
        return 0;
    }
    StnzFileO* cursor = nullptr;
    if (!StnzOpenFile(&cursor, path, STNZ_FILE_MODE_READ)) {
        return 0;
    }
    int32_t result = StnzFindStanza(cursor, category, title) && StnzLoadCurrentStanza(out, cursor);
    StnzCloseFile(&cursor);
    return result;
}

/* StnzLoadKeyFromFile - the first key of the keyword in the stanza, named as the caller wrote it */
extern "C" int32_t StnzLoadKeyFromFile(StnzKeyT** out, const char* path, const char* category,
                                       const char* title, const char* keyword) {
    return StnzLoadEitherKeyFromFile(out, path, category, title, keyword, nullptr, nullptr, nullptr) != 0;
}

/* StnzLoadEitherKeyFromFile - StnzLoadKeyFromFile of the first query, else of the second, in
 * one read of the file: a pass over its lines follows both searches at once, so a typed
 * read that tries two forms of a setting reads the file once, not twice. 1 or 2 says which
 * query gave the key. */
extern "C" int32_t StnzLoadEitherKeyFromFile(StnzKeyT** out, const char* path, const char* category1,
                                             const char* title1, const char* keyword1, const char* category2,
                                             const char* title2, const char* keyword2) {
    Query queries[2] = {Query(category1, title1, keyword1), Query(category2, title2, keyword2)};
    if (out == nullptr || Empty(path) || (queries[0].Settled() && queries[1].Settled())) {
        return 0;
    }
    StnzFileO* cursor = nullptr;
    if (!StnzOpenFile(&cursor, path, STNZ_FILE_MODE_READ)) {
        return 0;
    }
    /* The first query settles the call once it has its key; the second is needed only when
     * the first has none. */
    auto settled = [&]() {
        return queries[0].state == Query::State::Found || (queries[0].Settled() && queries[1].Settled());
    };
    if (FileStreamSeekStart(cursor->stream)) {
        BlockLines lines(cursor->stream);
        std::string buffer;
        ParsedTitle title;
        std::string keyword;
        std::string argument;
        while (!settled() && lines.Next(buffer)) {
            if (ParseTitle(buffer, title)) {
                const char* category = title.category ? title.category->c_str() : nullptr;
                for (Query& query : queries) {
                    query.Title(category, title.title.c_str(), lines.Offset());
                }
                continue;
            }
            bool wanted =
                queries[0].state == Query::State::InStanza || queries[1].state == Query::State::InStanza;
            if (!wanted || !ParseKey(buffer, keyword, argument)) {
                continue;
            }
            for (Query& query : queries) {
                query.Key(keyword.c_str(), argument);
            }
        }
    }
    StnzCloseFile(&cursor);
    for (int32_t q = 0; q < 2; q++) {
        if (queries[q].key != nullptr) {
            *out = queries[q].key;
            queries[q].key = nullptr;
            return q + 1;
        }
    }
    return 0;
}

/* StnzFileLoadStanzaList - every stanza from the current position, as OBJ_STANZA items */
extern "C" int32_t StnzFileLoadStanzaList(ListO** out, StnzFileO* cursor) {
    if (!Valid(cursor) || out == nullptr) {
        return 0;
    }
    ListO* list = ListNewFromPool(OBJ_STANZA_MAGIC, Pool());
    if (list == nullptr) {
        return 0;
    }
    while (StnzFindNextStanza(cursor)) {
        StnzT* stanza = nullptr;
        if (!StnzLoadCurrentStanza(&stanza, cursor)) {
            ObjRelease(&list);
            return 0;
        }
        ObjStanzaO* item = ObjStanzaNew(stanza);
        if (item == nullptr) {
            StnzRelease(&stanza);
            ObjRelease(&list);
            return 0;
        }
        if (!ListPushLastItem(list, &item)) {
            ObjRelease(&item);
            ObjRelease(&list);
            return 0;
        }
    }
    if (ReadFailed(cursor)) {
        ObjRelease(&list);
        return 0;
    }
    *out = list;
    return 1;
}

/* StnzLoadStanzaListFromFile - every stanza of the file */
extern "C" int32_t StnzLoadStanzaListFromFile(ListO** out, const char* path) {
    if (out == nullptr || Empty(path)) {
        return 0;
    }
    StnzFileO* cursor = nullptr;
    if (!StnzOpenFile(&cursor, path, STNZ_FILE_MODE_READ)) {
        return 0;
    }
    int32_t result = StnzFileLoadStanzaList(out, cursor);
    StnzCloseFile(&cursor);
    return result;
}

/* StnzLoadDynamicStanzaListFromFile - the file's stanzas together with its path */
extern "C" int32_t StnzLoadDynamicStanzaListFromFile(StnzDynamicListO** out, const char* path) {
    if (out == nullptr || Empty(path)) {
        return 0;
    }
    ListO* list = nullptr;
    if (!StnzLoadStanzaListFromFile(&list, path)) {
        return 0;
    }
    StnzDynamicListO* dynamic = nullptr;
    if (!ObjCreate(&dynamic, StnzDynamicListO, STNZ_DYNAMIC_LIST_MAGIC, STNZ_DYNAMIC_LIST_FORMAT, Pool())) {
        ObjRelease(&list);
        return 0;
    }
    dynamic->list = list;
    dynamic->path = Duplicate(path);
    *out = dynamic;
    return 1;
}

/* ---- Writes ---- */

/* StnzFileWriteStanza - the stanza in full to the output side (append or update mode) */
extern "C" int32_t StnzFileWriteStanza(StnzFileO* cursor, const StnzT* stanza) {
    if (!Valid(cursor) || stanza == nullptr || stanza->title == nullptr) {
        return 0;
    }
    if (Access(cursor) != kAccessAppend && !IsUpdate(cursor)) {
        return 0;
    }
    std::string text;
    FormatStanza(text, stanza);
    return WriteText(cursor, text);
}

/* StnzFileAppendStanza - the same, in append mode only */
extern "C" int32_t StnzFileAppendStanza(StnzFileO* cursor, const StnzT* stanza) {
    if (!Valid(cursor) || Access(cursor) != kAccessAppend) {
        return 0;
    }
    return StnzFileWriteStanza(cursor, stanza);
}

/* StnzFileRemoveStanza - rewrites the file without every stanza of the identity */
extern "C" int32_t StnzFileRemoveStanza(StnzFileO* cursor, const char* category, const char* title) {
    if (!Valid(cursor) || !IsUpdate(cursor) || Empty(title)) {
        return 0;
    }
    return Rewrite(cursor, [&]() { return CopyWithout(cursor, category, title, false) >= 0; });
}

/* StnzFileReplaceStanza - rewrites the file without the stanza's identity, the stanza at the end */
extern "C" int32_t StnzFileReplaceStanza(StnzFileO* cursor, const StnzT* stanza) {
    ModuleTrace(103, 0, TRACE_LIBVERBOSE, "StnzFileReplaceStanza(%p, %p)", (void*)cursor,
                (const void*)stanza);
    if (!Valid(cursor) || !IsUpdate(cursor) || stanza == nullptr || Empty(stanza->title)) {
        return 0;
    }
    return Rewrite(cursor, [&]() {
        int32_t titles = CopyWithout(cursor, stanza->category, stanza->title, true);
        if (titles < 0) {
            return false;
        }
        std::string text = titles > 0 ? "\n\n" : "";
        FormatStanza(text, stanza);
        return WriteText(cursor, text);
    });
}

/* StnzFileReplaceStanzaInPlace - rewrites the file with the stanza where its identity first
 * stood (other stanzas of the identity left out), or at the end when it stood nowhere; every
 * other line is copied as it was, and the stanza is written as a copied one would be, so a
 * file in the form of these rewrites changes only in the stanza's own lines */
extern "C" int32_t StnzFileReplaceStanzaInPlace(StnzFileO* cursor, const StnzT* stanza) {
    if (!Valid(cursor) || !IsUpdate(cursor) || stanza == nullptr || Empty(stanza->title)) {
        return 0;
    }
    return Rewrite(cursor, [&]() {
        Line line;
        std::string buffer;
        std::string text;
        bool skipping = false;
        bool placed = false;
        int32_t titles = 0;
        auto place = [&]() {
            text.assign(titles > 0 ? "\n" : "");
            titles++;
            FormatStanza(text, stanza);
            text.pop_back(); /* the blank line after it is the next title's */
            placed = true;
            return WriteText(cursor, text);
        };
        while (ReadMeaningful(cursor, line, buffer)) {
            if (line.kind == LineKind::Title) {
                skipping = SameIdentity(line.CategoryOrNull(), line.title.title.c_str(), stanza->category,
                                        stanza->title);
                if (skipping && !placed && !place()) {
                    return false;
                }
            }
            if (skipping) {
                continue;
            }
            text.clear();
            if (line.kind == LineKind::Title && titles++ > 0) {
                text += '\n';
            }
            FormatCopiedLine(text, line, buffer);
            if (!WriteText(cursor, text)) {
                return false;
            }
        }
        if (ReadFailed(cursor)) {
            return false;
        }
        return placed || place();
    });
}

/* StnzFileSaveStanzaList - the whole content replaced by the list's stanzas */
extern "C" int32_t StnzFileSaveStanzaList(ListO* list, StnzFileO* cursor) {
    if (!Valid(cursor) || !IsUpdate(cursor) || !ObjCheckType(list, LIST_MAGIC)) {
        return 0;
    }
    return Rewrite(cursor, [&]() {
        for (ListNodeO* node = list->first; node != nullptr; node = node->next) {
            uint32_t magic = 0;
            if (!ObjGetMagic(node->item, &magic) || magic != OBJ_STANZA_MAGIC) {
                continue;
            }
            const StnzT* stanza = ObjGetStanza(node->item);
            if (stanza == nullptr || stanza->title == nullptr) {
                continue;
            }
            std::string text;
            FormatStanza(text, stanza);
            if (!WriteText(cursor, text)) {
                return false;
            }
        }
        return true;
    });
}

/* StnzSaveStanzaListToFile - opens for update and saves the list over the whole content */
extern "C" int32_t StnzSaveStanzaListToFile(ListO* list, const char* path) {
    if (Empty(path)) {
        return 0;
    }
    StnzFileO* cursor = nullptr;
    if (!StnzOpenFile(&cursor, path, STNZ_FILE_MODE_UPDATE)) {
        return 0;
    }
    int32_t saved = StnzFileSaveStanzaList(list, cursor);
    int32_t closed = StnzCloseFile(&cursor);
    return saved && closed;
}

/* StnzSaveDynamicStanzaListToFile - saves the list to the path it came from */
extern "C" int32_t StnzSaveDynamicStanzaListToFile(StnzDynamicListO* list) {
    if (!ObjCheckType(list, STNZ_DYNAMIC_LIST_MAGIC)) {
        return 0;
    }
    return StnzSaveStanzaListToFile(list->list, list->path);
}

/* StnzAddStanzaToFile - appends the stanza unless the file holds one of the same identity */
extern "C" int32_t StnzAddStanzaToFile(const StnzT* stanza, const char* path) {
    if (stanza == nullptr) {
        ModuleTrace(104, 0, TRACE_ALWAYS, "Attemped to add NULL stanza to file '%s'", path ? path : "(null)");
        return 0;
    }
    if (Empty(path)) {
        ModuleTrace(105, 0, TRACE_ALWAYS, "Attemped to add stanza to NULL file");
        return 0;
    }
    if (Empty(stanza->title)) {
        return 0;
    }
    StnzFileO* cursor = nullptr;
    if (!StnzOpenFile(&cursor, path, STNZ_FILE_MODE_UPDATE)) {
        return 0;
    }
    int32_t result = 0;
    if (!StnzFindStanza(cursor, stanza->category, stanza->title)) {
        /* The stanza goes after the old bytes, copied as they stand, in one safe rewrite:
         * a crash leaves the old file or the whole new one, never half a stanza. */
        result = Rewrite(cursor, [&]() {
            char block[8192];
            int32_t count = 0;
            char last = '\n';
            do {
                if (!FileStreamRead(cursor->stream, block, (int32_t)sizeof block, &count) || count < 0) {
                    return false;
                }
                if (count > 0 && !FileStreamWrite(cursor->stream, block, count)) {
                    return false;
                }
                if (count > 0) {
                    last = block[count - 1];
                }
            } while (count > 0);
            if (ReadFailed(cursor)) {
                return false;
            }
            /* A last line without its line feed gets one, or the title would join it. */
            std::string text = last == '\n' ? "" : "\n";
            FormatStanza(text, stanza);
            return WriteText(cursor, text);
        });
    }
    int32_t closed = StnzCloseFile(&cursor);
    return result && closed;
}

/* StnzReplaceStanzaInFile - opens for update and replaces the stanza */
extern "C" int32_t StnzReplaceStanzaInFile(const StnzT* stanza, const char* path) {
    if (stanza == nullptr) {
        ModuleTrace(106, 0, TRACE_ALWAYS, "Attemped to replace NULL stanza to file '%s'",
                    path ? path : "(null)");
        return 0;
    }
    if (Empty(path)) {
        ModuleTrace(107, 0, TRACE_ALWAYS, "Attemped to replace stanza to NULL file");
        return 0;
    }
    StnzFileO* cursor = nullptr;
    if (!StnzOpenFile(&cursor, path, STNZ_FILE_MODE_UPDATE)) {
        ModuleTrace(108, 0, TRACE_ALWAYS, "Failed to open '%s' for update", path);
        return 0;
    }
    int32_t replaced = StnzFileReplaceStanza(cursor, stanza);
    if (!replaced) {
        ModuleTrace(109, 0, TRACE_ALWAYS, "Failed to replace stanza in file");
    }
    int32_t closed = StnzCloseFile(&cursor);
    return replaced && closed;
}

/* StnzRemoveStanzaFromFile - opens for update and removes every stanza of the identity */
extern "C" int32_t StnzRemoveStanzaFromFile(const char* category, const char* title, const char* path) {
    if (Empty(path) || Empty(title)) {
        return 0;
    }
    StnzFileO* cursor = nullptr;
    if (!StnzOpenFile(&cursor, path, STNZ_FILE_MODE_UPDATE)) {
        return 0;
    }
    int32_t removed = StnzFileRemoveStanza(cursor, category, title);
    int32_t closed = StnzCloseFile(&cursor);
    return removed && closed;
}

/* StnzAddKeyToFile - adds (or replaces) one key in the stanza, making the stanza when missing */
extern "C" int32_t StnzAddKeyToFile(const char* path, const char* category, const char* title, StnzKeyT** key,
                                    int32_t replace) {
    if (Empty(path) || Empty(title) || key == nullptr || *key == nullptr) {
        return 0;
    }
    StnzFileO* cursor = nullptr;
    if (!StnzOpenFile(&cursor, path, STNZ_FILE_MODE_UPDATE)) {
        return 0;
    }
    StnzT* stanza = nullptr;
    int32_t loaded = StnzFindStanza(cursor, category, title) ? StnzLoadCurrentStanza(&stanza, cursor)
                                                             : StnzCreate(&stanza, category, title, 1);
    int32_t result = 0;
    if (loaded) {
        int32_t added = replace ? StnzReplaceKeyInStanza(&stanza, key) : StnzAddKeyToStanza(&stanza, key);
        result = added && StnzFileReplaceStanza(cursor, stanza);
        StnzRelease(&stanza);
    }
    int32_t closed = StnzCloseFile(&cursor);
    return result && closed;
}
