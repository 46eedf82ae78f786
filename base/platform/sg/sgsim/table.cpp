/*
 * table - the device table a test gives sgsim
 *
 * One statement a line; '#' starts a comment. Words are "key=value" after the kind and name.
 *   version N                         generic driver version reported (default 30536)
 *   tape NAME sg=N nst=N btl=H:C:I:L serial=S [vendor= product= revision= blocksize=
 *        density= capacity= ew= needclean=1]
 *   changer NAME sg=N btl=H:C:I:L serial=S slots=N ports=N drives=TAPE,TAPE...
 *   medium BARCODE image=PATH (slot=CHANGER:N | port=CHANGER:N | drive=TAPE) [clean=USES wp=1]
 *   disk NAME sg=N [raw=N] btl=H:C:I:L serial=S (image=PATH [size=BYTES loop=0] | device=BLOCKDEV)
 *   dvd NAME sg=N btl=H:C:I:L serial=S image=PATH [size=BYTES loop=0]
 *        (data goes to a loop device bound to the image unless loop=0 or none can be had;
 *        device= carries it to a block device the test made, such as its own loop device)
 * With raw nodes in the table, /dev/rawctl answers RAW_GETBIND with each raw node's block device.
 *   iscsi NAME sg=N btl=H:C:I:L portal=HOST:PORT target=IQN lun=N [type=N]
 *   node PATH DEVICE                  one more generic node of a device
 *   fault NODE [op= status= key= asc= ascq= sense=HEX data=HEX count= after=N delay=MS eio=1 host=N]
 *        (after=N lets N matching commands through first; on a raw node op=2a matches its
 *        write() calls, op=28 its read() calls, and only eio=1 applies to them)
 * Sizes take a K, M or G suffix; numbers may be given in hex with 0x.
 *   mmc NAME sg=N btl=H:C:I:L serial=S image=PATH [...]   an MMC DVD-RAM or DVD-ROM drive (mmc.cpp)
 * A control line "earlywarning TAPE BYTES" changes a tape's ew= while sgsim runs.
 */
#include "sgsim.h"

#include <ctype.h>
#include <stdlib.h>

#include <sstream>

#include "mmc.h"

namespace sgsim {

namespace {

// One table statement split into words. The first two bare words become kind and name, "key=value"
// words land in keys, and later bare words in words. number is the 1-based row in the table text,
// used in error messages and by LoadTable to fetch a fault row again.
struct Line {
    int number;
    std::string kind, name;
    std::map<std::string, std::string> keys;
    std::vector<std::string> words;
};

// strtoull with base 0 reads "0x10" as 16 and a leading zero as octal, so "010" is 8. One suffix
// letter scales the result: "4K" gives 4096. Anything behind the suffix makes it fail, and v has
// been overwritten by then, so use v only after true.
bool number(const std::string& s, uint64_t& v) {
    if (s.empty())
        return false;
    char* end = nullptr;
    v = strtoull(s.c_str(), &end, 0);
    uint64_t scale = 1;
    if (*end == 'K' || *end == 'k')
        scale = 1024, ++end;
    else if (*end == 'M' || *end == 'm')
        scale = 1024 * 1024, ++end;
    else if (*end == 'G' || *end == 'g')
        scale = 1024ull * 1024 * 1024, ++end;
    v *= scale;
    return *end == '\0';
}

// All four numbers must be read, so "1:0:2" fails, though the fields read before the failure are
// already stored in a.
bool address(const std::string& s, Address& a) {
    return sscanf(s.c_str(), "%d:%d:%d:%d", &a.host, &a.channel, &a.id, &a.lun) == 4;
}

// Kind and name are taken by order before any '=' is looked for. A value is split at the first '='
// and may hold more of them, and a repeated key keeps its last value. Returns false for a row that
// is blank or only a comment.
bool parseLine(const std::string& text, int n, Line& line) {
    std::istringstream in(text);
    std::string word;
    line.number = n;
    while (in >> word) {
        // '#' counts only as the first character of a word, so a value such as "a#b" survives.
        if (word[0] == '#')
            break;
        if (line.kind.empty())
            line.kind = word;
        else if (line.name.empty())
            line.name = word;
        else if (auto eq = word.find('='); eq != std::string::npos)
            line.keys[word.substr(0, eq)] = word.substr(eq + 1);
        else
            line.words.push_back(word);
    }
    return !line.kind.empty();
}

// Builds devices, nodes and media from the lines, straight into the Sim. Its methods return false
// with a message in error_, and what was added before the failure stays in the Sim. Cartridges are
// only remembered until finish, which needs every drive and changer to exist. Sim and error are
// held by reference and must outlive the Builder.
class Builder {
public:
    Builder(Sim& sim, std::string& error) : sim_(sim), error_(error) {}
    // Returns false so that callers can write "return fail(...)" or put it behind "||". A later
    // call replaces the earlier message.
    bool fail(const Line& l, const std::string& what) {
        error_ = "line " + std::to_string(l.number) + ": " + what;
        return false;
    }
    // An absent optional key returns true and leaves v as it was, so the caller's initial value is
    // the default. A v reused between calls still holds the previous key's number.
    bool num(const Line& l, const char* key, uint64_t& v, bool required = false) {
        auto it = l.keys.find(key);
        if (it == l.keys.end())
            return !required || fail(l, std::string("missing ") + key);
        return number(it->second, v) || fail(l, std::string("bad ") + key);
    }
    std::string text(const Line& l, const char* key, const std::string& otherwise = "") {
        auto it = l.keys.find(key);
        return it == l.keys.end() ? otherwise : it->second;
    }
    // Keys that are absent leave the defaults of the device's constructor. Call it before the
    // device goes into sim_.devices, or the name check would find the device itself.
    bool identity(const Line& l, Device& d) {
        d.name = l.name;
        d.serial = text(l, "serial", d.serial);
        d.vendor = text(l, "vendor", d.vendor);
        d.product = text(l, "product", d.product);
        d.revision = text(l, "revision", d.revision);
        if (l.keys.count("btl") && !address(l.keys.at("btl"), d.address))
            return fail(l, "bad btl");
        if (sim_.device(l.name))
            return fail(l, "device " + l.name + " named twice");
        return true;
    }
    // A device without this key simply gets no such node, which is success. The number is turned
    // into a path and add does the rest, so sg=3 becomes /dev/sg3.
    bool node(const Line& l, NodeKind kind, const char* key, Device* d) {
        uint64_t n;
        if (!l.keys.count(key))
            return true;
        if (!number(l.keys.at(key), n) || n > 4095)
            return fail(l, std::string("bad ") + key);
        std::string path = kind == NodeKind::Generic ? "/dev/sg"
                           : kind == NodeKind::Tape  ? "/dev/nst"
                                                     : "/dev/raw/raw";
        return add(l, path + std::to_string(n), kind, d);
    }
    // Paths are unique over all nodes. The device numbers are derived from the path: /dev/sg3 gets
    // 21,3, /dev/nst1 gets 9,129 because the no-rewind tape minors begin at 128, and /dev/raw/raw2
    // gets 162,2.
    bool add(const Line& l, const std::string& path, NodeKind kind, Device* d) {
        if (sim_.find(path))
            return fail(l, path + " named twice");
        auto node = std::make_unique<Node>();
        node->path = path;
        node->kind = kind;
        node->device = d;
        unsigned n = 0;
        if (kind == NodeKind::Generic) {
            sscanf(path.c_str(), "/dev/sg%u", &n);
            node->major = 21, node->minor = n;
        } else if (kind == NodeKind::Tape) {
            sscanf(path.c_str(), "/dev/nst%u", &n);
            node->major = 9, node->minor = 128 + n;
        } else {
            sscanf(path.c_str(), "/dev/raw/raw%u", &n);
            node->major = 162, node->minor = n;
        }
        // Only the last part of the path names the log, so /dev/raw/raw1 logs to raw1.log in
        // logDir. Without a logDir the name stays empty.
        node->logFile =
            sim_.logDir.empty() ? "" : sim_.logDir + "/" + path.substr(path.rfind('/') + 1) + ".log";
        sim_.nodes.push_back(std::move(node));
        return true;
    }

    bool tape(const Line& l) {
        auto t = std::make_unique<Tape>();
        uint64_t v = 0;
        if (!identity(l, *t))
            return false;
        // The block size must fit the 24-bit field of the mode block descriptor, hence the limit
        // 0xFFFFFF. Without the key v stays 0, which is variable block mode.
        if (!num(l, "blocksize", v) || v > 0xFFFFFF)
            return fail(l, "bad blocksize");
        t->blockSize = uint32_t(v);
        // v still holds the block size here, so density may be set only when its key is present;
        // otherwise the default would be lost.
        if (l.keys.count("density")) {
            if (!num(l, "density", v))
                return false;
            t->density = uint8_t(v);
        }
        if (l.keys.count("capacity") && !num(l, "capacity", t->capacity))
            return false;
        if (l.keys.count("ew") && !num(l, "ew", t->earlyWarning))
            return false;
        t->needsCleaning = text(l, "needclean") == "1";
        // The plain pointer is taken before the move: sim_.devices owns the drive, and the nodes
        // only refer to it.
        Device* d = t.get();
        sim_.devices.push_back(std::move(t));
        return node(l, NodeKind::Generic, "sg", d) && node(l, NodeKind::Tape, "nst", d);
    }

    // Serves both "disk" and "dvd". The optical flag chooses the device type, a 2048-byte block
    // and the default product name; opening the backing store and making the nodes are the same
    // for both.
    bool disk(const Line& l, bool optical) {
        auto k = std::make_unique<Disk>();
        if (!identity(l, *k))
            return false;
        k->optical = optical;
        if (optical) {
            k->type = 5;
            k->removable = true;
            k->blockLen = 2048;
            k->product = text(l, "product", "SIMDVDRAM");
        } else {
            k->product = text(l, "product", "SIMDISK");
        }
        uint64_t size = 0;
        if (!num(l, "size", size))
            return false;
        std::string image = text(l, "image"), device = text(l, "device");
        // The two are equal only when both are empty or both are given, as far as emptiness goes,
        // so exactly one must be set.
        if (image.empty() == device.empty())
            return fail(l, "give one of image and device");
        std::string note;
        // note has two uses: on failure it is the error text, and on success a non-empty note is a
        // remark kept in sim_.notes while loading goes on.
        if (!device.empty() ? !k->openDevice(device, note)
                            : !k->open(image, size, text(l, "loop", "1") != "0", note))
            return fail(l, note);
        if (!note.empty())
            sim_.notes.push_back(note);
        Device* d = k.get();
        sim_.devices.push_back(std::move(k));
        return node(l, NodeKind::Generic, "sg", d) && node(l, NodeKind::Raw, "raw", d);
    }

    bool remote(const Line& l) {
        auto r = std::make_unique<Remote>();
        uint64_t v = 0;
        if (!identity(l, *r))
            return false;
        r->portal = text(l, "portal");
        r->target = text(l, "target");
        if (r->portal.empty() || r->target.empty())
            return fail(l, "missing portal or target");
        if (!num(l, "lun", v))
            return false;
        r->remoteLun = int(v);
        if (!num(l, "type", v))
            return false;
        // v still holds the lun when type is absent, so the key is checked again: "lun=3" alone
        // must give type 0, not 3.
        r->type = uint8_t(l.keys.count("type") ? v : 0);
        Device* d = r.get();
        sim_.devices.push_back(std::move(r));
        return node(l, NodeKind::Generic, "sg", d);
    }

    bool medium(const Line& l) {
        Medium m;
        m.barcode = l.name;
        m.image = text(l, "image");
        uint64_t v;
        // A cleaning cartridge needs no image. Its cleanUses of 0 or more is what the tape drive
        // later tests to tell it from a data cartridge.
        if (l.keys.count("clean")) {
            if (!num(l, "clean", v))
                return false;
            m.cleanUses = int(v);
        } else if (m.image.empty()) {
            return fail(l, "missing image");
        }
        m.writeProtect = text(l, "wp") == "1";
        sim_.media.push_back(m);
        // The line is copied but the medium is pointed to, here and later in a drive or changer
        // element, so sim_.media must not move its elements as it grows.
        places_.push_back({l, &sim_.media.back()});
        return true;
    }

    bool changer(const Line& l) {
        auto c = std::make_unique<Changer>();
        if (!identity(l, *c))
            return false;
        uint64_t slots = 0, ports = 0;
        // slots is required, ports defaults to 0. The limits keep the address ranges used by place
        // apart: ports run from 0x10 to at most 0xFF, slots from 0x1000 to at most 0xEFFF, which
        // also fits 16 bits.
        if (!num(l, "slots", slots, true) || !num(l, "ports", ports) || slots > 0xE000 || ports > 0xF0)
            return fail(l, "bad slots or ports");
        std::vector<Tape*> drives;
        std::istringstream in(text(l, "drives"));
        std::string name;
        // The drives must already be in the Sim, which is why LoadTable handles tapes first. Their
        // order in the list is the order given to build. An empty list gives no names and so a
        // changer without drives.
        while (std::getline(in, name, ',')) {
            auto* t = dynamic_cast<Tape*>(sim_.device(name));
            if (!t)
                return fail(l, "no tape drive " + name);
            drives.push_back(t);
        }
        if (drives.size() > 0xF00)
            return fail(l, "too many drives");
        c->build(int(slots), int(ports), drives);
        Device* d = c.get();
        sim_.devices.push_back(std::move(c));
        return node(l, NodeKind::Generic, "sg", d);
    }

    // The first key found decides, in the order drive, slot, port. A place that is unknown or
    // already taken is an error, so two cartridges cannot share one.
    bool place(const Line& l, Medium* m) {
        if (l.keys.count("drive")) {
            auto* t = dynamic_cast<Tape*>(sim_.device(l.keys.at("drive")));
            if (!t || !t->insert(m))
                return fail(l, "cannot put " + m->barcode + " into drive " + l.keys.at("drive"));
            return true;
        }
        for (const char* key : {"slot", "port"}) {
            if (!l.keys.count(key))
                continue;
            std::string where = l.keys.at(key);
            auto colon = where.find(':');
            uint64_t n = 0;
            auto* c = dynamic_cast<Changer*>(sim_.device(where.substr(0, colon)));
            if (!c || colon == std::string::npos || !number(where.substr(colon + 1), n) || n < 1)
                return fail(l, std::string("bad ") + key);
            // Table numbers start at 1 while element addresses start at the base of the range:
            // slot=LIB:3 is 0x1000 + 3 - 1 = 0x1002, and port=LIB:2 is 0x11.
            uint16_t addr = uint16_t((key[0] == 's' ? 0x1000 : 0x10) + n - 1);
            Changer::Element* e = c->at(addr);
            if (!e || e->medium)
                return fail(l, std::string("no free ") + key + " " + where);
            e->medium = m;
            return true;
        }
        return true; /* a cartridge outside the library */
    }

    // Must run after all statements, since placing cartridges needs the drives and changers, and
    // the control node depends on whether a raw node was made.
    bool finish() {
        for (auto& [l, m] : places_)
            if (!place(l, m))
                return false;
        /* A drive loaded by the table starts without a pending unit attention. */
        for (auto& d : sim_.devices)
            if (auto* t = dynamic_cast<Tape*>(d.get()); t && t->medium()) {
                // Six zero bytes are TEST UNIT READY. Tape::exec answers it with the pending unit
                // attention and clears it; the answer is dropped with c, so the program under test
                // does not see it.
                Cmd c;
                c.cdb.assign(6, 0);
                t->exec(c);
            }
        /* The raw driver's control node, through which a program learns what a raw node is
         * bound to. */
        bool raw = false;
        for (auto& n : sim_.nodes)
            raw = raw || n->kind == NodeKind::Raw;
        if (raw && !sim_.find("/dev/rawctl")) {
            auto node = std::make_unique<Node>();
            node->path = "/dev/rawctl";
            node->kind = NodeKind::RawCtl;
            node->major = 162, node->minor = 0;
            node->device = nullptr;
            sim_.nodes.push_back(std::move(node));
        }
        return true;
    }

    // The drive gets all keys as text and, beside them, those whose value reads as a number. A
    // value that does not parse is no error at this point; it is just absent from numbers.
    bool mmc(const Line& l) {
        auto m = std::make_unique<Mmc>();
        std::map<std::string, uint64_t> numbers;
        for (const auto& [key, value] : l.keys)
            if (uint64_t v = 0; number(value, v))
                numbers[key] = v;
        std::string note;
        // If identity fails, configure is not run and note stays empty, so the message identity
        // left in error_ is kept.
        if (!identity(l, *m) || !m->configure(l.keys, numbers, note))
            return note.empty() ? false : fail(l, note);
        Device* d = m.get();
        sim_.devices.push_back(std::move(m));
        return node(l, NodeKind::Generic, "sg", d);
    }

private:
    Sim& sim_;
    std::string& error_;
    // Cartridges waiting for finish, each with a copy of its line so that an error there can still
    // name the row.
    std::vector<std::pair<Line, Medium*>> places_;
};

} // namespace

// Compares the whole path and returns null when there is no such node. The Sim keeps ownership of
// the result.
Node* Sim::find(const std::string& path) {
    for (auto& n : nodes)
        if (n->path == path)
            return n.get();
    return nullptr;
}

// The same search by table name. The null for an unknown name is relied on: identity takes it to
// mean the name is free, and a dynamic_cast of it is null again.
Device* Sim::device(const std::string& name) {
    for (auto& d : devices)
        if (d->name == name)
            return d.get();
    return nullptr;
}

// Splits the text into lines, then walks them once for each kind, so a changer may stand above its
// drives in the table. Within one kind the table order holds. The first error ends the load and
// leaves the Sim partly filled.
bool LoadTable(Sim& sim, const std::string& text, std::string& error) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string row;
    // Blank and comment rows are counted though not kept, so that messages give the row as seen in
    // an editor.
    for (int n = 1; std::getline(in, row); ++n) {
        Line l;
        if (parseLine(row, n, l))
            lines.push_back(l);
    }
    Builder b(sim, error);
    /* Drives before the changers that hold them; media and extra nodes last. */
    for (const char* pass :
         {"version", "tape", "disk", "dvd", "iscsi", "mmc", "changer", "medium", "node", "fault"}) {
        for (const auto& l : lines) {
            if (l.kind != pass)
                continue;
            bool ok = true;
            uint64_t v = 0;
            std::string s(pass);
            // The version number stands where other statements have a name. The comma expression
            // stores it and yields true.
            if (s == "version")
                ok = (number(l.name, v) && v < 1000000) ? (sim.version = int(v), true)
                                                        : b.fail(l, "bad version");
            else if (s == "tape")
                ok = b.tape(l);
            else if (s == "disk" || s == "dvd")
                ok = b.disk(l, s == "dvd");
            else if (s == "iscsi")
                ok = b.remote(l);
            else if (s == "mmc")
                ok = b.mmc(l);
            else if (s == "changer")
                ok = b.changer(l);
            else if (s == "medium")
                ok = b.medium(l);
            else if (s == "node") {
                // The device is the third bare word, so it is found in words[0]. Only paths
                // beginning with /dev/sg are accepted, because add is told to make a generic node.
                Device* d = l.words.empty() ? nullptr : sim.device(l.words[0]);
                ok = d && l.name.compare(0, 7, "/dev/sg") == 0 ? b.add(l, l.name, NodeKind::Generic, d)
                                                               : b.fail(l, "bad node");
            } else if (s == "fault") {
                // ParseFault wants the text of the row, but a Line holds only its words, so the
                // row is looked up again by number. fail then puts the line number before the
                // message.
                std::string e;
                std::istringstream again(text);
                std::string r;
                for (int n = 1; std::getline(again, r); ++n)
                    if (n == l.number)
                        ok = ParseFault(sim, r, e) || b.fail(l, e);
            }
            if (!ok)
                return false;
        }
    }
    // A misspelt kind matches no pass and would otherwise be ignored in silence. A new statement
    // therefore needs an entry here, one in the list of passes and a branch in the loop.
    for (const auto& l : lines) {
        static const char* known[] = {"version", "tape",   "disk", "dvd",  "iscsi",
                                      "changer", "medium", "node", "fault", "mmc"};
        bool k = false;
        for (const char* w : known)
            k = k || l.kind == w;
        if (!k)
            return b.fail(l, "unknown statement " + l.kind);
    }
    return b.finish();
}

// Usable on its own with a single line of text, hence line number 0 and messages without a row.
// The fault is attached to the node only at the very end, so a bad line leaves the node's faults
// unchanged.
bool ParseFault(Sim& sim, const std::string& text, std::string& error) {
    Line l;
    if (!parseLine(text, 0, l) || l.kind != "fault") {
        error = "not a fault line";
        return false;
    }
    // The /dev/ prefix may be left out: "sg3" means /dev/sg3, and a raw node can be written
    // "raw/raw1".
    Node* node = sim.find(l.name.compare(0, 5, "/dev/") == 0 ? l.name : "/dev/" + l.name);
    if (!node) {
        error = "no node " + l.name;
        return false;
    }
    Fault f;
    uint64_t v = 0;
    uint8_t key = 0, asc = 0, ascq = 0;
    // Zero is a valid key, asc or ascq, so this flag, not the values, tells whether sense was
    // asked for.
    bool senseGiven = false;
    for (const auto& [k, value] : l.keys) {
        if (k == "sense" || k == "data") {
            std::vector<uint8_t>& to = k == "sense" ? f.sense : f.data;
            // Two hex digits make a byte, so the limits are 32 bytes of sense and 4096 bytes of
            // data.
            if (value.size() % 2 != 0 || value.size() > (k == "sense" ? 64u : 8192u)) {
                error = "bad " + k;
                return false;
            }
            for (size_t i = 0; i < value.size(); i += 2) {
                // The digits are checked first because number takes size suffixes: "1K" would pass
                // as 0x1 times 1024.
                if (!isxdigit(uint8_t(value[i])) || !isxdigit(uint8_t(value[i + 1])) ||
                    !number("0x" + value.substr(i, 2), v)) {
                    error = "bad " + k;
                    return false;
                }
                to.push_back(uint8_t(v));
            }
            continue;
        }
        // Handled before the general path, where strtoull turns "-1" into a huge value that the
        // range check refuses.
        if (k == "count" && value == "-1") {
            f.count = -1;
            continue;
        }
        // These keys are read as hex even without 0x, as SCSI codes are usually written: op=28 is
        // 0x28, while count=28 is twenty-eight. The upper limit keeps every value within an int.
        bool hex = k == "op" || k == "status" || k == "key" || k == "asc" || k == "ascq";
        if (!number(hex && value.compare(0, 2, "0x") != 0 ? "0x" + value : value, v) || v > 0xFFFFFFF) {
            error = "bad " + k;
            return false;
        }
        if (k == "op")
            f.op = int(v & 0xFF);
        else if (k == "status")
            f.status = int(v & 0xFF);
        else if (k == "key")
            key = uint8_t(v), senseGiven = true;
        else if (k == "asc")
            asc = uint8_t(v), senseGiven = true;
        else if (k == "ascq")
            ascq = uint8_t(v), senseGiven = true;
        else if (k == "count")
            f.count = int(v);
        else if (k == "after")
            f.after = int(v);
        else if (k == "delay")
            f.delayMs = int(v);
        else if (k == "eio")
            f.eio = v != 0;
        else if (k == "host")
            f.host = int(v);
        else {
            error = "unknown key " + k;
            return false;
        }
    }
    // Bytes given with sense= win over key, asc and ascq. Otherwise SetCheck fills a scratch
    // command, so the sense has the same layout as that of a simulated device.
    if (f.sense.empty() && senseGiven) {
        Cmd c;
        SetCheck(c, key, asc, ascq);
        f.sense = c.sense;
    }
    node->faults.push_back(f);
    return true;
}

} // namespace sgsim
