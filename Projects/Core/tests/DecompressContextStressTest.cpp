// The zstd decompression contexts shared by every thread, raced in tight
// loops: the queue of whole-entry extraction (take a context, decode a frame,
// put it back) and the streaming readers' pool of context records (take a
// record, decode part or all of a frame, give it back reset). Every thread
// decodes frames of its own content, so a context handed to two threads at
// once, or a record given back with the state of an unfinished frame, shows
// as a wrong result.
#include "RaceSupport.h"
#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu_private/Statics.h"
#include "zuvfs/Drivers/DataProviders/DecompressContextQueue.h"
#include "zuvfs/ZstdContext.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A text of its own for each thread, and its zstd frame.
struct Frame {
    std::string text;
    std::string packed;
};

Frame frame_for(int thread)
{
    Frame f;
    for (int i = 0; f.text.size() < 20000; ++i)
        f.text += "thread " + std::to_string(thread) + " line " + std::to_string(i * (thread + 3)) + "\n";
    f.packed.resize(ZSTD_compressBound(f.text.size()));
    const size_t n = ZSTD_compress(f.packed.data(), f.packed.size(), f.text.data(), f.text.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    f.packed.resize(n);
    return f;
}

std::vector<Frame> frames_for(int threads)
{
    std::vector<Frame> frames;
    for (int t = 0; t < threads; ++t)
        frames.push_back(frame_for(t));
    return frames;
}

TEST(DecompressContextQueueStress, TakeDecodePutFromManyThreads)
{
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds()) + 120), "DecompressContextQueueStress");
    const int threads = stress::racer_count();
    const std::vector<Frame> frames = frames_for(threads);
    stress::ExclusiveUse inUse(size_t(threads) * 4);
    std::mutex seenLock;
    std::set<ZSTD_DCtx*> seen; // every context any thread was given
    std::atomic<uint64_t> faults{0};
    std::atomic<uint64_t> iterations{0};
    stress::Clock clock;

    stress::race(threads, [&](int t) {
        const Frame& frame = frames[size_t(t)];
        std::string out(frame.text.size(), '\0');
        std::set<ZSTD_DCtx*> mine;
        uint64_t bad = 0;
        uint64_t n = 0;
        while (clock.running()) {
            ZSTD_DCtx* context = zuvfs::decompress_contexts.take();
            bad += !inUse.claim(context);
            mine.insert(context);
            const size_t got =
                ZSTD_decompressDCtx(context, out.data(), out.size(), frame.packed.data(), frame.packed.size());
            bad += got != frame.text.size() || out != frame.text;
            bad += !inUse.release(context);
            zuvfs::decompress_contexts.put(context);
            ++n;
        }
        std::lock_guard<std::mutex> lock(seenLock);
        seen.insert(mine.begin(), mine.end());
        faults += bad;
        iterations += n;
    });

    EXPECT_EQ(faults.load(), 0u) << "a context was handed to two threads at once";
    // Contexts are reused: one is made when the queue holds none, that is
    // about one per thread. (The queue may answer empty while another thread
    // is putting one back, so now and then one more is made.)
    EXPECT_LE(seen.size(), 2 * size_t(threads)) << "contexts were made anew instead of reused";
    stress::report("DecompressContextQueueStress (" + std::to_string(seen.size()) + " contexts)", iterations.load(),
                   clock.elapsed());
}

// Decodes the frame with the record's streaming context, at most `limit`
// bytes of output (a reader that is dropped before the end of its entry).
// Answers whether what came out is the start of the text.
bool decode(zuvfs::ZstdContext& record, const Frame& frame, size_t limit, std::string& out)
{
    out.assign(frame.text.size(), '\0');
    record.input = {frame.packed.data(), frame.packed.size(), 0};
    ZSTD_outBuffer output{out.data(), 0, 0};
    while (output.pos < limit && !record.finished) {
        output.size = std::min(limit, output.pos + 4096);
        const size_t result = ZSTD_decompressStream(record.context, &output, &record.input);
        if (ZSTD_isError(result))
            return false;
        record.finished = result == 0;
    }
    return out.compare(0, output.pos, frame.text, 0, output.pos) == 0 &&
           (output.pos == limit || (record.finished && output.pos == frame.text.size()));
}

TEST(ReaderContextPoolStress, TakeDecodeGiveBackFromManyThreads)
{
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds()) + 120), "ReaderContextPoolStress");
    const int threads = stress::racer_count();
    const std::vector<Frame> frames = frames_for(threads);
    stress::ExclusiveUse inUse(size_t(threads) * 4);
    std::atomic<uint64_t> faults{0};
    std::atomic<uint64_t> iterations{0};
    stress::Clock clock;

    stress::race(threads, [&](int t) {
        const Frame& frame = frames[size_t(t)];
        std::string out;
        uint64_t bad = 0;
        uint64_t n = 0;
        while (clock.running()) {
            // Two records at once, so that more are in use than the pool
            // keeps: gives back find it full, takes find it empty.
            zuvfs::ZstdContext* first = zuvfs::acquire_reader_context();
            zuvfs::ZstdContext* second = zuvfs::acquire_reader_context();
            for (zuvfs::ZstdContext* record : {first, second}) {
                bad += !inUse.claim(record);
                bad += record->input.src != nullptr || record->input.pos != 0 || record->finished;
            }
            // The first decodes the whole frame, the second stops half
            // way: the next user of that record must start afresh.
            bad += !decode(*first, frame, frame.text.size(), out);
            bad += !decode(*second, frame, frame.text.size() / 2 + n % 1000, out);
            for (zuvfs::ZstdContext* record : {second, first}) {
                bad += !inUse.release(record);
                zuvfs::release_reader_context(record);
            }
            ++n;
        }
        faults += bad;
        iterations += n;
    });

    EXPECT_EQ(faults.load(), 0u) << "a record was handed to two threads, or came back with another frame's state";
    stress::report("ReaderContextPoolStress", iterations.load(), clock.elapsed());
}

} // namespace
