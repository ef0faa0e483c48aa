// The lock-free queue of stamped messages from the sending thread to the audio thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "sound/MessageRing.h"

namespace hamonera {
namespace {

TEST(MessageRing, GivesMessagesBackInTheOrderTheyWerePushed) {
    MessageRing ring;
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.front(), nullptr);
    for (std::uint32_t i = 1; i <= 3; ++i) {
        // Stamp and number differ, so swapped fields would show.
        EXPECT_TRUE(ring.push({100 * i, i}));
    }
    EXPECT_EQ(ring.size(), 3u);
    for (std::uint32_t i = 1; i <= 3; ++i) {
        ASSERT_NE(ring.front(), nullptr);
        EXPECT_EQ(ring.front()->message, i);
        EXPECT_EQ(ring.front()->sentNanoseconds, 100 * i);
        ring.pop();
    }
    EXPECT_TRUE(ring.empty());
}

TEST(MessageRing, AFullRingRefusesAndLosesNothingQueued) {
    MessageRing ring;
    for (std::uint32_t i = 0; i < MessageRing::kCapacity; ++i) {
        ASSERT_TRUE(ring.push({0, i}));
    }
    EXPECT_FALSE(ring.push({0, 9999})) << "the sender must never wait: a full ring says no";
    EXPECT_EQ(ring.size(), MessageRing::kCapacity);
    ring.pop();
    EXPECT_TRUE(ring.push({0, 5000})) << "one read makes room for one";
    // Message 0 was popped above, so the rest start at 1, and the late 5000 must come out behind
    // them all.
    for (std::uint32_t i = 1; i < MessageRing::kCapacity; ++i) {
        ASSERT_EQ(ring.front()->message, i);
        ring.pop();
    }
    EXPECT_EQ(ring.front()->message, 5000u);
}

TEST(MessageRing, DropAllEmptiesItForTheReader) {
    MessageRing ring;
    ring.push({1, 1});
    ring.push({2, 2});
    ring.dropAll();
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.front(), nullptr);
    // The ring must still take messages after a drop, with none of the old ones ahead of the new.
    ring.push({3, 3});
    ASSERT_NE(ring.front(), nullptr);
    EXPECT_EQ(ring.front()->message, 3u);
}

TEST(MessageRing, WrapsAroundManyTimes) {
    MessageRing ring;
    // The number the next message read must carry; as messages are numbered by push, it also
    // counts the reads.
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < 10 * MessageRing::kCapacity; ++i) {
        ASSERT_TRUE(ring.push({i, i}));
        // The queue grows and shrinks between empty and half full.
        const bool shrink = (i / 500) % 2 == 1;
        // Leaves at least one message, because the step below may pop again and reads front()
        // without a null check.
        if (shrink && ring.size() > 1) {
            ASSERT_EQ(ring.front()->message, next++);
            ring.pop();
        }
        // Two pushes in three are followed by this pop, so outside the shrinking stretches the
        // queue gains one message every three pushes, until half full, where each push is matched
        // by a pop.
        if (i % 3 != 0 || ring.size() > MessageRing::kCapacity / 2) {
            ASSERT_EQ(ring.front()->message, next++);
            ring.pop();
        }
    }
    while (!ring.empty()) {
        ASSERT_EQ(ring.front()->message, next++);
        ring.pop();
    }
    EXPECT_EQ(next, 10 * MessageRing::kCapacity);
}

// One writer and one reader on their own threads: every message arrives once, in order, and
// with the stamp it was pushed with.
TEST(MessageRing, OneWriterAndOneReaderOnTwoThreads) {
    MessageRing ring;
    constexpr std::uint32_t kCount = 200'000;
    // Carries the reader's verdict to the main thread, which checks it after the join.
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        std::uint32_t expected = 0;
        while (expected < kCount) {
            // A null front means the ring is empty just now, so the reader spins until the writer
            // catches up.
            if (const StampedMessage* m = ring.front()) {
                if (m->message != expected || m->sentNanoseconds != 7 * expected) {
                    // Only noted, not a reason to stop: if the reader quit, the ring would fill
                    // and the writer's loop would never end.
                    failed = true;
                }
                // Comes after the last use of m, since a pop frees the slot for the writer.
                ring.pop();
                ++expected;
            }
        }
    });
    // The index moves on only after a successful push, so a message refused by a full ring is
    // tried again, neither lost nor sent twice.
    for (std::uint32_t i = 0; i < kCount;) {
        if (ring.push({7 * static_cast<std::int64_t>(i), i})) {
            ++i;
        }
    }
    reader.join();
    EXPECT_FALSE(failed);
    EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace hamonera
