// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SDL's calls that may wait on a sound server (starting and ending its audio, opening and closing
// a device), made one at a time on a thread of their own. SDL's calls are not safe to make at once
// from two threads, and its disk and dummy outputs refuse a second device while one is open. SDL
// has no time-out of its own: its PipeWire driver waits for good for a stream that no session
// manager links, its PulseAudio driver for a server that does not answer. A caller waits a time
// limit at most; a call that never returns keeps the thread inside SDL for good, and every caller
// after it is told so at once.
//
// Threads: any thread queues calls; they run in order on SDL's thread, and take no lock of the
// caller's. Neither the thread nor this object ends: a call may still be inside SDL when the
// process exits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace mci {

class TSdlCalls {
public:
    using TCall = std::function<void()>;

    // The process's one.
    static TSdlCalls& Get();

    // Runs call after those queued before it and waits until it has returned, at most limit.
    // False when it has not returned by then (it still runs, or waits for one that never
    // returns), and at once, without queuing it, while a call given up on before has not
    // returned. The call owns what it works on, since it may outlive the caller's wait.
    bool Run(TCall call, std::chrono::milliseconds limit);
    // Queues call and returns at once.
    void Post(TCall call);

private:
    TSdlCalls() = default;
    void Serve();

    std::mutex FMutex;
    std::condition_variable FQueued;
    std::condition_variable FReturned;
    std::deque<TCall> FCalls;
    uint64_t FPosted = 0;    // calls queued so far: each one's number
    uint64_t FFinished = 0;  // calls that have returned, all in order
    uint64_t FGivenUp = 0;   // the last call a caller stopped waiting for
    bool FServing = false;   // the thread runs
};

} // namespace mci
