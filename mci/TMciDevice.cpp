// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMciDevice.h"

#include <utility>

namespace mci {

void TMciDevice::SetNotify(std::function<void(TNotify)> hook)
{
    std::lock_guard lock(FHookMutex);
    FHook = std::move(hook);
}

// Called from the caller's thread and the device's own; the lock keeps a hook being replaced
// from being called half-set.
void TMciDevice::Notify(TNotify how)
{
    std::lock_guard lock(FHookMutex);
    if (FHook)
        FHook(how);
}

void TMciDevice::SetVolumeNotify(std::function<void(double)> hook)
{
    std::lock_guard lock(FHookMutex);
    FVolumeHook = std::move(hook);
}

void TMciDevice::NotifyVolume(double volume)
{
    std::lock_guard lock(FHookMutex);
    if (FVolumeHook)
        FVolumeHook(volume);
}

} // namespace mci
