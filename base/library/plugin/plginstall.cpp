/*
 * NAME
 *      plginstall - installing a distribution package: checks, configuration files, package
 *      files with their replaced and deferred versions, programs, the plug-in table,
 *      alternate files, map files, the post-install program and the register entry
 *
 * DESCRIPTION
 *      One call installs one package from start to end. Before anything is written the
 *      package is checked whole: every component list (files, configuration files,
 *      alternate files, the directories of the table's first help file) must be made of
 *      leaf names, the package identifier (a prefix of replaced-file names) must hold no
 *      separator, and every map-file name must be a leaf name; the register must be absent
 *      or readable. A package that fails is refused with nothing written.
 *
 *      Steps are not undone when a later step fails: files written, merged configuration
 *      and table changes stay; only the register entry is not written.
 *
 *      Replaced-file names: "%s_%.2ld%.2ld%.4ld_%ld_%s" of the package identifier, day,
 *      month and year of the install time (local date), the first counter from 0 for which
 *      neither the name nor the name with ".rfi" exists, and the leaf name.
 *
 * DIAGNOSTICS
 *      Traced under "INSTAL". The error text for the caller comes from the locale catalogue
 *      by id (866 to 899) with the built-in English text as its default.
 */
#include "plugin/plginstall.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "core/cfg.h"
#include "core/file.h"
#include "core/filesys.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/procstart.h"
#include "core/stnz.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "plugin/plgcfgmerge.h"
#include "plugin/plgpath.h"
#include "plugin/plgpit.h"

HV_TRACE_MODULE("INSTAL")

namespace {

using hv::PoolString;
using hv::ScopedObject;
using hv::ScopedStanza;

bool makeDir(const std::string& path) {
    return FileIsDir(path.c_str()) || PathCreateDirectory(path.c_str()) == 1 || FileIsDir(path.c_str());
}

/* a directory of that name under the home, a plain file of the name deleted first */
bool makeAreaDir(const std::string& path) {
    if (FileExists(path.c_str()) && !FileIsDir(path.c_str()))
        FileDelete(path.c_str());
    return makeDir(path);
}

/* the directories of relative's components before the last, below base */
bool makeParentsBelow(const std::string& base, const std::string& relative, std::string* failed) {
    std::string path = base;
    size_t start = 0;
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start)) {
        path += "/" + relative.substr(start, slash - start);
        if (!makeDir(path)) {
            if (failed != nullptr)
                *failed = path;
            return false;
        }
        start = slash + 1;
    }
    return true;
}

std::string leafOf(const std::string& relative) {
    size_t slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

bool containsNoCase(const std::string& text, const char* part) {
    std::string lower;
    for (char c : text)
        lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find(part) != std::string::npos;
}

bool listHasItems(ListO* list) {
    return ObjCheckType(list, LIST_MAGIC) && list->count > 0;
}

bool componentsAreSafe(ListO* components) {
    PoolString path;
    return PlgInstallComponentListToSafePath(&path.p, components) == 1;
}

bool filesAreSafe(ListO* files) {
    for (ListNodeO* node = ObjCheckType(files, LIST_MAGIC) ? files->first : nullptr; node != nullptr;
         node = node->next) {
        auto* file = static_cast<DistributionFileO*>(node->item);
        if (!PlgInstallHasShape(file, 0, DISTRIBUTION_FILE_FORMAT) || !componentsAreSafe(file->components))
            return false;
    }
    return ObjCheckType(files, LIST_MAGIC) || files == nullptr;
}

/* help directories: a leading "." stands for help/ itself; every other component a leaf */
bool helpComponentsAreSafe(ListO* components) {
    if (!ObjCheckType(components, LIST_MAGIC))
        return components == nullptr;
    for (ListNodeO* node = components->first; node != nullptr; node = node->next) {
        auto* component = static_cast<PathComponentO*>(node->item);
        if (!PlgInstallHasShape(component, PATH_COMPONENT_MAGIC, PATH_COMPONENT_FORMAT))
            return false;
        if (node == components->first && component->name != nullptr && strcmp(component->name, ".") == 0)
            continue;
        if (!PlgInstallLeafNameIsSafe(component->name))
            return false;
    }
    return true;
}

/* decodeTable - the package's table read from its stored bytes, in memory */
bool decodeTable(ScopedObject<PitIconsAndMethodsO>* out, DistributionFileO* file) {
    ScopedObject<void> object;
    if (!PlgInstallUncompressFile(file) || file->data.data == nullptr ||
        !ObjReconstructFromMemorySized(object.out(), file->data.data, file->data.size) ||
        !PlgInstallHasShape(object.p, PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT))
        return false;
    out->p = static_cast<PitIconsAndMethodsO*>(object.take());
    return true;
}

HelpFileO* firstHelpFile(PitIconsAndMethodsO* table) {
    if (!ObjCheckType(table->helpFiles, LIST_MAGIC) || table->helpFiles->first == nullptr)
        return nullptr;
    auto* help = static_cast<HelpFileO*>(table->helpFiles->first->item);
    return PlgInstallHasShape(help, HELP_FILE_MAGIC, HELP_FILE_FORMAT) ? help : nullptr;
}

/* A locale text used as a format must hold exactly the conversions of its default. */
bool formatHasOnly(const char* text, const char* wanted) {
    std::string found;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        const char* start = p;
        ++p;
        while (*p != '\0' && strchr("0123456789.-+ #l", *p) != nullptr)
            ++p;
        if (*p == '\0')
            return false;
        found.append(start, size_t(p - start + 1));
        found += ';';
    }
    return found == wanted;
}

std::string versionText(int32_t version) {
    char text[64];
    long major = version / 1000;
    long minor = version % 1000;
    snprintf(text, sizeof text, minor <= 9 ? "%ld.0%ld" : "%ld.%ld", major, minor);
    return text;
}

/* checkServerOnly and checkVersion: the two checks of an extended module, each setting the
 * context's text when it fails */
bool checkServerOnly(PlgInstallContextT* context, DistributionModuleExO* module) {
    auto* server = static_cast<PlgInstallValueO*>(
        PlgInstallExtension(module->extensions, INSTALL_ON_SERVER_MAGIC, INSTALL_ON_SERVER_FORMAT));
    if (server == nullptr || server->value != 1)
        return true;
    int32_t isServer = 0;
    CfgGetBoolean(&isServer, "configure.cfg", "Details", "Server", 0);
    if (isServer)
        return true;
    PlgInstallSetError(context, 891, "This package may only be installed on a Halvoren Server", nullptr);
    return false;
}

bool checkVersion(PlgInstallContextT* context, DistributionModuleExO* module) {
    auto* required = static_cast<InstallMinHvVersionO*>(
        PlgInstallExtension(module->extensions, INSTALL_MIN_HV_VERSION_MAGIC, INSTALL_MIN_HV_VERSION_FORMAT));
    if (required == nullptr)
        return true;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Package requires HV Version '%ld', build '%ld' or greater",
                long(required->version), long(required->build));
    const char* machine = SysLocalMachineName();
    int32_t version = 0;
    int32_t build = 0;
    MachInfoGetHVVersion(&version, machine);
    MachInfoGetHVPatchLevel(&build, machine);
    ModuleTrace(2, 0, TRACE_LIBNORMAL, "We are HV Version '%ld', build '%ld'", long(version), long(build));
    if (version > required->version || (version == required->version && build >= required->build)) {
        ModuleTrace(3, 0, TRACE_LIBNORMAL, "Our version is new enough, will install");
        return true;
    }
    std::string shown = versionText(required->version);
    const char* dflt = "This package requires at least Halvoren version %s, build %ld";
    PoolString format(LocaleGetString(dflt, 892));
    const char* use = format.p != nullptr && formatHasOnly(format.p, "%s;%ld;") ? format.p : dflt;
    char text[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(text, sizeof text, use, shown.c_str(), long(required->build));
#pragma GCC diagnostic pop
    ModuleTrace(4, 1, TRACE_ALWAYS, "Install requires HV version %s build %ld", shown.c_str(),
                long(required->build));
    MemFree(&context->errorText);
    context->errorText = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
    return false;
}

/* existingEntry - the register's entry of the same name and identifier (a new reference) */
bool readRegister(ScopedObject<ListO>* out, bool* unreadable) {
    *unreadable = false;
    PoolString path(PlgInstallRegisterPath());
    if (path.p == nullptr || !FileExists(path.p))
        return false;
    if (!PlgInstallGetSoftwareList(out->out())) {
        *unreadable = true;
        return false;
    }
    return true;
}

InstalledSoftwareExtO* findEntry(ListO* list, const char* name, const char* identifier) {
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        auto* entry = static_cast<InstalledSoftwareExtO*>(node->item);
        if (PlgInstallHasShape(entry, INSTALLED_SOFTWARE_EXT_MAGIC, INSTALLED_SOFTWARE_EXT_FORMAT) &&
            strcmp(hv::orNull(entry->name), hv::orNull(name)) == 0 &&
            strcmp(hv::orNull(entry->identifier), hv::orNull(identifier)) == 0)
            return entry;
    }
    return nullptr;
}

bool checkExisting(PlgInstallContextT* context, DistributionInfoO* details, int32_t installType) {
    ScopedObject<ListO> list;
    bool unreadable = false;
    if (!readRegister(&list, &unreadable)) {
        if (unreadable) {
            ModuleTrace(5, 1, TRACE_ALWAYS, "The installed-software register exists but cannot be read");
            PlgInstallSetError(context, 0, "The installed-software register could not be read", nullptr);
            return false;
        }
        return true;
    }
    InstalledSoftwareExtO* entry = findEntry(list.p, details->name, details->identifier);
    if (entry == nullptr || (details->major == 0 && details->minor == 0))
        return true;
    if (details->major < entry->major || (details->major == entry->major && details->minor < entry->minor)) {
        PlgInstallSetError(context, 893, "A newer version of this software is already installed", nullptr);
        return false;
    }
    if (entry->installType == PLG_INSTALL_TYPE_CLUSTERED && installType != PLG_INSTALL_TYPE_CLUSTERED) {
        PoolString first(LocaleGetString("Cannot install plugin ", 894));
        PoolString second(
            LocaleGetString("This plugin has already been installed as \npart of a clustered "
                            "application \nand must be explicitly removed before a \nfurther, stand "
                            "alone, installation \nwill succeed",
                            895));
        std::string joined =
            std::string(hv::orNull(first.p)) + hv::orNull(details->name) + "\n" + hv::orNull(second.p);
        MemFree(&context->errorText);
        context->errorText = StrDuplicateIntoPool(joined.c_str(), MemGetDefaultPoolId());
        return false;
    }
    return true;
}

bool newList(ListO** out, uint32_t kind) {
    return ListCreateFromPool(out, kind, MemGetDefaultPoolId()) == 1;
}

bool buildEntry(ScopedObject<InstalledSoftwareExtO>* out, DistributionInfoO* details, int32_t installType) {
    if (!ObjCreate(out->out(), InstalledSoftwareExtO, INSTALLED_SOFTWARE_EXT_MAGIC,
                   INSTALLED_SOFTWARE_EXT_FORMAT, MemGetDefaultPoolId()))
        return false;
    InstalledSoftwareExtO* entry = out->p;
    entry->name = StrDuplicateIntoPool(hv::orNull(details->name), MemGetDefaultPoolId());
    entry->identifier = StrDuplicateIntoPool(details->identifier != nullptr ? details->identifier : "",
                                             MemGetDefaultPoolId());
    entry->major = details->major;
    entry->minor = details->minor;
    entry->installed = int32_t(time(nullptr));
    entry->flag = details->flag;
    entry->installType = installType;
    return newList(&entry->programs, PROGRAMS_FILE_ENTRY_MAGIC) &&
           newList(&entry->pluginIds, OBJ_INTEGER_MAGIC) && newList(&entry->files, OBJ_STRING_MAGIC) &&
           newList(&entry->configFiles, 0);
}

/* installTable - step 9: help directories, plug-in ids, method shape, the merge */
bool installTable(PlgInstallContextT* context, DistributionModuleExO* module) {
    PoolString temp;
    if (!PlgInstallGetDistFiletoTemp(&temp.p, module->table)) {
        PlgInstallSetError(context, 896, "Failed to write to temporary file. Check there is free disk space",
                           nullptr);
        return false;
    }
    ScopedObject<PitIconsAndMethodsO> table;
    if (!PlgInstallReadObjectFile(reinterpret_cast<void**>(table.out()), temp.p, PIT_ICONS_AND_METHODS_MAGIC,
                                  PIT_ICONS_AND_METHODS_FORMAT)) {
        FileDelete(temp.p);
        PlgInstallSetError(context, 897, "Failed to reconstruct the PIT", nullptr);
        return false;
    }
    if (HelpFileO* help = firstHelpFile(table.p)) {
        std::string path = hv::HomeDir() + "/help";
        makeDir(path);
        for (ListNodeO* node = ObjCheckType(help->directory, LIST_MAGIC) ? help->directory->first : nullptr;
             node != nullptr; node = node->next) {
            auto* component = static_cast<PathComponentO*>(node->item);
            if (!PlgInstallLeafNameIsSafe(component->name))
                continue; /* the leading "."; anything else was refused before the install began */
            path += std::string("/") + component->name;
            if (!makeDir(path))
                ModuleTrace(10, 1, TRACE_ALWAYS, "Failed to create path for help component '%s'",
                            component->name);
        }
    }
    for (ListNodeO* node = ObjCheckType(module->plugins, LIST_MAGIC) ? module->plugins->first : nullptr;
         node != nullptr; node = node->next) {
        auto* plugin = static_cast<PitPluginDetailsO*>(node->item);
        ScopedObject<ObjIntegerO> id;
        if (PlgInstallHasShape(plugin, PIT_PLUGIN_DETAILS_MAGIC, PIT_PLUGIN_DETAILS_FORMAT) &&
            (!ObjIntegerCreate(id.out(), plugin->id) ||
             ListAddLastItem(context->entry->pluginIds, id.p) != 1))
            return false;
    }
    if (!ObjCheckType(table.p->methodRules, LIST_MAGIC) && !newList(&table.p->methodRules, 0))
        return false;
    if (!PitConvertMethodsToNewFormat(&table.p->methodRules))
        return false;
    ListSetCookie(table.p->methodRules,
                  PlgInstallExtension(module->extensions, APPEND_METHODS_MAGIC, APPEND_METHODS_FORMAT));
    bool merged =
        PitMerge(ObjCheckType(module->plugins, LIST_MAGIC) ? module->plugins : nullptr, table.p) == 1;
    FileDelete(temp.p);
    if (!merged)
        PlgInstallSetError(context, 898, "Failed to update the PIT", nullptr);
    return merged;
}

/* createMapFiles - step 11 */
void createMapFiles(PlgInstallContextT* context, DistributionModuleExO* module) {
    auto* maps = static_cast<MapFileListO*>(
        PlgInstallExtension(module->extensions, MAP_FILE_LIST_MAGIC, MAP_FILE_LIST_FORMAT));
    if (maps == nullptr || !ObjCheckType(maps->names, LIST_MAGIC)) {
        ModuleTrace(20, 0, TRACE_LIBNORMAL, "No map files for this plugin");
        return;
    }
    ModuleTrace(21, 0, TRACE_LIBNORMAL, "%ld map files to process", long(maps->names->count));
    ScopedObject<MapFileListO> recorded;
    if (!ObjCreate(recorded.out(), MapFileListO, MAP_FILE_LIST_MAGIC, MAP_FILE_LIST_FORMAT,
                   MemGetDefaultPoolId()) ||
        !newList(&recorded.p->names, OBJ_STRING_MAGIC)) {
        ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to add map files to installed software register");
        return;
    }
    std::string dir = hv::HomeDir() + "/config/map";
    for (ListNodeO* node = maps->names->first; node != nullptr; node = node->next) {
        auto* name = static_cast<ObjStringO*>(node->item);
        if (!ObjCheckType(name, OBJ_STRING_MAGIC) || !PlgInstallLeafNameIsSafe(name->text))
            continue;
        if (!FileIsDir(dir.c_str())) {
            ModuleTrace(23, 0, TRACE_LIBNORMAL, "Creating map file directory: %s", dir.c_str());
            if (!makeDir(hv::HomeDir() + "/config") || !makeDir(dir))
                ModuleTrace(24, 1, TRACE_ALWAYS, "Failed to create map file directory %s", dir.c_str());
        }
        std::string path = dir + "/" + name->text;
        if (!FileExists(path.c_str())) {
            FILE* stream = nullptr;
            if (FileSysFOpen(&stream, path.c_str(), FILE_MODE_WRITE | FILE_MODE_BINARY) &&
                FileSysFClose(&stream))
                ModuleTrace(25, 0, TRACE_LIBNORMAL, "Created map file %s", path.c_str());
            else
                ModuleTrace(26, 1, TRACE_ALWAYS, "Map file creation failed for file %s", path.c_str());
        }
        ListAddLastItem(recorded.p->names, name);
    }
    if (ListSetExtensionItem(&context->entry->extensions, recorded.p) == 1)
        ModuleTrace(27, 0, TRACE_LIBNORMAL, "%ld map files added to extension list",
                    long(recorded.p->names->count));
    else
        ModuleTrace(22, 1, TRACE_ALWAYS, "Failed to add map files to installed software register");
}

bool runPostInstall(PlgInstallContextT* context, DistributionFileO* program) {
    PoolString temp;
    int32_t pid = 0;
    if (!PlgInstallGetDistFiletoTemp(&temp.p, program) || !FileChangeMode(temp.p, 0700) ||
        !ProcStartProcess(&pid, temp.p, 666)) {
        PlgInstallSetError(context, 899, "Failed to run post-install executable", nullptr);
        return false;
    }
    ModuleTrace(30, 0, TRACE_LIBNORMAL, "Started executable '%s'", temp.p);
    return true;
}

/* recordLatent - the deferred file's stanza in latent/latent.cfg */
bool recordLatent(PlgInstallContextT* context, const std::string& leaf, const std::string& relative) {
    std::string path = hv::HomeDir() + "/latent/latent.cfg";
    hv::ScopedStanzaFile cursor;
    if (!StnzOpenFile(&cursor.p, path.c_str(), STNZ_FILE_MODE_UPDATE)) {
        ModuleTrace(40, 1, TRACE_ALWAYS, "Failed to open 'latent.cfg'");
        PlgInstallSetError(context, 870,
                           "The file containing details of active file updates could not be accessed",
                           nullptr);
        return true;
    }
    ScopedStanza stanza;
    bool ok =
        StnzCreate(&stanza.p, nullptr, leaf.c_str(), 3) &&
        StnzSetKeywordFromString(&stanza.p, "Target", relative.c_str(), 1) &&
        StnzSetKeywordFromString(&stanza.p, "Package", hv::orNull(context->identifier), 1) &&
        StnzSetKeywordFromString(&stanza.p, "Date", std::to_string(context->entry->installed).c_str(), 1) &&
        StnzFileReplaceStanza(cursor.p, stanza.p);
    if (!ok)
        PlgInstallSetError(
            context, 871, "The file containing details of active file updates could not be updated", nullptr);
    return ok;
}

/* writeFile - create or truncate the target and write the bytes */
bool writeFile(PlgInstallContextT* context, const std::string& target, DistributionFileO* file) {
    int32_t descriptor = -1;
    if (!FileSysOpen(&descriptor, target.c_str(), FILE_MODE_WRITE)) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "Failed to create '%s'", target.c_str());
        PlgInstallSetError(context, 868, "Failed to create file", (" '" + target + "'").c_str());
        return false;
    }
    int32_t written = 0;
    bool ok =
        file->data.size == 0 || (FileSysWrite(&written, descriptor, file->data.data, file->data.size) == 1 &&
                                 written == file->data.size);
    if (!FileSysClose(&descriptor))
        ok = false;
    if (!ok) {
        ModuleTrace(42, 1, TRACE_ALWAYS, "Failed to write to '%s'", target.c_str());
        PlgInstallSetError(context, 867, "Failed to install file", (" '" + target + "'").c_str());
    }
    return ok;
}

} // namespace

extern "C" {

void PlgInstallSetError(PlgInstallContextT* context, int32_t localeId, const char* text, const char* suffix) {
    if (context == nullptr || text == nullptr)
        return;
    PoolString shown(localeId > 0 ? LocaleGetString(text, localeId)
                                  : StrDuplicateIntoPool(text, MemGetDefaultPoolId()));
    std::string full = std::string(shown.p != nullptr ? shown.p : text) + (suffix != nullptr ? suffix : "");
    MemFree(&context->errorText);
    context->errorText = StrDuplicateIntoPool(full.c_str(), MemGetDefaultPoolId());
}

int32_t PlgInstallCheckModulePaths(DistributionModuleExO* module) {
    if (!PlgInstallHasShape(module, DISTRIBUTION_MODULE_EX_MAGIC, DISTRIBUTION_MODULE_EX_FORMAT))
        return 0;
    auto* details = module->details;
    if (!PlgInstallHasShape(details, 0, DISTRIBUTION_INFO_FORMAT) ||
        (details->identifier != nullptr &&
         (strpbrk(details->identifier, "/\\") != nullptr || strcmp(details->identifier, "..") == 0))) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "Bad package details in distribution");
        return 0;
    }
    bool safe = filesAreSafe(module->files) && filesAreSafe(module->configFiles);
    auto* alternates = static_cast<PlgInstallListExtO*>(PlgInstallExtension(
        module->extensions, PLG_INSTALL_ALT_BINARIES_MAGIC, PLG_INSTALL_ALT_BINARIES_FORMAT));
    if (safe && alternates != nullptr)
        safe = filesAreSafe(alternates->list);
    auto* maps = static_cast<MapFileListO*>(
        PlgInstallExtension(module->extensions, MAP_FILE_LIST_MAGIC, MAP_FILE_LIST_FORMAT));
    for (ListNodeO* node =
             safe && maps != nullptr && ObjCheckType(maps->names, LIST_MAGIC) ? maps->names->first : nullptr;
         node != nullptr && safe; node = node->next)
        safe = ObjCheckType(node->item, OBJ_STRING_MAGIC) &&
               PlgInstallLeafNameIsSafe(static_cast<ObjStringO*>(node->item)->text);
    if (safe && module->table != nullptr) {
        ScopedObject<PitIconsAndMethodsO> table;
        safe = PlgInstallHasShape(module->table, 0, DISTRIBUTION_FILE_FORMAT) &&
               decodeTable(&table, module->table);
        HelpFileO* help = safe ? firstHelpFile(table.p) : nullptr;
        if (help != nullptr)
            safe = helpComponentsAreSafe(help->directory);
    }
    if (!safe)
        ModuleTrace(51, 1, TRACE_ALWAYS, "Bad component list contained in distribution file");
    return safe ? 1 : 0;
}

int32_t PlgInstallMoveToReplaceArea(ListO* components, int32_t installTime, const char* identifier) {
    PoolString relative;
    if (!PlgInstallComponentListToSafePath(&relative.p, components))
        return 0;
    std::string home = hv::HomeDir();
    std::string area = home + "/replaced";
    if (!makeAreaDir(area)) {
        ModuleTrace(60, 1, TRACE_ALWAYS, "Failed to create replaced files directory '%s'", area.c_str());
        return 0;
    }
    std::string failed;
    if (!makeParentsBelow(area, relative.p, &failed)) {
        ModuleTrace(61, 1, TRACE_ALWAYS, "Failed to create replaced files dir '%s'", failed.c_str());
        return 0;
    }
    std::string source = home + "/" + relative.p;
    if (!FileExists(source.c_str())) {
        ModuleTrace(62, 0, TRACE_LIBVERBOSE, "No old vers of file '%s' to move to replcaed area", relative.p);
        return 1;
    }
    std::string leaf = leafOf(relative.p);
    std::string dir =
        area + "/" + std::string(relative.p).substr(0, std::string(relative.p).size() - leaf.size());
    time_t when = installTime;
    struct tm local {};
    localtime_r(&when, &local);
    std::string name;
    for (long counter = 0;; ++counter) {
        char text[64];
        snprintf(text, sizeof text, "_%.2ld%.2ld%.4ld_%ld_", long(local.tm_mday), long(local.tm_mon + 1),
                 long(local.tm_year + 1900), counter);
        name = std::string(identifier != nullptr ? identifier : "") + text + leaf;
        if (!FileExists((dir + name).c_str()) && !FileExists((dir + name + ".rfi").c_str()))
            break;
    }
    ScopedObject<ReplacedFileInfoO> info;
    bool described = ObjCreate(info.out(), ReplacedFileInfoO, REPLACED_FILE_INFO_MAGIC,
                               REPLACED_FILE_INFO_FORMAT, MemGetDefaultPoolId()) == 1;
    if (described) {
        info.p->installed = installTime;
        info.p->identifier =
            StrDuplicateIntoPool(identifier != nullptr ? identifier : "", MemGetDefaultPoolId());
        described =
            ObjSerializeToFile(info.p, (dir + name + ".rfi").c_str()) == 1; /* a new file of its own */
    }
    if (!described) {
        ModuleTrace(63, 1, TRACE_ALWAYS, "Failed to produce replaced file info '%s'",
                    (dir + name + ".rfi").c_str());
        return 0;
    }
    if (!FileRenameAndMove(source.c_str(), (dir + name).c_str())) {
        ModuleTrace(64, 1, TRACE_ALWAYS,
                    "Failed to move old version of file '%s' to '%s' during plugin file install",
                    source.c_str(), (dir + name).c_str());
        return 0;
    }
    ModuleTrace(65, 0, TRACE_LIBNORMAL, "Moved old version of file '%s' to '%s' during plugin file install",
                source.c_str(), (dir + name).c_str());
    return 1;
}

int32_t PlgInstallNewFile(void* cookie, ListNodeO* node) {
    auto* context = static_cast<PlgInstallContextT*>(cookie);
    auto* file = node != nullptr ? static_cast<DistributionFileO*>(node->item) : nullptr;
    if (context == nullptr || !PlgInstallHasShape(file, 0, DISTRIBUTION_FILE_FORMAT))
        return 0;
    if (!PlgInstallFileIsApplicable(file)) {
        ModuleTrace(70, 0, TRACE_LIBNORMAL, "Ignoring non-applicable alternate file");
        return 1;
    }
    if (!PlgInstallUncompressFile(file)) {
        PlgInstallSetError(context, 866, "Fatal De-compression API error", nullptr);
        return 0;
    }
    PoolString relativeText;
    if (!PlgInstallComponentListToSafePath(&relativeText.p, file->components)) {
        ModuleTrace(71, 1, TRACE_ALWAYS, "Bad component list contained in distribution file");
        PlgInstallSetError(context, 872,
                           "The distribution file contains an incorrect component list, and may be corrupt",
                           nullptr);
        return 0;
    }
    const std::string relative = relativeText.p;
    const std::string home = hv::HomeDir();
    if (!makeParentsBelow(home, relative, nullptr)) {
        PlgInstallSetError(context, 868, "Failed to create file",
                           (" '" + home + "/" + relative + "'").c_str());
        return 0;
    }
    bool executable =
        startsWith(relative, "bin") || startsWith(relative, "util") || startsWith(relative, "lib");
    std::string target;
    std::string targetRelative;
    std::string leaf = leafOf(relative);
    if (!file->deferred) {
        if (!PlgInstallMoveToReplaceArea(file->components, context->entry->installed, context->identifier)) {
            ModuleTrace(72, 1, TRACE_ALWAYS, "Failed to move file '%s' to replaced files area",
                        relative.c_str());
            return 0;
        }
        targetRelative = relative;
    } else {
        if (makeAreaDir(home + "/latent"))
            targetRelative = "latent/" + leaf;
        context->restartNeeded = 1;
    }
    if (targetRelative.empty()) {
        ModuleTrace(73, 1, TRACE_ALWAYS, "Bad filename contained in distribution file");
        PlgInstallSetError(context, 869,
                           "The distribution file contains an incorrect filename, and may be corrupt",
                           nullptr);
        return 0;
    }
    target = home + "/" + targetRelative;
    if (!writeFile(context, target, file))
        return 0;
    executable = executable || containsNoCase(targetRelative, ".sh") ||
                 containsNoCase(targetRelative, ".pl") || containsNoCase(targetRelative, ".cmd") ||
                 containsNoCase(targetRelative, ".bat");
    FileChangeMode(target.c_str(), executable ? 0755 : 0644);
    if (file->deferred && !recordLatent(context, leaf, relative))
        return 0;
    if (file->program) {
        MemFree(&context->programPath);
        context->programPath = StrDuplicateIntoPool(relative.c_str(), MemGetDefaultPoolId());
    }
    if (file->removable) {
        ScopedObject<ObjStringO> path;
        if (!ObjStringCreate(path.out(), relative.c_str()) ||
            ListAddLastItem(context->entry->files, path.p) != 1)
            return 0;
    }
    ModuleTrace(74, 0, TRACE_LIBVERBOSE, "%s = PlgInstallNewFile(%s)", "TRUE", relative.c_str());
    return 1;
}

int32_t PlgAddModuleWithInstallType(void* moduleObject, char** errorText, int32_t* restartNeeded,
                                    int32_t installType) {
    if (errorText == nullptr)
        return 0;
    *errorText = nullptr;
    bool extended =
        PlgInstallHasShape(moduleObject, DISTRIBUTION_MODULE_EX_MAGIC, DISTRIBUTION_MODULE_EX_FORMAT);
    ModuleTrace(80, 0, TRACE_LIBNORMAL, "PlgAddModule: NewMode = '%s'", extended ? "TRUE" : "FALSE");
    PlgInstallContextT context{};
    ScopedObject<DistributionModuleExO> module;
    ScopedObject<InstalledSoftwareExtO> entry;
    bool ok = true;
    if (extended) {
        auto* ex = static_cast<DistributionModuleExO*>(moduleObject);
        bool server = checkServerOnly(&context, ex);
        bool version = checkVersion(&context, ex);
        ok = server && version;
        if (ok) {
            ObjIncRefCount(ex);
            module.p = ex;
        }
    } else {
        ok = PlgInstallConvertDist(module.out(), static_cast<DistributionModuleO*>(moduleObject), nullptr) ==
             1;
    }
    if (ok && !PlgInstallCheckModulePaths(module.p)) {
        PlgInstallSetError(&context, 872,
                           "The distribution file contains an incorrect component list, and may be corrupt",
                           nullptr);
        ok = false;
    }
    DistributionInfoO* details = ok ? module.p->details : nullptr;
    ok = ok && checkExisting(&context, details, installType);
    if (ok) {
        ModuleTrace(81, 0, TRACE_LIBNORMAL, "PlgAddModule(%p)", static_cast<void*>(module.p));
        ok = buildEntry(&entry, details, installType);
        context.entry = entry.p;
        context.identifier = details->identifier != nullptr ? details->identifier : "";
        ModuleTrace(82, 0, TRACE_LIBNORMAL, "Install type is %ld", long(installType));
        ModuleTrace(83, 0, TRACE_LIBNORMAL, "Files %ld",
                    long(ObjCheckType(module.p->files, LIST_MAGIC) ? module.p->files->count : 0));
        ModuleTrace(84, 0, TRACE_LIBNORMAL, "Configs %ld",
                    long(ObjCheckType(module.p->configFiles, LIST_MAGIC) ? module.p->configFiles->count : 0));
    }
    if (ok && listHasItems(module.p->configFiles) &&
        ListWalk(module.p->configFiles, PlgInstallNewStanza, &context) != 1) {
        ModuleTrace(85, 1, TRACE_ALWAYS, "Failed to install stanzas");
        ok = false;
    }
    if (ok && listHasItems(module.p->files) && ListWalk(module.p->files, PlgInstallNewFile, &context) != 1) {
        ModuleTrace(86, 1, TRACE_ALWAYS, "Failed to install files");
        ok = false;
    }
    bool beforeLate = ok; /* map files are made also when programs, table or alternates fail */
    ok = ok && PlgInstallRegisterPrograms(&context, module.p) == 1;
    if (ok && module.p->table != nullptr)
        ok = installTable(&context, module.p);
    if (ok) {
        auto* alternates = static_cast<PlgInstallListExtO*>(PlgInstallExtension(
            module.p->extensions, PLG_INSTALL_ALT_BINARIES_MAGIC, PLG_INSTALL_ALT_BINARIES_FORMAT));
        if (alternates != nullptr && listHasItems(alternates->list) &&
            ListWalk(alternates->list, PlgInstallNewFile, &context) != 1) {
            ModuleTrace(87, 1, TRACE_ALWAYS, "Failed to install alternative binaries");
            ok = false;
        }
    }
    if (beforeLate && installType == PLG_INSTALL_TYPE_CLUSTERED)
        createMapFiles(&context, module.p);
    if (ok && module.p->postInstall != nullptr)
        ok = runPostInstall(&context, module.p->postInstall);
    if (ok && !PlgInstallRecordSoftware(entry.p)) {
        PlgInstallSetError(&context, 0, "Failed to record the package in the installed-software register",
                           nullptr);
        ok = false;
    }
    if (ok) {
        if (restartNeeded != nullptr)
            *restartNeeded = context.restartNeeded;
        MemFree(&context.errorText);
    } else {
        *errorText = context.errorText;
        context.errorText = nullptr;
    }
    MemFree(&context.programPath);
    ModuleTrace(88, 0, TRACE_LIBNORMAL, "%s = PlgAddModule()", ok ? "TRUE" : "FALSE");
    return ok ? 1 : 0;
}

int32_t PlgAddModule(void* module, char** errorText, int32_t* restartNeeded) {
    return PlgAddModuleWithInstallType(module, errorText, restartNeeded, PLG_INSTALL_TYPE_ORDINARY);
}

} // extern "C"
