// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libpulse loaded at the first open of an output, not linked: it brings libsndfile and its codecs,
// D-Bus and X11 libraries that would cost the program's start. Loaded once, never unloaded; safe
// from any thread. The members carry the functions' own names.

#include <pulse/pulseaudio.h>
#include <pulse/thread-mainloop.h>

#include <functional>

namespace mci {

#define QUILLO_PULSE_FUNCTIONS(X)                                                                   \
    X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_start)          \
    X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_lock) X(pa_threaded_mainloop_unlock)        \
    X(pa_threaded_mainloop_wait) X(pa_threaded_mainloop_signal) X(pa_threaded_mainloop_get_api)     \
    X(pa_context_new) X(pa_context_unref) X(pa_context_connect) X(pa_context_disconnect)            \
    X(pa_context_get_state) X(pa_context_set_state_callback) X(pa_context_errno)                     \
    X(pa_context_subscribe) X(pa_context_set_subscribe_callback) X(pa_context_get_sink_input_info)  \
    X(pa_context_set_sink_input_volume) X(pa_context_rttime_new) X(pa_rtclock_now) X(pa_strerror)   \
    X(pa_context_get_server_info)                                                                   \
    X(pa_stream_new) X(pa_stream_unref) X(pa_stream_connect_playback) X(pa_stream_disconnect)       \
    X(pa_stream_get_state) X(pa_stream_set_state_callback) X(pa_stream_set_write_callback)          \
    X(pa_stream_set_latency_update_callback) X(pa_stream_writable_size) X(pa_stream_write)          \
    X(pa_stream_cork) X(pa_stream_flush) X(pa_stream_drain) X(pa_timeval_age)                       \
    X(pa_stream_update_timing_info) X(pa_stream_get_timing_info) X(pa_stream_get_index)             \
    X(pa_operation_get_state) X(pa_operation_unref) X(pa_operation_cancel) X(pa_cvolume_set) X(pa_cvolume_avg)

struct TPulseLibrary {
#define QUILLO_PULSE_MEMBER(name) decltype(&::name) name;
    QUILLO_PULSE_FUNCTIONS(QUILLO_PULSE_MEMBER)
#undef QUILLO_PULSE_MEMBER
};

// The loaded library, or nullptr when it or one of its functions is missing.
const TPulseLibrary* Pulse();

// Holding the loop's lock: waits on the loop until settled() holds, or kServerAnswerLimit has
// passed (a timer of the context's wakes the wait); false then. libpulse has no time-out of its own
// for a server that takes a connection and never answers.
bool WaitOnLoop(const TPulseLibrary& pa, pa_threaded_mainloop* loop, pa_context* context,
                const std::function<bool()>& settled);
// Holding the loop's lock: waits until the context is connected. 0, else libpulse's error
// (PA_ERR_TIMEOUT for a server that did not answer in time).
int WaitConnected(const TPulseLibrary& pa, pa_threaded_mainloop* loop, pa_context* context);

} // namespace mci
