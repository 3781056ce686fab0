// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copies that the X server makes at given times by its own clock, so that a client that knows its
// next pictures ahead sends them together and sleeps meanwhile: a connection of its own, each
// copy behind a SYNC Await on the server's SERVERTIME counter. An Await holds every later request
// of its connection, so Qt's connection, which must answer at once, cannot carry them.
//
// User-interface thread only. Its calls wait on the server only in Open.

#include <cstdint>
#include <memory>

class TServerTimeline {
public:
    // A connection to the display Qt uses, or null where there is none or the server lacks SYNC.
    // Three round trips: made once for each control that shows moving pictures.
    static std::unique_ptr<TServerTimeline> Open();
    ~TServerTimeline();
    TServerTimeline(const TServerTimeline&) = delete;
    TServerTimeline& operator=(const TServerTimeline&) = delete;

    // Copies width × height pixels from the top left of drawable `from` (of Qt's connection, by
    // its id) to the top left of `to` once the steady clock (ms) reaches dueMs, not before copies
    // asked for earlier. Not sent until Flush.
    void CopyAt(std::int64_t dueMs, std::uint32_t from, std::uint32_t to, std::uint16_t width, std::uint16_t height);
    void Flush();

private:
    struct TConnection;
    explicit TServerTimeline(std::unique_ptr<TConnection> connection);

    std::unique_ptr<TConnection> FConnection;
};
