/*
 * disklibraryseed - a disk-file library put into the media manager's device tree, as the
 * library configuration would put it: the library at a directory, served by the "Changer
 * Manager" of the loading machine (library type 7), with its bays and slots groups and the
 * disk-file drive DIR/drives/1 (type 6, served by the "Device Manager") in its bay 1. The
 * tree is the one the calling process has open (MedDevTree...); saving it is the caller's.
 * Shared by the backup driver's "library", the plug-in's stream tests and the media
 * manager's tests on the real changer manager. AddDiskLibraryOf lays out a library of
 * several drives, each DIR/drives/N in a bay N of its own, with options for the library.
 * Test tooling, a fixture.
 */
#ifndef HV_TESTS_DISKLIBRARYSEED_H
#define HV_TESTS_DISKLIBRARYSEED_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "../../base/devicemanager/changers/chgmgr.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "devmgrclient.h"
#include "devtree.h"
#include "medmgr.h"

namespace hvtest {

/* DiskDeviceFd - a device's description: named by its directory, on the loading machine
 * (the stored form's empty machine name), served by the service, of the driver type */
inline DevMgrDevFdO* DiskDeviceFd(const std::string& name, const char* service, int32_t type) {
    DevMgrDevFdO* fd = nullptr;
    ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    fd->pszName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    fd->pszMachine = StrDuplicateIntoPool("", MemGetDefaultPoolId());
    fd->pszService = StrDuplicateIntoPool(service, MemGetDefaultPoolId());
    fd->lType = type;
    return fd;
}

/* AddDiskLibraryOf - into the open device tree: the disk-file library at dir, its node named
 * name until the library tells its own, with the library options given (section, name,
 * value), and drives disk-file drives dir/drives/N, each in bay N with the drive options */
inline void AddDiskLibraryOf(const std::string& dir, const std::string& name, int drives,
                             const std::vector<std::array<const char*, 3>>& libraryOptions,
                             const std::vector<std::array<const char*, 3>>& driveOptions = {}) {
    DevMgrDevFdO* fd = DiskDeviceFd(dir, "Changer Manager", CHG_LIBRARY_DISK);
    if (!libraryOptions.empty())
        fd->oOptions = DriveOptions(libraryOptions);
    ChgFdO* chg = nullptr;
    ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    chg->pszPath = StrDuplicateIntoPool(dir.c_str(), MemGetDefaultPoolId());
    fd->oDeviceFd = chg;
    TreeNodeO* library = nullptr;
    MedDevTreeChangerNew(&library, fd, name.c_str(), MEDMGR_CLASS_DISK_MEDIA);
    ObjRelease(&fd);
    MedDevTreeBaysGroupNew(library);
    MedDevTreeSlotsGroupNew(library);
    for (int n = 1; n <= drives; ++n) {
        TreeNodeO* bay = nullptr;
        MedDevTreeBayNew(&bay, library, n, nullptr, MEDMGR_CLASS_BAY);
        DevMgrDevFdO* drive = DiskDeviceFd(dir + "/drives/" + std::to_string(n), "Device Manager",
                                           6 /* the disk-file driver */);
        if (!driveOptions.empty())
            drive->oOptions = DriveOptions(driveOptions);
        MedDevTreeAddDrive(bay, drive, 0);
        ObjRelease(&drive);
    }
}

/* AddDiskLibrary - into the open device tree: the disk-file library at dir, its node named
 * name until the library tells its own, and its drive dir/drives/1 in bay 1 with the drive
 * options given (section, name, value); with none the drive keeps its defaults */
inline void AddDiskLibrary(const std::string& dir, const std::string& name,
                           const std::vector<std::array<const char*, 3>>& driveOptions = {}) {
    DevMgrDevFdO* fd = DiskDeviceFd(dir, "Changer Manager", CHG_LIBRARY_DISK);
    ChgFdO* chg = nullptr;
    ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
    chg->pszPath = StrDuplicateIntoPool(dir.c_str(), MemGetDefaultPoolId());
    fd->oDeviceFd = chg;
    TreeNodeO* library = nullptr;
    MedDevTreeChangerNew(&library, fd, name.c_str(), MEDMGR_CLASS_DISK_MEDIA);
    ObjRelease(&fd);
    MedDevTreeBaysGroupNew(library);
    MedDevTreeSlotsGroupNew(library);
    TreeNodeO* bay = nullptr;
    MedDevTreeBayNew(&bay, library, 1, nullptr, MEDMGR_CLASS_BAY);
    DevMgrDevFdO* drive = DiskDeviceFd(dir + "/drives/1", "Device Manager", 6 /* the disk-file driver */);
    if (!driveOptions.empty())
        drive->oOptions = DriveOptions(driveOptions);
    MedDevTreeAddDrive(bay, drive, 0);
    ObjRelease(&drive);
}

} // namespace hvtest

#endif
