// What a print job leaves in its output folder when it is stopped, when the
// disk fills and when the folder held another job: whole pages under their
// final names or nothing, and only this job's files. The command runs as a
// child process, as a user runs it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "chart.h"
#include "command_support.h"
#include "image.h"
#include "planes.h"

namespace {

namespace fs = std::filesystem;
using namespace inkdot::cli;
using namespace inkdot::testing;

// Every entry below `dir`, as paths relative to it, sorted.
std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(e.path().lexically_relative(dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// A PDF of `pages` blank pages of 16 x 24 mm.
std::string blankPdf(int pages) {
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 45 68] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string pdf = "%PDF-1.4\n", xref;
    for (size_t i = 0; i < objects.size(); ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::string count = std::to_string(objects.size() + 1), at = std::to_string(pdf.size());
    return pdf + "xref\n0 " + count + "\n0000000000 65535 f \n" + xref + "trailer\n<< /Size " +
           count + " /Root 1 0 R >>\nstartxref\n" + at + "\n%%EOF\n";
}

class JobOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("inkdot_job_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        copyDefaultPack(root / "pack");
        writeImage(root / "chart.png", drawChart(96, 136));
        std::ofstream(root / "one.pdf", std::ios::binary) << blankPdf(1);
        std::ofstream(root / "two.pdf", std::ios::binary) << blankPdf(2);
        std::ofstream(root / "three.pdf", std::ios::binary) << blankPdf(3);
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    // The command's arguments for `print FILE -o DIR` on a small page (453
    // lines at 720 dpi, unless `extra` names another), then `extra`.
    static std::vector<std::string> printArgs(const std::string& file, const fs::path& dir,
                                              std::vector<std::string> extra = {}) {
        std::vector<std::string> args{INKDOT_CLI_PATH,
                                      "print",
                                      (root / file).string(),
                                      "-o",
                                      dir.string(),
                                      "--pack",
                                      (root / "pack").string(),
                                      "--margin",
                                      "1",
                                      "--preview-width",
                                      "100"};
        if (std::find(extra.begin(), extra.end(), "--page") == extra.end())
            args.insert(args.end(), {"--page", "24x16mm"});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Starts the command with its output into files, `env` (NAME=VALUE)
    // added to its environment and, where `fileLimit` is given, files
    // limited to that many bytes (a full disk: a write past it fails with
    // EFBIG, SIGXFSZ being ignored).
    static pid_t start(const std::vector<std::string>& args, const std::string& env = "",
                       rlim_t fileLimit = 0) {
        const fs::path out = root / "stdout.txt", err = root / "stderr.txt";
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        if (!env.empty()) ::putenv(const_cast<char*>(env.c_str()));
        if (fileLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileLimit, fileLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    static Outcome finish(pid_t pid) {
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
        r.out = slurp(root / "stdout.txt");
        r.err = slurp(root / "stderr.txt");
        return r;
    }

    static Outcome run(const std::vector<std::string>& args, const std::string& env = "",
                       rlim_t fileLimit = 0) {
        return finish(start(args, env, fileLimit));
    }

    static inline fs::path root;
};

const std::vector<std::string> kOnePage{".inkdot-job",      "black.tif",         "cyan.tif",
                                        "light-cyan.tif",   "light-magenta.tif", "magenta.tif",
                                        "preview-crop.png", "preview.png",       "yellow.tif"};

// The files of a page folder, with the folder's name before each.
std::vector<std::string> pageFiles(const std::string& folder) {
    std::vector<std::string> names{folder};
    for (size_t i = 1; i < kOnePage.size(); ++i) names.push_back(folder + "/" + kOnePage[i]);
    return names;
}

// Each plane file among `names` (below `dir`) reads back whole.
void expectWholePlanes(const fs::path& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (name.ends_with(".tif")) {
            EXPECT_NO_THROW(readPlaneFile(dir / name)) << name;
        }
}

// A job stopped by a signal, sent by the test hook after a number of lines
// (deterministic) or from outside once the page is being written: exit 128 +
// the signal, the pages that finished whole and kept, the others without a
// file or a temporary, and stderr saying which is which. A job that
// finished no page leaves the job before it as it was.
TEST_F(JobOutput, AStoppedJobKeepsWholePagesOnly) {
    struct Case {
        const char* name;
        std::string file, hook;
        int status;
        std::vector<std::string> kept;
        std::string said;
    };
    // The statuses are documented where the others are.
    const Outcome help = run({INKDOT_CLI_PATH, "--help"});
    EXPECT_TRUE(contains(help.out, "130 SIGINT (Ctrl-C), 143 SIGTERM")) << help.out;

    const std::string chart = (root / "chart.png").string(), three = (root / "three.pdf").string();
    const std::vector<Case> cases{
        {"image, SIGINT", "chart.png", "INKDOT_TEST_INTERRUPT=INT:100", 130, kOnePage,
         "stopped by SIGINT; finished: none; not finished, no file of theirs kept: " + chart},
        {"image, SIGTERM", "chart.png", "INKDOT_TEST_INTERRUPT=TERM:300", 143, kOnePage,
         "stopped by SIGTERM; finished: none; not finished, no file of theirs kept: " + chart},
        // One page at a time: the first finishes, the second is stopped,
        // the third never starts.
        {"batch, SIGINT",
         "three.pdf",
         "INKDOT_TEST_INTERRUPT=INT:600",
         130,
         {},
         "stopped by SIGINT; finished: " + three +
             " page 1; not finished, no file of theirs "
             "kept: " +
             three + " pages 2-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / "stopped";
        fs::remove_all(dir);
        // The job before: a whole page of its own.
        ASSERT_EQ(run(printArgs("chart.png", dir, {"-q"})).status, 0);
        const Outcome r = run(printArgs(c.file, dir, {"-j", "1"}), c.hook);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.said)) << r.err;
        std::vector<std::string> kept = c.kept;
        if (kept.empty()) {
            // The finished page replaces the job before; its line is out.
            kept = pageFiles("page-1");
            kept.insert(kept.begin(), ".inkdot-job");
            EXPECT_TRUE(contains(r.out, "three.pdf page 1 of 3")) << r.out;
            EXPECT_FALSE(contains(r.out, "three.pdf page 2 of 3")) << r.out;
        }
        EXPECT_EQ(tree(dir), kept);
        expectWholePlanes(dir, kept);
    }

    // Killed outright (nothing can clean up after SIGKILL) as the second
    // page is written: the first page's figures are out already and its
    // files are whole, as each page's are the moment its line is printed.
    const fs::path killed = root / "killed";
    const Outcome k =
        run(printArgs("three.pdf", killed, {"-j", "1"}), "INKDOT_TEST_INTERRUPT=KILL:600");
    EXPECT_EQ(k.status, 1000 + SIGKILL) << k.err;
    EXPECT_TRUE(contains(k.out, "three.pdf page 1 of 3")) << k.out;
    expectWholePlanes(killed, pageFiles("page-1"));
    // Its temporaries stay until the next job into the folder.
    const auto temporaries = [&] {
        const std::vector<std::string> all = tree(killed);
        return std::count_if(all.begin(), all.end(),
                             [](const std::string& n) { return contains(n, ".inkdot-part-"); });
    };
    EXPECT_GT(temporaries(), 0);
    ASSERT_EQ(run(printArgs("three.pdf", killed, {"-q"})).status, 0);
    EXPECT_EQ(temporaries(), 0) << tree(killed).size();

    // A real SIGINT from outside, as Ctrl-C sends it, once the page's first
    // temporary file is there (the page then has a few seconds of lines to
    // go at best quality on A4).
    const fs::path dir = root / "ctrl-c";
    fs::create_directories(dir);
    const pid_t pid = start(printArgs(
        "chart.png", dir, {"--page", "A4", "--quality", "best", "--resolution", "2880x720"}));
    const auto begun = std::chrono::steady_clock::now();
    auto writing = [&] {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().starts_with(".inkdot-part-")) return true;
        return false;
    };
    int raw = 0;
    bool ended = false;
    while (!writing() && !(ended = ::waitpid(pid, &raw, WNOHANG) == pid) &&
           std::chrono::steady_clock::now() - begun < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_FALSE(ended) << "the command ended before it wrote: " << slurp(root / "stderr.txt");
    ::kill(pid, SIGINT);
    const Outcome r = finish(pid);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(contains(r.err, "stopped by SIGINT; finished: none")) << r.err;
    EXPECT_TRUE(tree(dir).empty()) << tree(dir).front();
}

// A full disk: the page's files are removed, those written whole before the
// failing one too, and the message names the file the user knows.
TEST_F(JobOutput, AFullDiskLeavesNoFile) {
    // Raw planes fail as their buffers are flushed at the close; TIFF
    // planes (under 64 KB here) are written whole, and then the preview's
    // crop (larger) fails.
    for (const auto& [planes, limit] : {std::pair{"raw", 6000}, std::pair{"tiff", 100000}}) {
        SCOPED_TRACE(planes);
        const fs::path dir = root / (std::string("full-") + planes);
        const Outcome r =
            run(printArgs("chart.png", dir, {"--planes", planes, "-q"}), "", rlim_t(limit));
        EXPECT_EQ(r.status, 6) << r.err;
        EXPECT_TRUE(contains(r.err, "cannot write " + dir.string() + "/")) << r.err;
        EXPECT_FALSE(contains(r.err, ".inkdot-part")) << r.err;
        EXPECT_TRUE(tree(dir).empty()) << tree(dir).front();
    }
}

// A folder holds one job: a job of one page after one of two pages and the
// reverse leave only the new job's files, while the user's own files (one
// beside the outputs, one in a page folder, one put in place of an output)
// stay.
TEST_F(JobOutput, AFolderHoldsOneJob) {
    const fs::path dir = root / "folder";
    fs::create_directories(dir);
    std::ofstream(dir / "notes.txt") << "mine";
    ASSERT_EQ(run(printArgs("one.pdf", dir, {"-q"})).status, 0);
    std::ofstream(dir / "preview-crop.png") << "my own picture";

    ASSERT_EQ(run(printArgs("two.pdf", dir, {"-q"})).status, 0);
    std::vector<std::string> want{".inkdot-job", "notes.txt", "preview-crop.png"};
    for (const char* page : {"page-1", "page-2"})
        for (const std::string& f : pageFiles(page)) want.push_back(f);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tree(dir), want);
    EXPECT_EQ(slurp(dir / "preview-crop.png"), "my own picture");

    // A job of one page, whose input is an output of the job before (never
    // taken for a file to remove).
    std::ofstream(dir / "page-1" / "mine.txt") << "mine";
    ASSERT_EQ(run(printArgs("folder/page-2/preview.png", dir, {"-q"})).status, 0);
    want = kOnePage;
    want.insert(want.end(),
                {"notes.txt", "page-1", "page-1/mine.txt", "page-2", "page-2/preview.png"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tree(dir), want);
    EXPECT_NE(slurp(dir / "preview-crop.png"), "my own picture");
}

}  // namespace
