/*
 * NAME
 *      plgpackage - the objects of a distribution package and the small operations that
 *      unpack them; the safe forms every package path goes through
 *
 * SYNOPSIS
 *      int32_t PlgInstallConvertDist(DistributionModuleExO** out, DistributionModuleO* module,
 *                                    ListO* extensions);
 *      int32_t PlgInstallUncompressFile(DistributionFileO* file);
 *      int32_t PlgInstallGetDistFiletoTemp(char** out, DistributionFileO* file);
 *      int32_t PlgInstallFileHdrSize(int32_t* out);
 *      int32_t PlgInstallImagesWithBitCount(int32_t bits);
 *
 * DESCRIPTION
 *      A package file is the serialised module, optionally followed by its extension list.
 *      A package file's stored bytes are squeezed when its expanded size is larger than the
 *      stored byte count, else plain. The installer never checks the kinds of the details
 *      object and of the package files; it does check that every object it reads has the
 *      shape (field format) of the structure it is read as, so a package of another shape is
 *      refused instead of being read as garbage.
 *
 *      Safe forms: a package path (a component list) is accepted only when every component
 *      is a leaf name (not empty, not "." or "..", no "/", "\" or NUL) so that the joined
 *      path stays below the home directory. Shared files written here go through the
 *      ".lck" lock, the ".new" file and a rename, never an in-place write.
 *
 *      KIND                      FORMAT             BODY
 *      DISTRIBUTION_MODULE       o;o;o;o;o;o;o;     DistributionModuleO
 *      DISTRIBUTION_MODULE_EX    o;o;o;o;o;o;o;o;   DistributionModuleExO
 *      DISTRIBUTION_INFO         s;s;i;i;i;i;b;     DistributionInfoO
 *      DISTRIBUTION_FILE         o;d;i;b;b;b;       DistributionFileO
 *      INSTALL_ON_SERVER         i;                 PlgInstallValueO
 *      INSTALL_MIN_HV_VERSION    i;i;               InstallMinHvVersionO
 *      APPEND_METHODS            i;                 PlgInstallValueO
 *      PLG_INSTALL_BINARY_BITS   i;                 PlgInstallValueO
 *      PLG_INSTALL_ALT_BINARIES  o;                 PlgInstallListExtO
 *      PLG_INSTALL_PROGRAM_LIST  o;                 PlgInstallListExtO
 *      PLG_INSTALL_SOD_LIST      o;                 PlgInstallListExtO
 *      PLG_INSTALL_EOD_LIST      o;                 PlgInstallListExtO
 *      MAP_FILE_LIST             o;o;               MapFileListO
 *      PLG_INSTALL_PROGRAM       s;s;               PlgInstallProgramO
 *      PLG_INSTALL_SOD           s;s;s;b;b;b;b;     PlgInstallSodO
 *      PLG_INSTALL_EOD           s;s;s;b;b;i;       PlgInstallEodO
 *      DISTRIBUTION_PART_HDR     b;                 DistributionPartHdrO
 *
 * DIAGNOSTICS
 *      Traced under "INSTAL"; nothing ends the process.
 */
#ifndef HV_PLUGIN_PLGPACKAGE_H
#define HV_PLUGIN_PLGPACKAGE_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bit width of this build, and the widths a package file may be built for. */
#define PLG_INSTALL_MACHINE_BITS 64

typedef struct DistributionInfoO {
    char* name;       /* s: display name; with the identifier the register's key */
    char* identifier; /* s: package identifier ("Package" of latent.cfg, replaced-file prefix) */
    int32_t major;    /* i */
    int32_t minor;    /* i: major and minor 0: no version */
    int32_t value5;   /* i: not read */
    int32_t value6;   /* i: not read */
    int32_t flag;     /* b: copied into the register entry */
} DistributionInfoO;

typedef struct DistributionFileO {
    ListO* components;    /* o: LIST of PATH_COMPONENT, relative to the home; cookie: extensions */
    ObjDataT data;        /* d: stored bytes */
    int32_t expandedSize; /* i: larger than data.size: the bytes are squeezed */
    int32_t removable;    /* b */
    int32_t deferred;     /* b */
    int32_t program;      /* b */
} DistributionFileO;

typedef struct DistributionModuleO {
    DistributionInfoO* details;     /* o */
    DistributionFileO* table;       /* o: serialised PIT_ICONS_AND_METHODS, or null */
    ListO* plugins;                 /* o: LIST of PIT_PLUGIN_DETAILS, or null */
    ListO* files;                   /* o: LIST of DISTRIBUTION_FILE */
    ListO* configFiles;             /* o: LIST of DISTRIBUTION_FILE holding stanza files */
    ListO* unused;                  /* o: not processed; its cookie may carry the extensions */
    DistributionFileO* postInstall; /* o: run once after a successful install, or null */
} DistributionModuleO;

typedef struct DistributionModuleExO {
    DistributionInfoO* details;
    DistributionFileO* table;
    ListO* plugins;
    ListO* files;
    ListO* configFiles;
    ListO* unused;
    DistributionFileO* postInstall;
    ListO* extensions; /* o: extension list, or null */
} DistributionModuleExO;

/* INSTALL_ON_SERVER, APPEND_METHODS, PLG_INSTALL_BINARY_BITS. */
typedef struct PlgInstallValueO {
    int32_t value; /* i */
} PlgInstallValueO;

typedef struct InstallMinHvVersionO {
    int32_t version; /* i: major * 1000 + minor */
    int32_t build;   /* i */
} InstallMinHvVersionO;

/* PLG_INSTALL_ALT_BINARIES, PLG_INSTALL_PROGRAM_LIST, PLG_INSTALL_SOD_LIST, PLG_INSTALL_EOD_LIST. */
typedef struct PlgInstallListExtO {
    ListO* list; /* o */
} PlgInstallListExtO;

typedef struct MapFileListO {
    ListO* names; /* o: LIST of OBJ_STRING */
    void* unused; /* o */
} MapFileListO;

typedef struct PlgInstallProgramO {
    char* path; /* s */
    char* name; /* s */
} PlgInstallProgramO;

typedef struct PlgInstallSodO {
    char* name;           /* s */
    char* before;         /* s: may be empty */
    char* after;          /* s: may be empty */
    int32_t runOnServer;  /* b */
    int32_t runOnClient;  /* b */
    int32_t optional;     /* b */
    int32_t waitForReady; /* b */
} PlgInstallSodO;

typedef struct PlgInstallEodO {
    char* name;          /* s */
    char* before;        /* s */
    char* after;         /* s */
    int32_t runOnServer; /* b */
    int32_t runOnClient; /* b */
    int32_t wait;        /* i: 0 no wait */
} PlgInstallEodO;

typedef struct DistributionPartHdrO {
    int32_t flag; /* b */
} DistributionPartHdrO;

int32_t PlgInstallConvertDist(DistributionModuleExO** out, DistributionModuleO* module, ListO* extensions);
int32_t PlgInstallUncompressFile(DistributionFileO* file);
int32_t PlgInstallGetDistFiletoTemp(char** out, DistributionFileO* file);
int32_t PlgInstallFileHdrSize(int32_t* out);
int32_t PlgInstallImagesWithBitCount(int32_t bits);

/* ---- Internal to the installer, remover and table ---- */
/* 1 when the object has the magic and exactly the field format of its structure. */
int32_t PlgInstallHasShape(const void* object, uint32_t magic, const char* format);
/* Reads a package file: the module, and the extension list when a second object follows;
 * gives a DISTRIBUTION_MODULE_EX. */
int32_t PlgInstallReadPackageFile(DistributionModuleExO** out, const char* path);
/* 1 when the name is a leaf name: not empty, ".", "..", no "/", "\". */
int32_t PlgInstallLeafNameIsSafe(const char* name);
/* 1 when the relative path is a run of leaf names joined by "/" that, its links resolved,
 * stays inside the home (PathIsInsideHome). */
int32_t PlgInstallRelativePathIsSafe(const char* path);
/* Joins a component list whose every component is a leaf name and whose path stays inside
 * the home, links resolved; 0 (and nothing set) else. */
int32_t PlgInstallComponentListToSafePath(char** out, ListO* components);
/* Whether a package file is applicable on this machine (bit width of alternate files). */
int32_t PlgInstallFileIsApplicable(DistributionFileO* file);
/* Safe rewrite of a whole file: lock, ".new", flush, rename. */
int32_t PlgInstallSafeWriteBytes(const char* path, const void* bytes, int32_t size);
int32_t PlgInstallSafeWriteObject(const char* path, void* object);
/* Reads one object file and checks its shape; 0 leaves *out null. */
int32_t PlgInstallReadObjectFile(void** out, const char* path, uint32_t magic, const char* format);
/* The extension item of a kind with its shape checked, or null (no new reference). */
void* PlgInstallExtension(ListO* extensions, uint32_t magic, const char* format);

#ifdef __cplusplus
}
#endif

#endif
