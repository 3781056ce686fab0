// SPDX-License-Identifier: GPL-3.0-or-later
#include "TPulseLibrary.h"

#include <optional>

#include "AudioOutputDrivers.h"
#include "SharedLibrary.h"

namespace mci {

namespace {

// Fills a table of libpulse's functions by name, then waits on its threaded main loop through that
// table. Pulse gives the table out only if every function was found. WaitConnected rests on
// WaitOnLoop, which checks a condition after each wake until a deadline.
std::optional<TPulseLibrary> Load()
{
    void* handle = LoadLibrary("libpulse.so.0");
    if (!handle)
        return std::nullopt;
    TPulseLibrary library{};
    bool complete = true;
// Resolve stands before complete, so one missing name does not keep the rest from being looked up.
#define QUILLO_PULSE_RESOLVE(name) complete = Resolve(handle, library.name, #name) && complete;
    QUILLO_PULSE_FUNCTIONS(QUILLO_PULSE_RESOLVE)
#undef QUILLO_PULSE_RESOLVE
    if (!complete)
        return std::nullopt;
    return library;
}

} // namespace

const TPulseLibrary* Pulse()
{
    // A failed load is kept too: later calls return nullptr without trying again.
    static const std::optional<TPulseLibrary> library = Load();
    return library ? &*library : nullptr;
}

bool WaitOnLoop(const TPulseLibrary& pa, pa_threaded_mainloop* loop, pa_context* context,
                const std::function<bool()>& settled)
{
    struct TWake {
        const TPulseLibrary& Pa;
        pa_threaded_mainloop* Loop;
    } wake{pa, loop};
    const auto timeUp = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        const auto& w = *static_cast<TWake*>(data);
        w.Pa.pa_threaded_mainloop_signal(w.Loop, 0);
    };
    const pa_usec_t deadline = pa.pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(kServerAnswerLimit).count());
    pa_time_event* timer = pa.pa_context_rttime_new(context, deadline, timeUp, &wake);
    bool done = false;
    // The condition is tested before the deadline, so one met just as time runs out still counts.
    // Without a timer nothing waits, as no wake would be sure.
    while (!(done = settled()) && timer && pa.pa_rtclock_now() < deadline)
        pa.pa_threaded_mainloop_wait(loop);
    // The timer points at wake on this stack frame, so it must go before the return.
    if (timer)
        pa.pa_threaded_mainloop_get_api(loop)->time_free(timer);
    return done;
}

int WaitConnected(const TPulseLibrary& pa, pa_threaded_mainloop* loop, pa_context* context)
{
    const auto ready = [&] { return pa.pa_context_get_state(context) == PA_CONTEXT_READY; };
    if (!WaitOnLoop(pa, loop, context, [&] { return ready() || !PA_CONTEXT_IS_GOOD(pa.pa_context_get_state(context)); }))
        return PA_ERR_TIMEOUT;
    if (ready())
        return 0;
    const int error = pa.pa_context_errno(context);
    // A plain 0 here would read as connected.
    return error ? error : PA_ERR_UNKNOWN;
}

} // namespace mci
