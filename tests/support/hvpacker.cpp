// The test packer: distribution packages from a description, on real package bytes.
// Test tooling, a fixture.
#include "hvpacker.h"

#include <stdio.h>
#include <string.h>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/squeeze.h"
#include "core/strbase.h"
#include "hv/scoped.h"
#include "plugin/plgpath.h"

namespace hvpack {
namespace {

using hv::ScopedObject;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

char* dup(const std::string& text) {
    return StrDuplicateIntoPool(text.c_str(), pool());
}

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr, pool());
    return object;
}

ListO* newList(uint32_t kind) {
    ListO* list = nullptr;
    ListCreateFromPool(&list, kind, pool());
    return list;
}

/* push - the list takes the object's only reference */
template <typename T> bool push(ListO* list, T* object) {
    if (object == nullptr)
        return false;
    void* item = object;
    return ListPushLastItemInternal(list, &item) == 1;
}

bool setData(ObjDataT* data, const void* bytes, int32_t size) {
    data->size = size;
    data->data = nullptr;
    if (size == 0)
        return true;
    data->data = MemAllocateFromPool(size, pool());
    memcpy(data->data, bytes, size_t(size));
    return true;
}

ListO* components(const File& file) {
    ListO* list = nullptr;
    if (file.components.empty()) {
        ConvertPathToComponentList(&list, file.path.c_str());
    } else {
        list = newList(PATH_COMPONENT_MAGIC);
        for (const std::string& name : file.components) {
            PathComponentO* component = nullptr;
            PathComponentCreate(&component, name.c_str(), 0);
            push(list, component);
        }
    }
    if (list != nullptr && file.bits >= 0) {
        auto* bits = make<PlgInstallValueO>(PLG_INSTALL_BINARY_BITS_MAGIC, PLG_INSTALL_BINARY_BITS_FORMAT);
        bits->value = file.bits;
        ListO* extensions = nullptr;
        ListSetExtensionItem(&extensions, bits);
        ObjRelease(&bits);
        ListSetCookie(list, extensions);
        ObjRelease(&extensions);
    }
    return list;
}

DistributionFileO* distFile(const File& file) {
    auto* out = make<DistributionFileO>(DISTRIBUTION_FILE_MAGIC, DISTRIBUTION_FILE_FORMAT);
    out->components = components(file);
    out->removable = file.removable;
    out->deferred = file.deferred;
    out->program = file.program;
    int32_t size = int32_t(file.bytes.size());
    out->expandedSize = size;
    if (file.squeeze && size > 0) {
        SqueezeO* squeeze = nullptr;
        SqueezeCreate(&squeeze);
        std::string packed(size_t(SqueezeBuffer(size)), '\0');
        int32_t used = SqueezeCompressBuffer(squeeze, file.bytes.data(), size, packed.data());
        ObjRelease(&squeeze);
        if (used > 0 && used < size) {
            setData(&out->data, packed.data(), used);
            return out;
        }
    }
    setData(&out->data, file.bytes.data(), size);
    return out;
}

ListO* fileList(const std::vector<File>& files) {
    ListO* list = newList(0);
    for (const File& file : files)
        push(list, distFile(file));
    return list;
}

template <typename T>
void addListExtension(ListO** extensions, uint32_t magic, const char* format, ListO* list) {
    auto* ext = make<PlgInstallListExtO>(magic, format);
    ext->list = list;
    ListSetExtensionItem(extensions, ext);
    ObjRelease(&ext);
}

void addValue(ListO** extensions, uint32_t magic, const char* format, int value) {
    auto* ext = make<PlgInstallValueO>(magic, format);
    ext->value = value;
    ListSetExtensionItem(extensions, ext);
    ObjRelease(&ext);
}

ListO* pluginList(const Package& package) {
    ListO* list = newList(PIT_PLUGIN_DETAILS_MAGIC);
    for (const Plugin& plugin : package.plugins) {
        auto* entry = make<PitPluginDetailsO>(PIT_PLUGIN_DETAILS_MAGIC, PIT_PLUGIN_DETAILS_FORMAT);
        entry->id = plugin.id;
        entry->name = dup(plugin.name);
        entry->major = plugin.major;
        entry->minor = plugin.minor;
        push(list, entry);
    }
    return list;
}

} // namespace

bool BuildTable(const Package& package, PitIconsAndMethodsO** tableOut, ListO** pluginsOut) {
    auto* table = make<PitIconsAndMethodsO>(PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT);
    table->iconRules = newList(PIT_ICON_RULE_MAGIC);
    table->methodRules = newList(PIT_METHOD_RULE_EXT_MAGIC);
    table->icons = newList(PIT_ICON_MAGIC);
    table->helpFiles = newList(HELP_FILE_MAGIC);
    for (const Rule& rule : package.rules) {
        auto* entry = make<PitMethodRuleExtO>(PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT);
        entry->nodeType = rule.nodeType;
        entry->qualifier1 = rule.qualifier1;
        entry->qualifier2 = entry->qualifier3 = entry->condition = -1;
        entry->label = dup(rule.label);
        entry->service = dup(rule.service);
        entry->action = rule.action;
        push(table->methodRules, entry);
    }
    for (const std::vector<int>& values : package.iconRules) {
        auto* entry = make<PitIconRuleO>(PIT_ICON_RULE_MAGIC, PIT_ICON_RULE_FORMAT);
        for (size_t i = 0; i < 5 && i < values.size(); ++i)
            entry->values[i] = values[i];
        push(table->iconRules, entry);
    }
    for (const auto& icon : package.icons) {
        auto* entry = make<PitIconO>(PIT_ICON_MAGIC, PIT_ICON_FORMAT);
        entry->number = icon.first;
        setData(&entry->bitmap, icon.second.data(), int32_t(icon.second.size()));
        push(table->icons, entry);
    }
    for (const Help& help : package.help) {
        auto* entry = make<HelpFileO>(HELP_FILE_MAGIC, HELP_FILE_FORMAT);
        entry->name = dup(help.name);
        ConvertPathToComponentList(&entry->directory, help.directory.c_str());
        setData(&entry->data, help.bytes.data(), int32_t(help.bytes.size()));
        push(table->helpFiles, entry);
    }
    *tableOut = table;
    if (pluginsOut != nullptr)
        *pluginsOut = pluginList(package);
    return true;
}

bool Build(const Package& package, DistributionModuleO** moduleOut, ListO** extensionsOut) {
    auto* module = make<DistributionModuleO>(DISTRIBUTION_MODULE_MAGIC, DISTRIBUTION_MODULE_FORMAT);
    auto* details = make<DistributionInfoO>(DISTRIBUTION_INFO_MAGIC, DISTRIBUTION_INFO_FORMAT);
    details->name = dup(package.name);
    details->identifier = dup(package.identifier);
    details->major = package.major;
    details->minor = package.minor;
    details->flag = package.flag;
    module->details = details;
    module->plugins = pluginList(package);
    module->files = fileList(package.files);
    module->configFiles = fileList(package.configFiles);
    module->unused = newList(0);
    if (package.table) {
        PitIconsAndMethodsO* table = nullptr;
        BuildTable(package, &table, nullptr);
        int32_t size = ObjSerializedSize(table);
        std::string bytes(size_t(size), '\0');
        ObjSerializeToMemory(table, bytes.data(), &size);
        ObjRelease(&table);
        File file;
        file.path = "pit/table";
        file.bytes = bytes.substr(0, size_t(size));
        file.squeeze = true;
        module->table = distFile(file);
    }
    if (!package.postInstall.empty()) {
        File file;
        file.path = "post";
        file.bytes = package.postInstall;
        module->postInstall = distFile(file);
    }
    ListO* extensions = nullptr;
    if (package.serverOnly >= 0)
        addValue(&extensions, INSTALL_ON_SERVER_MAGIC, INSTALL_ON_SERVER_FORMAT, package.serverOnly);
    if (package.cluster >= 0)
        addValue(&extensions, CLUSTER_PLUGIN_FLAG_MAGIC, CLUSTER_PLUGIN_FLAG_FORMAT, package.cluster);
    if (package.appendMethods >= 0)
        addValue(&extensions, APPEND_METHODS_MAGIC, APPEND_METHODS_FORMAT, package.appendMethods);
    if (package.minVersion >= 0) {
        auto* ext = make<InstallMinHvVersionO>(INSTALL_MIN_HV_VERSION_MAGIC, INSTALL_MIN_HV_VERSION_FORMAT);
        ext->version = package.minVersion;
        ext->build = package.minBuild;
        ListSetExtensionItem(&extensions, ext);
        ObjRelease(&ext);
    }
    if (!package.alternates.empty())
        addListExtension<PlgInstallListExtO>(&extensions, PLG_INSTALL_ALT_BINARIES_MAGIC,
                                             PLG_INSTALL_ALT_BINARIES_FORMAT, fileList(package.alternates));
    if (!package.mapFiles.empty()) {
        auto* ext = make<MapFileListO>(MAP_FILE_LIST_MAGIC, MAP_FILE_LIST_FORMAT);
        ext->names = newList(OBJ_STRING_MAGIC);
        for (const std::string& name : package.mapFiles) {
            ObjStringO* text = nullptr;
            ObjStringCreate(&text, name.c_str());
            push(ext->names, text);
        }
        ListSetExtensionItem(&extensions, ext);
        ObjRelease(&ext);
    }
    if (!package.programs.empty()) {
        ListO* list = newList(PLG_INSTALL_PROGRAM_MAGIC);
        for (const auto& program : package.programs) {
            auto* entry = make<PlgInstallProgramO>(PLG_INSTALL_PROGRAM_MAGIC, PLG_INSTALL_PROGRAM_FORMAT);
            entry->path = dup(program.first);
            entry->name = dup(program.second);
            push(list, entry);
        }
        addListExtension<PlgInstallListExtO>(&extensions, PLG_INSTALL_PROGRAM_LIST_MAGIC,
                                             PLG_INSTALL_PROGRAM_LIST_FORMAT, list);
    }
    if (!package.sods.empty()) {
        ListO* list = newList(PLG_INSTALL_SOD_MAGIC);
        for (const Sod& sod : package.sods) {
            auto* entry = make<PlgInstallSodO>(PLG_INSTALL_SOD_MAGIC, PLG_INSTALL_SOD_FORMAT);
            entry->name = dup(sod.name);
            entry->before = dup(sod.before);
            entry->after = dup(sod.after);
            entry->runOnServer = sod.server;
            entry->runOnClient = sod.client;
            entry->optional = sod.optional;
            entry->waitForReady = sod.waitForReady;
            push(list, entry);
        }
        addListExtension<PlgInstallListExtO>(&extensions, PLG_INSTALL_SOD_LIST_MAGIC,
                                             PLG_INSTALL_SOD_LIST_FORMAT, list);
    }
    if (!package.eods.empty()) {
        ListO* list = newList(PLG_INSTALL_EOD_MAGIC);
        for (const Eod& eod : package.eods) {
            auto* entry = make<PlgInstallEodO>(PLG_INSTALL_EOD_MAGIC, PLG_INSTALL_EOD_FORMAT);
            entry->name = dup(eod.name);
            entry->before = dup(eod.before);
            entry->after = dup(eod.after);
            entry->runOnServer = eod.server;
            entry->runOnClient = eod.client;
            entry->wait = eod.wait;
            push(list, entry);
        }
        addListExtension<PlgInstallListExtO>(&extensions, PLG_INSTALL_EOD_LIST_MAGIC,
                                             PLG_INSTALL_EOD_LIST_FORMAT, list);
    }
    *moduleOut = module;
    *extensionsOut = extensions;
    return true;
}

bool BuildEx(const Package& package, DistributionModuleExO** out) {
    DistributionModuleO* module = nullptr;
    ListO* extensions = nullptr;
    bool ok = Build(package, &module, &extensions) && PlgInstallConvertDist(out, module, extensions) == 1;
    ObjRelease(&module);
    ObjRelease(&extensions);
    return ok;
}

bool Write(const Package& package, const std::string& path) {
    DistributionModuleO* module = nullptr;
    ListO* extensions = nullptr;
    if (!Build(package, &module, &extensions))
        return false;
    FILE* stream = fopen(path.c_str(), "wb");
    bool ok = stream != nullptr && ObjSerializeToFP(module, stream) == 1 &&
              (extensions == nullptr || ObjSerializeToFP(extensions, stream) == 1);
    if (stream != nullptr && fclose(stream) != 0)
        ok = false;
    ObjRelease(&module);
    ObjRelease(&extensions);
    return ok;
}

} // namespace hvpack
