// The media-format context: made only for the two formats, holding its stream, and refusing
// anything but its own kind.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "coretest.h"
#include "plugin/cpio.h"
#include "plugin/mediafmt.h"
#include "plugin/mtf.h"

namespace {

// Builds contexts over one small tape data object that stands in for a stream, then checks what
// each context holds. The accepted formats are run first, each context being released before the
// next is made. The refused formats, null arguments and a wrongly typed object follow, and the
// shared stream is released last because the contexts point at it.
class MediaFormat : public hvtest::CoreTest {
protected:
    MediaFormat() { checkBlocks_ = false; }
};

TEST_F(MediaFormat, ContextsAreMadeForCpioAndMtfOnly) {
    TapeDataO* stream = nullptr; /* any object stands for the stream here */
    ASSERT_EQ(MtfTapeDataCreate(&stream, 4), 1);
    struct Case {
        int32_t format;
        uint32_t kind;
    } cases[] = {{1, CPIO_CONTEXT_MAGIC}, {2, MTF_CONTEXT_MAGIC}};
    for (const Case& c : cases) {
        MediaFormatO* context = nullptr;
        ASSERT_EQ(MediaFormatInitialize(&context, stream, c.format), 1);
        EXPECT_EQ(context->code, c.format);
        EXPECT_EQ(ObjCheckType(context->format, c.kind), 1);
        EXPECT_EQ(context->stream, stream);
        EXPECT_EQ(MediaFormatRelease(&context), 1);
        EXPECT_EQ(context, nullptr);
    }
    // The legacy form differs from the plain one by a flag inside the format's own context, so the
    // test has to look through the cast.
    MediaFormatO* legacy = nullptr;
    ASSERT_EQ(MediaFormatInitializeLegacy(&legacy, stream, 2), 1);
    EXPECT_EQ(static_cast<MtfContextO*>(legacy->format)->legacy, 1);
    MediaFormatRelease(&legacy);

    // A refused format must leave the caller's pointer null, so there is nothing to release
    // afterwards.
    for (int32_t format : {0, 3, 4, 5, 6}) {
        MediaFormatO* context = nullptr;
        EXPECT_EQ(MediaFormatInitialize(&context, stream, format), 0) << format;
        EXPECT_EQ(context, nullptr);
    }
    MediaFormatO* context = nullptr;
    EXPECT_EQ(MediaFormatInitialize(&context, nullptr, 1), 0) << "no stream";
    int32_t skip = 0;
    EXPECT_EQ(MediaFormatWriteSavesetHeader(reinterpret_cast<MediaFormatO*>(stream)), 0) << "not a context";
    EXPECT_EQ(MediaFormatWriteStreamHeader(&skip, nullptr, nullptr), 0);
    EXPECT_EQ(MediaFormatRelease(&context), 0);
    ObjRelease(&stream);
}

} // namespace
