// The bounded hand-over between the stages of a page.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "handover.h"

namespace inkdot::cli {
namespace {

// Items arrive in order; the sender waits while `capacity` are waiting; after
// close the receiver drains what is left and then gets none.
TEST(Handover, InOrderBoundedAndDrainedAfterClose) {
    Handover<int> h(2);
    std::atomic<int> sent{0};
    std::thread sender([&] {
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(h.put(i));
            ++sent;
        }
        h.close();
    });
    // The sender fills the two places and then waits for the receiver.
    while (sent < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sent, 2);
    std::vector<int> got;
    while (std::optional<int> item = h.take()) got.push_back(*item);
    sender.join();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(got[size_t(i)], i);
}

// A failed stage abandons the work: a sender waiting for room and a receiver
// waiting for an item both return at once, and later calls refuse.
TEST(Handover, AbandonReleasesBothSides) {
    Handover<int> full(1), empty(1);
    ASSERT_TRUE(full.put(1));
    std::thread sender([&] { EXPECT_FALSE(full.put(2)); });
    std::thread receiver([&] { EXPECT_FALSE(empty.take().has_value()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    full.abandon();
    empty.abandon();
    sender.join();
    receiver.join();
    EXPECT_FALSE(full.take().has_value());
    EXPECT_FALSE(empty.put(3));
}

}  // namespace
}  // namespace inkdot::cli
