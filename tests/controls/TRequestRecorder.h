// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts what one client sends the X server, as the server takes it in: the RECORD extension
// hands each request of that client, whole, to a connection of the recorder's own, read by a
// thread. Between Start and Stop; Stop makes sure the server has taken everything the client sent
// before it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <xcb/record.h>
#include <xcb/xcb.h>

class TRequestRecorder {
public:
    // By major opcode.
    struct TCount {
        std::map<int, int> Requests;
        std::map<int, std::uint64_t> Bytes;

        std::uint64_t AllBytes() const
        {
            std::uint64_t all = 0;
            for (const auto& [opcode, bytes] : Bytes)
                all += bytes;
            return all;
        }
    };

    explicit TRequestRecorder(xcb_connection_t* client)
        : FClient(client), FControl(xcb_connect(nullptr, nullptr)), FData(xcb_connect(nullptr, nullptr))
    {
    }
    ~TRequestRecorder()
    {
        if (FThread.joinable())
            Stop();
        xcb_disconnect(FControl);
        xcb_disconnect(FData);
    }
    TRequestRecorder(const TRequestRecorder&) = delete;
    TRequestRecorder& operator=(const TRequestRecorder&) = delete;

    // False where the server has no RECORD extension; returns once the server records.
    bool Start()
    {
        FCount = {};
        const xcb_query_extension_reply_t* record = xcb_get_extension_data(FControl, &xcb_record_id);
        if (xcb_connection_has_error(FControl) || xcb_connection_has_error(FData) || !record || !record->present)
            return false;
        std::free(xcb_record_query_version_reply(FControl, xcb_record_query_version(FControl, 1, 13), nullptr));
        FContext = xcb_generate_id(FControl);
        const xcb_record_client_spec_t client = xcb_get_setup(FClient)->resource_id_base;
        xcb_record_range_t range{};
        range.core_requests = {1, 127};
        range.ext_requests = {{128, 255}, {0, 0xFFFF}};
        if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
                xcb_request_check(FControl, xcb_record_create_context_checked(FControl, FContext, 0, 1, 1, &client,
                                                                              &range)),
                &std::free);
            error)
            return false;
        std::promise<void> started;
        auto recording = started.get_future();
        FThread = std::thread([this, started = std::move(started)]() mutable { Read(started); });
        recording.wait();
        return true;
    }

    // What the client sent since Start, but for the round trip Stop makes with it.
    TCount Stop()
    {
        std::free(xcb_get_input_focus_reply(FClient, xcb_get_input_focus(FClient), nullptr));
        xcb_record_disable_context(FControl, FContext);
        xcb_flush(FControl);
        FThread.join();
        xcb_record_free_context(FControl, FContext);
        xcb_flush(FControl);
        // The round trip's own request: GetInputFocus, 4 bytes.
        if (--FCount.Requests[XCB_GET_INPUT_FOCUS] == 0) {
            FCount.Requests.erase(XCB_GET_INPUT_FOCUS);
            FCount.Bytes.erase(XCB_GET_INPUT_FOCUS);
        } else {
            FCount.Bytes[XCB_GET_INPUT_FOCUS] -= 4;
        }
        return FCount;
    }

private:
    // The categories of what the server hands on, from the extension's protocol (xcb names none).
    enum TCategory : std::uint8_t { rcFromClient = 1, rcStartOfData = 4, rcEndOfData = 5 };

    void Read(std::promise<void>& started)
    {
        const auto cookie = xcb_record_enable_context(FData, FContext);
        while (auto* reply = xcb_record_enable_context_reply(FData, cookie, nullptr)) {
            const std::unique_ptr<xcb_record_enable_context_reply_t, decltype(&std::free)> owned(reply, &std::free);
            if (reply->category == rcStartOfData)
                started.set_value();
            else if (reply->category == rcEndOfData)
                return;
            else if (reply->category == rcFromClient)
                Count(xcb_record_enable_context_data(reply), xcb_record_enable_context_data_length(reply));
        }
    }

    // Requests one after another, each as the client sent it: its length in 4-byte units, or 0
    // and then the length in 32 bits (BIG-REQUESTS). This machine's byte order, as the client's.
    void Count(const std::uint8_t* data, int length)
    {
        for (int at = 0; at + 4 <= length;) {
            std::uint16_t units = 0;
            std::memcpy(&units, data + at + 2, 2);
            std::uint64_t bytes = std::uint64_t{units} * 4;
            if (units == 0 && at + 8 <= length) {
                std::uint32_t big = 0;
                std::memcpy(&big, data + at + 4, 4);
                bytes = std::uint64_t{big} * 4;
            }
            if (bytes == 0)
                return;
            ++FCount.Requests[data[at]];
            FCount.Bytes[data[at]] += bytes;
            at += int(bytes);
        }
    }

    xcb_connection_t* FClient;
    xcb_connection_t* FControl;
    xcb_connection_t* FData;
    xcb_record_context_t FContext = 0;
    std::thread FThread;
    TCount FCount;
};
