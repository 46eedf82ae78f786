/*
 * devspreadseed - what the device propagation tool's lab test and benchmark put into a
 * server's home: its device tree (a manual changer holding one disk-file drive per machine
 * named, "" for the server itself) written into the media database by a forked child with
 * HVHOME set, and a machine's "Networks" in etc/machines.dat rewritten (".new" and rename).
 */
#ifndef HV_MEDIAMANAGER_DEVSPREADSEED_H
#define HV_MEDIAMANAGER_DEVSPREADSEED_H

#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "database.h"
#include "devtree.h"
#include "hvtest.h"
#include "mediamanager/mediamgr.h"

namespace devspread {

/* SeedTree - the server's device tree: a manual changer holding one disk-file drive per
 * machine named ("" is the server itself), in that order */
inline bool SeedTree(const std::string& home, const std::vector<std::string>& machines) {
    int pid = hvtest::StartChild([home, machines] {
        setenv("HVHOME", home.c_str(), 1);
        if (!ContextInitialize() || MedDatabaseInitialize() != 1)
            return 2;
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        MedMgrItemO* changer = MedMgrItemNew(MEDMGR_KIND_MANUAL_CHANGER);
        TreeNodeO* top = TreeAddRootItem(changer, tree);
        ObjRelease(&changer);
        int n = 0;
        for (const std::string& machine : machines) {
            MedMgrItemO* drive = MedMgrItemNew(MEDMGR_KIND_DRIVE);
            DevMgrDevFdO* fd = nullptr;
            ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
            std::string name = home + "/drives/" + std::to_string(++n);
            fd->pszName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
            fd->pszService = StrDuplicateIntoPool("Device Manager", MemGetDefaultPoolId());
            fd->pszMachine = StrDuplicateIntoPool(machine.c_str(), MemGetDefaultPoolId());
            fd->lType = 6;
            drive->oDevFd = fd;
            TreeAddItem(drive, top, TREE_LAST_CHILD);
            ObjRelease(&drive);
        }
        int result = MedDbSaveDeviceTree(tree) == 1 ? 0 : 3;
        ObjRelease(&tree);
        MedDatabaseRelease();
        return result;
    });
    return hvtest::WaitExit(pid) == 0;
}

/* SetNetworks - the machine's "Networks" in the machines.dat of the home, as the network
 * manager wrote it otherwise */
inline bool SetNetworks(const std::string& home, const std::string& machine, const std::string& networks) {
    std::istringstream in(hvtest::ReadFile(home + "/etc/machines.dat"));
    std::string out, line;
    bool inside = false, set = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[')
            inside = line == "[" + machine + "]";
        if (inside && line.rfind("Networks", 0) == 0 && line.find('=') != std::string::npos) {
            line = line.substr(0, line.find('=') + 1) + networks;
            set = true;
        }
        out += line + "\n";
    }
    if (!set)
        return false;
    const std::string path = home + "/etc/machines.dat";
    hvtest::WriteFile(path + ".new", out);
    return rename((path + ".new").c_str(), path.c_str()) == 0;
}

/* AddMachine - a stanza of the machine with its "Networks" appended to etc/machines.dat */
inline void AddMachine(const std::string& home, const std::string& machine, const std::string& networks) {
    hvtest::AppendLine(home + "/etc/machines.dat", "\n[" + machine + "]\nNetworks=" + networks + "\n");
}

} // namespace devspread

#endif
