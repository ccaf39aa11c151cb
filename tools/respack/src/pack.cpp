// The default pack: every resource a colour-matching and a halftone sequence
// can ask for, one file per resource number, and a manifest that says what
// each one is and which print settings select it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "bytes.h"

// Threads where the standard library has them (MinGW's win32 thread model
// has none): without, the pending resources are made one after another.
#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#define RESPACK_THREADS 1
#endif

namespace respack {
namespace {

#ifdef RESPACK_THREADS
using Lock = std::mutex;
#else
struct Lock {
    void lock() {}
    void unlock() {}
};
#endif

// Something made once, by whichever asks first; a failure leaves it to the
// next to ask.
struct Once {
    Lock lock;
    bool done = false;
    void operator()(const std::function<void()>& make) {
        const std::lock_guard<Lock> hold(lock);
        if (!done) make(), done = true;
    }
};

using namespace detail;
namespace fs = std::filesystem;

// ---- print settings -------------------------------------------------------

struct Media {
    const char* name;
    int base;        // resource numbers of the media's tables start here
    int class3d;     // table class of its 3-D tables
    int inkLimit3d;  // percent
    double toneGamma;
    int16_t percentAt0;  // dot gain of an isolated dot on this paper
};
constexpr Media kMedia[] = {
    {"PlainPaper", 1000, 100, 220, 1.15, 350},
    {"PhotoMatte", 2000, 110, 260, 1.1, 350},
    {"PhotoGlossy", 3000, 120, 300, 1.0, 250},
};

struct Quality {
    int number;
    const char* name;
    int x, y;
};
constexpr Quality kQualities[] = {{1, "draft", 720, 360},
                                  {2, "normal", 720, 720},
                                  {3, "fine", 1440, 720},
                                  {4, "best", 2880, 720}};

const std::vector<std::string> kKeyA{"Auto", "Graphics", "Neutral", "Standard"};
const std::vector<std::string> kKeyC{"None", "Linear", "Custom", "Vivid", "Matched"};
constexpr int kStandard = 3, kVivid = 3, kMatched = 4;

// ---- resource numbers -----------------------------------------------------

enum : int {
    kSecondIndex = 900,
    kCurveTable = 950,
};

// The settings every media's colour tables are measured at: each quality's
// resolution with one-bit and with two-bit dots (the kernels place no
// one-bit dots at 2880 x 720), and where each setting's tables sit (offsets
// from the media's base). Each setting has its own six-ink table and its own
// RGB tables, measured through them: the same ink value prints differently
// at another resolution or dot depth.
struct TableSet {
    int quality;  // kQualities number
    int bits;
    int separation;  // CMYK to six inks
    int rgb, vivid;  // RGB to CMYK, standard and vivid
    int economy;     // RGB to CMYK saving ink (plain paper, draft and normal), or -1
};
constexpr TableSet kTableSets[] = {
    {1, 1, 14, 6, 21, 31}, {1, 2, 15, 1, 22, 32}, {2, 1, 16, 7, 23, 33}, {2, 2, 17, 8, 24, 5},
    {3, 1, 11, 9, 25, -1}, {3, 2, 12, 2, 4, -1},  {4, 2, 13, 3, 26, -1},
};
const TableSet* tableSet(int quality, int bits) {
    for (const TableSet& t : kTableSets)
        if (t.quality == quality && t.bits == bits) return &t;
    return nullptr;
}
const Quality& qualityOf(int number) {
    for (const Quality& q : kQualities)
        if (q.number == number) return q;
    throw std::logic_error("respack: no quality " + std::to_string(number));
}

constexpr int kCurveMaps = 980, kCurveMeasurements = 990;
constexpr int kListDiffusion = 5001, kListDither = 5002, kListBayer = 5003, kListMode7 = 5007,
              kListMode7Bayer = 5008;
constexpr int kGridLevels = 5100;
constexpr int kBlueNoise256 = 5200, kBlueNoise64 = 5201, kBlueNoise128 = 5202, kBlueNoise16 = 5203,
              kBlueNoise2880 = 5204;
constexpr int kBayer16 = 5210, kBayer8 = 5211, kBayer2880 = 5212;
constexpr int kRecords = 5300, kRecordsSingleInk = 5301;
constexpr int kItemSet4 = 6001, kItemSet6 = 6002, kItemTable4 = 6003, kItemContainer6 = 6004,
              kItemSelector4 = 6012, kItemSelector6 = 6013;

// ---- JSON -----------------------------------------------------------------

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else
            out += c;
    }
    return out + "\"";
}

// A JSON object written member by member, on one line.
class Obj {
public:
    Obj& num(const std::string& k, long long v) { return raw(k, std::to_string(v)); }
    Obj& real(const std::string& k, double v) {
        std::ostringstream s;
        s << v;
        return raw(k, s.str());
    }
    Obj& str(const std::string& k, const std::string& v) { return raw(k, quote(v)); }
    Obj& obj(const std::string& k, const Obj& v) { return raw(k, v.text()); }
    Obj& raw(const std::string& k, const std::string& v) {
        body_ += (body_.empty() ? "" : ", ") + quote(k) + ": " + v;
        return *this;
    }
    std::string text() const { return "{" + body_ + "}"; }

private:
    std::string body_;
};

template <class T, class F>
std::string array(const std::vector<T>& items, F each) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + each(items[i]);
    return out + "]";
}

std::string hex64(uint64_t v) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// ---- the pack -------------------------------------------------------------

struct Entry {
    int number;
    std::string kind;
    std::string description;
    Obj parameters;
    std::vector<Obj> selectedBy;  // colour tables and second indexes
    Obj use;                      // halftone lists, curve items
    std::string generator;        // for resources worth caching
    Bytes bytes;
    int tableClass = 0;  // colour tables: the class their index lines give
    // A resource addCached took from the old pack, made again only for what
    // making it tells its source (a six-ink table's design, which the RGB
    // tables printed through it need), once, by whichever asks first.
    std::function<Bytes()> make;
    std::shared_ptr<Once> madeAgain;
};

class PackWriter {
public:
    explicit PackWriter(fs::path dir) : dir_(std::move(dir)) { readOldManifest(); }

    Entry& add(int number, std::string kind, std::string description, Bytes bytes) {
        for (const Entry& e : entries_)
            require(e.number != number,
                    "resource " + std::to_string(number) + " is laid out twice");
        entries_.push_back(Entry{
            number, std::move(kind), std::move(description), {}, {}, {}, {}, std::move(bytes)});
        return entries_.back();
    }

    Entry& find(int number) {
        for (Entry& e : entries_)
            if (e.number == number) return e;
        throw std::logic_error("respack: resource " + std::to_string(number) +
                               " is not in the pack");
    }

    // A resource that takes a while to make: taken from the old pack when
    // its generator and checksum there are the ones expected, else made by
    // the next makePending() (its bytes stay empty until then). `cost` is
    // how long it takes against the others, so the longest start first.
    Entry& addCached(int number, std::string kind, std::string description,
                     const std::string& generator, std::function<Bytes()> make, double cost = 1.0) {
        Bytes bytes;
        auto old = oldEntries_.find(number);
        if (old != oldEntries_.end() && old->second.generator == generator) {
            std::ifstream in(dir_ / resourceFileName(number), std::ios::binary);
            Bytes cached((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in.good() || in.eof())
                if (hex64(fnv1a64(cached)) == old->second.checksum) bytes = std::move(cached);
        }
        const bool cached = !bytes.empty();
        Entry& e = add(number, std::move(kind), std::move(description), std::move(bytes));
        e.generator = generator;
        if (cached)
            e.make = std::move(make), e.madeAgain = std::make_shared<Once>();
        else
            pending_.push_back({cost, &e, std::move(make)});
        return e;
    }

    // Makes the resources addCached left to make, on every core: each is
    // made from its own inputs alone, so the pack is the same however many
    // threads make it. The first failure is rethrown once all have stopped.
    void makePending() {
        std::vector<Pending> jobs;
        jobs.swap(pending_);
        std::stable_sort(jobs.begin(), jobs.end(),
                         [](const Pending& a, const Pending& b) { return a.cost > b.cost; });
        std::atomic<size_t> next{0};
        std::exception_ptr failure;
        Lock failureLock;
        auto work = [&] {
            for (size_t i; (i = next++) < jobs.size();) {
                try {
                    jobs[i].entry->bytes = jobs[i].make();
                } catch (...) {
                    const std::lock_guard<Lock> hold(failureLock);
                    if (!failure) failure = std::current_exception();
                    next = jobs.size();
                }
            }
        };
#ifdef RESPACK_THREADS
        const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1,
                                                  std::max<size_t>(1, jobs.size()));
        std::vector<std::thread> pool;
        for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
#else
        work();
#endif
        if (failure) std::rethrow_exception(failure);
    }

    void write(const std::string& settings) {
        fs::create_directories(dir_);
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.number < b.number; });
        std::string manifest = "{\n  \"format\": \"inkdot resource pack\",\n  \"version\": 1,\n";
        manifest += "  \"settings\": " + settings + ",\n  \"resources\": [\n";
        for (size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            std::ofstream out(dir_ / resourceFileName(e.number),
                              std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(e.bytes.data()),
                      static_cast<std::streamsize>(e.bytes.size()));
            if (!out)
                throw std::runtime_error("respack: cannot write " +
                                         (dir_ / resourceFileName(e.number)).string());
            Obj o;
            o.num("number", e.number).str("file", resourceFileName(e.number)).str("kind", e.kind);
            o.num("size", static_cast<long long>(e.bytes.size()))
                .str("fnv1a64", hex64(fnv1a64(e.bytes)));
            o.str("description", e.description).obj("parameters", e.parameters);
            if (!e.generator.empty()) o.str("generator", e.generator);
            if (!e.selectedBy.empty())
                o.raw("selectedBy", array(e.selectedBy, [](const Obj& s) { return s.text(); }));
            if (e.use.text() != "{}") o.obj("use", e.use);
            manifest += "    " + o.text() + (i + 1 < entries_.size() ? ",\n" : "\n");
        }
        manifest += "  ]\n}\n";
        std::ofstream out(dir_ / "manifest.json", std::ios::binary | std::ios::trunc);
        out << manifest;
        if (!out) throw std::runtime_error("respack: cannot write the manifest");
    }

private:
    struct Old {
        std::string generator, checksum;
    };

    // Every resource stands on one line of the manifest we write, so the few
    // fields the cache needs are found without a JSON reader.
    void readOldManifest() {
        std::ifstream in(dir_ / "manifest.json");
        std::string line;
        auto field = [&](const std::string& name) {
            const std::string key = "\"" + name + "\": ";
            size_t at = line.find(key);
            if (at == std::string::npos) return std::string();
            at += key.size();
            if (line[at] == '"') {
                size_t end = line.find('"', at + 1);
                return line.substr(at + 1, end - at - 1);
            }
            return line.substr(at, line.find_first_of(",}", at) - at);
        };
        while (std::getline(in, line)) {
            const std::string number = field("number"), generator = field("generator");
            if (!number.empty() && !generator.empty())
                oldEntries_[std::stoi(number)] = Old{generator, field("fnv1a64")};
        }
    }

    fs::path dir_;
    std::deque<Entry> entries_;  // stable references while the pack grows
    std::map<int, Old> oldEntries_;
    struct Pending {
        double cost;
        Entry* entry;
        std::function<Bytes()> make;
    };
    std::vector<Pending> pending_;
};

Obj selection(const Media& m, int mediaIndex, const Quality& q, int bits, int keyC, int inks,
              int variant) {
    Obj o;
    o.num("keyA", kStandard).num("keyB", mediaIndex).num("keyC", keyC);
    o.num("numberA", q.number).num("numberB", bits).num("numberC", inks).num("numberD", variant);
    o.str("media", m.name).str("quality", q.name).num("xResolution", q.x).num("yResolution", q.y);
    o.str("colourMode", kKeyC[keyC]);
    return o;
}

std::string settingsJson() {
    Obj s;
    auto names = [](const std::vector<std::string>& v) {
        return array(v, [](const std::string& n) { return quote(n); });
    };
    std::vector<std::string> media;
    for (const Media& m : kMedia) media.push_back(m.name);
    s.raw("keyA", names(kKeyA)).raw("keyB", names(media)).raw("keyC", names(kKeyC));
    std::vector<Obj> qualities;
    for (const Quality& q : kQualities) {
        Obj o;
        o.num("numberA", q.number)
            .str("name", q.name)
            .num("xResolution", q.x)
            .num("yResolution", q.y);
        qualities.push_back(o);
    }
    s.raw("numberA", array(qualities, [](const Obj& o) { return o.text(); }));
    s.raw("numberB", "{\"1\": \"one-bit dots\", \"2\": \"two-bit dots (small, medium, large)\"}");
    s.raw("numberC", "{\"4\": \"RGB to CMYK (3-D)\", \"6\": \"CMYK to six inks (4-D)\"}");
    s.raw("numberD", "{\"1\": \"standard\", \"2\": \"economy\"}");
    s.raw("inkOrder",
          "[\"cyan\", \"light cyan\", \"magenta\", \"light magenta\", \"yellow\", \"black\"]");
    Obj halftone;
    halftone.num("diffusion", kListDiffusion)
        .num("dither", kListDither)
        .num("bayer", kListBayer)
        .num("mode7", kListMode7);
    halftone.num("mode7-bayer", kListMode7Bayer);
    s.obj("halftoneLists", halftone);
    Obj stage;
    stage.num("maps", kCurveMaps).num("measurements", kCurveMeasurements);
    stage.raw("secondIndex", "{\"1000\": 1900, \"2000\": 2900, \"3000\": 3900}");
    s.obj("curveStage", stage);
    return s.text();
}

int tableFor(int mi, int quality, int bits, int keyC, int inks, int variant);
Bytes toBytes(const std::string& s);

// The six-ink tables of one media, a table for every setting. With a
// colour source they are made by the next makePending(), measured at their
// own resolution and dot depth.
void addSeparations(PackWriter& pack, int mi, ColourTableSource* colour) {
    const Media& m = kMedia[mi];
    const auto resource = [&pack](int32_t number) -> const Bytes& {
        return pack.find(number).bytes;
    };
    const bool plain = mi == 0;
    for (const TableSet& t : kTableSets) {
        const Quality& q = qualityOf(t.quality);
        const bool best = q.x == 2880;
        ColourTable4dOptions options{.points = 9, .percentAt0 = m.percentAt0};
        std::string what = "CMYK to six inks, " + std::string(q.name) +
                           (t.bits == 1 ? ", one-bit dots" : ", two-bit dots"),
                    extra = "none";
        // Draft on plain paper: the dot gain of the coarse grid, and less
        // ink, which plain paper takes badly.
        if (plain && t.quality == 1 && t.bits == 1)
            options.percentAt0 = 500, options.inkLimit = 240;
        if (t.bits == 2 && best) {
            options.points = 17;
            options.extraBlock =
                extraBlockKind2({.records = kRecords, .recordsSingleInk = kRecordsSingleInk});
            extra = "kind 2, level records 5300 and 5301";
        } else if (t.bits == 2) {
            options.extraBlock = extraBlockKind1({.code = 2});
            extra = "kind 1, dot-size code 2";
        }
        const TableRequest req{
            m.name,   std::string(q.name) + (t.bits == 1 ? " one-bit" : " two-bit"),
            q.x,      q.y,
            t.bits,   kListDiffusion,
            resource, nullptr};
        // A linearised table needs more points than the smooth split: its
        // curves bend most where the light inks hand over.
        if (colour) options.points = std::max(options.points, 17);
        // A characterised table is taken from the old pack when it was made
        // by the same method (the source's generator, which names its
        // version), for the same media and role, from the same options (the
        // checksum of the formula table they make).
        const int number = m.base + t.separation;
        Entry& e =
            colour
                ? pack.addCached(
                      number, "colour-table-4d", what + ", " + m.name,
                      colour->generator() + " separation " + m.name + " " + req.role + " " +
                          hex64(fnv1a64(colourTable4d(options))),
                      [colour, req, options] { return colour->separationTable(req, options); })
                : pack.add(number, "colour-table-4d", what + ", " + m.name, colourTable4d(options));
        e.tableClass = 200 + 10 * mi;
        e.parameters.num("points", options.points)
            .num("type", kFourDimensionalTable)
            .num("kind", options.kind);
        e.parameters.num("tableClass", e.tableClass).num("percentAt0", options.percentAt0);
        e.parameters.num("percentAt255", options.percentAt255);
        e.parameters.num("inkLimit", options.inkLimit);
        e.parameters.num("xResolution", q.x).num("yResolution", q.y).num("bits", t.bits);
        if (colour)
            e.parameters.str("method", "linearised by printing ink ramps").str("extraBlock", extra);
        else
            e.parameters.real("lightDensity", options.lightDensity)
                .real("darkStart", options.darkStart)
                .str("extraBlock", extra);
    }
}

// The RGB tables of one media (standard, vivid and, on plain paper, economy
// for every setting, each measured through its setting's six-ink table),
// the index lines that choose every table, its second index and its curve
// table.
void addMedia(PackWriter& pack, std::vector<IndexLine>& lines, int mi, ColourTableSource* colour) {
    const Media& m = kMedia[mi];
    const int b = m.base;
    const auto resource = [&pack](int32_t number) -> const Bytes& {
        return pack.find(number).bytes;
    };
    auto table3d = [&](int number, ColourTable3dOptions options, int tableClass,
                       const std::string& what, TableRequest req, int separation) {
        options.toneGamma = m.toneGamma;
        options.percentAt0 = m.percentAt0;
        if (options.inkLimit == ColourTable3dOptions{}.inkLimit) options.inkLimit = m.inkLimit3d;
        Entry& through = pack.find(b + separation);
        req.separation = &through.bytes;
        // Taken from the old pack as a six-ink table is, and only when it
        // was measured through the same six-ink table.
        Entry& e = colour ? pack.addCached(
                                b + number, "colour-table-3d", what + ", " + m.name,
                                colour->generator() + colour->madeFrom(m.name) + " rgb " + m.name +
                                    " " + req.role + " " + hex64(fnv1a64(colourTable3d(options))) +
                                    " through " + hex64(fnv1a64(*req.separation)),
                                [colour, req, options, &through] {
                                    // A six-ink table from the old pack is
                                    // made again first, for its design.
                                    if (through.madeAgain)
                                        (*through.madeAgain)([&through] { through.make(); });
                                    return colour->rgbTable(req, options);
                                },
                                double(options.points) * options.points * options.points)
                          : pack.add(b + number, "colour-table-3d", what + ", " + m.name,
                                     colourTable3d(options));
        e.tableClass = tableClass;
        e.parameters.num("points", options.points)
            .num("type", options.type)
            .num("kind", options.kind);
        e.parameters.num("tableClass", tableClass);
        e.parameters.num("xResolution", req.xResolution)
            .num("yResolution", req.yResolution)
            .num("bits", req.bits);
        if (colour) {
            e.parameters.num("inkLimit", options.inkLimit);
            e.parameters.str("method", "characterised: a printed patch target, inverted")
                .num("separation", b + separation);
        } else {
            e.parameters.num("percentAt0", options.percentAt0)
                .num("percentAt255", options.percentAt255);
            e.parameters.num("inkLimit", options.inkLimit)
                .real("blackStart", options.blackStart)
                .real("ucr", options.ucr);
        }
    };
    const bool plain = mi == 0, glossy = mi == 2;
    // By role, so that the tables sharing a setting's target (made once,
    // by the first) are not made side by side.
    for (int role : {0, 1, 2})
        for (const TableSet& t : kTableSets) {
            const Quality& q = qualityOf(t.quality);
            const std::string at = std::string(q.name) + (t.bits == 1 ? ", one-bit" : ", two-bit"),
                              name = std::string(q.name) + (t.bits == 1 ? " one-bit" : " two-bit");
            auto request = [&](const std::string& r) {
                return TableRequest{m.name, r, q.x, q.y, t.bits, kListDiffusion, resource, nullptr};
            };
            if (role == 0) {
                ColourTable3dOptions standard{.points = 17, .type = kNodeValueTable};
                if (t.quality == 1) standard = {.points = 9, .type = kPlainTable};
                if (glossy && q.x == 2880) standard = {.points = 33, .type = kGreyShareTable};
                table3d(t.rgb, standard, plain && t.quality == 1 ? 310 : m.class3d,
                        "RGB to CMYK, " + at, request(name), t.separation);
            } else if (role == 1) {
                table3d(t.vivid,
                        {.points = 17,
                         .type = kNodeValueTable,
                         .blackStart = 0.45,
                         .ucr = 0.5,
                         .dominantReduction = {0, 0, 0},
                         .hueShift = {0, 0, 0, 10}},
                        m.class3d + 5, "RGB to CMYK, vivid, " + at, request("vivid " + name),
                        t.separation);
            } else if (plain && t.economy >= 0) {
                table3d(t.economy, {.points = 17, .type = kPlainTable, .inkLimit = 160}, 0,
                        "RGB to CMYK, economy, " + at, request("economy " + name), t.separation);
            }
        }

    // Index lines: every quality, dot depth, colour mode, table role and
    // variant that has a table; the second index answers the same settings
    // (with the colour mode cleared) with the media's curve table.
    std::vector<IndexLine> second;
    for (const Quality& q : kQualities)
        for (int bits : {1, 2})
            for (int inks : {4, 6})
                for (int variant : {1, 2}) {
                    bool any = false;
                    for (int keyC : {kMatched, 0, kVivid}) {
                        const int t = tableFor(mi, q.number, bits, keyC, inks, variant);
                        if (t < 0) continue;
                        any = true;
                        Entry& e = pack.find(b + t);
                        lines.push_back(
                            {b + t, static_cast<int32_t>(e.tableClass), kKeyA[kStandard], m.name,
                             q.number, bits, kKeyC[keyC], inks, variant,
                             "# " + std::string(q.name) + (bits == 1 ? ", one-bit" : ", two-bit")});
                        e.selectedBy.push_back(selection(m, mi, q, bits, keyC, inks, variant));
                    }
                    if (any)
                        second.push_back({b + kCurveTable, 0, kKeyA[kStandard], m.name, q.number,
                                          bits, kKeyC[0], inks, variant, ""});
                }

    IndexOptions options{.preamble = "inkdot curve tables, " + std::string(m.name),
                         .lines = second,
                         .keyA = kKeyA,
                         .keyB = {m.name},
                         .keyBBase = mi,
                         .keyC = {kKeyC[0]}};
    Entry& e = pack.add(b + kSecondIndex, "second-index",
                        std::string("curve tables by print settings, ") + m.name,
                        toBytes(indexText(options)));
    e.parameters.num("version", options.version)
        .num("lines", static_cast<long long>(second.size()));
    e.use.num("resourceBase", b);
    Entry& c = pack.add(b + kCurveTable, "curve-table",
                        std::string("21 mid-tone curves, ") + m.name, curveTable(1));
    c.parameters.num("mode", 1).num("curves", 21).num("identity", 10).real("unit", 0.01);
}

// Which of the media's tables answers a setting: an offset from its base,
// or -1 when no table does.
int tableFor(int mi, int quality, int bits, int keyC, int inks, int variant) {
    const TableSet* t = tableSet(quality, bits);
    if (!t) return -1;
    // The economy variant saves ink in its RGB table; its CMYK goes through
    // the standard separation.
    const bool economy = mi == 0 && t->economy >= 0;
    if (variant == 2 && !economy) return -1;
    if (inks == 6) return t->separation;
    if (variant == 2) return t->economy;
    return keyC == kVivid ? t->vivid : t->rgb;
}

Bytes toBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

void addHalftone(PackWriter& pack) {
    auto list = [&](int number, const char* what, std::vector<int16_t> numbers, Obj use) {
        Entry& e = pack.add(number, "resource-list", what, resourceList(numbers));
        e.parameters.raw("numbers", array(numbers, [](int16_t v) { return std::to_string(v); }));
        e.use = use;
    };
    list(kListDiffusion, "error diffusion: grid levels and a matrix per resolution",
         {kGridLevels, kBlueNoise64, kBlueNoise128, kBlueNoise256, kBlueNoise64, kBlueNoise2880},
         Obj().num("method", 1).raw("inkSet", "[0, 3]").raw("outputBits", "[1, 2]"));
    list(kListDither, "ordered dither on blue noise",
         {kGridLevels, kBlueNoise256, kBlueNoise256, kBlueNoise256, kBlueNoise256, kBlueNoise2880},
         Obj().num("method", 3).raw("inkSet", "[0, 3]").raw("outputBits", "[1, 2]"));
    list(kListBayer, "ordered dither on Bayer matrices",
         {kGridLevels, kBayer16, kBayer8, kBayer16, kBayer8, kBayer2880},
         Obj().num("method", 3).raw("inkSet", "[0, 3]").raw("outputBits", "[1, 2]"));
    list(kListMode7, "separation to ink amounts or one-bit planes (mode 7)",
         {kGridLevels, kBlueNoise16, kBlueNoise16, kBlueNoise16},
         Obj().raw("method", "[0, 3]").num("inkSet", 3).raw("outputBits", "[1, 8]"));
    list(kListMode7Bayer, "separation to one-bit planes on a Bayer matrix (mode 7)",
         {kGridLevels, kBayer16, kBayer16, kBayer16},
         Obj().num("method", 3).num("inkSet", 3).num("outputBits", 1));

    GridLevelsOptions levels;
    Entry& g = pack.add(kGridLevels, "grid-levels", "32 levels, closer in the highlights",
                        gridLevels(levels));
    g.parameters.num("count", 32).real("exponent", levels.exponent);

    for (auto [number, n] : {std::pair{kBlueNoise256, 256},
                             {kBlueNoise128, 128},
                             {kBlueNoise64, 64},
                             {kBlueNoise16, 16}}) {
        Entry& e = pack.addCached(
            number, "dither-matrix",
            std::to_string(n) + " x " + std::to_string(n) + " blue noise (void-and-cluster)",
            "void-and-cluster/1 sigma 1.5 n " + std::to_string(n),
            [size = n] { return ditherMatrixBlueNoise(size); });
        e.parameters.num("width", n).num("height", n).str("method", "void-and-cluster");
    }
    // At 2880 dpi: blue noise of 128 x 128 on the even columns, then on
    // the odd ones.
    Entry& wide = pack.addCached(kBlueNoise2880, "dither-matrix",
                                 "256 x 128 blue noise, even columns first (2880 dpi)",
                                 "void-and-cluster/1 sigma 1.5 n 128 interleaved columns",
                                 [] { return ditherMatrix(interleavedColumns(blueNoise(128))); });
    wide.parameters.num("width", 256)
        .num("height", 128)
        .str("method", "void-and-cluster, interleaved columns");
    for (auto [number, n] : {std::pair{kBayer16, 16}, {kBayer8, 8}}) {
        Entry& e = pack.add(number, "dither-matrix",
                            std::to_string(n) + " x " + std::to_string(n) + " Bayer",
                            ditherMatrixBayer(n));
        e.parameters.num("width", n).num("height", n).str("method", "Bayer");
    }
    Entry& wideBayer =
        pack.add(kBayer2880, "dither-matrix", "32 x 16 Bayer, even columns first (2880 dpi)",
                 ditherMatrix(interleavedColumns(bayer(16))));
    wideBayer.parameters.num("width", 32)
        .num("height", 16)
        .str("method", "Bayer, interleaved columns");
    LevelRecordOptions six;
    Entry& r =
        pack.add(kRecords, "level-records", "512 level records, separated inks", levelRecords(six));
    r.parameters.num("count", six.count)
        .real("smallShare", six.smallShare)
        .real("lowSlope", six.lowSlope);
    LevelRecordOptions single{.lowSlope = 65.0 / 203.0};
    Entry& r1 = pack.add(kRecordsSingleInk, "level-records", "512 level records, one ink",
                         levelRecords(single));
    r1.parameters.num("count", single.count)
        .real("smallShare", single.smallShare)
        .real("lowSlope", single.lowSlope);
}

void addCurves(PackWriter& pack) {
    Entry& maps = pack.add(kCurveMaps, "curve-maps",
                           "entry to channel maps: selector 4 (CMYK), 6 (six inks, ink order)",
                           curveMaps({{4, {0, 1, 2, 3}}, {6, {0, 2, 4, 5, 1, 3}}}));
    maps.parameters.raw("selectors", "[4, 6]");
    const std::vector<uint8_t> measured{50, 48, 52, 50, 47, 51};
    Entry& m = pack.add(kCurveMeasurements, "curve-measurements", "measured ink strengths, mode 1",
                        curveMeasurements(1, measured));
    m.parameters.num("mode", 1).raw("values",
                                    array(measured, [](uint8_t v) { return std::to_string(v); }));

    // Items handed over in the CmTagList rather than through CmSetResource.
    const Curve warm = midtoneCurve(0.04), cool = midtoneCurve(-0.03), same = identityCurve();
    auto item = [&](int number, const char* kind, const char* what, Bytes bytes, int tag) {
        Entry& e = pack.add(number, kind, what, std::move(bytes));
        e.use.num("tag", tag);
        return &e;
    };
    item(kItemSet4, "curve-set", "four curves: black darker, others as they are",
         curveSet({warm, same, same, same}), 528);
    item(kItemSet6, "curve-set", "six curves: light inks a little lighter",
         curveSet({same, same, cool, same, cool, cool}), 528);
    CurveSetTableOptions table4;
    for (int mi = 0; mi < 3; ++mi)
        for (const Quality& q : kQualities)
            table4.lines.push_back({mi % 2, kMedia[mi].name, q.number, 1, 4, 1});
    for (const Media& md : kMedia) table4.names.push_back(md.name);
    table4.blocks = {{same, same, same, warm}, {cool, cool, cool, same}};
    item(kItemTable4, "curve-set-table", "curve sets by media and quality, four channels",
         curveSetTable(table4), 544)
        ->parameters.num("version", table4.version)
        .num("blocks", 2)
        .num("channels", 4);
    CurveSetTableOptions table6 = table4;
    table6.version = 300;
    for (auto& l : table6.lines) l.numberC = 6;
    table6.blocks = {{same, same, same, warm, cool, cool}, {cool, cool, cool, same, same, same}};
    item(kItemContainer6, "curve-set-container", "curve sets for six inks in a container",
         curveSetContainer(curveSetTable(table6), kSixCurveSet), 544)
        ->parameters.num("version", table6.version)
        .num("blocks", 2)
        .num("channels", 6);
    item(kItemSelector4, "curve-selector", "curve-stage selector 4, targets 50",
         curveSelector(4, {50, 50, 50, 50}), 512);
    item(kItemSelector6, "curve-selector", "curve-stage selector 6, targets 50",
         curveSelector(6, {50, 50, 50, 50, 50, 50}), 512);
}

}  // namespace

std::string resourceFileName(int32_t number) {
    return std::to_string(number) + ".bin";
}

void writeDefaultPack(const std::filesystem::path& dir, ColourTableSource* colour) {
    PackWriter pack(dir);
    addHalftone(pack);
    pack.makePending();
    // The six-ink tables first: the RGB tables print through them.
    for (int mi = 0; mi < 3; ++mi) addSeparations(pack, mi, colour);
    pack.makePending();
    std::vector<IndexLine> lines;
    for (int mi = 0; mi < 3; ++mi) addMedia(pack, lines, mi, colour);
    pack.makePending();
    IndexOptions options{.lines = lines, .keyA = kKeyA, .keyC = kKeyC};
    for (const Media& m : kMedia) options.keyB.push_back(m.name);
    Entry& index = pack.add(
        0, "index", "colour tables by intent, media, quality, dots, colour mode, inks and variant",
        toBytes(indexText(options)));
    index.parameters.num("version", options.version)
        .num("lines", static_cast<long long>(lines.size()));
    addCurves(pack);
    pack.write(settingsJson());
}

uint64_t fnv1a64(const Bytes& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

Bytes readResource(const std::filesystem::path& dir, int32_t number) {
    std::ifstream in(dir / resourceFileName(number), std::ios::binary);
    if (!in)
        throw std::runtime_error("respack: no resource " + std::to_string(number) + " in " +
                                 dir.string());
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace respack
