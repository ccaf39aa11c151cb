// A bounded hand-over of work from one thread to the next, in order: the
// stages of a page (source lines, halftoning, output) run side by side and
// pass bands of lines along, never more than `capacity` waiting at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace inkdot::cli {

template <typename T>
class Handover {
public:
    explicit Handover(size_t capacity) : capacity_(capacity) {}

    // Waits for room and passes `item` on; false once the work is abandoned.
    bool put(T item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return abandoned_ || items_.size() < capacity_; });
        if (abandoned_) return false;
        items_.push_back(std::move(item));
        changed_.notify_all();
        return true;
    }

    // Waits for the next item; none once the sender has closed and every
    // item is taken, or at once when the work is abandoned.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return abandoned_ || closed_ || !items_.empty(); });
        if (abandoned_ || items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return item;
    }

    // The sender has nothing more to pass on.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // A stage failed: both sides stop waiting.
    void abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    size_t capacity_;
    bool closed_ = false, abandoned_ = false;
};

}  // namespace inkdot::cli
