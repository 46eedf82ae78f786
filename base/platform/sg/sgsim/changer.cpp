/*
 * changer - an SMC medium changer whose drives are the table's tapes
 *
 * Element addresses: transport (the arm) 0, import/export ports from 0x10, data transfer
 * elements (drives) from 0x100, storage slots from 0x1000. A move into a drive inserts the
 * cartridge into that Tape (threaded at once, unit attention on the drive's next command); a
 * move out of a drive ejects it unless the drive prevents removal.
 *
 * READ ELEMENT STATUS (0xB8) answers with the SMC element status pages: a type's page header
 * flags PVolTag when VOLTAG was asked, each descriptor is 12 bytes, then 36 bytes of primary
 * volume tag, then for drives with DVCID the drive's serial as an ASCII identifier. The answer
 * is cut to the allocation length; the byte count in the header stays that of the whole report.
 * Vendor operation 0xE5 (align) is accepted and does nothing.
 */
#include "sgsim.h"

#include <string.h>

#include <algorithm>

namespace sgsim {

Changer::Changer() {
    type = 8;
    removable = false;
    product = "SIMCHANGER";
}

void Changer::build(int slots, int ports, const std::vector<Tape*>& drives) {
    elements.clear();
    elements.push_back({0, 1});
    for (int i = 0; i < ports; ++i)
        elements.push_back({uint16_t(0x10 + i), 3});
    for (size_t i = 0; i < drives.size(); ++i) {
        Element e{uint16_t(0x100 + i), 4};
        e.drive = drives[i];
        elements.push_back(e);
    }
    for (int i = 0; i < slots; ++i)
        elements.push_back({uint16_t(0x1000 + i), 2});
}

Changer::Element* Changer::at(uint16_t address) {
    for (auto& e : elements)
        if (e.address == address)
            return &e;
    return nullptr;
}

void Changer::modeSense(Cmd& c) {
    bool ten = c.cdb[0] == 0x5A;
    int page = c.cdb[2] & 0x3F;
    auto first = [this](uint8_t kind, uint16_t& start, uint16_t& count) {
        count = 0;
        start = 0;
        for (const auto& e : elements)
            if (e.kind == kind && count++ == 0)
                start = e.address;
    };
    std::vector<uint8_t> pages;
    if (page == 0x1D || page == 0x3F) {
        uint8_t p[20] = {0x1D, 0x12};
        for (uint8_t kind : {1, 2, 3, 4}) {
            uint16_t start, count;
            first(kind, start, count);
            PutBe16(&p[2 + (kind - 1) * 4], start);
            PutBe16(&p[4 + (kind - 1) * 4], count);
        }
        pages.insert(pages.end(), p, p + sizeof p);
    }
    if (page == 0x1E || page == 0x3F)
        pages.insert(pages.end(), {0x1E, 0x02, 0x00, 0x00});
    if (page == 0x1F || page == 0x3F) {
        uint8_t p[20] = {0x1F, 0x12, 0x0F, 0x00};
        for (int i = 4; i < 8; ++i)
            p[i] = 0x0F;
        for (int i = 12; i < 16; ++i)
            p[i] = 0x0F;
        pages.insert(pages.end(), p, p + sizeof p);
    }
    if (pages.empty()) {
        IllegalRequest(c);
        return;
    }
    std::vector<uint8_t> d(ten ? 8 : 4, 0);
    d.insert(d.end(), pages.begin(), pages.end());
    if (ten)
        PutBe16(&d[0], uint32_t(d.size() - 2));
    else
        d[0] = uint8_t(d.size() - 1);
    Reply(c, d);
}

void Changer::readElementStatus(Cmd& c) {
    const uint8_t* b = c.cdb.data();
    int wantKind = b[1] & 0x0F;
    bool voltag = b[1] & 0x10;
    uint16_t start = uint16_t(GetBe16(&b[2]));
    uint32_t number = GetBe16(&b[4]);
    bool dvcid = b[6] & 0x01;
    uint32_t alloc = GetBe24(&b[7]);
    if (wantKind > 4) {
        IllegalRequest(c);
        return;
    }
    std::vector<uint8_t> body;
    uint32_t reported = 0;
    uint16_t firstReported = 0;
    for (uint8_t kind : {1, 2, 3, 4}) {
        if (wantKind != 0 && wantKind != kind)
            continue;
        bool ids = dvcid && kind == 4;
        size_t idLen = 0;
        for (const auto& e : elements)
            if (e.kind == kind && e.drive)
                idLen = std::max(idLen, e.drive->serial.size());
        uint32_t descLen = 12 + (voltag ? 36 : 0) + (ids ? uint32_t(4 + idLen) : 0);
        std::vector<uint8_t> descs;
        for (const auto& e : elements) {
            if (e.kind != kind || e.address < start || reported >= number)
                continue;
            if (reported == 0)
                firstReported = e.address;
            ++reported;
            std::vector<uint8_t> d(descLen, 0);
            PutBe16(&d[0], e.address);
            Medium* m = contents(e);
            d[2] = uint8_t((m ? 0x01 : 0) | 0x08 | (kind == 3 ? 0x32 : 0));
            if (kind == 4) {
                d[6] = 0x30; /* ID valid, LU valid */
                d[7] = uint8_t(e.drive ? e.drive->address.id : 0);
            }
            if (m && e.sourceValid) {
                d[9] = 0x80;
                PutBe16(&d[10], e.source);
            }
            size_t at = 12;
            if (voltag) {
                memset(&d[at], ' ', 32);
                if (m)
                    memcpy(&d[at], m->barcode.data(), std::min<size_t>(32, m->barcode.size()));
                d[at + 32] = d[at + 33] = d[at + 34] = d[at + 35] = 0;
                at += 36;
            }
            if (ids && e.drive) {
                d[at] = 0x02; /* ASCII */
                d[at + 1] = 0x00;
                d[at + 3] = uint8_t(idLen);
                memset(&d[at + 4], ' ', idLen);
                memcpy(&d[at + 4], e.drive->serial.data(), e.drive->serial.size());
            }
            descs.insert(descs.end(), d.begin(), d.end());
        }
        if (descs.empty())
            continue;
        uint8_t h[8] = {kind, uint8_t(voltag ? 0x80 : 0), 0, 0, 0, 0, 0, 0};
        PutBe16(&h[2], descLen);
        PutBe24(&h[5], uint32_t(descs.size()));
        body.insert(body.end(), h, h + 8);
        body.insert(body.end(), descs.begin(), descs.end());
    }
    std::vector<uint8_t> d(8, 0);
    PutBe16(&d[0], firstReported);
    PutBe16(&d[2], reported);
    PutBe24(&d[5], uint32_t(body.size()));
    d.insert(d.end(), body.begin(), body.end());
    if (d.size() > alloc)
        d.resize(alloc);
    Reply(c, d);
}

void Changer::moveMedium(Cmd& c) {
    Element* from = at(uint16_t(GetBe16(&c.cdb[4])));
    Element* to = at(uint16_t(GetBe16(&c.cdb[6])));
    if (!from || !to || from->kind == 1 || to->kind == 1) {
        IllegalRequest(c, 0x21, 0x01);
        return;
    }
    Medium* m = contents(*from);
    if (!m) {
        SetCheck(c, 0x05, 0x3B, 0x0E);
        return;
    }
    if (from == to)
        return;
    if (contents(*to)) {
        SetCheck(c, 0x05, 0x3B, 0x0D);
        return;
    }
    if (from->drive && !from->drive->removable_now()) {
        SetCheck(c, 0x05, 0x53, 0x02);
        return;
    }
    uint16_t source = from->sourceValid && from->kind == 4 ? from->source : from->address;
    if (from->drive)
        from->drive->eject();
    else
        from->medium = nullptr;
    from->sourceValid = false;
    if (to->drive)
        to->drive->insert(m);
    else
        to->medium = m;
    to->source = source;
    to->sourceValid = true;
}

void Changer::exec(Cmd& c) {
    switch (c.cdb[0]) {
    case 0x1A:
    case 0x5A:
        modeSense(c);
        return;
    case 0xB8:
        readElementStatus(c);
        return;
    case 0xA5:
        moveMedium(c);
        return;
    case 0x07: /* INITIALIZE ELEMENT STATUS */
    case 0x37: /* INITIALIZE ELEMENT STATUS WITH RANGE */
    case 0xE7: /* the same, as vendors number it */
    case 0x2B: /* POSITION TO ELEMENT */
    case 0x1E: /* PREVENT ALLOW (ports) */
    case 0xE5: /* vendor: align */
        return;
    default:
        Device::exec(c);
    }
}

} // namespace sgsim
