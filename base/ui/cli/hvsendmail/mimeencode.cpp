/*
 * mimeencode - the MIME message builder and its content transfer encoders (see mimeencode.h).
 *
 * Parts own their attribute list, their children and their strings; a message owns one
 * reference to its root, a parent one to each child. Encoded content is always a terminated
 * text: base64 is chosen for anything holding a zero byte, so no encoder output holds one.
 * Header values are written whole: a value never cuts a name or a quoted parameter short.
 */
#include "mimeencode.h"

#include <stdarg.h>
#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"

namespace {

constexpr char kTag[] = "HVMIMEENCODE";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

uint32_t gBoundaryCounter = 0;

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

/* poolCopy - a new default-pool string holding the bytes */
char* poolCopy(const std::string& text) {
    auto* out = static_cast<char*>(MemTryAllocateFromPool(int64_t(text.size()) + 1, MemGetDefaultPoolId()));
    if (out == nullptr)
        return nullptr;
    memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

/* lineEndsToCrLf - every line feed not preceded by a carriage return gets one in front */
std::string lineEndsToCrLf(const char* content, int32_t length) {
    std::string out;
    out.reserve(size_t(length) + size_t(length) / 16);
    for (int32_t i = 0; i < length; ++i) {
        if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r'))
            out += '\r';
        out += content[i];
    }
    return out;
}

/* encodeQP - quoted-printable; an encoded line is broken softly once it holds over 72 characters */
std::string encodeQP(const char* content, int32_t length) {
    static const char hex[] = "0123456789ABCDEF";
    /* at most "=XX" a byte, and a soft break of 3 for every 73 characters written */
    std::string out(size_t(length) * 4 + 8, '\0');
    char* at = out.data();
    int32_t column = 0;
    for (int32_t i = 0; i < length; ++i) {
        auto byte = uint8_t(content[i]);
        if (byte == '\n') {
            *at++ = '\r';
            *at++ = '\n';
            column = 0;
            continue;
        }
        if (byte == '\r' && i + 1 < length && content[i + 1] == '\n')
            continue; /* the line feed writes the line end */
        if (column > 72) {
            memcpy(at, "=\r\n", 3);
            at += 3;
            column = 0;
        }
        bool atLineEnd = i + 1 == length || content[i + 1] == '\n' ||
                         (content[i + 1] == '\r' && i + 2 < length && content[i + 2] == '\n');
        if ((byte >= 33 && byte <= 126 && byte != '=') || ((byte == ' ' || byte == '\t') && !atLineEnd)) {
            *at++ = char(byte);
            column += 1;
        } else {
            at[0] = '=';
            at[1] = hex[byte >> 4];
            at[2] = hex[byte & 15];
            at += 3;
            column += 3;
        }
    }
    out.resize(size_t(at - out.data()));
    return out;
}

/* encodeBase64 - base64 with CR LF after every 72 characters (18 groups of three bytes) */
std::string encodeBase64(const char* content, int32_t length) {
    size_t chars = (size_t(length) + 2) / 3 * 4;
    std::string out(chars + chars / 72 * 2, '\0');
    char* at = out.data();
    const auto* bytes = reinterpret_cast<const uint8_t*>(content);
    int32_t column = 0;
    for (int32_t i = 0; i < length; i += 3) {
        int32_t left = length - i;
        uint32_t group = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                         (left > 2 ? bytes[i + 2] : 0);
        at[0] = kBase64[group >> 18];
        at[1] = kBase64[(group >> 12) & 63];
        at[2] = left > 1 ? kBase64[(group >> 6) & 63] : '=';
        at[3] = left > 2 ? kBase64[group & 63] : '=';
        at += 4;
        if ((column += 4) == 72) {
            *at++ = '\r';
            *at++ = '\n';
            column = 0;
        }
    }
    return out;
}

/* headerSafe - a parameter value that can neither start a header line nor end its quotes */
std::string headerSafe(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n')
            out += ' ';
        else if (*p == '"' || *p == '\\')
            out += std::string("\\") + *p;
        else
            out += *p;
    }
    return out;
}

/* createPartAtts - Content-Type and, for a leaf, Content-Transfer-Encoding */
bool createPartAtts(HVMimePartO* part, const char* type, const std::string& subtype, const char* name,
                    int32_t encoding) {
    std::string contentType = std::string(type) + "/" + subtype;
    if (name != nullptr)
        contentType += ";\r\n\tname=\"" + headerSafe(name) + "\"";
    if (!AddPartAtt(part->atts, "Content-Type", contentType.c_str()))
        return false;
    if (!part->multi && !AddPartAtt(part->atts, "Content-Transfer-Encoding", MimeEncodingName(encoding)))
        return false;
    return true;
}

/* writePart - a part's attributes, content and, for a multipart, its children between boundaries */
bool writePart(HVMimePartO* part, MimeOutputT output, void* context) {
    for (ListNodeO* node = part->atts != nullptr ? part->atts->first : nullptr; node != nullptr;
         node = node->next) {
        auto* att = static_cast<HVMimeAttO*>(node->item);
        std::string line = std::string(att->name) + ": " + att->value + "\r\n";
        if (!output(line.c_str(), context)) {
            trace(TRACE_NORMAL, "MimeWritePart:  failed when writing atts");
            return false;
        }
    }
    if (!output("\r\n", context) || !output(part->content != nullptr ? part->content : "", context) ||
        !output("\r\n", context)) {
        trace(TRACE_NORMAL, "MimeWritePart:  failed to write body");
        return false;
    }
    if (!part->multi)
        return true;
    for (ListNodeO* node = part->children != nullptr ? part->children->first : nullptr; node != nullptr;
         node = node->next) {
        std::string delimiter = std::string("--") + part->boundary + "\r\n";
        if (!output(delimiter.c_str(), context) ||
            !writePart(static_cast<HVMimePartO*>(node->item), output, context)) {
            trace(TRACE_NORMAL, "MimeWritePart: failed to write some bits");
            return false;
        }
    }
    std::string end = std::string("--") + part->boundary + "--\r\n";
    if (!output(end.c_str(), context)) {
        trace(TRACE_NORMAL, "MimeWritePart: failed to write end-boundary");
        return false;
    }
    return true;
}

int32_t countLength(const char* text, void* context) {
    *static_cast<int64_t*>(context) += int64_t(strlen(text));
    return 1;
}

struct CopyTarget {
    char* at;
    char* end;
};

int32_t copyPiece(const char* text, void* context) {
    auto* target = static_cast<CopyTarget*>(context);
    size_t n = strlen(text);
    if (n > size_t(target->end - target->at))
        return 0;
    memcpy(target->at, text, n);
    target->at += n;
    return 1;
}

int32_t putToStream(const char* text, void* context) {
    return fputs(text, static_cast<FILE*>(context)) >= 0 ? 1 : 0;
}

} // namespace

extern "C" {

/* MimeEncodingName - the Content-Transfer-Encoding name of an encoding number */
const char* MimeEncodingName(int32_t encoding) {
    switch (encoding) {
    case MIME_ENC_7BIT:
        return "7bit";
    case MIME_ENC_QP:
        return "quoted-printable";
    case MIME_ENC_BASE64:
        return "base64";
    case MIME_ENC_8BIT:
        return "8bit";
    case MIME_ENC_BINARY:
        return "binary";
    default:
        return "???unknown???";
    }
}

/* MimeNewBoundary - a fresh boundary of 45 characters into out (size at least 46) */
int32_t MimeNewBoundary(char* out, int32_t size) {
    if (out == nullptr || size < MIME_BOUNDARY_LENGTH + 1)
        return 0;
    uint32_t state = uint32_t(TimeNowAsInt64()) + gBoundaryCounter++;
    memcpy(out, "---=_", 5);
    for (int32_t i = 5; i < MIME_BOUNDARY_LENGTH; ++i) {
        uint32_t low = state % 65536;
        state = 18000u * low + 30903u * (state - low) + state / 65536;
        state &= 0x7fffffffu;
        out[i] = kBase64[state % 63];
    }
    out[MIME_BOUNDARY_LENGTH] = '\0';
    return 1;
}

/* MimeGuessEnc - the encoding the content needs, from one pass over it */
int32_t MimeGuessEnc(const char* content, int32_t length) {
    int32_t zeros = 0, topBit = 0, bareLineFeeds = 0, longest = 0, line = 0;
    for (int32_t i = 0; i < length; ++i) {
        auto byte = uint8_t(content[i]);
        if (byte == '\n') {
            if (i == 0 || content[i - 1] != '\r')
                ++bareLineFeeds;
            longest = line > longest ? line : longest;
            line = 0;
        } else if (byte == 0) {
            ++zeros;
        } else if (byte & 0x80) {
            ++topBit;
        } else {
            ++line;
        }
    }
    longest = line > longest ? line : longest; /* the text after the last line feed counts too */
    int32_t chosen = MIME_ENC_7BIT;
    if (zeros > 0 || topBit > length / 10)
        chosen = MIME_ENC_BASE64;
    else if (longest > 75 || bareLineFeeds > 0)
        chosen = MIME_ENC_QP;
    else if (topBit > 0)
        chosen = MIME_ENC_8BIT;
    trace(TRACE_VERBOSE, "MimeGuessEnc: chose '%s'", MimeEncodingName(chosen));
    return chosen;
}

/* EncodeContent - the content in the encoding, as a new pool string */
int32_t EncodeContent(char** out, const char* content, int32_t length, int32_t encoding) {
    trace(TRACE_VERBOSE, "EncodeContent: ordinal of value == %d", encoding);
    if (out == nullptr || length < 0 || (content == nullptr && length > 0))
        return 0;
    std::string encoded;
    switch (encoding) {
    case MIME_ENC_7BIT:
    case MIME_ENC_8BIT:
        encoded = lineEndsToCrLf(content, length);
        break;
    case MIME_ENC_QP:
        encoded = encodeQP(content, length);
        break;
    case MIME_ENC_BASE64:
        encoded = encodeBase64(content, length);
        break;
    case MIME_ENC_BINARY:
        encoded.assign(content != nullptr ? content : "", size_t(length));
        break;
    default:
        trace(TRACE_NORMAL, "EncodeContent: bad encoding value");
        return 0;
    }
    *out = poolCopy(encoded);
    return *out != nullptr ? 1 : 0;
}

/* AddPartAtt - a new attribute at the front of the list */
int32_t AddPartAtt(ListO* atts, const char* name, const char* value) {
    if (atts == nullptr || name == nullptr || value == nullptr)
        return 0;
    auto* att = ObjNew(HVMimeAttO, HV_MIME_ATT_MAGIC, HV_MIME_ATT_FORMAT, MemGetDefaultPoolId());
    if (att == nullptr) {
        trace(TRACE_NORMAL, "AddPartAtt(): failed to create att object");
        return 0;
    }
    att->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    att->value = StrDuplicateIntoPool(value, MemGetDefaultPoolId());
    if (att->name == nullptr || att->value == nullptr) {
        trace(TRACE_NORMAL, "AddPartAtt(): failed to copy strings");
        ObjRelease(&att);
        return 0;
    }
    if (!ListPushFirstItem(atts, &att)) {
        trace(TRACE_NORMAL, "AddPartAtt(): failed to add att object");
        ObjRelease(&att);
        return 0;
    }
    return 1;
}

/* MimePartAddAtt - AddPartAtt on the part's own list */
int32_t MimePartAddAtt(HVMimePartO* part, const char* name, const char* value) {
    return part != nullptr ? AddPartAtt(part->atts, name, value) : 0;
}

/* MimeCreatePart - a part of the type with its attributes and its content encoded */
int32_t MimeCreatePart(HVMimePartO** out, const char* content, int32_t length, const char* type,
                       const char* subtype, const char* name, int32_t encoding) {
    if (out == nullptr || type == nullptr || subtype == nullptr)
        return 0;
    *out = nullptr;
    auto* part = ObjNew(HVMimePartO, HV_MIME_PART_MAGIC, HV_MIME_PART_FORMAT, MemGetDefaultPoolId());
    if (part == nullptr) {
        trace(TRACE_NORMAL, "MimeCreatePart(): Failed to create a HVMimePartO");
        return 0;
    }
    part->atts = ListNewFromPool(HV_MIME_ATT_MAGIC, MemGetDefaultPoolId());
    std::string headerSubtype = subtype;
    if (StrCompareNoCase(type, "multipart") == 0) {
        char boundary[MIME_BOUNDARY_LENGTH + 1];
        part->multi = 1;
        part->children = ListNewFromPool(HV_MIME_PART_MAGIC, MemGetDefaultPoolId());
        MimeNewBoundary(boundary, sizeof boundary);
        part->boundary = StrDuplicateIntoPool(boundary, MemGetDefaultPoolId());
        headerSubtype += std::string(";\r\n\tboundary=\"") + boundary + "\"";
        if (part->children == nullptr || part->boundary == nullptr) {
            trace(TRACE_NORMAL, "MimeCreatePart(): Failed to create a HVMimePartO");
            ObjRelease(&part);
            return 0;
        }
    }
    if (content == nullptr)
        length = 0;
    if (encoding == MIME_ENC_GUESS)
        encoding = MimeGuessEnc(content, length);
    if (part->atts == nullptr || !createPartAtts(part, type, headerSubtype, name, encoding)) {
        trace(TRACE_NORMAL, "MimeCreatePart: atts creation failed");
        ObjRelease(&part);
        return 0;
    }
    if (!EncodeContent(&part->content, content != nullptr ? content : "", length, encoding)) {
        trace(TRACE_NORMAL, "MimeCreatePart: encoding failed");
        ObjRelease(&part);
        return 0;
    }
    *out = part;
    return 1;
}

/* MimeAppendPart - the child at the front or the end of a multipart parent's children */
int32_t MimeAppendPart(HVMimePartO* parent, HVMimePartO* child, int32_t first) {
    if (parent == nullptr || child == nullptr) {
        trace(TRACE_NORMAL, "MimeAppendPart: passed a NULL pointer");
        return 0;
    }
    if (!parent->multi || parent->children == nullptr) {
        trace(TRACE_NORMAL, "MimeAppendPart: parent is not multipart");
        return 0;
    }
    return first == 1 ? ListAddFirstItem(parent->children, child) : ListAddLastItem(parent->children, child);
}

/* MimeCreateMsg - a message of version 1.0 around the root part */
int32_t MimeCreateMsg(HVMimeMsgO** out, HVMimePartO* root) {
    if (out == nullptr) {
        trace(TRACE_NORMAL, "MimeCreateMsg(): NULL passed for poNew");
        return 0;
    }
    *out = ObjNew(HVMimeMsgO, HV_MIME_MSG_MAGIC, HV_MIME_MSG_FORMAT, MemGetDefaultPoolId());
    if (*out == nullptr) {
        trace(TRACE_NORMAL, "MimeCreateMsg(): Failed to create a HVMimeMsgO");
        return 0;
    }
    (*out)->major = 1;
    (*out)->minor = 0;
    if (root != nullptr && ObjIncRefCount(root))
        (*out)->root = root;
    return 1;
}

/* MimeWrite - the whole message through the output routine */
int32_t MimeWrite(HVMimeMsgO* msg, MimeOutputT output, void* context) {
    if (msg == nullptr || output == nullptr || msg->root == nullptr)
        return 0;
    char version[80];
    snprintf(version, sizeof version, "MIME-Version: %ld.%ld%s", long(msg->major), long(msg->minor), "\r\n");
    if (!output(version, context)) {
        trace(TRACE_NORMAL, "MimeWrite: could not even output version");
        return 0;
    }
    if (!writePart(msg->root, output, context) || !output("\r\n", context)) {
        trace(TRACE_NORMAL, "MimeWrite: could not output message");
        return 0;
    }
    trace(TRACE_VERBOSE, "MimeWrite: succeeded.");
    return 1;
}

/* MimeWriteToString - the rendering as one new pool string */
int32_t MimeWriteToString(char** out, HVMimeMsgO* msg) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    int64_t length = 0;
    if (!MimeWrite(msg, countLength, &length)) {
        trace(TRACE_NORMAL, "MimeWriteToString: couldn't even get msg length");
        return 0;
    }
    auto* text = static_cast<char*>(MemTryAllocateFromPool(length + 1, MemGetDefaultPoolId()));
    if (text == nullptr) {
        trace(TRACE_NORMAL, "MimeWriteToString: mem alloc failure");
        return 0;
    }
    CopyTarget target{text, text + length};
    if (!MimeWrite(msg, copyPiece, &target) || target.at != target.end) {
        trace(TRACE_NORMAL, "MimeWriteToString: inexplicable failure");
        MemFree(&text);
        return 0;
    }
    text[length] = '\0';
    *out = text;
    return 1;
}

/* MimeWriteToStream - the rendering written piece by piece to a stream */
int32_t MimeWriteToStream(HVMimeMsgO* msg, FILE* stream) {
    return stream != nullptr ? MimeWrite(msg, putToStream, stream) : 0;
}

} // extern "C"
