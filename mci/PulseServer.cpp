// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseServer.h"

#include "TPulseLibrary.h"

namespace mci {

namespace {

// Asks the sound server one question on a short-lived connection and waits for the reply.
// PulseServerNamesDefaults builds the loop and context and takes them down again; Ask waits for
// the connection, then for the answer. The callbacks run on the loop's thread and report through
// one TAsking on the caller's stack, guarded by the loop's lock.
struct TAsking {
    const TPulseLibrary& Pa;
    pa_threaded_mainloop* Loop;
    bool Answered = false;
    bool Named = false;
};

void Signal(pa_context*, void* data)
{
    const auto& asking = *static_cast<TAsking*>(data);
    asking.Pa.pa_threaded_mainloop_signal(asking.Loop, 0);
}

void ServerInfo(pa_context* context, const pa_server_info* info, void* data)
{
    auto& asking = *static_cast<TAsking*>(data);
    asking.Answered = true;
    // Both names must be present and not empty; a failed request comes with a null info and counts
    // as unnamed.
    asking.Named = info && info->default_sink_name && *info->default_sink_name && info->default_source_name &&
                   *info->default_source_name;
    Signal(context, data);
}

bool Ask(TAsking& asking, pa_context* context)
{
    const TPulseLibrary& pa = asking.Pa;
    if (WaitConnected(pa, asking.Loop, context) != 0)
        return false;
    pa_operation* asked = pa.pa_context_get_server_info(context, ServerInfo, &asking);
    if (!asked)
        return false;
    // A lost connection ends the wait as well, since the answer may then never come; Named keeps
    // its initial false.
    WaitOnLoop(pa, asking.Loop, context,
               [&] { return asking.Answered || pa.pa_context_get_state(context) != PA_CONTEXT_READY; });
    pa.pa_operation_unref(asked);
    return asking.Named;
}

} // namespace

bool PulseServerNamesDefaults()
{
    const TPulseLibrary* pa = Pulse();
    pa_threaded_mainloop* loop = pa ? pa->pa_threaded_mainloop_new() : nullptr;
    if (!loop)
        return false;
    TAsking asking{*pa, loop};
    bool named = false;
    if (pa_context* context = pa->pa_context_new(pa->pa_threaded_mainloop_get_api(loop), "Tunorra")) {
        pa->pa_context_set_state_callback(context, Signal, &asking);
        // Without autospawn the question does not start a server where none is running.
        if (pa->pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa->pa_threaded_mainloop_start(loop) >= 0) {
            pa->pa_threaded_mainloop_lock(loop);
            named = Ask(asking, context);
            pa->pa_context_disconnect(context);
            pa->pa_threaded_mainloop_unlock(loop);
            // Stopping joins the loop's thread, which needs the lock to finish, so the unlock
            // comes first. Once it returns, no callback can reach asking.
            pa->pa_threaded_mainloop_stop(loop);
        }
        pa->pa_context_unref(context);
    }
    pa->pa_threaded_mainloop_free(loop);
    return named;
}

} // namespace mci
