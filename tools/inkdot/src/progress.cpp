/*
 * Draws a text progress bar on standard error, shared by every thread of a job under one mutex.
 * update sets the count of lines done, advance adds to it, and pageDone counts a finished page;
 * each then calls drawLocked. drawLocked redraws at most once every 100 ms, unless it is forced or
 * the lines are all done. finish and interject clear the line with a carriage return and an
 * erase-to-end-of-line, so other output starts on a clean line.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace inkdot::cli {

Progress::Progress(int64_t lines, int64_t pixelsPerLine, bool enabled, int pages)
    : lines_(lines),
      pixelsPerLine_(pixelsPerLine),
      pages_(pages),
      enabled_(enabled && lines > 0),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

bool Progress::terminalAttached() {
    return isatty(STDERR_FILENO) == 1;
}

void Progress::update(int64_t linesDone) {
    // enabled_ never changes after construction, so it is read before the lock is taken.
    if (!enabled_) return;
    std::lock_guard<std::mutex> hold(mutex_);
    done_ = linesDone;
    drawLocked(false);
}

void Progress::advance(int64_t lines) {
    if (!enabled_) return;
    std::lock_guard<std::mutex> hold(mutex_);
    done_ += lines;
    drawLocked(false);
}

void Progress::pageDone() {
    if (!enabled_) return;
    std::lock_guard<std::mutex> hold(mutex_);
    ++pagesDone_;
    drawLocked(true);
}

void Progress::drawLocked(bool force) {
    const auto now = std::chrono::steady_clock::now();
    // A redraw happens when forced, when all lines are done, or when 100 ms have passed. For
    // example, a call 40 ms after the last draw, with lines still to do, draws nothing.
    if (!force && done_ < lines_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Megapixels a second are measured over the whole run since construction, not since the last
    // draw.
    const double mpx = seconds > 0 ? double(done_) * double(pixelsPerLine_) / seconds / 1e6 : 0.0;
    constexpr int kWidth = 30;
    // The bar is filled by integer division. For example, 250 of 1000 lines fill 7 of the 30 cells
    // and show 25%.
    const int filled = int(done_ * kWidth / lines_);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    // When there are several pages, the count of pages done replaces the count of lines.
    if (pages_ > 1)
        std::fprintf(stderr, "\r  [%s] %3d%%  %d/%d pages  %.1f Mpx/s ", bar,
                     int(done_ * 100 / lines_), pagesDone_, pages_, mpx);
    else
        std::fprintf(stderr, "\r  [%s] %3d%%  %lld/%lld lines  %.1f Mpx/s ", bar,
                     int(done_ * 100 / lines_), static_cast<long long>(done_),
                     static_cast<long long>(lines_), mpx);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Nothing is cleared when no bar has been drawn since the last clearing.
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

void Progress::interject(const std::function<void()>& write) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (drawn_) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }
    // The bar stays cleared after write; the next update or advance draws it again below the new
    // output.
    write();
    std::fflush(stdout);
    std::fflush(stderr);
}

std::string formatSeconds(double seconds) {
    char buf[32];
    // Times under one second are shown in whole milliseconds, and longer ones in seconds to two
    // places.
    if (seconds < 1.0)
        std::snprintf(buf, sizeof buf, "%.0f ms", seconds * 1000.0);
    else
        std::snprintf(buf, sizeof buf, "%.2f s", seconds);
    return buf;
}

}  // namespace inkdot::cli
