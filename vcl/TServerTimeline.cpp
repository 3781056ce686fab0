// SPDX-License-Identifier: GPL-3.0-or-later
#include "TServerTimeline.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/sync.h>
#include <xcb/xcb.h>

#include "Windows.h"

namespace {

template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

// libxcb sizes a system counter's fixed part with the C struct's padding: its name starts two
// bytes before xcb_sync_systemcounter_name says, after the protocol's 14 bytes.
constexpr std::size_t kCounterHead = 14;

xcb_sync_counter_t ServerTime(xcb_connection_t* connection)
{
    const TReply<xcb_sync_list_system_counters_reply_t> counters(
        xcb_sync_list_system_counters_reply(connection, xcb_sync_list_system_counters(connection), nullptr),
        &std::free);
    if (!counters)
        return 0;
    for (auto it = xcb_sync_list_system_counters_counters_iterator(counters.get()); it.rem;
         xcb_sync_systemcounter_next(&it)) {
        const std::string_view name(reinterpret_cast<const char*>(it.data) + kCounterHead, it.data->name_len);
        if (name == "SERVERTIME")
            return it.data->counter;
    }
    return 0;
}

} // namespace

struct TServerTimeline::TConnection {
    xcb_connection_t* Xcb;
    xcb_sync_counter_t Clock = 0;
    std::int64_t ServerMinusSteady = 0;  // SERVERTIME counts ms as the steady clock does, from elsewhere
    bool Wide = false;                   // it was past 32 bits already
    xcb_gcontext_t Gc = 0;

    explicit TConnection(xcb_connection_t* connection) : Xcb(connection) {}
    ~TConnection() { xcb_disconnect(Xcb); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;
};

std::unique_ptr<TServerTimeline> TServerTimeline::Open()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11)
        return nullptr;
    // Qt's display; its setup must be the one Qt's connection was given.
    auto connection = std::make_unique<TConnection>(xcb_connect(qgetenv("DISPLAY").constData(), nullptr));
    xcb_connection_t* xcb = connection->Xcb;
    const xcb_setup_t* qts = xcb_get_setup(x11->connection());
    const xcb_setup_t* ours = xcb_connection_has_error(xcb) ? nullptr : xcb_get_setup(xcb);
    if (!ours || ours->release_number != qts->release_number ||
        xcb_setup_roots_iterator(ours).data->root != xcb_setup_roots_iterator(qts).data->root)
        return nullptr;
    const xcb_query_extension_reply_t* sync = xcb_get_extension_data(xcb, &xcb_sync_id);
    if (!sync || !sync->present)
        return nullptr;
    std::free(xcb_sync_initialize_reply(xcb, xcb_sync_initialize(xcb, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION),
                                        nullptr));
    connection->Clock = ServerTime(xcb);
    if (!connection->Clock)
        return nullptr;
    const TReply<xcb_sync_query_counter_reply_t> now(
        xcb_sync_query_counter_reply(xcb, xcb_sync_query_counter(xcb, connection->Clock), nullptr), &std::free);
    if (!now)
        return nullptr;
    const std::int64_t server = std::int64_t{now->counter_value.hi} * (std::int64_t{1} << 32) + now->counter_value.lo;
    connection->ServerMinusSteady = server - GetTickCount64();
    connection->Wide = now->counter_value.hi != 0;
    connection->Gc = xcb_generate_id(xcb);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(xcb, connection->Gc, xcb_setup_roots_iterator(ours).data->root, XCB_GC_GRAPHICS_EXPOSURES,
                  &noExposures);
    return std::unique_ptr<TServerTimeline>(new TServerTimeline(std::move(connection)));
}

TServerTimeline::TServerTimeline(std::unique_ptr<TConnection> connection) : FConnection(std::move(connection)) {}

TServerTimeline::~TServerTimeline() = default;

void TServerTimeline::CopyAt(std::int64_t dueMs, std::uint32_t from, std::uint32_t to, std::uint16_t width,
                             std::uint16_t height)
{
    xcb_connection_t* xcb = FConnection->Xcb;
    // Some servers count in 32 bits and wrap after 49 days: there a due time is taken modulo 2^32,
    // so that one past the wrap shows at once rather than never.
    const std::int64_t due = dueMs + FConnection->ServerMinusSteady;
    xcb_sync_waitcondition_t condition{};
    condition.trigger.counter = FConnection->Clock;
    condition.trigger.wait_type = XCB_SYNC_VALUETYPE_ABSOLUTE;
    condition.trigger.wait_value.hi = FConnection->Wide ? std::int32_t(due >> 32) : 0;
    condition.trigger.wait_value.lo = std::uint32_t(due);
    condition.trigger.test_type = XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON;
    // The server tells of a condition met by at least the threshold with an event, written to a
    // connection that nobody waits on: none.
    condition.event_threshold.hi = std::numeric_limits<std::int32_t>::max();
    condition.event_threshold.lo = std::numeric_limits<std::uint32_t>::max();
    xcb_sync_await(xcb, 1, &condition);
    xcb_copy_area(xcb, from, to, FConnection->Gc, 0, 0, 0, 0, width, height);
}

void TServerTimeline::Flush()
{
    xcb_connection_t* xcb = FConnection->Xcb;
    // A window gone before its copies came makes errors, which nobody reads but this.
    while (xcb_generic_event_t* event = xcb_poll_for_event(xcb))
        std::free(event);
    xcb_flush(xcb);
}
