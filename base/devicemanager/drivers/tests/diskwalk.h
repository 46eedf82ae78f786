// diskwalk - a walker of the disk media format written in python3 with struct, independent
// of the C++ reader: it follows the label, the header and trailer chain and the compression
// controls and tables of a media file and prints one line per finding:
//   label B=<block size> version=<v>
//   segment <k> slot=<H> length=<n> trailer=<T> compressed=<0|1> control=<pos> blocks=<C>
//           tslot=<trailer's header position> tnumber=<trailer's number> tlength=<trailer's length>
//   control <k> last=<last unit> n=<N> l=<L> tables=<pos,pos,...>
//   entry <k> <block> unit=<u> offset=<o> compressed=<0|1> continued=<0|1>
//   end slot=<X> zero=<1 when the slot holds B zero bytes>
#ifndef HV_DEVMGR_TESTS_DISKWALK_H
#define HV_DEVMGR_TESTS_DISKWALK_H

#include <sstream>
#include <string>
#include <vector>

#include "hvtest.h"

namespace disktest {

inline const char* kWalker = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
def obj(off):
    if off + 5 > len(data) or data[off] != 1:
        return None
    magic, = struct.unpack_from('<I', data, off + 1)
    p = off + 5
    n, = struct.unpack_from('<I', data, p); p += 4
    fmt = data[p:p + n - 1].decode(); p += n
    fields = []
    for letter in [f for f in fmt.split(';') if f]:
        if letter in ('b',):
            fields.append(data[p]); p += 1
        elif letter in ('i', 'p'):
            fields.append(struct.unpack_from('<i', data, p)[0]); p += 4
        elif letter == 'I':
            fields.append(struct.unpack_from('<q', data, p)[0]); p += 8
        elif letter == 'u':
            fields.append(data[p:p + 32]); p += 32
        elif letter in ('d', 's'):
            n, = struct.unpack_from('<I', data, p); p += 4
            fields.append(data[p:p + n]); p += n
        elif letter == 'o':
            assert data[p] == 0; fields.append(None); p += 1
        else:
            raise SystemExit('letter ' + letter)
    return magic, fields
label = obj(0)
assert label and label[0] == 0xc8a29ece, 'no label'
inst, version, _, B = label[1][0], label[1][1], label[1][2], label[1][3]
print('label B=%d version=%d' % (B, version))
x = B
while True:
    h = obj(x)
    if not h or h[0] != 0xc8a29a81 or h[1][3] != inst:
        print('end slot=%d zero=%d' % (x, int(data[x:x + B] == bytes(B))))
        break
    length, pos, cpos, _, hv, _, num, comp, cblocks, _ = h[1]
    t = obj(pos)
    assert t and t[0] == 0xc8a29ad8 and t[1][3] == inst, 'no trailer at %d' % pos
    print('segment %d slot=%d length=%d trailer=%d compressed=%d control=%d blocks=%d tslot=%d tnumber=%d tlength=%d'
          % (num, x, length, pos, comp, cpos, cblocks, t[1][1], t[1][6], t[1][0]))
    if comp:
        c = obj(cpos)
        assert c and c[0] == 0xc8af640b, 'no control'
        last, cv, N, L, tbytes, _ = c[1]
        tables = [struct.unpack_from('<q', tbytes, i)[0] for i in range(0, len(tbytes), 8)]
        print('control %d last=%d n=%d l=%d version=%d tables=%s' % (num, last, N, L, cv, ','.join(map(str, tables))))
        E = B // 16
        blocks = length // B
        for b in range(blocks):
            e = struct.unpack_from('<qiBBH', data, tables[b // E] + (b % E) * 16)
            print('entry %d %d unit=%d offset=%d compressed=%d continued=%d' % (num, b, e[0], e[1], e[2], e[3]))
    x = pos + B
)PY";

/* The walker's lines for a media file. */
inline std::vector<std::string> Walk(const std::string& file) {
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/python3", {"-c", kWalker, file});
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    if (r.status != 0)
        lines.push_back("walker failed: " + r.err);
    return lines;
}

/* The first line that starts with prefix, or "". */
inline std::string Line(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0)
            return l;
    return "";
}

} // namespace disktest

#endif
