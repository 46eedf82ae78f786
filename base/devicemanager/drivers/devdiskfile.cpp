/*
 * devdiskfile - the disk-file driver ("Disk", class 1005120): a directory on a local file
 * system is the drive and a pre-sized file in it the loaded medium, in the disk media
 * format of devdisk.cpp.
 *
 * A drive directory holds at most one medium entry: a file of any name, or ".media", whose
 * text names a medium file elsewhere; a second entry makes the drive ambiguous (empty).
 * ".clean..." is a cleaning medium, ".serial" the drive's serial number (first line, line
 * end included), ".bad" a stanza file of simulated fail rates, ".bad.lck" nothing. The
 * driver never creates, extends or renames a medium file: moving media is the library's
 * business. A ".media" reference is followed only to a regular file and never through a
 * symbolic link; a reference to a missing file loads as an empty drive (264). The disk
 * context's sync is fdatasync of the medium file: a write-back error of the file system
 * comes out there, after writes that all succeeded. Positioning first makes sure that the
 * open medium is still the file its path names, and opens it again when it is not (the file
 * system under the drive was mounted again).
 *
 * Writes go to the page cache. So that the sync at a segment's end does not have the whole
 * segment to write out in one go while the data channel stands still, the driver asks the
 * kernel to start writing each run of 8 MiB written in a row (sync_file_range with
 * SYNC_FILE_RANGE_WRITE: it starts the write-back and waits for nothing), and the disk works
 * while the next blocks come. Nothing about durability changes: a segment counts as written
 * only after the sync, and a write-back error still comes out there.
 *
 * DISK_FILE_FD "s;s;i;i;i;i;i;" (medium path, reference path, descriptor or -1, fail
 * rates read, write, position, end of media) is the disk context's device object;
 * DEV_DISK_FILE_FIND_DATA "b;s;s;s;i;o;o;" the result of one directory scan.
 * diskdevices.cfg [Drives] "Location" keys name the drives a device scan reports. Traces
 * go under "DISKFILE".
 */
#include "devdiskfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/cfg.h"
#include "core/dirscan.h"
#include "core/file.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/stnzlist.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "devdisk.h"
#include "hv/tracemodule.h"
#include "poolobj.h"

HV_TRACE_MODULE("DISKFILE")

namespace {

using devmgr::newObject;
using devmgr::poolString;
using devmgr::setPoolString;

constexpr int32_t kPhysicalBlock = 4096;
constexpr size_t kLargestReference = 4096;

const char* drivePath(DevMgrDevFdO* device) {
    if (device == nullptr)
        return "";
    if (device->oDeviceFd != nullptr && ObjCheckType(device->oDeviceFd, DRIVE_FD_MAGIC)) {
        auto* drive = static_cast<DevDriveFdO*>(device->oDeviceFd);
        if (drive->name != nullptr && drive->name[0] != '\0')
            return drive->name;
    }
    return device->pszName != nullptr ? device->pszName : "";
}

bool isDirectory(const char* path) {
    struct stat s;
    return path[0] != '\0' && stat(path, &s) == 0 && S_ISDIR(s.st_mode);
}

DiskFileFdO* fileOf(DevDiskContextO* context) {
    if (context == nullptr || context->deviceHandle == nullptr ||
        !ObjCheckType(context->deviceHandle, DISK_FILE_FD_MAGIC))
        return nullptr;
    return static_cast<DiskFileFdO*>(context->deviceHandle);
}

void closeFile(DiskFileFdO* file) {
    if (file != nullptr && file->fileHandle >= 0) {
        close(file->fileHandle);
        file->fileHandle = -1;
    }
}

/* readText - a small file's whole text; false when it cannot be read */
bool readText(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out->clear();
    char buffer[1024];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0 && out->size() <= kLargestReference)
        out->append(buffer, size_t(got));
    close(fd);
    return got >= 0 && out->size() <= kLargestReference;
}

/* firstLine - the first line of a file, at most 249 characters, its line end kept */
bool firstLine(const std::string& path, std::string* out) {
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr)
        return false;
    char line[250];
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (got)
        *out = line;
    return got;
}

void addSerialOption(ListO* list, const std::string& serial) {
    StnzT* stanza = nullptr;
    if (!StnzCreate(&stanza, "Device", "Serial Number", 4))
        return;
    StnzSetKeywordFromString(&stanza, "Tab Name", "Configuration", 1);
    StnzSetKeywordFromString(&stanza, "Type", "String", 1);
    StnzSetKeywordFromString(&stanza, "Label", "Device Serial Number", 1);
    StnzSetKeywordFromString(&stanza, "Value", serial.c_str(), 1);
    if (!StnzListReplaceStanza(list, stanza))
        StnzRelease(&stanza);
}

std::string lastComponent(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* scanDrive - one directory scan into a new find data (null when it cannot be made) */
DiskFileFindDataO* scanDrive(const char* directory, ListO* serialList) {
    auto* find = newObject<DiskFileFindDataO>(DEV_DISK_FILE_FIND_DATA_MAGIC, DEV_DISK_FILE_FIND_DATA_FORMAT);
    if (find == nullptr)
        return nullptr;
    if (serialList != nullptr) {
        ObjIncRefCount(serialList);
        find->serialList = serialList;
    }
    DirScanDirect(directory, DevDiskFileScanEntry, find);
    return find;
}

bool isReference(const DiskFileFindDataO* find) {
    return find->referencePath != nullptr && lastComponent(find->referencePath) == ".media";
}

bool isCleaning(const char* name) {
    return name != nullptr && strncasecmp(name, ".clean", 6) == 0;
}

/* openMedium - the medium file for reading and writing, else read-only; only a regular file,
 * and a reference never through a link */
int openMedium(const char* path, bool reference) {
    int extra = O_CLOEXEC | (reference ? O_NOFOLLOW : 0);
    int fd = open(path, O_RDWR | extra);
    if (fd < 0)
        fd = open(path, O_RDONLY | extra);
    if (fd < 0)
        return -1;
    struct stat s;
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Medium '%s' is not a regular file", path);
        close(fd);
        return -1;
    }
    return fd;
}

/* sameFile - the two stats name one file */
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/* reopenIfReplaced - the loaded medium opened again when its path no longer names the open
 * file: the file system under the drive was mounted again (after a failure, say), and the
 * old descriptor would go on reading and writing the one that is gone */
void reopenIfReplaced(DevMgrDevFdO* device, DiskFileFdO* file) {
    if (file == nullptr || file->fileHandle < 0 || file->mediumPath == nullptr || file->mediumPath[0] == '\0')
        return;
    bool reference = file->referencePath != nullptr && lastComponent(file->referencePath) == ".media";
    struct stat opened, named;
    if (fstat(file->fileHandle, &opened) != 0 ||
        (reference ? lstat(file->mediumPath, &named) : stat(file->mediumPath, &named)) != 0 ||
        sameFile(opened, named))
        return;
    int fd = openMedium(file->mediumPath, reference);
    if (fd < 0)
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Medium '%s' is another file than the one open: opened again",
                file->mediumPath);
    close(file->fileHandle);
    file->fileHandle = fd;
    DevDiskFileGetLengthOfMedia(device, nullptr);
}

int32_t failRate(ListO* rates, const char* key) {
    int32_t value = 0;
    StnzListGetInteger(&value, rates, nullptr, "Fail Rates", key, 0);
    return value;
}

/* rawChecks - the guards both raw operations share */
DiskFileFdO* rawChecks(DevMgrDevFdO* device, DevDiskContextO** context, int32_t length, bool write) {
    *context = DevDiskContextOf(device);
    if (*context == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    write ? "Attempted to write with no device context"
                          : "Attempted to read with no device context");
        return nullptr;
    }
    int32_t p = (*context)->physicalBlockSize;
    if (p <= 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    write ? "Attempted to write with unknown physical block size"
                          : "Attempted to read with no block size set");
        return nullptr;
    }
    if (length < 0 || length % p != 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    write ? "Attempted to write non-multipule of physical block size"
                          : "Attempted to read non-multipule of physical block size");
        return nullptr;
    }
    DiskFileFdO* file = fileOf(*context);
    if (file == nullptr || file->fileHandle < 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No media file open");
        return nullptr;
    }
    return file;
}

} // namespace

void DevDiskFileRegisterKinds(void) {
    DevDiskRegisterKinds();
    ObjTemplateT* made = nullptr;
    ObjTemplateCreateInternal(&made, int32_t(sizeof(DiskFileFindDataO)), DEV_DISK_FILE_FIND_DATA_MAGIC,
                              DEV_DISK_FILE_FIND_DATA_FORMAT, nullptr);
    ObjTemplateCreateInternal(&made, int32_t(sizeof(DiskFileFdO)), DISK_FILE_FD_MAGIC, DISK_FILE_FD_FORMAT,
                              nullptr);
    ObjTemplateCreateInternal(&made, int32_t(sizeof(DevDriveFdO)), DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, nullptr);
}

int32_t DevDiskFileScanEntry(const char* directory, const char* name, void* cookie) {
    auto* find = static_cast<DiskFileFindDataO*>(cookie);
    const std::string path = std::string(directory) + "/" + name;
    if (strcasecmp(name, ".bad.lck") == 0)
        return 1;
    if (strcasecmp(name, ".bad") == 0) {
        ObjRelease(&find->failRates);
        StnzLoadStanzaListFromFile(&find->failRates, path.c_str());
        return 1;
    }
    if (strcasecmp(name, ".serial") == 0) {
        std::string line;
        if (find->serialList != nullptr && firstLine(path, &line) && line.size() >= 2)
            addSerialOption(find->serialList, line);
        return 1;
    }
    find->entries += 1;
    if (find->entries >= 2) {
        find->found = 0;
        return 0;
    }
    if (strcmp(name, ".media") != 0) {
        find->found = 1;
        setPoolString(&find->mediumName, name);
        setPoolString(&find->mediumPath, path);
        setPoolString(&find->referencePath, path);
        return 1;
    }
    std::string text;
    if (!readText(path, &text)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read reference file '%s'", path.c_str());
        find->found = 0;
        return 1;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    find->found = 1;
    setPoolString(&find->referencePath, path);
    setPoolString(&find->mediumName, lastComponent(text));
    struct stat s;
    if (!text.empty() && lstat(text.c_str(), &s) == 0) {
        setPoolString(&find->mediumPath, text);
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Reference file '%s' contains bad path '%s'", path.c_str(),
                    text.c_str());
        setPoolString(&find->mediumPath, "");
    }
    return 1;
}

int32_t DevDiskFileOpenDevice(DevMgrDevFdO* device, ListO*) {
    const char* path = drivePath(device);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Open Device %s", path);
    DevDiskFileRegisterKinds();
    if (DevDiskContextOf(device) != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device already open");
        return DEV_FAILED;
    }
    DevDiskContextO* context = DevDiskCreateContext(device, DevDiskFileRead, DevDiskFileWrite);
    auto* file = newObject<DiskFileFdO>(DISK_FILE_FD_MAGIC, DISK_FILE_FD_FORMAT);
    if (context == nullptr || file == nullptr) {
        ObjRelease(&file);
        DevDiskReleaseContext(device);
        return DEV_FAILED;
    }
    file->fileHandle = -1;
    context->deviceHandle = file;
    context->rawSync = DevDiskFileSync;
    if (isDirectory(path)) {
        DevDiskFileLoadMedia(device, nullptr);
        return DEV_SUCCESS;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to open device");
    DevDiskReleaseContext(device);
    return DEV_FAILED;
}

int32_t DevDiskFileCloseDevice(DevMgrDevFdO* device) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Device %s", drivePath(device));
    DevDiskContextO* context = DevDiskContextOf(device);
    if (context != nullptr) {
        closeFile(fileOf(context));
        DevDiskReleaseContext(device);
    }
    return DEV_SUCCESS;
}

int32_t DevDiskFileLoadMedia(DevMgrDevFdO* device, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Load Media");
    DevDiskContextO* context = DevDiskContextOf(device);
    DiskFileFdO* file = fileOf(context);
    if (file == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device not open");
        return DEV_FAILED;
    }
    closeFile(file);
    DevDiskLosePosition(context);
    DiskFileFindDataO* find = scanDrive(drivePath(device), nullptr);
    int32_t result = DEV_FAILED;
    if (find == nullptr || !find->found) {
        result = DEV_FAILED;
    } else if (isCleaning(find->mediumName)) {
        result = DEV_CLEANING_MEDIA;
    } else if (isReference(find) && (find->mediumPath == nullptr || find->mediumPath[0] == '\0')) {
        /* A reference to a missing file leaves the drive as good as empty. */
        result = DEV_NO_MEDIA;
    } else {
        file->fileHandle = openMedium(find->mediumPath, isReference(find));
        if (file->fileHandle >= 0) {
            setPoolString(&file->mediumPath, find->mediumPath);
            setPoolString(&file->referencePath, find->referencePath);
            int32_t rate = failRate(find->failRates, "Media");
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Fail Rate %ld", long(rate));
            int32_t draw = (rand() >> 8) & 127;
            if (rate > draw) {
                result = DEV_FAILED;
            } else {
                file->readRate = failRate(find->failRates, "Read");
                file->writeRate = failRate(find->failRates, "Write");
                file->positionRate = failRate(find->failRates, "Position");
                file->eomRate = failRate(find->failRates, "EOM");
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Fail Rates: Read %ld, Write %ld, Position %ld",
                            long(file->readRate), long(file->writeRate), long(file->positionRate));
                context->capacity = context->segmentOffset = context->dataStart = 0;
                context->earlyWarningPosition = 0;
                DevDiskFileGetLengthOfMedia(device, nullptr);
                result = DEV_SUCCESS;
            }
        }
    }
    ObjRelease(&find);
    return result;
}

int32_t DevDiskFileUnloadMedia(DevMgrDevFdO* device, int32_t) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unload Media (BEGIN)");
    DevDiskContextO* context = DevDiskContextOf(device);
    int32_t result = DEV_FAILED;
    if (context != nullptr) {
        DiskFileFdO* file = fileOf(context);
        closeFile(file);
        context->physicalBlockSize = 0;
        context->capacity = 0;
        context->earlyWarningPosition = 0;
        DevDiskLosePosition(context);
        if (file != nullptr) {
            setPoolString(&file->mediumPath, "");
            setPoolString(&file->referencePath, "");
        }
        result = DEV_SUCCESS;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unload Media (END)");
    return result;
}

int32_t DevDiskFileCheckMedia(DevMgrDevFdO* device) {
    const char* path = drivePath(device);
    int32_t result = DEV_FAILED;
    if (isDirectory(path)) {
        DevDiskFileRegisterKinds();
        DiskFileFindDataO* find = scanDrive(path, nullptr);
        result = find != nullptr && find->found ? DEV_MEDIA_PRESENT : DEV_NO_MEDIA;
        ObjRelease(&find);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Check Media (END)");
    return result;
}

int32_t DevDiskFileGetLengthOfMedia(DevMgrDevFdO* device, int64_t* capacity) {
    DevDiskContextO* context = DevDiskContextOf(device);
    DiskFileFdO* file = fileOf(context);
    if (file == nullptr || file->fileHandle < 0)
        return DEV_FAILED;
    struct stat s;
    if (fstat(file->fileHandle, &s) != 0)
        return DEV_FAILED;
    context->physicalBlockSize = kPhysicalBlock;
    context->capacity = int64_t(s.st_size) / kPhysicalBlock * kPhysicalBlock;
    context->earlyWarningPosition = DevDiskEarlyWarningPosition(device, context->capacity);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Capacity %lld Physical block size %ld",
                (long long)context->capacity, long(kPhysicalBlock));
    if (capacity != nullptr)
        *capacity = context->capacity;
    return DEV_SUCCESS;
}

int32_t DevDiskFileIsWriteProtected(DevMgrDevFdO* device, int32_t* on) {
    DiskFileFdO* file = fileOf(DevDiskContextOf(device));
    if (on != nullptr) {
        *on = file != nullptr && file->fileHandle >= 0 ? FileHandleIsReadOnly(file->fileHandle) : 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s bIsProtected = %s", drivePath(device),
                    *on ? "TRUE" : "FALSE");
    }
    return DEV_SUCCESS;
}

int32_t DevDiskFileGetReadErrors(DevMgrDevFdO*, int32_t* count) {
    if (count != nullptr)
        *count = 0;
    return DEV_SUCCESS;
}

int32_t DevDiskFileGetMediaString(DevMgrDevFdO*, char** text) {
    if (text != nullptr)
        *text = poolString("Disk File");
    return DEV_SUCCESS;
}

int32_t DevDiskFileGetMediaType(DevMgrDevFdO*) {
    return DEV_MEDIA_KIND_DISK_FILE;
}

int32_t DevDiskFileScanDevices(DevMgrAddDeviceT add, void* cookie) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Scan Devices (BEGIN)");
    if (add == nullptr)
        return DEV_SUCCESS;
    DevDiskFileRegisterKinds();
    StnzT* drives = nullptr;
    CfgGetStanza(&drives, "diskdevices.cfg", "Drives");
    for (int32_t k = 0; drives != nullptr && k < drives->keyCount; ++k) {
        StnzKeyT* key = drives->keys[k];
        const char* location = StnzKeyValueCount(key) == 1 ? StnzKeyValue(key, 1) : nullptr;
        if (strcasecmp(key->keyword, "Location") != 0 || location == nullptr || location[0] == '\0')
            continue;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Make device node for %s", location);
        auto* drive = newObject<DevDriveFdO>(DRIVE_FD_MAGIC, DRIVE_FD_FORMAT);
        auto* device = newObject<DevMgrDevFdO>(DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT);
        ListO* options = ListNewFromPool(0, MemGetDefaultPoolId());
        if (drive != nullptr && device != nullptr && options != nullptr) {
            drive->options = options;
            drive->name = poolString(location);
            drive->vendor = poolString("Ostrale");
            drive->product = poolString("Virtual Drive");
            ObjIncRefCount(options);
            device->oOptions = options;
            device->pszName = poolString(location);
            device->pszService = poolString("Device Manager");
            device->lType = 6;
            device->pszMachine = poolString(SysLocalMachineName());
            device->oDeviceFd = drive;
            drive = nullptr;
            DiskFileFindDataO* find = scanDrive(location, options);
            ObjRelease(&find);
            add(device, cookie, gtDevDiskFileOps.name);
        }
        ObjRelease(&drive);
        ObjRelease(&device);
    }
    StnzRelease(&drives);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Scan Devices (END)");
    return DEV_SUCCESS;
}

namespace {

/* Bytes written in a row after which their write-back is started. */
constexpr int64_t kWritebackRun = 8 * 1024 * 1024;

/* WritebackRun - the run of bytes written in a row on one descriptor whose write-back has not
 * been started yet. A device manager writes one medium at a time; a hint that belongs to an
 * earlier file of the same descriptor number costs one early write-back and nothing else. */
struct WritebackRun {
    int fd = -1;
    int64_t from = 0;
    int64_t to = 0;
};
WritebackRun gRun;

/* startWriteback - a write of length bytes at position went to the page cache: once the run
 * it extends reaches kWritebackRun bytes, its write-back is started */
void startWriteback(int fd, int64_t position, int64_t length) {
    if (gRun.fd != fd || position != gRun.to) {
        gRun.fd = fd;
        gRun.from = position;
    }
    gRun.to = position + length;
    if (gRun.to - gRun.from < kWritebackRun)
        return;
    if (sync_file_range(fd, off_t(gRun.from), off_t(gRun.to - gRun.from), SYNC_FILE_RANGE_WRITE) != 0)
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Write-back of %lld bytes at %lld not started: %s",
                    (long long)(gRun.to - gRun.from), (long long)gRun.from, strerror(errno));
    gRun.from = gRun.to;
}

/* fullTransfer - exactly length bytes at position, read or written; the system's reason
 * traced when not */
bool fullTransfer(int fd, int64_t position, uint8_t* buffer, int32_t length, bool write) {
    int64_t done = 0;
    while (done < length) {
        ssize_t n = write ? pwrite(fd, buffer + done, size_t(length - done), off_t(position + done))
                          : pread(fd, buffer + done, size_t(length - done), off_t(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::string reason = std::string(write ? "Unexpected error writing to media: "
                                                   : "Unexpected error reading from media: ") +
                                 (n == 0 ? "end of file" : strerror(errno));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s (%ld bytes at %lld)", reason.c_str(), long(length),
                        (long long)position);
            DevMgrNoteMediaFault(reason.c_str());
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

int32_t DevDiskFileRead(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length, int32_t) {
    DevDiskContextO* context = nullptr;
    DiskFileFdO* file = rawChecks(device, &context, length, false);
    if (file == nullptr)
        return DEV_FAILED;
    if (position < 0 || !fullTransfer(file->fileHandle, position, buffer, length, false)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected error reading from media");
        DevDiskLosePosition(context);
        return DEV_FAILED;
    }
    return DEV_SUCCESS;
}

int32_t DevDiskFileWrite(DevMgrDevFdO* device, int64_t position, uint8_t* buffer, int32_t length, int32_t) {
    DevDiskContextO* context = nullptr;
    DiskFileFdO* file = rawChecks(device, &context, length, true);
    if (file == nullptr)
        return DEV_FAILED;
    if (position < 0 || position + length >= context->capacity) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Attempted to write past end of media");
        return DEV_FAILED;
    }
    if (!fullTransfer(file->fileHandle, position, buffer, length, true)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unexpected error writing to media");
        DevDiskLosePosition(context);
        return DEV_FAILED;
    }
    startWriteback(file->fileHandle, position, length);
    return DEV_SUCCESS;
}

int32_t DevDiskFileSync(DevMgrDevFdO* device) {
    DevDiskContextO* context = DevDiskContextOf(device);
    DiskFileFdO* file = fileOf(context);
    if (file == nullptr || file->fileHandle < 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No media file open");
        return DEV_FAILED;
    }
    /* A write-back error shows only here: the writes before it went to the page cache. */
    if (fdatasync(file->fileHandle) != 0) {
        std::string reason = std::string("Unexpected error syncing media: ") + strerror(errno);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", reason.c_str());
        DevMgrNoteMediaFault(reason.c_str());
        DevDiskLosePosition(context);
        return DEV_FAILED;
    }
    return DEV_SUCCESS;
}

int32_t DevDiskFilePositionSegment(DevMgrDevFdO* device, int32_t segment) {
    reopenIfReplaced(device, fileOf(DevDiskContextOf(device)));
    return DevDiskPositionSegment(device, segment);
}

const DevDriverOps gtDevDiskFileOps = {
    "Disk",
    DEV_CLASS_DISK,
    DevDiskFileOpenDevice,
    DevDiskGetSpaceLeft,
    DevDiskGetPhysicalDataWritten,
    DevDiskGetMediaReserve,
    DevDiskGetSegmentWarning,
    DevDiskPositionBlock,
    DevDiskFilePositionSegment,
    DevDiskReadData,
    DevDiskWriteData,
    DevDiskCloseWriteSegment,
    DevDiskFileCloseDevice,
    DevDiskInitMedia,
    DevDiskFileLoadMedia,
    DevDiskFileUnloadMedia,
    DevDiskFileCheckMedia,
    DevDiskReadHeader,
    DevDiskWriteHeader,
    DevDiskFileGetReadErrors,
    DevDiskFileGetReadErrors,
    DevDiskFileGetMediaString,
    DevDiskFileGetLengthOfMedia,
    DevDiskFileScanDevices,
    DevDiskGetMediaDiscardThreshold,
    nullptr,
    DevDiskFileIsWriteProtected,
    DevDiskSetBlockSize,
    DevDiskGetPosition,
    DevDiskSetPosition,
    DevDiskGetBlockSize,
    nullptr,
    DevDiskFileGetMediaType,
};
