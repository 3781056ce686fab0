// SPDX-License-Identifier: GPL-3.0-or-later
#include "TSdlCalls.h"

#include <system_error>
#include <thread>
#include <utility>

namespace mci {

TSdlCalls& TSdlCalls::Get()
{
    static TSdlCalls* const calls = new TSdlCalls;
    return *calls;
}

bool TSdlCalls::Run(TCall call, std::chrono::milliseconds limit)
{
    std::unique_lock lock(FMutex);
    if (FFinished < FGivenUp)
        return false;
    if (!FServing) {
        try {
            std::thread(&TSdlCalls::Serve, this).detach();
        } catch (const std::system_error&) {
            return false;
        }
        FServing = true;
    }
    FCalls.push_back(std::move(call));
    const uint64_t number = ++FPosted;
    FQueued.notify_one();
    if (FReturned.wait_for(lock, limit, [&] { return FFinished >= number; }))
        return true;
    FGivenUp = number;
    return false;
}

// Without SDL's thread (none could be started) nothing was opened that a close could be for.
void TSdlCalls::Post(TCall call)
{
    std::lock_guard lock(FMutex);
    if (!FServing)
        return;
    FCalls.push_back(std::move(call));
    ++FPosted;
    FQueued.notify_one();
}

// A call's own share of what it works on is dropped before it counts as returned: a caller that
// hears of it then holds the only one.
void TSdlCalls::Serve()
{
    std::unique_lock lock(FMutex);
    for (;;) {
        FQueued.wait(lock, [&] { return !FCalls.empty(); });
        TCall call = std::move(FCalls.front());
        FCalls.pop_front();
        lock.unlock();
        call();
        call = nullptr;
        lock.lock();
        ++FFinished;
        FReturned.notify_all();
    }
}

} // namespace mci
