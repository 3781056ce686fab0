// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <random>
#include <thread>

#include "TOutputBuffer.h"

using namespace mci;
using namespace std::chrono_literals;

namespace {

// Against a deque: any mix of sizes, wrapping round many times, keeps bytes and order.
TEST(TOutputBuffer, KeepsBytesInOrderAcrossWraps)
{
    for (const std::size_t capacity : {1u, 7u, 64u, 4096u}) {
        SCOPED_TRACE(capacity);
        TOutputBuffer ring(capacity);
        const uint64_t generation = ring.Flush();
        std::deque<uint8_t> model;
        std::mt19937 random{uint32_t(capacity)};
        uint8_t next = 0;
        uint64_t taken = 0;
        for (int step = 0; step < 2000; ++step) {
            std::vector<uint8_t> in(random() % (capacity - model.size() + 1));
            for (auto& b : in)
                model.push_back(b = next++);
            ASSERT_TRUE(ring.Write(in.data(), in.size(), generation));
            std::vector<uint8_t> out(random() % (capacity + 3));
            const std::size_t got = ring.Read(out.data(), out.size());
            ASSERT_EQ(got, std::min(out.size(), model.size()));
            for (std::size_t i = 0; i < got; ++i, model.pop_front())
                ASSERT_EQ(out[i], model.front());
            taken += got;
        }
        EXPECT_EQ(ring.ReadCount().Bytes, taken);
    }
}

TEST(TOutputBuffer, FlushDiscardsRestartsTheCountAndWakesABlockedWriter)
{
    TOutputBuffer ring(16);
    const uint64_t generation = ring.Flush();
    const std::vector<uint8_t> many(100, 1);
    auto writer = std::async(std::launch::async, [&] { return ring.Write(many.data(), many.size(), generation); });
    uint8_t out[16];
    std::size_t taken = 0;
    while (taken < 40)  // the writer has filled the ring more than twice: it is blocked or about to be
        taken += ring.Read(out, sizeof out);
    EXPECT_EQ(ring.ReadCount().Bytes, taken);
    const uint64_t next = ring.Flush();
    ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(writer.get());  // the rest of its bytes were dropped
    EXPECT_EQ(ring.ReadCount().Bytes, 0u);
    EXPECT_EQ(ring.ReadCount().Generation, next);
    EXPECT_EQ(ring.Read(out, sizeof out), 0u);
    EXPECT_FALSE(ring.Write(many.data(), 1, generation));  // an old generation writes nothing
    EXPECT_EQ(ring.Read(out, sizeof out), 0u);
}

// The writer at its generation's end waits for the driver's report to change: the reader taking
// sound changes it; the writer wakes for nothing else, and a flush makes it give up.
TEST(TOutputBuffer, AwaitEndsWhenTheReaderTakesSoundOrOnFlush)
{
    TOutputBuffer ring(64);
    uint64_t generation = ring.Flush();
    const uint8_t data[40] = {};
    ASSERT_TRUE(ring.Write(data, sizeof data, generation));
    const TOutputState seen = ring.ReadCount().Report(4);
    EXPECT_EQ(seen.Written, 10);
    EXPECT_EQ(seen.Queued, 10);
    auto drained = std::async(std::launch::async, [&] { return ring.Await(seen, std::nullopt); });
    EXPECT_EQ(drained.wait_for(20ms), std::future_status::timeout);
    uint8_t out[64];
    EXPECT_EQ(ring.Read(out, 0), 0u);  // nothing taken, nothing new
    EXPECT_EQ(drained.wait_for(20ms), std::future_status::timeout);
    EXPECT_EQ(ring.Read(out, 28), 28u);
    ASSERT_EQ(drained.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(drained.get());
    const TOutputState taken = ring.ReadCount().Report(4);
    EXPECT_EQ(taken.Written, 10);
    EXPECT_EQ(taken.Queued, 3);

    ASSERT_TRUE(ring.Write(data, sizeof data, generation));
    const TOutputState before = ring.ReadCount().Report(4);
    auto flushed = std::async(std::launch::async, [&] { return ring.Await(before, std::nullopt); });
    EXPECT_EQ(flushed.wait_for(20ms), std::future_status::timeout);
    generation = ring.Flush();
    ASSERT_EQ(flushed.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(flushed.get());
}

// For a driver whose report changes by itself (a clock, a pause): the writer's wait ends when the
// driver says so, after at most the time it gives, or when the generation ends first, by a flush
// or a break.
TEST(TOutputBuffer, AwaitEndsWhenTheDriverSaysTheTimeIsUpOrTheGenerationEnds)
{
    const struct {
        const char* Name;
        void (*End)(TOutputBuffer& buffer);
        bool Heard;
    } ends[] = {
        {"changed", [](TOutputBuffer& buffer) { buffer.Changed(); }, true},
        {"flushed", [](TOutputBuffer& buffer) { buffer.Flush(); }, false},
        {"broken", [](TOutputBuffer& buffer) { buffer.Break(); }, false},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.Name);
        TOutputBuffer buffer(64);
        buffer.Flush();
        const TOutputState seen = buffer.ReadCount().Report(4);
        auto heard = std::async(std::launch::async, [&] { return buffer.Await(seen, std::nullopt); });
        EXPECT_EQ(heard.wait_for(20ms), std::future_status::timeout);
        end.End(buffer);
        ASSERT_EQ(heard.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(heard.get(), end.Heard);
    }
    TOutputBuffer buffer(64);
    const TOutputState old = buffer.ReadCount().Report(4);
    const auto before = TOutputBuffer::TClock::now();
    EXPECT_TRUE(buffer.Await(old, 30ms));  // the time given is up: the generation goes on
    EXPECT_GE(TOutputBuffer::TClock::now() - before, 30ms);
    buffer.Changed();
    const auto changed = TOutputBuffer::TClock::now();
    EXPECT_TRUE(buffer.Await(old, 10s));  // a change since the report was made wakes at once
    EXPECT_LT(TOutputBuffer::TClock::now() - changed, 5s);
    buffer.Flush();
    EXPECT_FALSE(buffer.Await(old, 10s));  // an old generation waits for nothing
}

// A reader clocked from outside waits for sound to take: until enough is queued (at most the
// capacity), the writer has reached its end, the buffer broke, or the deadline passed.
TEST(TOutputBuffer, WaitQueuedEndsWithEnoughSoundTheWritersEndOrABreak)
{
    TOutputBuffer buffer(16);
    const uint64_t generation = buffer.Flush();
    const uint8_t data[16] = {};
    const auto soon = [] { return TOutputBuffer::TClock::now() + 20ms; };
    EXPECT_FALSE(buffer.WaitQueued(8, soon()));
    ASSERT_TRUE(buffer.Write(data, 8, generation));
    EXPECT_TRUE(buffer.WaitQueued(8, soon()));
    EXPECT_FALSE(buffer.WaitQueued(12, soon()));
    ASSERT_TRUE(buffer.Write(data, 8, generation));
    EXPECT_TRUE(buffer.WaitQueued(1000, soon()));  // full: no more can come
    uint8_t out[16];
    EXPECT_EQ(buffer.Read(out, 16), 16u);
    const TOutputState seen = buffer.ReadCount().Report(4);
    auto end = std::async(std::launch::async, [&] { return buffer.Await(seen, std::nullopt); });
    EXPECT_TRUE(buffer.WaitQueued(8, TOutputBuffer::TClock::now() + 10s));  // the writer is at its end
    EXPECT_TRUE(buffer.ReadCount().WriterAtEnd);
    buffer.Flush();
    EXPECT_FALSE(end.get());
    EXPECT_FALSE(buffer.ReadCount().WriterAtEnd);
    EXPECT_FALSE(buffer.WaitQueued(8, soon()));
    buffer.Break();
    EXPECT_TRUE(buffer.WaitQueued(8, soon()));
}

// A decoder thread and an audio thread at once, with flushes between runs (run it under TSan).
TEST(TOutputBuffer, WriterAndReaderThreadsLoseNothing)
{
    TOutputBuffer ring(1000);
    for (int run = 0; run < 3; ++run) {
        const uint64_t generation = ring.Flush();
        constexpr std::size_t total = 1 << 20;
        std::thread writer([&] {
            std::mt19937 random{uint32_t(run)};
            std::vector<uint8_t> chunk;
            for (std::size_t sent = 0; sent < total;) {
                chunk.resize(std::min<std::size_t>(1 + random() % 3000, total - sent));
                for (auto& b : chunk)
                    b = uint8_t(sent++ * 7);
                ASSERT_TRUE(ring.Write(chunk.data(), chunk.size(), generation));
            }
        });
        std::vector<uint8_t> out(700);
        std::size_t received = 0;
        bool inOrder = true;
        while (received < total) {
            const std::size_t got = ring.Read(out.data(), 1 + received % out.size());
            for (std::size_t i = 0; i < got; ++i, ++received)
                inOrder = inOrder && out[i] == uint8_t(received * 7);
        }
        writer.join();
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(ring.ReadCount().Bytes, total);
    }
}

} // namespace
