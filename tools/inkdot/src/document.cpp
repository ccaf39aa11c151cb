#include "document.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <stdio_ext.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "failure.h"
#include "interrupt.h"

namespace inkdot::cli {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void badDocument(const fs::path& path, const std::string& what) {
    throw Failure(kExitImage, "cannot read image " + path.string() + ": " + what);
}

// Every call into Poppler holds this lock (see PdfPage).
std::mutex& popplerLock() {
    static std::mutex lock;
    return lock;
}

// Poppler's complaints about a damaged file, kept for the message a
// failure gives (rather than printed); called under the lock.
std::string& popplerMessage() {
    static std::string message;
    return message;
}

void popplerComplaint(const std::string& message, void*) {
    popplerMessage() = message;
}

std::unique_ptr<poppler::document> openDocument(const fs::path& path) {
    // The caller holds the lock.
    poppler::set_debug_error_function(popplerComplaint, nullptr);
    popplerMessage().clear();
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    if (!doc)
        badDocument(path,
                    "not a PDF document Poppler can open" +
                        (popplerMessage().empty() ? std::string() : " (" + popplerMessage() + ")"));
    if (doc->is_locked()) badDocument(path, "the PDF is protected by a password");
    if (doc->pages() < 1) badDocument(path, "the PDF has no pages");
    return doc;
}

int parseNumber(const std::string& text, const std::string& whole) {
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw Failure(kExitUsage, "--pages '" + whole + "': '" + text + "' is not a page number");
    const int n = std::stoi(text);
    if (n < 1) throw Failure(kExitUsage, "--pages '" + whole + "': pages count from 1");
    return n;
}

}  // namespace

PageSelection::PageSelection(const std::string& text) : text_(text) {
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        std::string part = text.substr(at, comma - at);
        part.erase(std::remove(part.begin(), part.end(), ' '), part.end());
        const size_t dash = part.find('-');
        Range r{};
        if (dash == std::string::npos) {
            r.first = r.last = parseNumber(part, text);
        } else {
            r.first = parseNumber(part.substr(0, dash), text);
            r.last = dash + 1 == part.size() ? INT_MAX : parseNumber(part.substr(dash + 1), text);
            if (r.last < r.first)
                throw Failure(kExitUsage,
                              "--pages '" + text + "': range " + part + " runs backwards");
        }
        ranges_.push_back(r);
        at = comma + 1;
    }
}

bool PageSelection::picks(int number) const {
    if (ranges_.empty()) return true;
    for (const Range& r : ranges_)
        if (number >= r.first && number <= r.last) return true;
    return false;
}

std::vector<int> PageSelection::pick(int count) const {
    std::vector<int> pages;
    for (int n = 1; n <= count; ++n)
        if (picks(n)) pages.push_back(n);
    return pages;
}

std::vector<InputPage> listPages(const fs::path& file, const PageSelection& selection) {
    const FileKind kind = fileKind(file);
    const int count = kind == FileKind::Pdf ? pdfPageCount(file) : imagePageCount(file);
    const std::vector<int> numbers = selection.pick(count);
    if (numbers.empty())
        throw Failure(kExitImage, "cannot print " + file.string() + ": it has " +
                                      std::to_string(count) + " page" + (count == 1 ? "" : "s") +
                                      " and --pages " + selection.text() + " picks none of them");
    std::vector<InputPage> pages;
    for (int n : numbers) pages.push_back({file, kind, n - 1, count});
    return pages;
}

int pdfPageCount(const fs::path& file) {
    std::lock_guard<std::mutex> hold(popplerLock());
    return openDocument(file)->pages();
}

PdfPage::PdfPage(const fs::path& file, int index) : file_(file), index_(index) {
    std::lock_guard<std::mutex> hold(popplerLock());
    document_ = openDocument(file);
    if (index < 0 || index >= document_->pages())
        badDocument(file, "it has " + std::to_string(document_->pages()) + " pages, no page " +
                              std::to_string(index + 1));
    page_.reset(document_->create_page(index));
    if (!page_) badDocument(file, "page " + std::to_string(index + 1) + " cannot be read");
    const poppler::rectf box = page_->page_rect(poppler::crop_box);
    switch (page_->orientation()) {
        case poppler::page::landscape: rotation_ = 90; break;
        case poppler::page::upside_down: rotation_ = 180; break;
        case poppler::page::seascape: rotation_ = 270; break;
        default: rotation_ = 0;
    }
    const bool across = rotation_ % 180 != 0;
    widthPt_ = across ? box.height() : box.width();
    heightPt_ = across ? box.width() : box.height();
    if (!(widthPt_ >= 1 && heightPt_ >= 1 && widthPt_ < 200000 && heightPt_ < 200000))
        badDocument(file, "page " + std::to_string(index + 1) + " has no usable size");
}

PdfPage::~PdfPage() {
    std::lock_guard<std::mutex> hold(popplerLock());
    page_.reset();
    document_.reset();
}

namespace {

// What the rendering process leaves at the head of the shared memory.
struct RenderReport {
    int state;  // kRendered when the pixels below are the page
    char message[480];
};
constexpr int kRendered = 1, kOutOfMemory = 2;
// The pixels begin a page past the report.
constexpr size_t kPixelsAt = 4096;

std::atomic<int>& renderCount() {
    static std::atomic<int> count{0};
    return count;
}

// This process's address space, bytes.
size_t addressSpace() {
    size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * size_t(sysconf(_SC_PAGESIZE));
}

// The rendering process: Poppler draws the page into the shared memory.
// The parent forked it holding the Poppler lock, so no other thread was
// inside Poppler (or the fonts and decoders it calls) at the fork; this
// process calls nothing else and ends with _exit, running no destructors
// of the parent's objects.
[[noreturn]] void renderInChild(const poppler::page* page, double xdpi, double ydpi, int width,
                                int height, bool turned, uint8_t* map, size_t growth,
                                double seconds, int errors) {
    // Ctrl-C stops the renderer too; the parent decides what the job does.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    // Gone with the thread that waits for it, whatever ends that thread.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Poppler says "Out of memory" on the standard error when an
    // allocation fails: that goes where the parent reads it. Another thread
    // of the parent may have held the standard streams' locks at the fork
    // (a progress line): this process takes them no more.
    if (errors >= 0) dup2(errors, 2);
    __fsetlocking(stderr, FSETLOCKING_BYCALLER);
    __fsetlocking(stdout, FSETLOCKING_BYCALLER);
    const size_t space = addressSpace() + growth;
    const rlimit memory{space, space};
    setrlimit(RLIMIT_AS, &memory);
    // A backstop to the parent's clock: processor time a little past the limit.
    const rlim_t cpu = rlim_t(std::ceil(seconds)) + 2;
    const rlimit time{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &time);
    auto* report = reinterpret_cast<RenderReport*>(map);
    int state = 0;
    try {
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_paper_color(0xFFFFFFFF);
        renderer.set_image_format(poppler::image::format_rgb24);
        const poppler::image out = renderer.render_page(
            page, xdpi, ydpi, 0, 0, width, height, turned ? poppler::rotate_90 : poppler::rotate_0);
        if (out.is_valid() && out.format() == poppler::image::format_rgb24 &&
            out.width() >= width && out.height() >= height) {
            for (int row = 0; row < height; ++row)
                std::memcpy(map + kPixelsAt + size_t(row) * size_t(width) * 3,
                            out.const_data() + size_t(row) * size_t(out.bytes_per_row()),
                            size_t(width) * 3);
            state = kRendered;
        }
    } catch (const std::bad_alloc&) {
        state = kOutOfMemory;
    } catch (...) {
    }
    std::snprintf(report->message, sizeof report->message, "%s", popplerMessage().c_str());
    report->state = state;
    _exit(0);
}

}  // namespace

PageImage::PageImage(int width, int height) : width_(width), height_(height) {
    mapped_ = kPixelsAt + size_t(width) * size_t(height) * 3;
    // Populated at once: cheaper than a fault a page as the renderer fills it.
    void* at = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at == MAP_FAILED) {
        mapped_ = 0;
        throw std::bad_alloc();
    }
    map_ = static_cast<uint8_t*>(at);
}

PageImage::~PageImage() {
    if (map_) munmap(map_, mapped_);
}

PageImage::PageImage(PageImage&& other) noexcept {
    *this = std::move(other);
}

PageImage& PageImage::operator=(PageImage&& other) noexcept {
    if (this != &other) {
        if (map_) munmap(map_, mapped_);
        map_ = std::exchange(other.map_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
        width_ = other.width_, height_ = other.height_;
        cpuSeconds_ = other.cpuSeconds_, peakMb_ = other.peakMb_;
    }
    return *this;
}

uint8_t* PageImage::pixels() const {
    return map_ + kPixelsAt;
}

int PdfPage::renders() {
    return renderCount().load();
}

PageImage PdfPage::render(int width, int height, bool turned, const RenderLimits& limits) const {
    // The resolution that makes the page exactly width x height pixels;
    // Poppler's resolutions are of the rendered image's own axes, whatever
    // the rotation.
    const double pageW = turned ? heightPt_ : widthPt_, pageH = turned ? widthPt_ : heightPt_;
    const double xdpi = width / (pageW / 72.0), ydpi = height / (pageH / 72.0);
    const std::string page = "page " + std::to_string(index_ + 1);
    const double budget = limits.memoryMb * 1048576.0;
    const double imageBytes = double(width) * double(height) * 3;
    if (imageBytes >= budget)
        badDocument(file_, page + format(" at %.0f x %.0f dpi", xdpi, ydpi) + " is an image of " +
                               format("%.0f MB, over --max-memory %g MB", imageBytes / 1048576.0,
                                      limits.memoryMb));
    PageImage image(width, height);
    auto* report = reinterpret_cast<RenderReport*>(image.map_);
    report->state = 0;
    // The renderer's standard error, read back for Poppler's word on memory.
    const int errors = memfd_create("inkdot-render", MFD_CLOEXEC);
    ++renderCount();
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    {
        std::lock_guard<std::mutex> hold(popplerLock());
        popplerMessage().clear();
        child = fork();
        if (child == 0)
            renderInChild(page_.get(), xdpi, ydpi, width, height, turned, image.map_,
                          size_t(budget - imageBytes), limits.seconds, errors);
    }
    if (child < 0) {
        if (errors >= 0) close(errors);
        throw Failure(kExitUnexpected, "cannot start a process to render " + page + " of " +
                                           file_.string() + ": " + std::strerror(errno));
    }
    // Waited for within the time limit, looking a few times a second at most
    // once it has run a while.
    int status = 0;
    rusage usage{};
    bool late = false;
    for (int pause = 1;;) {
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) break;
        if (done < 0 && errno != EINTR) break;
        // A signal the job stops for (one sent to this process alone, as
        // `kill` sends it) ends the render at once, too.
        if (interruptSignal() != 0 ||
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
                limits.seconds) {
            kill(child, SIGKILL);
            while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            late = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        pause = std::min(pause * 2, 50);
    }
    image.cpuSeconds_ = double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
                        (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) * 1e-6;
    image.peakMb_ = double(usage.ru_maxrss) / 1024.0;
    std::string said;
    if (errors >= 0) {
        char text[4096];
        const ssize_t n = pread(errors, text, sizeof text - 1, 0);
        if (n > 0) said.assign(text, size_t(n));
        close(errors);
    }
    const bool outOfTime = late || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU);
    // Poppler's words when an allocation fails, and a sanitizer's in its
    // builds, in any case.
    for (char& c : said) c = char(std::tolower(static_cast<unsigned char>(c)));
    const bool outOfMemory = report->state == kOutOfMemory ||
                             said.find("out of memory") != std::string::npos ||
                             said.find("bogus memory allocation") != std::string::npos ||
                             said.find("failed to allocate") != std::string::npos;
    // A Ctrl-C reaches the renderer too (it is in the terminal's process
    // group): the job stops as it would between bands.
    stopIfInterrupted();
    if (outOfTime)
        badDocument(file_,
                    page + format(" took longer than --max-time %g s to render", limits.seconds));
    if (outOfMemory)
        badDocument(file_, page + format(" needs more memory to render than --max-memory %g MB",
                                         limits.memoryMb));
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM))
        badDocument(file_, page + " was not rendered: the job was interrupted");
    if (WIFSIGNALED(status))
        badDocument(file_, page + " cannot be rendered: the renderer stopped on signal " +
                               std::to_string(WTERMSIG(status)) + " (" +
                               strsignal(WTERMSIG(status)) + ")");
    if (report->state != kRendered) {
        const std::string message(report->message,
                                  strnlen(report->message, sizeof report->message));
        badDocument(file_, page + " cannot be rendered" +
                               (message.empty() ? std::string() : " (" + message + ")"));
    }
    return image;
}

}  // namespace inkdot::cli
