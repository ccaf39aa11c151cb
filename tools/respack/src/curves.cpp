// Curves: ready curve sets, text tables of curve sets (plain and in a
// container), and the resources of the curve stage.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bytes.h"

namespace respack {

using namespace detail;

Curve identityCurve() {
    Curve c{};
    // Entry v maps to v, so a channel passed through this curve keeps every value.
    for (int v = 0; v < 256; ++v) c[v] = static_cast<uint8_t>(v);
    return c;
}

// Each entry is x + shift·4·x·(1−x) on x = v/255. The ends 0 and 255 stay put and the middle moves
// most: at x = 0.5 the term is exactly shift, so 0.04 lifts the mid-tone by about 0.04. The bound
// ±0.25 keeps the result inside 0..1, from x² up to 2x−x².
Curve midtoneCurve(double shift) {
    require(shift >= -0.25 && shift <= 0.25, "a mid-tone shift lies from -0.25 to 0.25");
    Curve c{};
    for (int v = 0; v < 256; ++v) {
        const double x = v / 255.0;
        c[v] = toByte(x + shift * 4.0 * x * (1.0 - x));
    }
    return c;
}

Bytes curveSet(const std::vector<Curve>& curves) {
    require(curves.size() == 4 || curves.size() == 6, "a curve set has four or six curves");
    // The layout is a type byte, a byte set to 1, then 256 bytes per curve from offset 2. Four
    // curves give 1026 bytes and six give 1538.
    Bytes out(2 + 256 * curves.size());
    out[0] = static_cast<uint8_t>(curves.size() == 4 ? kFourCurveSet : kSixCurveSet);
    out[1] = 1;
    for (size_t k = 0; k < curves.size(); ++k)
        std::copy(curves[k].begin(), curves[k].end(), out.begin() + 2 + 256 * k);
    return out;
}

namespace {
// Table text is split into lines by CR/LF and set apart by lines that begin with //. A part
// holding "//", a line end, NUL or 0x1a would break the table's structure.
void checkTextPart(const std::string& s, const char* what) {
    require(s.find("//") == std::string::npos, std::string(what) + " holds a // marker");
    for (char c : s)
        require(c != '\r' && c != '\n' && c != '\0' && c != '\x1a',
                std::string(what) + " holds a line end");
}
}  // namespace

// The output is a text part with CRLF line ends, then the raw curves. The text holds a version
// line, the header, one tab-separated line per entry ending in //end, the tab-joined names, and
// //curves. Every block's curves follow in order.
Bytes curveSetTable(const CurveSetTableOptions& s) {
    require(!s.blocks.empty(), "a curve-set table has at least one block");
    require(s.lines.size() <= 100, "a curve-set table holds at most 100 lines");
    require(!s.names.empty() && s.names.size() <= 64, "the name list holds 1 to 64 names");
    // The first block sets how many curves each block holds, and every other block must match it.
    const size_t perBlock = s.blocks.front().size();
    require(perBlock >= 1, "a block holds at least one curve");
    for (const auto& b : s.blocks)
        require(b.size() == perBlock, "all blocks hold the same number of curves");
    checkTextPart(s.preamble, "the preamble");
    checkTextPart(s.header, "the header");
    for (const auto& n : s.names) {
        checkTextPart(n, "a name");
        require(!n.empty() && n.size() <= 49 && n.find_first_of(" \t") == std::string::npos,
                "a name has 1 to 49 characters and no blanks");
    }

    std::string text =
        s.preamble + "\r\n//" + std::to_string(s.version) + " curve sets\r\n" + s.header + "\r\n";
    for (const CurveSetLine& l : s.lines) {
        require(l.block >= 0 && static_cast<size_t>(l.block) < s.blocks.size(),
                "a line names a missing block");
        checkTextPart(l.media, "a media name");
        text += std::to_string(l.block) + '\t' + l.media + '\t' + std::to_string(l.numberA) + '\t' +
                std::to_string(l.numberB) + '\t' + std::to_string(l.numberC);
        // Only version 200 writes numberD, so other versions have five fields per line.
        if (s.version == 200) text += '\t' + std::to_string(l.numberD);
        text += "\r\n";
    }
    text += "//end\r\n";
    for (size_t i = 0; i < s.names.size(); ++i) text += (i ? "\t" : "") + s.names[i];
    text += "\r\n//curves\r\n";
    Bytes out(text.begin(), text.end());
    for (const auto& block : s.blocks)
        for (const Curve& c : block) out.insert(out.end(), c.begin(), c.end());
    // The binary part begins right after the CRLF of //curves. A first curve byte of CR or LF
    // would run into that line end.
    const uint8_t first = s.blocks.front().front()[0];
    require(first != '\r' && first != '\n', "the binary part cannot begin with a CR or LF byte");
    return out;
}

Bytes curveSetContainer(const Bytes& table, int type) {
    require(type == kFourCurveSet || type == kSixCurveSet,
            "a container holds curve sets of type 2 or 3");
    // The table starts at byte 272, after a header that is zero except for the bytes set below.
    // The LE32 at offset 100 records that start.
    constexpr size_t kTextOffset = 272;
    Bytes out(kTextOffset + table.size(), 0);
    std::memcpy(out.data(), "TUNA", 4);
    const char* label = "inkdot curve sets";
    std::memcpy(out.data() + 4, label, std::strlen(label));
    out[96] = 2;
    setLe32(out, 100, kTextOffset);
    out[256] = 1;
    out[264] = static_cast<uint8_t>(type);
    std::copy(table.begin(), table.end(), out.begin() + kTextOffset);
    return out;
}

Bytes curveSelector(uint8_t selector, const std::vector<uint8_t>& targets) {
    require(!targets.empty() && targets.size() <= 20, "a selector has 1 to 20 targets");
    // The layout is 'C','W',':', the selector, one target byte per channel in 30..70, then 0xFE
    // 0xFF. Four targets make 10 bytes.
    Bytes out{'C', 'W', ':', selector};
    for (uint8_t t : targets) {
        require(t >= 30 && t <= 70, "a target lies from 30 to 70");
        out.push_back(t);
    }
    out.push_back(0xFE);
    out.push_back(0xFF);
    return out;
}

// Each record is its selector, then map bytes below 20, then 0xFE, and one 0xFF ends the list. For
// example {4,{0,1,2,3}} gives 04 00 01 02 03 FE, then FF. Selectors stay below 0xFE so they are
// never read as a terminator.
Bytes curveMaps(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& records) {
    Bytes out;
    for (const auto& [selector, map] : records) {
        require(map.size() + 1 <= 20, "a record holds at most 19 map bytes");
        require(selector < 0xFE, "a selector byte is below 0xFE");
        out.push_back(selector);
        for (uint8_t m : map) {
            require(m < 20, "a map entry names a channel below 20");
            out.push_back(m);
        }
        out.push_back(0xFE);
    }
    out.push_back(0xFF);
    return out;
}

Bytes curveMeasurements(uint8_t mode, const std::vector<uint8_t>& values) {
    require(mode < 30 || mode > 70, "a mode from 30 to 70 would be read as the first value");
    require(!values.empty() && values.size() <= 20, "1 to 20 measured values");
    Bytes out(1 + values.size());
    out[0] = mode;
    std::copy(values.begin(), values.end(), out.begin() + 1);
    return out;
}

Bytes curveTable(int mode, double unit) {
    // Mode 2 makes 37 curves, centred on 18, a unit apart. Any other mode makes 21 curves, centred
    // on 10, two units apart. With unit 0.01 in the 21-curve case the shifts run −0.20, −0.18 … 0
    // at h=10 … +0.20, for 5376 bytes.
    const int count = mode == 2 ? 37 : 21, centre = mode == 2 ? 18 : 10, step = mode == 2 ? 1 : 2;
    require(unit > 0.0 && unit * centre * step <= 0.25,
            "the unit keeps every curve within a shift of 0.25");
    Bytes out;
    for (int h = 0; h < count; ++h) {
        const Curve c = midtoneCurve((h - centre) * step * unit);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

}  // namespace respack
