// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reports of a device's notify hook, which come from its decoder thread, kept for a test to
// wait on and read.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "TMciDevice.h"

namespace mcitest {

class TNotifyLog {
public:
    std::function<void(mci::TNotify)> Hook()
    {
        return [this](mci::TNotify how) {
            std::lock_guard lock(FMutex);
            FSeen.push_back(how);
            FChanged.notify_all();
        };
    }
    // True once how has been reported; false after 20 s without it.
    bool WaitFor(mci::TNotify how)
    {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return std::find(FSeen.begin(), FSeen.end(), how) != FSeen.end(); });
    }
    std::vector<mci::TNotify> Seen()
    {
        std::lock_guard lock(FMutex);
        return FSeen;
    }
    void Clear()
    {
        std::lock_guard lock(FMutex);
        FSeen.clear();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<mci::TNotify> FSeen;
};

} // namespace mcitest
