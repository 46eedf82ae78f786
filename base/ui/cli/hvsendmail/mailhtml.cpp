/*
 * mailhtml - HTML mail with inline images and a plain-text alternative (see mailhtml.h).
 *
 * The scanner keeps a state and a value buffer of MAILHTML_VALUE_BUFFER bytes; a value that
 * would not fit is read to its closing quote but never stored, and is left out as a
 * reference. Offsets are those of the opening quotes in the document as given, so the
 * rewrite works on the unchanged document and handles occurrences in order of position.
 */
#include "mailhtml.h"

#include <stdarg.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/filewrap.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"

namespace {

constexpr char kTag[] = "MAILHTML";

/* trace - one line under the module's tag */
void trace(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(int32_t level, const char* format, ...) {
    if (!TraceWouldTrace(level))
        return;
    va_list args;
    va_start(args, format);
    TraceMessageVa(nullptr, kTag, 0, 0, level, format, args);
    va_end(args);
}

/* startsNoCase - whether the text at p begins with word, ignoring case */
bool startsNoCase(const char* p, const char* word) {
    return strncasecmp(p, word, strlen(word)) == 0;
}

/* findNoCase - the first position of word in text, ignoring case, or npos */
size_t findNoCase(const std::string& text, const char* word) {
    size_t n = strlen(word);
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, word, n) == 0)
            return i;
    return std::string::npos;
}

char* poolCopy(const std::string& text) {
    auto* out = static_cast<char*>(MemTryAllocateFromPool(int64_t(text.size()) + 1, MemGetDefaultPoolId()));
    if (out != nullptr) {
        memcpy(out, text.data(), text.size());
        out[text.size()] = '\0';
    }
    return out;
}

/* addOccurrence - the quote's position to the reference of the URL, a new one if none */
bool addOccurrence(ListO* references, const std::string& url, int32_t quote) {
    MsgImageRefO* found = nullptr;
    for (ListNodeO* node = references->first; node != nullptr && found == nullptr; node = node->next) {
        auto* ref = static_cast<MsgImageRefO*>(node->item);
        if (size_t(ref->urlLength) == url.size() && memcmp(ref->url, url.data(), url.size()) == 0)
            found = ref;
    }
    if (found == nullptr) {
        auto* ref = ObjNew(MsgImageRefO, MSG_IMAGE_REF_MAGIC, MSG_IMAGE_REF_FORMAT, MemGetDefaultPoolId());
        if (ref == nullptr)
            return false;
        ref->url = poolCopy(url);
        ref->urlLength = int32_t(url.size());
        ref->offsets = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
        if (ref->url == nullptr || ref->offsets == nullptr || !ListAddLastItem(references, ref)) {
            ObjRelease(&ref);
            return false;
        }
        found = ref;
        ObjRelease(&ref); /* the list holds it */
    }
    ObjIntegerO* offset = ObjIntegerNew(quote);
    return offset != nullptr && ListPushLastItem(found->offsets, &offset);
}

/* imageSubtype - gif, jpeg or png from the first bytes of the file */
const char* imageSubtype(const uint8_t* bytes, int32_t size) {
    static const uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    static const uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    if (size >= 6 && memcmp(bytes, "GIF89a", 6) == 0)
        return "gif";
    if (size >= 4 && memcmp(bytes, jpeg, 4) == 0)
        return "jpeg";
    if (size >= 8 && memcmp(bytes, png, 8) == 0)
        return "png";
    return "gif";
}

/* imagePath - the URL itself when absolute or without a document, else beside the document */
std::string imagePath(const char* url, const char* documentPath) {
    if (url[0] == '/' || documentPath == nullptr)
        return url;
    std::string base = documentPath;
    size_t slash = base.rfind('/');
    return slash == std::string::npos ? std::string(url) : base.substr(0, slash + 1) + url;
}

/* attachImage - the image part of one reference, appended to the container; false only when
 * the part could not be made (an unreadable file leaves the reference unattached) */
bool attachImage(HVMimePartO* container, MsgImageRefO* ref, int32_t number, const char* documentPath) {
    std::string path = imagePath(ref->url, documentPath);
    void* bytes = nullptr;
    int32_t size = 0;
    if (!LoadBinaryFile(&bytes, &size, path.c_str())) {
        trace(TRACE_NORMAL, "HandleHTML(): failed to load %s", path.c_str());
        return true;
    }
    const char* slash = strrchr(ref->url, '/');
    const char* leaf = slash != nullptr ? slash + 1 : ref->url;
    HVMimePartO* part = nullptr;
    int32_t made =
        MimeCreatePart(&part, static_cast<const char*>(bytes), size, "image",
                       imageSubtype(static_cast<const uint8_t*>(bytes), size), leaf, MIME_ENC_GUESS);
    MemFree(&bytes);
    if (!made) {
        trace(TRACE_NORMAL, "HandleHTML(): failed to mimify %s", path.c_str());
        return false;
    }
    char cid[201];
    snprintf(cid, sizeof cid, "%s--%d", container->boundary, number);
    std::string value = std::string("<") + cid + ">";
    ref->cid = StrDuplicateIntoPool(cid, MemGetDefaultPoolId());
    ref->cidLength = int32_t(strlen(cid));
    bool ok = ref->cid != nullptr && MimePartAddAtt(part, "Content-ID", value.c_str()) &&
              MimeAppendPart(container, part, 0);
    if (ok)
        ref->part = part;
    else
        ObjRelease(&part);
    return ok;
}

/* alternativePart - multipart/alternative of the plain text and the rewritten HTML */
HVMimePartO* alternativePart(const char* document, ListO* references) {
    char* doctored = nullptr;
    char* plain = nullptr;
    HVMimePartO* html = nullptr;
    HVMimePartO* text = nullptr;
    HVMimePartO* alternative = nullptr;
    bool ok = false;
    if (!DoctorMsg(&doctored, document, references))
        trace(TRACE_NORMAL, "HandleHTML(): error processing document");
    else if (!MimeCreatePart(&html, doctored, int32_t(strlen(doctored)), "text", "html", nullptr,
                             MIME_ENC_GUESS))
        trace(TRACE_NORMAL, "HandleHTML(): error MIMEing html ");
    else if (!HTMLToPlainText(&plain, document))
        trace(TRACE_NORMAL, "HandleHTML(): error creating plaintext.");
    else if (!MimeCreatePart(&text, plain, int32_t(strlen(plain)), "text", "plain", nullptr, MIME_ENC_GUESS))
        trace(TRACE_NORMAL, "HandleHTML(): error MIMEing plaintext");
    else if (!MimeCreatePart(&alternative, "", 0, "multipart", "alternative", nullptr, MIME_ENC_7BIT))
        trace(TRACE_NORMAL, "HandleHTML(): could not make alternative wrapper");
    else
        ok = MimeAppendPart(alternative, html, 0) && MimeAppendPart(alternative, text, 1);
    MemFree(&doctored);
    MemFree(&plain);
    ObjRelease(&html);
    ObjRelease(&text);
    if (!ok)
        ObjRelease(&alternative);
    return alternative;
}

} // namespace

extern "C" {

/* IsHTML - whether the text is an HTML document */
int32_t IsHTML(const char* text) {
    if (text == nullptr)
        return 0;
    std::string t = text;
    size_t open = findNoCase(t, "<HTML>");
    size_t close = findNoCase(t, "</HTML>");
    return open != std::string::npos && close != std::string::npos && open < close ? 1 : 0;
}

/* FindReferences - the local image references of the document, in order of first occurrence */
int32_t FindReferences(ListO** out, const char* document) {
    if (out == nullptr || document == nullptr)
        return 0;
    ListO* references = ListNewFromPool(MSG_IMAGE_REF_MAGIC, MemGetDefaultPoolId());
    if (references == nullptr)
        return 0;
    int32_t state = 0, resume = 1, quote = 0;
    bool overflow = false;
    std::string value;
    const char* p = document;
    while (*p != '\0') {
        switch (state) {
        case 0:
            if (startsNoCase(p, "<IMG")) {
                state = 1;
                p += 4;
                continue;
            }
            if (startsNoCase(p, "<BODY")) {
                state = 2;
                p += 5;
                continue;
            }
            if (*p == '<')
                state = 4;
            break;
        case 1:
        case 2: {
            const char* key = state == 1 ? "SRC=\"" : "BACKGROUND=\"";
            if (startsNoCase(p, key)) {
                resume = 1;
                p += strlen(key) - 1;
                quote = int32_t(p - document);
                value.clear();
                overflow = false;
                state = 3;
            } else if (*p == '>') {
                state = 0;
            }
            break;
        }
        case 3:
            if (*p != '"') {
                if (value.size() < MAILHTML_VALUE_BUFFER - 1)
                    value += *p;
                else
                    overflow = true;
                break;
            }
            state = resume;
            if (overflow) {
                trace(TRACE_NORMAL, "FindReferences(): image URL at %d longer than %d bytes left out", quote,
                      MAILHTML_VALUE_BUFFER - 1);
                break;
            }
            trace(TRACE_VERBOSE, "Found image URL %s", value.c_str());
            if (value.rfind("http://", 0) == 0 || value.rfind("ftp://", 0) == 0)
                break;
            if (!addOccurrence(references, value, quote)) {
                ObjRelease(&references);
                return 0;
            }
            break;
        case 4:
            if (*p == '>')
                state = 0;
            break;
        default:
            trace(TRACE_NORMAL, "FindReferences(): finite state parser blew up");
            ObjRelease(&references);
            return 0;
        }
        ++p;
    }
    *out = references;
    return 1;
}

/* DoctorMsg - the document with every attached reference's URL replaced by its cid: */
int32_t DoctorMsg(char** out, const char* document, ListO* references) {
    if (out == nullptr || document == nullptr)
        return 0;
    std::vector<std::pair<int32_t, MsgImageRefO*>> occurrences;
    for (ListNodeO* node = references != nullptr ? references->first : nullptr; node != nullptr;
         node = node->next) {
        auto* ref = static_cast<MsgImageRefO*>(node->item);
        if (ref->cid == nullptr)
            continue;
        for (ListNodeO* at = ref->offsets->first; at != nullptr; at = at->next)
            occurrences.emplace_back(static_cast<ObjIntegerO*>(at->item)->value, ref);
    }
    std::sort(occurrences.begin(), occurrences.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t length = strlen(document);
    std::string doctored;
    size_t copied = 0;
    for (const auto& [quote, ref] : occurrences) {
        size_t from = size_t(quote) + 1;
        if (from < copied || from + size_t(ref->urlLength) > length)
            continue; /* not an offset of this document */
        doctored.append(document + copied, from - copied);
        doctored += "cid:";
        doctored.append(ref->cid, size_t(ref->cidLength));
        copied = from + size_t(ref->urlLength);
    }
    doctored.append(document + copied, length - copied);
    *out = poolCopy(doctored);
    if (*out == nullptr) {
        trace(TRACE_NORMAL, "DoctorMsg(): failed to allocate %zu byte string", doctored.size() + 1);
        return 0;
    }
    return 1;
}

/* HTMLToPlainText - the document without tags and styles, a tab for each table cell */
int32_t HTMLToPlainText(char** out, const char* document) {
    if (out == nullptr || document == nullptr)
        return 0;
    std::string text;
    bool inTag = false, style = false;
    int32_t run = 0;
    for (const char* p = document; *p != '\0'; ++p) {
        if (inTag) {
            if (*p == '>') {
                inTag = false;
                run = 0;
            }
            continue;
        }
        if (*p == '<') {
            inTag = true;
            if (startsNoCase(p, "<style"))
                style = true;
            else if (startsNoCase(p, "</style"))
                style = false;
            else if (startsNoCase(p, "<td") || startsNoCase(p, "<th"))
                text += '\t';
            continue;
        }
        if (style || (*p == '\n' && run == 0))
            continue;
        text += *p;
        ++run;
    }
    *out = poolCopy(text);
    return *out != nullptr ? 1 : 0;
}

/* HandleHTML - the main part of a mail whose text is the HTML document */
int32_t HandleHTML(HVMimePartO** out, const char* document, const char* documentPath) {
    if (out == nullptr || document == nullptr)
        return 0;
    *out = nullptr;
    ListO* references = nullptr;
    if (!FindReferences(&references, document))
        return 0;
    int32_t count = 0;
    ListGetItemCount(references, &count);
    if (count == 0) {
        ObjRelease(&references);
        return MimeCreatePart(out, document, int32_t(strlen(document)), "text", "html", nullptr,
                              MIME_ENC_GUESS);
    }
    const char* preamble = "This is a multi-part message in MIME format.";
    HVMimePartO* container = nullptr;
    if (!MimeCreatePart(&container, preamble, int32_t(strlen(preamble)), "multipart", "related", nullptr,
                        MIME_ENC_7BIT)) {
        ObjRelease(&references);
        return 0;
    }
    bool ok = true;
    int32_t number = 1;
    for (ListNodeO* node = references->first; node != nullptr && ok; node = node->next, ++number)
        ok = attachImage(container, static_cast<MsgImageRefO*>(node->item), number, documentPath);
    HVMimePartO* alternative = ok ? alternativePart(document, references) : nullptr;
    ok = alternative != nullptr && MimeAppendPart(container, alternative, 1);
    ObjRelease(&alternative);
    ObjRelease(&references);
    if (!ok) {
        ObjRelease(&container);
        return 0;
    }
    *out = container;
    return 1;
}

} // extern "C"
