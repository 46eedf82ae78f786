/*
 * NAME
 *      mtfscript - the data plug-in's media format 2 operations
 *
 * DESCRIPTION
 *      Backing up: one MTF_CONTEXT for the run's backup stream; every entry goes through
 *      MtfWriteFileIntroToStream with its file status, a file's bytes follow as one "STAN"
 *      stream, and a file trailer ends each entry. Where each entry lies ("KIND START END
 *      PATH", END just past its file trailer) is appended to $HVHOME/dataplugin/index, the
 *      plug-in's backup index. Restoring: each index line is read back with the stream
 *      parsers from a restore stream positioned at [START, END - 1]; a file's data goes to
 *      OUTDIR/N for the N-th line, and "item KIND SIZE MTIME RESULT" is noted.
 */
#include "mtfscript.h"

#include "filesend.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "plugin/mtf.h"
#include "plugin/mtfblocks.h"
#include "plugin/mtfparse.h"

namespace {

MtfContextO* gWriting = nullptr;
int64_t gIntroAt = -1, gTrailerEnd = -1; /* of the last mtfintro and mtftrailer */
std::vector<uint8_t> gBuffer(1 << 16);

std::string flag(int32_t r) {
    return r == 1 ? "1" : "0";
}

MtfContextO* writing() {
    if (gWriting == nullptr)
        MtfInitializeContext(&gWriting);
    return gWriting;
}

int64_t backupAt(BackupStreamO* stream) {
    int64_t at = -1;
    BackupStreamCurrentPosition(stream, &at);
    return at;
}

/* description - a new stream description of the type, length and name */
MediaFormatDataStreamO* description(int32_t type, int64_t length, const std::string& name) {
    MediaFormatDataStreamO* d = nullptr;
    if (!MtfDataStreamCreate(&d))
        return nullptr;
    hv::PutLe32(static_cast<uint8_t*>(d->desc.data) + MTF_DESC_TYPE_AT, uint32_t(type));
    d->length = length;
    if (!name.empty()) {
        d->name = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        d->nameLength = int32_t(name.size());
    }
    return d;
}

/* dataStream - a stream of the type holding the file, then its trailer */
int32_t dataStream(BackupStreamO* stream, int32_t type, const std::string& path, const std::string& name,
                   int32_t* skip) {
    std::error_code error;
    int64_t size = int64_t(std::filesystem::file_size(path, error));
    if (error)
        return 0;
    MediaFormatDataStreamO* d = description(type, size, name);
    int32_t r = d != nullptr && MtfWriteStreamHeaderToStream(skip, writing(), stream, d) == 1 ? 1 : 0;
    ObjRelease(&d);
    if (r == 1 && *skip == 0)
        r = FileSendBytes(stream, path, size) && MtfWriteStreamTrailerToStream(writing(), stream) == 1;
    return r;
}

/* entry - one file or directory, written under the name; its index line appended */
bool entry(BackupStreamO* stream, const std::string& local, const std::string& name, std::ofstream& index) {
    SysStatT status{};
    if (FileStat(&status, local.c_str(), 0) != 1)
        return false;
    bool isDirectory = (status.mode & 0xf000) == 0x4000;
    int64_t start = -1;
    if (MtfWriteFileIntroToStream(&start, writing(), stream, name.c_str(), &status) != 1)
        return false;
    if (start < 0)
        return true; /* the directory block was written already */
    int32_t skip = 0;
    if (!isDirectory && dataStream(stream, MTF_STREAM_TYPE_STANDARD, local, "", &skip) != 1)
        return false;
    if (MtfWriteFileTrailerToStream(writing(), stream) != 1)
        return false;
    index << (isDirectory ? "dir " : "file ") << start << " " << backupAt(stream) << " " << name << "\n";
    return true;
}

/* tree - the directory and everything below it, a directory before its entries, by name */
bool tree(BackupStreamO* stream, const std::string& root, std::ofstream& index, int* count) {
    if (!entry(stream, root, root, index))
        return false;
    ++*count;
    std::vector<std::filesystem::directory_entry> entries;
    for (const auto& e : std::filesystem::directory_iterator(root))
        entries.push_back(e);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
        if (!e.is_directory()) {
            if (!entry(stream, e.path().string(), e.path().string(), index))
                return false;
            ++*count;
        }
    }
    for (const auto& e : entries)
        if (e.is_directory() && !tree(stream, e.path().string(), index, count))
            return false;
    return true;
}

/* streams - the entry's streams up to its pad, "stream TYPE LENGTH NAMELENGTH STANDARD UNKNOWN"
 * (and the stream's name when it has one) noted for each; a standard stream's data goes to out
 * when given */
bool streams(MtfContextO* context, RestoreStreamO* restore, FILE* out, std::string& noted) {
    for (;;) {
        MediaFormatDataStreamO* s = nullptr;
        if (MtfParseStreamHeaderFromStream(&s, context, restore) != 1) {
            ObjRelease(&s);
            return false;
        }
        bool padding = s->padding != 0, standard = s->standard != 0;
        int64_t length = s->length;
        noted += "\nstream " + std::to_string(int32_t(hv::GetLe32(s->desc.data))) + " " +
                 std::to_string(length) + " " + std::to_string(s->nameLength) + " " +
                 std::to_string(s->standard) + " " + std::to_string(s->unknown) +
                 (s->name != nullptr && s->name[0] != '\0' ? " " + std::string(s->name) : "");
        ObjRelease(&s);
        if (padding)
            return true;
        if (standard && out != nullptr) {
            for (int64_t left = length; left > 0;) {
                int32_t n = int32_t(std::min<int64_t>(left, int64_t(gBuffer.size())));
                if (RestoreStreamReadData(restore, gBuffer.data(), n) != 1 ||
                    fwrite(gBuffer.data(), 1, size_t(n), out) != size_t(n))
                    return false;
                left -= n;
            }
        } else if (length > 0 && RestoreStreamSpace(restore, length) != 1) {
            return false;
        }
        if (MtfParseStreamTrailerFromStream(context, restore) != 1)
            return false;
    }
}

/* readEntry - the entry at the stream's position: "KIND SIZE MTIME" and its streams */
int32_t readEntry(MtfContextO* context, RestoreStreamO* restore, FILE* out, std::string& noted) {
    SysStatT* status = nullptr;
    int32_t r = MtfParseFileHeaderFromStream(context, restore, &status, 1);
    if (r == 1 && status != nullptr) {
        noted += std::string((status->mode & 0xf000) == 0x4000 ? " dir " : " file ") +
                 std::to_string(status->size) + " " + std::to_string(status->modifyTime);
        r = streams(context, restore, out, noted) ? 1 : 0;
    }
    ObjRelease(&status);
    return r;
}

std::string restoreIndex(RestoreStreamO* restore, const std::string& indexPath, const std::string& outDir) {
    MtfContextO* context = nullptr;
    MtfInitializeContext(&context);
    std::ifstream index(indexPath);
    std::string kind, path, lines;
    int64_t start = 0, end = 0;
    int32_t r = restore != nullptr && context != nullptr ? 1 : 0;
    int n = 0;
    while (r == 1 && index >> kind >> start >> end && std::getline(index, path)) {
        ++n;
        std::string noted;
        FILE* out = fopen((outDir + "/" + std::to_string(n)).c_str(), "wb");
        r = out != nullptr && RestoreStreamSeek(restore, start, end - 1) == 1
                ? readEntry(context, restore, out, noted)
                : 0;
        if (out != nullptr)
            fclose(out);
        lines += "item" + noted.substr(0, noted.find('\n')) + " " + flag(r) + "\n";
    }
    MtfReleaseContext(&context);
    return lines + "mtfrestore " + flag(r) + " " + std::to_string(n);
}

} // namespace

std::string MtfScriptStep(const std::string& op, std::istringstream& words, BackupStreamO* backup,
                          RestoreStreamO* restore, const std::string& dir) {
    if (op == "mtfsset")
        return op + " " + flag(MtfWriteSsetToStream(writing(), backup));
    if (op == "mtftree" || op == "mtffile") {
        std::string local, name;
        words >> local >> name;
        std::ofstream index(dir + "/index", std::ios::app);
        int count = 0;
        int64_t before = backupAt(backup);
        bool ok = op == "mtftree" ? tree(backup, local, index, &count)
                                  : entry(backup, local, name.empty() ? local : name, index);
        return op + " " + flag(ok ? 1 : 0) + " " +
               (op == "mtftree" ? std::to_string(count) : std::to_string(before)) + " " +
               std::to_string(backupAt(backup));
    }
    if (op == "mtfintro") { /* an entry without file status, as a name alone */
        std::string name;
        words >> name;
        int64_t at = -1;
        int32_t r = MtfWriteFileIntroToStream(&at, writing(), backup, name.c_str(), nullptr);
        gIntroAt = at;
        return op + " " + flag(r) + " " + std::to_string(at);
    }
    if (op == "mtfstream") { /* a stream of a type holding a file, with an optional name */
        int32_t type = 0, skip = 0;
        std::string path, name;
        words >> type >> path >> name;
        int32_t r = dataStream(backup, type, path, name, &skip);
        return op + " " + flag(r) + " " + std::to_string(skip);
    }
    if (op == "mtftrailer") {
        int32_t r = MtfWriteFileTrailerToStream(writing(), backup);
        gTrailerEnd = backupAt(backup);
        return op + " " + flag(r) + " " + std::to_string(backupAt(backup));
    }
    if (op == "mtfend")
        return op + " " + flag(MtfWriteSavesetTrailerToStream(writing(), backup));
    if (op == "mtfdummy") {
        std::string name;
        words >> name;
        return op + " " + flag(MtfWriteDummySavesetToStream(backup, name.c_str()));
    }
    if (op == "mtfdummyend")
        return op + " " + flag(MtfWriteDummySavesetTrailerToStream(backup));
    if (op == "mtfrestore") {
        std::string index, outDir;
        words >> index >> outDir;
        return restoreIndex(restore, index, outDir);
    }
    if (op == "mtfsetheader") { /* the saveset header at the start of the stream */
        MtfContextO* context = nullptr;
        MtfInitializeContext(&context);
        int32_t r =
            RestoreStreamSeek(restore, 0, 1023) == 1 ? MtfParseSavesetHeaderFromStream(context, restore) : 0;
        MtfReleaseContext(&context);
        return op + " " + flag(r);
    }
    if (op == "mtfread") { /* an entry read at a position, on a plain or a legacy context */
        int64_t at = 0, last = 0;
        std::string from, legacy;
        words >> from;
        if (from == "last") { /* the last mtfintro's entry, up to the last mtftrailer's end */
            at = gIntroAt;
            last = gTrailerEnd - 1;
        } else {
            at = std::stoll(from);
            words >> last;
        }
        words >> legacy;
        MtfContextO* context = nullptr;
        if (legacy == "legacy")
            MtfInitializeContextLegacy(&context);
        else
            MtfInitializeContext(&context);
        std::string noted;
        int32_t r =
            RestoreStreamSeek(restore, at, last) == 1 ? readEntry(context, restore, nullptr, noted) : 0;
        MtfReleaseContext(&context);
        return op + " " + flag(r) + noted;
    }
    return {};
}

void MtfScriptEnd() {
    MtfReleaseContext(&gWriting);
}
