// The pack built from a printer's measurements, tried on a printer it was
// not tuned on: the wavelength printer model stands in for the printer and
// its instrument. `inkdot target` prints the patch target through the
// default pack and the model reads it; `respack default --measurements
// PhotoGlossy=FILE` builds a pack from what it read (the other media stay
// on the ink model); the same model then reads the colour chart printed
// through that pack. The figures it prints are the pack's accuracy on a
// second printer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "measure.h"

namespace inkdot::cli {
namespace {

namespace fs = std::filesystem;

// Runs a command with its output in `log`; true when it succeeded.
bool run(const std::string& command, const fs::path& log) {
    const std::string line = command + " >" + log.string() + " 2>&1";
    if (std::system(line.c_str()) == 0) return true;
    std::ifstream in(log);
    ADD_FAILURE() << line << "\n" << std::string(std::istreambuf_iterator<char>(in), {});
    return false;
}

struct Figures {
    double mean = 0, max = 0;
};

// Mean and max dE00 by group ("dark ramp" is the ramps from black).
std::map<std::string, Figures> byGroup(const Measured& m) {
    std::map<std::string, Figures> out;
    std::map<std::string, int> count;
    for (const MeasuredPatch& p : m.patches) {
        Figures& f = out[p.patch.group];
        f.mean += p.deltaE, f.max = std::max(f.max, p.deltaE), ++count[p.patch.group];
    }
    for (auto& [group, f] : out) f.mean /= count[group];
    return out;
}

TEST(ClosedLoop, APackFromTheWavelengthPrintersMeasurementsPrintsItsColours) {
#ifdef INKDOT_SANITIZED
    GTEST_SKIP() << "characterising two packs takes too long in the sanitizers' debug build; "
                    "the optimised build runs the closed loop";
#endif
    const fs::path root = fs::temp_directory_path() / ("inkdot_loop_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{root};
    const std::string inkdot = INKDOT_CLI_PATH, respack = RESPACK_PATH;
    // The default pack, characterised on the ink model; its six-ink tables
    // are what the target prints through, and the measured pack keeps them.
    ASSERT_TRUE(run(respack + " default " + (root / "pack").string(), root / "respack.log"));
    ASSERT_TRUE(run(inkdot + " target -o " + (root / "target").string() + " --pack " +
                        (root / "pack").string() +
                        " --media PhotoGlossy --resolution 1440x720 --simulated-measurements "
                        "wavelength",
                    root / "target.log"));
    const fs::path measured = root / "target" / "simulated-measurements.txt";
    ASSERT_TRUE(fs::exists(measured));
    fs::copy(root / "pack", root / "measured", fs::copy_options::recursive);
    ASSERT_TRUE(run(respack + " default " + (root / "measured").string() +
                        " --measurements PhotoGlossy=" + measured.string(),
                    root / "respack-measured.log"));

    PrintSettings st;
    st.media = "PhotoGlossy";
    st.resolution = "1440x720";
    st.inks = InkSet::Six;
    std::map<std::string, std::map<std::string, Figures>> figures;
    for (const char* pack : {"pack", "measured"}) {
        st.pack = root / pack;
        const Measured m = measurePrint(st, root / (std::string("chart-") + pack), "wavelength");
        figures[pack] = byGroup(m);
        for (const auto& [group, f] : figures[pack])
            std::printf("%-8s pack on the wavelength printer, %-9s dE00 mean %5.2f max %5.2f\n",
                        pack, group.c_str(), f.mean, f.max);
    }
    const auto& pack = figures["pack"];
    const auto& own = figures["measured"];
    // Built on its measurements, the pack prints the checker close to
    // right on this printer, far closer than the pack built on the ink
    // model does, and the ramps from black closer too.
    EXPECT_LT(own.at("checker").mean, 3.0);
    EXPECT_LT(own.at("checker").max, 9.0);
    EXPECT_LT(own.at("checker").mean, pack.at("checker").mean / 3);
    EXPECT_LT(own.at("grey").mean, 3.0);
    EXPECT_LT(own.at("dark ramp").mean, pack.at("dark ramp").mean - 3.0);
    EXPECT_LT(own.at("dark ramp").mean, 14.0);
}

}  // namespace
}  // namespace inkdot::cli
