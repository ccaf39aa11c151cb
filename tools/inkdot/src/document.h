// Documents: the pages of the files a print job is given. An image file
// holds one page (a TIFF may hold many); a PDF holds pages that are drawn,
// not stored, and are rendered here through Poppler, each once and whole,
// in a process of its own that a memory and a time limit bound.
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image.h"

namespace poppler {
class document;
class page;
}  // namespace poppler

namespace inkdot::cli {

// The pages a user picks: "1-3,5", "4-" (4 to the end); empty: every page.
// Page numbers count from 1.
class PageSelection {
public:
    PageSelection() = default;
    // Throws Failure(kExitUsage) naming what is wrong.
    explicit PageSelection(const std::string& text);

    bool everyPage() const { return ranges_.empty(); }
    bool picks(int number) const;
    // The numbers it picks of a document of `count` pages, in order, each once.
    std::vector<int> pick(int count) const;
    const std::string& text() const { return text_; }

private:
    struct Range {
        int first, last;
    };
    std::vector<Range> ranges_;
    std::string text_;
};

// One page of one input file.
struct InputPage {
    std::filesystem::path file;
    FileKind kind = FileKind::Png;
    int index = 0;  // from 0
    int pagesInFile = 1;
};

// The pages of `file` the selection picks. Throws Failure(kExitImage) when
// the file cannot be opened or holds none of the picked pages.
std::vector<InputPage> listPages(const std::filesystem::path& file, const PageSelection& selection);

// What rendering one PDF page may take. A page is a program the document
// runs: a damaged or hostile one could ask for any memory or time.
struct RenderLimits {
    double memoryMb = 2048;  // the page's image and the renderer's own work
    double seconds = 120;
};

// A PDF page rendered whole: RGB rows on white paper, in memory the
// rendering process shared with this one.
class PageImage {
public:
    PageImage() = default;
    ~PageImage();
    PageImage(PageImage&& other) noexcept;
    PageImage& operator=(PageImage&& other) noexcept;

    int width() const { return width_; }
    int height() const { return height_; }
    const uint8_t* row(int y) const { return pixels() + size_t(y) * size_t(width_) * 3; }
    // The rendering process's processor time, seconds, and its largest
    // resident memory, MB.
    double cpuSeconds() const { return cpuSeconds_; }
    double peakMb() const { return peakMb_; }

private:
    friend class PdfPage;
    PageImage(int width, int height);
    uint8_t* pixels() const;
    uint8_t* map_ = nullptr;
    size_t mapped_ = 0;
    int width_ = 0, height_ = 0;
    double cpuSeconds_ = 0, peakMb_ = 0;
};

// A page of a PDF, open for rendering. Poppler is shared by every thread of
// the process and is not known to be safe to call from several at once, so
// every call into it (opening, rendering) holds one lock; the rest of a
// page's work runs in parallel.
class PdfPage {
public:
    // Throws Failure(kExitImage): not a PDF, damaged, locked by a password,
    // no such page.
    PdfPage(const std::filesystem::path& file, int index);
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    // The page as it is meant to be seen (its own rotation applied), in
    // points (1/72 inch).
    double widthPt() const { return widthPt_; }
    double heightPt() const { return heightPt_; }

    // The page rendered once, whole, `width` x `height` pixels large
    // (turned a quarter clockwise first when `turned`, so then `width`
    // spans the page's height). Poppler draws it in a child process whose
    // address space may grow by `limits.memoryMb` less the image, and
    // which is stopped after `limits.seconds`. Throws Failure(kExitImage)
    // when Poppler cannot render the page, runs out of memory (its own
    // allocations fail, or it says so) or out of time.
    PageImage render(int width, int height, bool turned, const RenderLimits& limits) const;

    // Pages rendered in this process so far, for the tests: a page is
    // rendered once.
    static int renders();

private:
    std::filesystem::path file_;
    int index_;
    std::unique_ptr<poppler::document> document_;
    std::unique_ptr<poppler::page> page_;
    double widthPt_ = 0, heightPt_ = 0;
    int rotation_ = 0;  // the page's own, degrees clockwise
};

// The pages of a PDF; throws Failure(kExitImage).
int pdfPageCount(const std::filesystem::path& file);

}  // namespace inkdot::cli
