// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a device asks of a format: a decoder reading one open file to signed 16-bit PCM in one
// rate and channel count, fixed at Open. Positions count PCM frames (one sample per channel) from
// the media's first; bytes handed out are whole frames. Rate, Channels and FrameBytes are fixed by
// Open and may be read from any thread once it has returned; every other method is used by one
// thread at a time: the device's command thread until Open returns, its decoder thread after.
//
// A new format is one class of this kind, a tag reader and one row in Formats.cpp.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mci {

// The rates a decoder may open at, frames a second: what the outputs take. A file that says
// another (a damaged header, 1 Hz) is refused as unplayable.
inline constexpr long kLowestRate = 1000;
inline constexpr long kHighestRate = 768000;

class TDecoder {
public:
    TDecoder() = default;
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;
    virtual ~TDecoder() = default;

    // Reads enough of the file to prove it decodes, fixes the format, then stands at 0. 0 or a
    // TMciError.
    virtual int Open() = 0;

    virtual long Rate() const = 0;
    virtual int Channels() const = 0;
    std::size_t FrameBytes() const { return std::size_t(Channels()) * 2; }

    // True when Length() is exact already; else Scan() makes it so.
    virtual bool LengthExact() = 0;
    // Reads the whole file once so the length is exact; keeps the position. May take long: the
    // device runs it on its decoder thread. A failed scan leaves Length() an estimate.
    virtual int Scan() = 0;
    virtual int64_t Length() = 0;

    // Frame-exact: decoding on from here gives what decoding from 0 gives at that frame.
    virtual int Seek(int64_t frame) = 0;

    enum TReadResult { rrData, rrEnd, rrError };
    // Decodes up to size bytes into out; done says how many came.
    virtual TReadResult Read(uint8_t* out, std::size_t size, std::size_t& done) = 0;
    // The frame the next Read starts at.
    virtual int64_t Tell() const = 0;

protected:
    // True when a Read gives sound: the proof at Open that the file decodes. Open seeks back after.
    bool DecodesSome();
    // Decodes and drops what lies before frame, so that the next Read starts there; stops at the
    // end of the file, where the next Read says so.
    void DropUntil(int64_t frame);
};

// Makes the decoder for one kind of file over the open descriptor fd, not yet opened.
using TDecoderFactory = std::unique_ptr<TDecoder> (*)(int fd);

} // namespace mci
