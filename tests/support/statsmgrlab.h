/*
 * statsmgrlab - the built statistics manager (hvstatsmngr, "Stats Manager", process 9) in a
 * test machine: its programs.cfg and start-of-day stanzas, and the statistics directory that
 * configure.cfg [Directories] "Stats" must name (it has no default), HOME/stats.
 * Test tooling, a fixture.
 *
 *      options.programs += statsmgrlab::Program();
 *      options.procmgr  += statsmgrlab::StartOfDay(2);
 *      hvtest::Machine machine(options);
 *      statsmgrlab::SetDirectory(machine.home);     before machine.Start()
 *      statsmgrlab::BlockRecords(dir, "drives");       the records of a table in every block
 *      statsmgrlab::Announced(home);                   "table server fields cache" of each accept
 */
#ifndef HV_TESTS_STATSMGRLAB_H
#define HV_TESTS_STATSMGRLAB_H

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/repvalues.h"

namespace statsmgrlab {

inline std::string Program() {
    return hvtest::ProgramStanza("Stats Manager", hvtest::BuiltProgram("hvstatsmngr"));
}

/* At start of day on servers and clients, waited for until it is ready. */
inline std::string StartOfDay(int runOrder) {
    return hvtest::StartOfDayStanza("Stats Manager", runOrder, true);
}

inline std::string Directory(const hvtest::TempHome& home) {
    return home.file("stats");
}

/* SetDirectory - "Stats" below the first [Directories] of configure.cfg (the stanza is added
 * when there is none) */
inline void SetDirectory(const hvtest::TempHome& home) {
    std::string text = hvtest::ReadFile(home.file("config/configure.cfg"));
    const std::string key = "Stats=" + Directory(home) + "\n";
    size_t at = text.find("[Directories]\n");
    if (at == std::string::npos)
        text += "\n[Directories]\n" + key;
    else
        text.insert(at + 14, key);
    home.write("config/configure.cfg", text);
}

/* Announced - the tables the statistics manager of the home accepted, in the order of its
 * trace, each as "table server fields cache" (server "-" when empty) */
inline std::vector<std::string> Announced(const std::string& home) {
    std::string trace = hvtest::TraceTextIn(home, "hvstatsmngr");
    std::vector<std::string> out;
    const std::string accept = "Accept records for table '";
    for (size_t at = trace.find(accept); at != std::string::npos; at = trace.find(accept, at + 1)) {
        size_t name = at + accept.size();
        size_t quote = trace.find('\'', name);
        size_t server = trace.find("/server '", quote) + 9;
        size_t counts = trace.find(" (", server);
        size_t cache = trace.find("cache ", counts);
        if (quote == std::string::npos || counts == std::string::npos || cache == std::string::npos)
            break;
        std::string serverName = trace.substr(server, trace.find('\'', server) - server);
        out.push_back(trace.substr(name, quote - name) + " " + (serverName.empty() ? "-" : serverName) + " " +
                      std::to_string(std::stol(trace.substr(counts + 2))) + " " +
                      std::to_string(std::stol(trace.substr(cache + 6))));
    }
    return out;
}

/* ValueText - a record value as the tests compare it: integers (32 or 64 bits) as digits,
 * strings as they are, anything else "?" */
inline std::string ValueText(void* field) {
    auto* f = static_cast<RepRecordFieldO*>(field);
    void* value = ObjCheckType(f, REP_RECORD_FIELD_MAGIC) ? f->value : nullptr;
    if (ObjCheckType(value, OBJ_INTEGER_MAGIC))
        return std::to_string(ObjGetInteger(value));
    if (ObjCheckType(value, OBJ_INT64_MAGIC))
        return std::to_string(static_cast<ObjInt64O*>(value)->value);
    if (ObjCheckType(value, OBJ_STRING_MAGIC))
        return ObjGetString(value) != nullptr ? ObjGetString(value) : "";
    return "?";
}

/* BlockRecords - the records that the table's files (the leaf name given) hold in every
 * block, oldest block first, each as its values; the files are read from their byte layout
 * (header length and type and the header object, whose first field tells whether records
 * carry an index, then each record's length, the index and the serialised record) and a file
 * that breaks it yields a record {"<damaged>"} */
inline std::vector<std::vector<std::string>> BlockRecords(const std::string& dir, const std::string& leaf) {
    std::vector<int> blocks;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir, error))
        if (e.is_directory() && !e.path().filename().string().empty() &&
            e.path().filename().string().find_first_not_of("0123456789") == std::string::npos)
            blocks.push_back(std::stoi(e.path().filename().string()));
    std::sort(blocks.begin(), blocks.end());
    std::vector<std::vector<std::string>> out;
    auto le32 = [](const std::string& b, size_t at) {
        return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
                       uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24);
    };
    for (int block : blocks) {
        const std::string path = dir + "/" + std::to_string(block) + "/" + leaf;
        if (!std::filesystem::exists(path))
            continue;
        std::string bytes = hvtest::ReadFile(path);
        void* info = nullptr;
        if (bytes.size() < 8 || le32(bytes, 0) < 8 || size_t(le32(bytes, 0)) > bytes.size() ||
            ObjReconstructFromMemorySized(&info, bytes.data() + 8, le32(bytes, 0) - 8) < 0 ||
            !ObjCheckType(info, REP_SRECORDS_INFO_MAGIC)) {
            ObjRelease(&info);
            out.push_back({"<damaged>"});
            continue;
        }
        ListO* fields = static_cast<RepSRecordsInfoO*>(info)->fields;
        const bool indexed = fields != nullptr && fields->first != nullptr &&
                             static_cast<RepFieldO*>(fields->first->item)->primaryIndex != 0;
        ObjRelease(&info);
        const size_t head = indexed ? 8 : 4;
        for (size_t at = size_t(le32(bytes, 0)); at < bytes.size();) {
            int32_t length = at + 4 <= bytes.size() ? le32(bytes, at) : -1;
            void* object = nullptr;
            if (length < int32_t(head) || at + size_t(length) > bytes.size() ||
                ObjReconstructFromMemorySized(&object, bytes.data() + at + head, length - int32_t(head)) <
                    0 ||
                !ObjCheckType(object, REP_RECORD_MAGIC)) {
                ObjRelease(&object);
                out.push_back({"<damaged>"});
                break;
            }
            std::vector<std::string> values;
            for (ListNodeO* n = static_cast<RepRecordO*>(object)->values->first; n != nullptr; n = n->next)
                values.push_back(ValueText(n->item));
            out.push_back(values);
            ObjRelease(&object);
            at += size_t(length);
        }
    }
    return out;
}

} // namespace statsmgrlab

#endif
