#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace hamonera {

// A MIDI short message with the monotonic time at which it was sent.
struct StampedMessage {
    std::int64_t sentNanoseconds;
    std::uint32_t message;
};

// Messages on their way from the sending thread (the window's) to the audio thread: one writer,
// one reader, no locks, nothing that waits. Only the writer pushes; only the reader looks at the
// front, pops and drops. Either side may ask whether anything is queued.
class MessageRing {
public:
    static constexpr std::size_t kCapacity = 1024;

    // False when full, which happens only when nothing has read for a long while (the audio
    // thread stalled): the message is lost, the sender never waits.
    bool push(const StampedMessage& message) {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == kCapacity) {
            return false;
        }
        slots_[tail % kCapacity] = message;
        tail_.store(tail + 1, std::memory_order_seq_cst);
        return true;
    }

    // Reader: the oldest message, or null.
    const StampedMessage* front() const {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &slots_[head % kCapacity];
    }

    // Reader: drops the oldest message; only after front() gave one.
    void pop() {
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Reader: drops everything queued now.
    void dropAll() {
        head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release);
    }

    // Either side; sequentially consistent, so that a reader that decides to stop reading and
    // then looks again cannot miss a message whose writer looked at the reader's state after
    // pushing.
    bool empty() const {
        return head_.load(std::memory_order_seq_cst) == tail_.load(std::memory_order_seq_cst);
    }
    std::size_t size() const {
        return static_cast<std::size_t>(tail_.load(std::memory_order_seq_cst) -
                                        head_.load(std::memory_order_seq_cst));
    }

private:
    std::array<StampedMessage, kCapacity> slots_{};
    std::atomic<std::uint64_t> head_{0};
    std::atomic<std::uint64_t> tail_{0};
};

}  // namespace hamonera
