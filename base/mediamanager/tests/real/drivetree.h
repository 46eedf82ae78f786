/*
 * drivetree - the device tree of a machine on the real device manager, seeded before the
 * start: the tree a build routine makes, saved as the DeviceTree record of the home's media
 * database, and the description of a disk-file drive. Shared by the tests of the media
 * manager on real drives and the benchmark of media assignment.
 */
#ifndef HV_MEDMGR_TESTS_DRIVETREE_H
#define HV_MEDMGR_TESTS_DRIVETREE_H

#include <functional>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/path.h"
#include "core/strbase.h"
#include "database.h"
#include "devmgrclient.h"
#include "devtree.h"
#include "disklibraryseed.h"
#include "medmgr.h"

namespace realdrive {

/* seedTree - in a child before the start: the tree that build makes, saved as the
 * DeviceTree record of the home's media database; 0 when it was saved */
inline int seedTree(const std::function<void()>& build) {
    if (!ContextInitialize() || PathInitialize() != 1 || MedMgrRegisterKinds() != 1 ||
        MedDatabaseInitialize() != 1)
        return 80;
    build();
    if (MedDevTreeSaveSystemState() != 1)
        return 81;
    return MedDatabaseRelease() == 1 ? 0 : 82;
}

/* A disk-file drive's description: its directory is its name, type 6, served by the
 * "Device Manager" of the loading machine. */
inline DevMgrDevFdO* diskDrive(const std::string& directory) {
    return hvtest::DiskDeviceFd(directory, "Device Manager", 6);
}

/* standaloneDrive - a manual drive in a bay of its own, a disk-file drive in the directory */
inline void standaloneDrive(const std::string& directory) {
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    TreeNodeO* bay = nullptr;
    MedDevTreeBayNew(&bay, manual, 1, nullptr, MEDMGR_CLASS_BAY);
    DevMgrDevFdO* fd = diskDrive(directory);
    MedDevTreeAddDrive(bay, fd, 0);
    ObjRelease(&fd);
}

} // namespace realdrive

#endif
