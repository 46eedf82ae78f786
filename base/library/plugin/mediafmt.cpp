/*
 * NAME
 *      mediafmt - the media-format calls dispatched on the context's format code
 *
 * DIAGNOSTICS
 *      Traced under "MEDIAFMT".
 */
#include "plugin/mediafmt.h"

#include "core/memory.h"
#include "hv/tracemodule.h"
#include "plugin/cpio.h"
#include "plugin/mtfblocks.h"
#include "plugin/mtfparse.h"

HV_TRACE_MODULE("MEDIAFMT")

namespace {

constexpr int32_t kCpio = 1;
constexpr int32_t kMtf = 2;

int32_t done(int32_t result, const char* name) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "%s = %s", result == 1 ? "TRUE" : "FALSE", name);
    return result == 1 ? 1 : 0;
}

/* code - the context's format code, or 0 (traced) when it holds neither format */
int32_t code(MediaFormatO* context) {
    if (context == nullptr || ObjCheckType(context, MEDIA_FORMAT_MAGIC) != 1)
        return 0;
    if (context->code == kCpio || context->code == kMtf)
        return context->code;
    ModuleTrace(2, 0, TRACE_ALWAYS, "Unsupported Tape format type requested");
    return 0;
}

CpioContextO* cpio(MediaFormatO* c) {
    return static_cast<CpioContextO*>(c->format);
}
MtfContextO* mtf(MediaFormatO* c) {
    return static_cast<MtfContextO*>(c->format);
}
BackupStreamO* backup(MediaFormatO* c) {
    return static_cast<BackupStreamO*>(c->stream);
}
RestoreStreamO* restore(MediaFormatO* c) {
    return static_cast<RestoreStreamO*>(c->stream);
}

int32_t initialize(MediaFormatO** out, void* stream, int32_t format, bool legacy) {
    ModuleTrace(3, 0, TRACE_LIBNORMAL, "MediaFormatInitialise(%p, %p, %d)", static_cast<void*>(out), stream,
                format);
    if (out == nullptr || stream == nullptr || ObjCheck(stream) != 1)
        return 0;
    if (format != kCpio && format != kMtf) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Unsupported Tape format type requested");
        return 0;
    }
    MediaFormatO* c = nullptr;
    if (!ObjCreate(&c, MediaFormatO, MEDIA_FORMAT_MAGIC, MEDIA_FORMAT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    int32_t made = 0;
    if (format == kCpio) {
        CpioContextO* f = nullptr;
        made = CpioInitializeContext(&f);
        c->format = f;
    } else {
        MtfContextO* f = nullptr;
        made = legacy ? MtfInitializeContextLegacy(&f) : MtfInitializeContext(&f);
        c->format = f;
    }
    if (made != 1) {
        ObjRelease(&c);
        return 0;
    }
    ObjIncRefCount(stream);
    c->stream = stream;
    c->code = format;
    ObjRelease(out);
    *out = c;
    return 1;
}

int32_t dummyFormat(BackupStreamO* stream) {
    uint8_t* pointer = nullptr;
    int32_t free = 0, format = 0, filePosition = 0;
    if (BackupStreamGetSpace(stream, &pointer, &free) != 1 ||
        BackupStreamGetMediaDetails(stream, &format, &filePosition) != 1)
        return 0;
    if (format != kCpio && format != kMtf) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Unsupported Tape format type requested");
        return 0;
    }
    return format;
}

} // namespace

extern "C" {

int32_t MediaFormatInitialize(MediaFormatO** out, void* stream, int32_t format) {
    return done(initialize(out, stream, format, false), "MediaFormatInitialize");
}

int32_t MediaFormatInitializeLegacy(MediaFormatO** out, void* stream, int32_t format) {
    return done(initialize(out, stream, format, true), "MediaFormatInitializeLegacy");
}

int32_t MediaFormatRelease(MediaFormatO** context) {
    if (context == nullptr || *context == nullptr || ObjCheckType(*context, MEDIA_FORMAT_MAGIC) != 1)
        return done(0, "MediaFormatRelease");
    ObjRelease(context); /* its format context and its stream reference go with it */
    return done(1, "MediaFormatRelease");
}

int32_t MediaFormatWriteSavesetHeader(MediaFormatO* context) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioWriteSsetToStream(cpio(context), backup(context));
        break;
    case kMtf:
        r = MtfWriteSsetToStream(mtf(context), backup(context));
        break;
    }
    return done(r, "MediaFormatWriteSavesetHeader");
}

int32_t MediaFormatWriteSavesetTrailer(MediaFormatO* context) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioWriteSavesetTrailerToStream(cpio(context), backup(context));
        break;
    case kMtf:
        r = MtfWriteSavesetTrailerToStream(mtf(context), backup(context));
        break;
    }
    return done(r, "MediaFormatWriteSavesetTrailer");
}

int32_t MediaFormatWriteFileHeader(int64_t* position, MediaFormatO* context, const char* name,
                                   SysStatT* attributes) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioWriteFileIntroToStream(position, cpio(context), backup(context), name, attributes);
        break;
    case kMtf:
        r = MtfWriteFileIntroToStream(position, mtf(context), backup(context), name, attributes);
        break;
    }
    return done(r, "MediaFormatWriteFileHeader");
}

int32_t MediaFormatWriteFileHeaderWithSize(int64_t* position, MediaFormatO* context, const char* name,
                                           SysStatT* attributes) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioWriteFileIntroToStreamWithSize(position, cpio(context), backup(context), name, attributes);
        break;
    case kMtf:
        r = MtfWriteFileIntroToStream(position, mtf(context), backup(context), name, attributes);
        break;
    }
    return done(r, "MediaFormatWriteFileHeaderWithSize");
}

int32_t MediaFormatWriteStreamHeader(int32_t* skip, MediaFormatO* context,
                                     MediaFormatDataStreamO* description) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioWriteStreamHeaderToStream(skip, cpio(context), backup(context), description);
        break;
    case kMtf:
        r = MtfWriteStreamHeaderToStream(skip, mtf(context), backup(context), description);
        break;
    }
    return done(r, "MediaFormatWriteStreamHeader");
}

int32_t MediaFormatWriteStreamTrailer(MediaFormatO* context) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioWriteStreamTrailerToStream(cpio(context), backup(context));
        break;
    case kMtf:
        r = MtfWriteStreamTrailerToStream(mtf(context), backup(context));
        break;
    }
    return done(r, "MediaFormatWriteStreamTrailer");
}

int32_t MediaFormatWriteFileTrailer(MediaFormatO* context) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioWriteFileTrailerToStream(cpio(context), backup(context));
        break;
    case kMtf:
        r = MtfWriteFileTrailerToStream(mtf(context), backup(context));
        break;
    }
    return done(r, "MediaFormatWriteFileTrailer");
}

int32_t MediaFormatParseFileHeader(SysStatT** attributes, MediaFormatO* context, int32_t flags) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioParseFileHeaderFromStream(cpio(context), restore(context), attributes);
        break;
    case kMtf:
        r = MtfParseFileHeaderFromStream(mtf(context), restore(context), attributes, flags);
        break;
    }
    return done(r, "MediaFormatParseFileHeader");
}

int32_t MediaFormatParseStreamHeader(MediaFormatDataStreamO** description, MediaFormatO* context) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioParseStreamHeaderFromStream(description, cpio(context), restore(context));
        break;
    case kMtf:
        r = MtfParseStreamHeaderFromStream(description, mtf(context), restore(context));
        break;
    }
    return done(r, "MediaFormatParseStreamHeader");
}

int32_t MediaFormatParseStreamTrailer(MediaFormatO* context) {
    int32_t r = 0;
    switch (code(context)) {
    case kCpio:
        r = CpioParseStreamTrailerFromStream(cpio(context), restore(context));
        break;
    case kMtf:
        r = MtfParseStreamTrailerFromStream(mtf(context), restore(context));
        break;
    }
    return done(r, "MediaFormatParseStreamTrailer");
}

int32_t MediaFormatWriteDummySaveset(BackupStreamO* stream, const char* name) {
    int32_t r = 0;
    switch (dummyFormat(stream)) {
    case kCpio:
        r = CpioWriteDummySavesetToStream(stream, name);
        break;
    case kMtf:
        r = MtfWriteDummySavesetToStream(stream, name);
        break;
    }
    return done(r, "MediaFormatWriteDummySaveset");
}

int32_t MediaFormatWriteDummySavesetTrailer(BackupStreamO* stream) {
    int32_t r = 0;
    switch (dummyFormat(stream)) {
    case kCpio:
        r = CpioWriteDummySavesetTrailerToStream(stream);
        break;
    case kMtf:
        r = MtfWriteDummySavesetTrailerToStream(stream);
        break;
    }
    return done(r, "MediaFormatWriteDummySavesetTrailer");
}

} // extern "C"
