/*
 * Reads and writes ink planes, which are grids of one-bit or two-bit dot codes packed from the
 * most significant bit, in three forms: TIFF through libtiff, PBM/PGM, and a raw form with a fixed
 * little-endian header. A PlaneWriter is built from a header, takes packed rows in order through
 * row(), and reports write failures when close() finishes the file. readPlaneFile picks a reader
 * from the file's first bytes and returns the header with all rows. The "inkdot plane: "
 * description carries a TIFF or PNM plane's ink and resolution, and it marks which files
 * removeEarlierPlanes may delete.
 */
#include "planes.h"

#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>

#include "failure.h"
#include "job_outputs.h"

namespace inkdot::cli {
namespace {

namespace fs = std::filesystem;

// readDescription and isPlaneFile tell plane files from other images by this prefix.
constexpr const char* kMarker = "inkdot plane: ";

// Least significant byte first, so the raw header reads the same on any host byte order.
void putLe32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}
uint32_t getLe32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Set bits of a word, without relying on a processor instruction the
// baseline target may lack.
inline uint64_t ones(uint64_t w) {
    // Each bit pair, then each nibble, then each byte comes to hold its own count, and the
    // multiply sums the byte counts into the top byte. For w = 0xFF the steps give 0xAA, 0x44 and
    // 0x08, and the result is 8.
    w = w - ((w >> 1) & 0x5555555555555555ull);
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (w * 0x0101010101010101ull) >> 56;
}

// What a plane is, in the words the TIFF description and the PNM comment
// carry: "inkdot plane: cyan, two-bit dots (...), 1440 x 720 dpi". The ink
// and the resolution are read back from it.
std::string describePlane(const PlaneHeader& h, bool greyLevels = false) {
    return kMarker + h.ink + ", " +
           (h.bits == 1  ? std::string("one-bit dots")
            : greyLevels ? "two-bit dots as grey (3 paper, 2 small, 1 medium, 0 large dot)"
                         : "two-bit dots (0 none, 1 small, 2 medium, 3 large)") +
           ", " + std::to_string(h.xResolution) + " x " + std::to_string(h.yResolution) + " dpi";
}

// The ink runs from the marker to the first ", ", and the resolution follows the last ", ". The
// two-bit wording has commas inside its parentheses, so rfind is needed to find the resolution.
bool readDescription(const std::string& text, PlaneHeader& h) {
    if (text.rfind(kMarker, 0) != 0) return false;
    const size_t inkEnd = text.find(", ", std::strlen(kMarker));
    const size_t resolution = text.rfind(", ");
    if (inkEnd == std::string::npos || resolution == std::string::npos) return false;
    h.ink = text.substr(std::strlen(kMarker), inkEnd - std::strlen(kMarker));
    return std::sscanf(text.c_str() + resolution + 2, "%u x %u dpi", &h.xResolution,
                       &h.yResolution) == 2;
}

// libtiff reports through process-wide handlers; these keep its words for
// the message and stay quiet otherwise.
std::string& tiffWords() {
    // The handlers are shared by the whole process, but each thread keeps its own last message.
    static thread_local std::string words;
    return words;
}
void keepTiffWords(const char* module, const char* fmt, va_list args) {
    // Longer messages are cut to 511 characters.
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, args);
    tiffWords() = (module ? std::string(module) + ": " : std::string()) + buf;
}
void ignoreTiffWords(const char*, const char*, va_list) {}

TIFF* openTiff(const fs::path& path, const char* mode) {
    // The handlers are set and the old words cleared on every open, so a message reported
    // afterwards comes from this file.
    TIFFSetErrorHandler(keepTiffWords);
    TIFFSetWarningHandler(ignoreTiffWords);
    tiffWords().clear();
    return TIFFOpen(path.c_str(), mode);
}

[[noreturn]] void notPlane(const fs::path& path, const std::string& why) {
    throw Failure(kExitImage, path.string() + " is not a plane file: " + why);
}

// A short file gives fewer than n bytes, and a missing or unreadable one gives an empty string.
std::string firstBytes(const fs::path& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string b(n, '\0');
    in.read(b.data(), std::streamsize(n));
    b.resize(size_t(in.gcount()));
    return b;
}

bool isTiff(const std::string& head) {
    // "II*" opens a little-endian TIFF and "MM" a big-endian one.
    return head.rfind("II*", 0) == 0 || head.rfind("MM", 0) == 0;
}

Plane readTiffPlane(const fs::path& path) {
    TIFF* tif = openTiff(path, "r");
    if (!tif) notPlane(path, tiffWords());
    // The unique_ptr closes the TIFF on every exit, including the throws from notPlane.
    std::unique_ptr<TIFF, void (*)(TIFF*)> closer(tif, TIFFClose);
    Plane p;
    uint16_t bits = 0, samples = 1;
    char* description = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.header.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.header.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (!TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) ||
        !readDescription(description, p.header))
        notPlane(path, "it has no plane description");
    if ((bits != 1 && bits != 2) || samples != 1)
        notPlane(path, "it is not one sample of one or two bits");
    p.header.bits = bits;
    // For example, width 10 at two bits gives (20 + 7) / 8 = 3 bytes.
    p.header.rowBytes = (p.header.width * bits + 7) / 8;
    // Each TIFFReadScanline must fill exactly one packed row of p.rows, so a scanline of any other
    // size is refused.
    if (size_t(TIFFScanlineSize(tif)) != p.header.rowBytes)
        notPlane(path, "its rows are not packed");
    p.rows.resize(size_t(p.header.rowBytes) * p.header.height);
    for (uint32_t y = 0; y < p.header.height; ++y)
        if (TIFFReadScanline(tif, &p.rows[size_t(y) * p.header.rowBytes], y, 0) < 0)
            notPlane(path, "line " + std::to_string(y) + ": " + tiffWords());
    return p;
}

// Expects the layout PlaneWriter writes: the magic line, then the comment line, then "width
// height", then maxval 3 for P5 only.
Plane readPnmPlane(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic, comment;
    std::getline(in, magic);
    std::getline(in, comment);
    Plane p;
    unsigned max = 1;
    in >> p.header.width >> p.header.height;
    if (magic == "P5") in >> max;
    // Consumes the single whitespace byte after the last header number, so the pixel data starts
    // at the next byte.
    in.get();
    if ((magic != "P4" && magic != "P5") || comment.rfind("# ", 0) != 0 ||
        !readDescription(comment.substr(2), p.header) || !in || max != (magic == "P4" ? 1u : 3u))
        notPlane(path, "it has no plane comment or is not a PBM or a PGM of maxval 3");
    p.header.bits = magic == "P4" ? 1 : 2;
    p.header.rowBytes = (p.header.width * p.header.bits + 7) / 8;
    p.rows.resize(size_t(p.header.rowBytes) * p.header.height);
    if (p.header.bits == 1) {
        in.read(reinterpret_cast<char*>(p.rows.data()), std::streamsize(p.rows.size()));
    } else {
        std::vector<uint8_t> wide(p.header.width);
        for (uint32_t y = 0; y < p.header.height && in; ++y) {
            in.read(reinterpret_cast<char*>(wide.data()), std::streamsize(wide.size()));
            uint8_t* row = &p.rows[size_t(y) * p.header.rowBytes];
            for (uint32_t x = 0; x < p.header.width; ++x)
                row[x / 4] |= uint8_t((3 - std::min<uint8_t>(wide[x], 3)) << (6 - 2 * (x % 4)));
        }
    }
    // This covers both branches, since the P5 loop stops at its first failed read.
    if (!in) notPlane(path, "truncated");
    return p;
}

}  // namespace

PlaneFormat parsePlaneFormat(const std::string& text) {
    std::string l;
    for (char c : text) l += char(std::tolower(static_cast<unsigned char>(c)));
    if (l == "tiff" || l == "tif") return PlaneFormat::Tiff;
    if (l == "pnm") return PlaneFormat::Pnm;
    if (l == "raw") return PlaneFormat::Raw;
    throw Failure(kExitUsage, "plane format '" + text + "' is not one of tiff, pnm, raw");
}

std::vector<uint8_t> planeHeaderBytes(const PlaneHeader& h) {
    // The zero fill leaves zeros after an ink name shorter than its 31 bytes, and the strnlen on
    // reading stops there.
    std::vector<uint8_t> header(kPlaneHeaderSize, 0);
    std::memcpy(header.data(), "IDPLANE1", 8);
    putLe32(&header[8], h.width);
    putLe32(&header[12], h.height);
    putLe32(&header[16], h.bits);
    putLe32(&header[20], h.rowBytes);
    putLe32(&header[24], h.xResolution);
    putLe32(&header[28], h.yResolution);
    std::memcpy(&header[32], h.ink.data(), std::min<size_t>(h.ink.size(), 31));
    return header;
}

// Adds to the counts without resetting them, so a caller can total a whole plane row by row. Eight
// bytes are taken at a time through memcpy, and the tail bytes one at a time. At one bit, each set
// bit counts as a large dot.
void countDots(const uint8_t* row, size_t bytes, int bits, DotCounts& counts) {
    uint64_t small = 0, medium = 0, large = 0;
    size_t i = 0;
    if (bits == 1) {
        for (; i + 8 <= bytes; i += 8) {
            uint64_t w;
            std::memcpy(&w, row + i, 8);
            large += ones(w);
        }
        for (; i < bytes; ++i) large += ones(row[i]);
    } else {
        // Two-bit codes: 01 small, 10 medium, 11 large.
        auto add = [&](uint64_t w) {
            // hi holds each code's high bit and lo its low bit, so both set is 11, large; hi alone
            // is 10, medium; lo alone is 01, small. For the byte 0x6C (codes 01, 10, 11, 00) this
            // counts one dot of each size.
            const uint64_t hi = (w >> 1) & 0x5555555555555555ull, lo = w & 0x5555555555555555ull;
            const uint64_t both = ones(hi & lo);
            large += both;
            medium += ones(hi) - both;
            small += ones(lo) - both;
        };
        for (; i + 8 <= bytes; i += 8) {
            uint64_t w;
            std::memcpy(&w, row + i, 8);
            add(w);
        }
        for (; i < bytes; ++i) add(row[i]);
    }
    counts.small += small;
    counts.medium += medium;
    counts.large += large;
}

// Owns the libtiff handle and closes it unless close() has already taken it.
class PlaneWriter::Tiff {
public:
    explicit Tiff(TIFF* t) : tif(t) {}
    ~Tiff() {
        if (tif) TIFFClose(tif);
    }
    TIFF* tif;
};

PlaneWriter::PlaneWriter(const fs::path& path, const PlaneHeader& h, PlaneFormat format,
                         const fs::path& shownAs)
    : path_(path), shown_(shownAs.empty() ? path : shownAs), header_(h) {
    if (format == PlaneFormat::Tiff) {
        TIFF* tif = openTiff(path, "w");
        if (!tif) fail(tiffWords());
        tiff_ = std::make_unique<Tiff>(tif);
        const bool bilevel = h.bits == 1;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, h.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(h.bits));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        // With MINISWHITE, 0 is paper and higher codes are darker, matching the dot codes without
        // changing the rows.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Group 4 fax coding takes only bilevel images, so two-bit planes use LZW.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
        // Group 4 codes the page as one strip (each strip starts afresh
        // from a white line); LZW takes strips of about 8 KB.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bilevel ? h.height : TIFFDefaultStripSize(tif, 0));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(h.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(h.yResolution));
        TIFFSetField(tif, TIFFTAG_PAGENAME, h.ink.c_str());
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, describePlane(h).c_str());
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "inkdot");
        return;
    }
    // A 1 MB stdio buffer for the raw and PNM forms. It is a member, so it lasts as long as file_
    // does.
    buffer_.resize(size_t(1) << 20);
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) fail(std::strerror(errno));
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    std::string head;
    if (format == PlaneFormat::Raw) {
        const std::vector<uint8_t> bytes = planeHeaderBytes(h);
        head.assign(bytes.begin(), bytes.end());
    } else {
        // The comment goes on the second line because readPnmPlane and isPlaneFile look for it
        // right after "P4\n" or "P5\n".
        head = std::string(h.bits == 1 ? "P4" : "P5") + "\n# " + describePlane(h, true) + "\n" +
               std::to_string(h.width) + " " + std::to_string(h.height) + "\n" +
               (h.bits == 1 ? "" : "3\n");
        // A non-empty wide_ tells row() to write PGM grey bytes.
        if (h.bits == 2) wide_.resize(h.width);
    }
    if (std::fwrite(head.data(), 1, head.size(), file_) != head.size()) fail(std::strerror(errno));
}

PlaneWriter::~PlaneWriter() {
    if (file_) std::fclose(file_);
}

void PlaneWriter::fail(const std::string& why) const {
    throw Failure(kExitOutput, "cannot write " + shown_.string() +
                                   (why.empty() ? "" : ": " + replaceName(why, path_, shown_)));
}

// Rows must come top to bottom, one per call. line_ numbers them for libtiff.
void PlaneWriter::row(const uint8_t* bytes) {
    if (tiff_) {
        if (TIFFWriteScanline(tiff_->tif, const_cast<uint8_t*>(bytes), line_++, 0) < 0)
            fail(tiffWords());
        return;
    }
    const uint8_t* out = bytes;
    size_t size = header_.rowBytes;
    if (!wide_.empty()) {
        // PGM: a byte a dot, paper white (3) to a large dot black (0).
        for (uint32_t x = 0; x < header_.width; ++x)
            wide_[x] = uint8_t(3 - ((bytes[x / 4] >> (6 - 2 * (x % 4))) & 3));
        out = wide_.data(), size = wide_.size();
    }
    if (std::fwrite(out, 1, size, file_) != size) fail(std::strerror(errno));
}

void PlaneWriter::close() {
    if (tiff_) {
        // The handle is taken from the wrapper first so its destructor cannot close it a second
        // time. TIFFWriteDirectory writes the tags, and its failure is reported only after the
        // file is closed.
        TIFF* tif = tiff_->tif;
        tiff_->tif = nullptr;
        tiff_.reset();
        const bool written = TIFFWriteDirectory(tif) != 0;
        TIFFClose(tif);
        if (!written) fail(tiffWords());
        return;
    }
    FILE* f = file_;
    // file_ is cleared before fclose, so the destructor does not close the file again even when
    // fail throws. A second close() call does nothing.
    file_ = nullptr;
    if (f && std::fclose(f) != 0) fail(std::strerror(errno));
}

std::string planeFileName(const std::string& ink, PlaneFormat format, int bits) {
    std::string name;
    // For example, "light cyan" at two bits in PNM form becomes "light-cyan.pgm".
    for (char c : ink) name += (c == ' ' ? '-' : c);
    return name + (format == PlaneFormat::Tiff  ? ".tif"
                   : format == PlaneFormat::Raw ? ".plane"
                   : bits == 1                  ? ".pbm"
                                                : ".pgm");
}

Plane readPlaneFile(const fs::path& path) {
    const std::string head = firstBytes(path, kPlaneHeaderSize);
    // A file that exists but is empty goes on and fails with "it has no plane header".
    if (head.empty() && !fs::exists(path))
        throw Failure(kExitImage, path.string() + ": no such file");
    if (isTiff(head)) return readTiffPlane(path);
    if (head.rfind("P4", 0) == 0 || head.rfind("P5", 0) == 0) return readPnmPlane(path);
    // The raw form needs the whole header before its magic is trusted.
    if (head.size() < kPlaneHeaderSize || head.rfind("IDPLANE1", 0) != 0)
        notPlane(path, "it has no plane header");
    const auto* b = reinterpret_cast<const uint8_t*>(head.data());
    Plane p;
    p.header.width = getLe32(b + 8);
    p.header.height = getLe32(b + 12);
    p.header.bits = getLe32(b + 16);
    p.header.rowBytes = getLe32(b + 20);
    p.header.xResolution = getLe32(b + 24);
    p.header.yResolution = getLe32(b + 28);
    p.header.ink = std::string(head.data() + 32, strnlen(head.data() + 32, 32));
    std::ifstream in(path, std::ios::binary);
    // The rows follow the header, and their size comes from the stored rowBytes rather than from
    // the width.
    in.seekg(std::streamoff(kPlaneHeaderSize));
    p.rows.resize(size_t(p.header.rowBytes) * p.header.height);
    in.read(reinterpret_cast<char*>(p.rows.data()), std::streamsize(p.rows.size()));
    if (!in) notPlane(path, "truncated");
    return p;
}

PlaneHeader readPlaneHeader(const fs::path& path) {
    // Reads every row only to return the header.
    return readPlaneFile(path).header;
}

bool isPlaneFile(const fs::path& path) {
    const std::string head = firstBytes(path, 512);
    if (head.rfind("IDPLANE1", 0) == 0) return true;
    if (head.rfind("P4\n# ", 0) == 0 || head.rfind("P5\n# ", 0) == 0)
        return head.find(kMarker) == 5;
    if (!isTiff(head)) return false;
    TIFF* tif = openTiff(path, "r");
    if (!tif) return false;
    char* description = nullptr;
    const bool ours = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) && description &&
                      std::strncmp(description, kMarker, std::strlen(kMarker)) == 0;
    TIFFClose(tif);
    return ours;
}

std::vector<std::string> removeEarlierPlanes(const fs::path& dir) {
    std::vector<std::string> removed;
    std::error_code ec;
    // With ec set, a directory that cannot be read gives an empty loop rather than an exception.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file(ec) || isTemporaryName(e.path()) ||
            (ext != ".tif" && ext != ".pbm" && ext != ".pgm" && ext != ".plane"))
            continue;
        // The extension only narrows the search, and the file's contents decide, so other images
        // with these extensions stay.
        if (!isPlaneFile(e.path())) continue;
        if (!fs::remove(e.path(), ec))
            throw Failure(kExitOutput, "cannot remove the earlier plane file " + e.path().string() +
                                           ": " + ec.message());
        removed.push_back(e.path().filename().string());
    }
    // The names come back sorted, because the directory order is unspecified.
    std::sort(removed.begin(), removed.end());
    return removed;
}

}  // namespace inkdot::cli
