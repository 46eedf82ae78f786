/*
 * NAME
 *      ontapewrite - the on-tape index and the dummy saveset header written into a backup
 *      stream
 *
 * DESCRIPTION
 *      The index goes out plain: the stream's cipher is switched off for good before the
 *      first byte, and the segment-end limit is cleared so that the index and its end of
 *      set end segments of their own. While the index is written the stream ignores its free
 *      space (it was checked once, against the whole need) and marks the segment
 *      discardable; those flags and the excluded streams are put back however it ends.
 *
 * DIAGNOSTICS
 *      Traced under "PLGLIB"; failures are results of 0, traced with the step that failed.
 */
#include "plugin/ontapewrite.h"

#include <stdio.h>
#include <sys/stat.h>

#include <vector>

#include "core/datachannel.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/ontapeindex.h"
#include "plugin/plgjobmedia.h"
#include "plugin/tapefmt.h"

// Writes the on-tape index behind a backup and, as a separate service, a dummy saveset header.
// BackupStreamWriteIndex collects the file name, backup record and segment list from the job
// manager and hands them to BackupStreamWriteThisIndex, which checks them, settles whether the
// current media will do and sets the stream's flags. writeParts then sends the pieces through
// OutputObject and OutputIndex, whose layout is the one OnTapeIndexLocate reads back. The order of
// the pieces and the flush after the header are therefore part of the format, not a matter of
// taste.
HV_TRACE_MODULE("PLGLIB")

namespace {

const char* truth(int32_t v) {
    return v ? "TRUE" : "FALSE";
}

bool isStream(const void* p) {
    return p != nullptr && ObjCheckType(const_cast<void*>(p), BACKUP_STREAM_MAGIC) == 1;
}

// Gives the 0 that callers pass straight on, so a failing step is traced and left in one
// statement.
int32_t failed(const char* why) {
    ModuleTrace(1601, 0, TRACE_ALWAYS, "%s", why);
    return 0;
}

/* File - a stdio file closed however the caller leaves */
struct File {
    FILE* f = nullptr;
    ~File() {
        if (f != nullptr)
            fclose(f);
    }
};

/* indexSize - the size of the index file, or -1 (traced) */
int64_t indexSize(const char* path) {
    // The file is opened, not just looked up, so one that cannot be read is refused before the
    // media is touched. Anything but a regular file is refused as well, since its st_size would
    // not tell how many bytes a read yields.
    File in;
    in.f = fopen(path, "rb");
    if (in.f == nullptr) {
        ModuleTrace(1602, 0, TRACE_ALWAYS, "Failed to open index file '%s' to check size", path);
        return -1;
    }
    struct stat st {};
    if (fstat(fileno(in.f), &st) != 0 || !S_ISREG(st.st_mode)) {
        ModuleTrace(1603, 0, TRACE_ALWAYS, "Failed to get size of index file '%s'", path);
        return -1;
    }
    return int64_t(st.st_size);
}

/* staysHere - whether the index fits the current media: enough free space, no NDMP channel and
 * no block size that media must be chosen for */
bool staysHere(BackupStreamO* s, int64_t need) {
    void* select = nullptr;
    // Only the presence of the item matters; its value is not used.
    bool selecting = s->extensions != nullptr &&
                     ListGetExtensionItem(&select, s->extensions, MED_SELECT_BLOCK_SIZE_MAGIC) == 1;
    bool ndmp = s->channel != nullptr && DataChannelType(s->channel) == DATA_CHANNEL_NDMP;
    // Free space equal to the need is enough. One failing condition of the three sends the index
    // to other media.
    return s->freeSpace >= need && !ndmp && !selecting;
}

/* Saved - the stream's flags the index writer changes, put back when it goes */
struct Saved {
    // It must be constructed before the flags are changed, because the constructor copies their
    // present values. encrypting, segmentEndLimit and spaceRequired are not held here, so changes
    // to those outlast it.
    BackupStreamO* s;
    int32_t ignoreFreeSpace, discardSegment;
    void* excluded;
    explicit Saved(BackupStreamO* stream)
        : s(stream), ignoreFreeSpace(stream->ignoreFreeSpace), discardSegment(stream->discardSegment),
          excluded(nullptr) {}
    // Moves the list out of the stream instead of copying it: until the destructor runs, this
    // object holds the only pointer taken from that field, and the stream sees no exclusions.
    void takeExcluded() {
        excluded = s->excludedStreams;
        s->excludedStreams = nullptr;
    }
    ~Saved() {
        // A list set on the stream in the meantime is released before the old one goes back. If
        // none was taken, the field is left alone.
        if (excluded != nullptr) {
            ObjRelease(&s->excludedStreams);
            s->excludedStreams = excluded;
        }
        s->ignoreFreeSpace = ignoreFreeSpace;
        s->discardSegment = discardSegment;
    }
};

/* writeParts - header, alignment, the two records, the index and the trailer */
int32_t writeParts(BackupStreamO* s, const char* indexFile, MedMgrBackupRecordO* record, ListO* segments) {
    // A failure at any step returns at once and leaves what was already sent in the stream.
    int64_t start = 0, end = 0;
    BackupStreamCurrentPosition(s, &start);
    uint8_t* at = nullptr;
    int32_t free = 0, format = 0, filePosition = 0;
    // The space and its size are not used here; the call has to succeed before the media details
    // are asked for.
    if (BackupStreamGetSpace(s, &at, &free) != 1)
        return failed("Failed to get buffer for index header");
    BackupStreamGetMediaDetails(s, &format, &filePosition);
    hv::ScopedObject<TapeDataO> header, trailer;
    // Header and trailer are built as a pair for the same format and file position. The header
    // goes out now, while the trailer is kept until the index has been written.
    if (OnTapeIndexBuild(header.out(), trailer.out(), format, filePosition) != 1)
        return failed("Failed to build index header");
    if (BackupStreamSendData(s, header.p->data.data, header.p->data.size) != 1)
        return failed("Failed to output index header");
    // OnTapeIndexLocate rounds the header length up to a whole block to find the first record;
    // without this flush the record would start right behind the header and not be found.
    if (BackupStreamFlushBuffer(s) != 1)
        return failed("Failed to align stream to next block");
    // The record must come before the segment list, with no flush between them: the reader expects
    // the second tag directly behind the first object.
    if (OutputObject(s, ON_TAPE_INDEX_RECORD_TAG, record) != 1)
        return failed("Failed to output backup record");
    if (OutputObject(s, ON_TAPE_INDEX_SEGMENTS_TAG, segments) != 1)
        return failed("Failed to output segment list");
    if (OutputIndex(s, indexFile) != 1)
        return failed("Failed to output index");
    // Read a second time so that the file position reported at the end is the one after the index
    // went out, not the one the header was built with.
    BackupStreamGetMediaDetails(s, &format, &filePosition);
    // Taken after OutputIndex has flushed and before the trailer is written, so end - start covers
    // header, records, index and padding but not the trailer.
    BackupStreamCurrentPosition(s, &end);
    hv::ScopedObject<MsgAddressO> device(static_cast<MsgAddressO*>(BackupStreamGetDeviceAddress(s)));
    // ScopedObject releases the address on leaving, so it needs a reference of its own; without
    // this one it would drop the reference it was lent.
    if (device.p != nullptr)
        ObjIncRefCount(device.p);
    if (BackupStreamWriteTrailer(s, trailer.p != nullptr ? &trailer.p->data : nullptr) != 1)
        return failed("Failed to output trailer");
    UniqueT backupId = BackupStreamGetBackupId(s);
    // The job manager's answer is the result, so a failed report makes the whole call fail even
    // though the index is already in the stream.
    return PlgJobMgrIndexWritten(&backupId, device.p, filePosition, end - start);
}

} // namespace

extern "C" {

int32_t BackupStreamWriteIndex(BackupStreamO* stream) {
    ModuleTrace(1610, 0, TRACE_LIBNORMAL, "BackupStreamWriteIndex(%p)", static_cast<void*>(stream));
    int32_t result = 0;
    hv::ScopedObject<JmgrIndexDetailsO> details;
    hv::ScopedObject<MedMgrBackupRecordO> record;
    hv::ScopedObject<ListO> segments;
    if (PlgJobMgrRequestIndexDetails(reinterpret_cast<void**>(details.out())) != 1 || details.p == nullptr) {
        ModuleTrace(1611, 0, TRACE_ALWAYS, "No index filename received from job manager");
    } else if (details.p->success != 1 || details.p->text == nullptr) {
        ModuleTrace(1612, 0, TRACE_ALWAYS, "Invalid details received from job manager");
    } else {
        // A missing record or segment list is only traced here. BackupStreamWriteThisIndex refuses
        // a null for either, so the result is still 0.
        if (PlgJobMgrRequestBackupRecord(reinterpret_cast<void**>(record.out())) == 1)
            ModuleTrace(1613, 0, TRACE_LIBNORMAL, "Have backup record from Job Manager");
        else
            ModuleTrace(1614, 0, TRACE_ALWAYS, "Failed to load backup record data");
        int32_t count = 0;
        bool listed = PlgJobMgrRequestSegmentList(segments.out()) == 1 && segments.p != nullptr;
        if (listed)
            ListGetItemCount(segments.p, &count);
        if (listed)
            ModuleTrace(1615, 0, TRACE_LIBNORMAL, "Have segment list with %ld entries from Job Manager",
                        static_cast<long>(count));
        else
            ModuleTrace(1616, 0, TRACE_ALWAYS, "Failed to load backup segment list");
        ModuleTrace(1617, 0, TRACE_LIBNORMAL, "Writing indexfile: '%s'", details.p->text);
        // The path belongs to details, which must therefore live until this call returns.
        result = BackupStreamWriteThisIndex(stream, details.p->text, record.p, segments.p);
    }
    ModuleTrace(1618, 0, TRACE_LIBNORMAL, "%s = BackupStreamWriteIndex(%p)", truth(result),
                static_cast<void*>(stream));
    return result;
}

int32_t BackupStreamWriteThisIndex(BackupStreamO* stream, const char* indexFile, MedMgrBackupRecordO* record,
                                   ListO* segments) {
    int32_t count = 0;
    if (!isStream(stream) || indexFile == nullptr || record == nullptr ||
        ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC) != 1 || segments == nullptr ||
        ObjCheckType(segments, LIST_MAGIC) != 1)
        return 0;
    ListGetItemCount(segments, &count);
    // A list without segments is refused like a missing one, before the stream is changed.
    if (count < 1)
        return 0;
    Saved saved(stream);
    stream->encrypting = 0; /* the on-tape index is never enciphered */
    // This and encrypting are changed ahead of the checks below, so they stay changed even when
    // the call goes on to fail.
    stream->segmentEndLimit = 0;
    if (stream->down)
        return 0;
    int64_t size = indexSize(indexFile);
    if (size < 0)
        return 0;
    // Two whole blocks are added because the dummy header, tags, sizes and padding are not counted
    // otherwise. An index of 1000000 bytes, a record of 400 and a list of 600 with blocks of 65536
    // need 1132072.
    int64_t need =
        size + ObjSerializedSize(record) + ObjSerializedSize(segments) + 2 * int64_t(stream->blockSize);
    ModuleTrace(1620, 0, TRACE_LIBNORMAL, "Have %lld Bytes for available for on-tape index, Need %lld",
                static_cast<long long>(stream->freeSpace), static_cast<long long>(need));
    if (!staysHere(stream, need)) {
        ModuleTrace(1621, 0, TRACE_LIBNORMAL, "Need new media for on-tape index");
        // The need is stored before the disconnect, so it is already in place when the stream next
        // looks for media.
        stream->spaceRequired = need;
        BackupStreamDisconnect(stream);
    }
    // This has to follow staysHere, which looks for the same item: removed earlier, it could no
    // longer force the change of media.
    if (stream->extensions != nullptr)
        ListRemoveExtensionItem(stream->extensions, MED_SELECT_BLOCK_SIZE_MAGIC);
    // From here on the stream carries the three temporary changes; saved undoes them when this
    // function returns, after writeParts has finished.
    saved.takeExcluded();
    stream->discardSegment = 1;
    stream->ignoreFreeSpace = 1;
    return writeParts(stream, indexFile, record, segments);
}

int32_t BackupStreamWriteDummyHeader(TapeDataO** trailer, BackupStreamO* stream, const char* savesetName,
                                     const char* fileName) {
    // On success the caller owns *trailer and has to write it behind the data. *trailer must come
    // in null or holding an object, as the old one is released.
    if (!isStream(stream) || stream->down || trailer == nullptr)
        return 0;
    uint8_t* at = nullptr;
    int32_t free = 0, format = 0, filePosition = 0;
    // The flush comes first so that the dummy header starts on a block of its own, and the media
    // details are read only once space has been obtained.
    if (BackupStreamFlushBuffer(stream) != 1 || BackupStreamGetSpace(stream, &at, &free) != 1 ||
        BackupStreamGetMediaDetails(stream, &format, &filePosition) != 1)
        return 0;
    if (format == TAPE_FORMAT_CPIO) {
        ModuleTrace(1630, 0, TRACE_LIBNORMAL, "Backup media in CPIO");
    } else if (format == TAPE_FORMAT_MTF) {
        ModuleTrace(1631, 0, TRACE_LIBNORMAL, "Backup media in MTF");
    } else {
        ModuleTrace(1632, 0, TRACE_ALWAYS, "Should not see this ! Unknown media type, default to CPIO");
        format = TAPE_FORMAT_CPIO;
    }
    hv::ScopedObject<TapeDataO> header;
    ObjRelease(trailer);
    // If sending fails after this point, *trailer stays set and is still the caller's to release.
    if (TapeCreateDummySaveset(header.out(), trailer, format, filePosition, savesetName, fileName) != 1)
        return failed("Failed to create dummy saveset info");
    ModuleTrace(1633, 0, TRACE_LIBNORMAL, "Sending dummy saveset data (%ld bytes)",
                static_cast<long>(header.p->data.size));
    if (BackupStreamSendData(stream, header.p->data.data, header.p->data.size) != 1)
        return 0;
    // Pads the header out, so that what the caller sends next begins on a new block.
    int32_t result = BackupStreamFlushBuffer(stream);
    ModuleTrace(1634, 0, TRACE_LIBNORMAL, "Wrote dummy saveset = %s", truth(result));
    return result;
}

int32_t OutputObject(BackupStreamO* stream, uint32_t tag, void* object) {
    ModuleTrace(1640, 0, TRACE_LIBVERBOSE, "OutputObject(%p, 0x%lx, %p)", static_cast<void*>(stream),
                static_cast<unsigned long>(tag), object);
    if (!isStream(stream) || object == nullptr)
        return 0;
    // A size of 0 or less is refused, as the reader could make nothing of a record without a body.
    int32_t size = ObjSerializedSize(object);
    if (size <= 0)
        return 0;
    // Eight bytes go in front of the object: the tag at 0 and the size at 4, both little-endian.
    // An object of 300 bytes makes a record of 308, and the size field says 300.
    std::vector<uint8_t> bytes(size_t(size) + 8);
    int32_t written = size;
    // written goes in as the room available and comes back as the bytes used. The two must agree,
    // because the reader skips by the stored size and would look for the next tag in the wrong
    // place.
    if (ObjSerializeToMemory(object, bytes.data() + 8, &written) != 1 || written != size)
        return failed("Serialised object differs from its computed size");
    hv::PutLe32(bytes.data(), tag);
    hv::PutLe32(bytes.data() + 4, uint32_t(size));
    return BackupStreamSendData(stream, bytes.data(), int32_t(bytes.size()));
}

int32_t OutputIndex(BackupStreamO* stream, const char* indexFile) {
    ModuleTrace(1641, 0, TRACE_LIBNORMAL, "OutputIndex(%p, %s)", static_cast<void*>(stream),
                indexFile != nullptr ? indexFile : "(null)");
    if (!isStream(stream) || indexFile == nullptr)
        return 0;
    File in;
    in.f = fopen(indexFile, "rb");
    struct stat st {};
    // The size is taken from the open handle, so it belongs to the same file that is read below,
    // even if the path is replaced meanwhile.
    if (in.f == nullptr || fstat(fileno(in.f), &st) != 0)
        return 0;
    ModuleTrace(1642, 0, TRACE_LIBVERBOSE, "Opened result file ok");
    uint8_t size[8];
    // The index has no tag, only this 64-bit size in front. It is sent before the content, so the
    // content must then match it exactly.
    hv::PutLe64(size, uint64_t(st.st_size));
    if (BackupStreamSendData(stream, size, 8) != 1)
        return 0;
    int64_t left = int64_t(st.st_size);
    for (;;) {
        uint8_t* at = nullptr;
        int32_t free = 0;
        // The file is read straight into the stream's own buffer; nothing counts as written until
        // BackupStreamSpaceUsed is told how much was filled.
        if (BackupStreamGetSpace(stream, &at, &free) != 1)
            return 0;
        size_t got = fread(at, 1, size_t(free), in.f);
        ModuleTrace(1643, 0, TRACE_LIBVERBOSE, "Read %ld bytes index", static_cast<long>(got));
        // More bytes than left means the file grew. With a size of 100 and room for 64, the first
        // read leaves 36; a file grown to 120 then yields 56 and fails here.
        if (ferror(in.f) || int64_t(got) > left)
            return failed("Failed to read index file");
        left -= int64_t(got);
        if (BackupStreamSpaceUsed(stream, int32_t(got)) != 1)
            return 0;
        // Only a read that does not fill the space ends the loop. A file of 128 bytes read 64 at a
        // time takes a third pass that reads 0 bytes and finishes here.
        if (got < size_t(free)) {
            ModuleTrace(1644, 0, TRACE_LIBVERBOSE, "Read final block");
            if (left != 0) /* the file shrank since it was opened */
                return failed("Index file ended early");
            return BackupStreamFlushBuffer(stream);
        }
    }
}

} // extern "C"
