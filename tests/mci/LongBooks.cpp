// SPDX-License-Identifier: GPL-3.0-or-later
#include "LongBooks.h"

#include <ogg/ogg.h>
#include <opus.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestMedia.h"

namespace mcitest {

namespace {

// Makes very long files from one short encoded piece without encoding again. For Ogg, the piece is
// split into packets, a clock tells how many samples each audio packet adds, and the packets are
// written out repeatedly behind a single set of headers with new granule positions. For AAC, the
// piece's bytes go repeatedly through a pipe to ffmpeg, which puts them into an MP4. Failures to
// read the headers, run the tool or write are thrown as runtime_error.
struct TPacket {
    std::vector<uint8_t> Bytes;
    int64_t Granule;  // -1 where no page ends with the packet
};

// The result points into packet.Bytes, so the packet must outlive it. Flags and packet number stay
// 0 for the caller to set.
ogg_packet AsOggPacket(const TPacket& packet)
{
    ogg_packet op{};
    op.packet = const_cast<unsigned char*>(packet.Bytes.data());  // libogg only reads it
    op.bytes = long(packet.Bytes.size());
    op.granulepos = packet.Granule;
    return op;
}

// The packets of the file's first logical stream, and its serial number.
std::vector<TPacket> ReadPackets(const std::filesystem::path& file, int& serial)
{
    const std::vector<uint8_t> bytes = ReadFile(file);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes in at once, so the loop below never has to feed more.
    std::memcpy(ogg_sync_buffer(&sync, long(bytes.size())), bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_stream_state stream;
    bool started = false;
    ogg_page page;
    ogg_packet packet;
    std::vector<TPacket> packets;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // The first page's serial number sets up the stream; ogg_stream_pagein then refuses pages
        // with another one, which leaves out other streams. Without any page, serial keeps the
        // caller's value.
        if (!started)
            ogg_stream_init(&stream, serial = ogg_page_serialno(&page));
        started = true;
        ogg_stream_pagein(&stream, &page);
        // The packet's data belongs to libogg and lasts only until its next calls, so the bytes
        // are copied.
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.push_back({{packet.packet, packet.packet + packet.bytes}, packet.granulepos});
    }
    // The stream was initialised only if a page came.
    if (started)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets;
}

// What the stream's granule positions count: how many header packets lead it, and the samples
// each audio packet after them adds. An Opus packet's first byte says; a Vorbis packet completes
// the overlap with the block before it, so it adds a quarter of each block, and the first none.
struct TClock {
    int Headers = 0;
    // May carry state from packet to packet, so call it once for each audio packet, in stream
    // order.
    std::function<int64_t(const TPacket&)> Samples;
};

TClock ClockOf(const std::vector<TPacket>& packets)
{
    const auto starts = [&](const char* signature, std::size_t size) {
        return !packets.empty() && packets[0].Bytes.size() >= size &&
               std::memcmp(packets[0].Bytes.data(), signature, size) == 0;
    };
    if (starts("OpusHead", 8))
        return {2, [](const TPacket& packet) {
                    // Opus granule positions count at 48 kHz whatever the input's rate: a 20 ms
                    // packet adds 960.
                    return int64_t(opus_packet_get_nb_samples(packet.Bytes.data(), opus_int32(packet.Bytes.size()), 48000));
                }};
    if (!starts("\x01vorbis", 7) || packets.size() < 3)
        throw std::runtime_error("neither Opus nor Vorbis");
    const auto deleter = [](vorbis_info* info) {
        vorbis_info_clear(info);
        delete info;
    };
    // Shared because std::function copies its lambda: the copies use one vorbis_info, and the last
    // one frees it.
    std::shared_ptr<vorbis_info> info(new vorbis_info, deleter);
    vorbis_info_init(info.get());
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (int i = 0; i < 3; ++i) {
        ogg_packet op = AsOggPacket(packets[std::size_t(i)]);
        // libvorbis takes the identification header only from a packet marked as the stream's
        // first.
        op.b_o_s = i == 0;
        if (vorbis_synthesis_headerin(info.get(), &comment, &op) != 0)
            throw std::runtime_error("a Vorbis header does not read");
    }
    vorbis_comment_clear(&comment);
    return {3, [info, last = long(0)](const TPacket& packet) mutable {
                ogg_packet op = AsOggPacket(packet);
                const long block = vorbis_packet_blocksize(info.get(), &op);
                // Blocks of 256, 2048 and 2048 add 0, (256 + 2048) / 4 = 576 and 1024. A last of 0
                // means that no block came before.
                const long samples = last ? (last + block) / 4 : 0;
                last = block;
                return int64_t(samples);
            }};
}

} // namespace

void WriteRepeatedOgg(const std::filesystem::path& piece, const std::filesystem::path& book, int times)
{
    int serial = 0;
    const std::vector<TPacket> packets = ReadPackets(piece, serial);
    const TClock clock = ClockOf(packets);
    const auto headers = std::size_t(clock.Headers);
    // The last packet must carry a granule position: the trim is worked out from it, and it
    // ensures that offset gets a value.
    if (packets.size() <= headers || packets.back().Granule < 0)
        throw std::runtime_error("no audio in " + piece.string());
    // The piece's own count against its granules: where they start (Opus's count the pre-skip),
    // and what its last page cuts off the last packet.
    int64_t counted = 0;
    std::optional<int64_t> offset;
    for (std::size_t i = headers; i < packets.size(); ++i) {
        counted += clock.Samples(packets[i]);
        if (!offset && packets[i].Granule >= 0)
            offset = packets[i].Granule - counted;
    }
    // If 30 Opus packets count 28800, the offset is 0 and the last granule is 28500, then 300
    // samples are cut off.
    const int64_t trim = counted + *offset - packets.back().Granule;

    std::ofstream file(book, std::ios::binary);
    ogg_stream_state out;
    ogg_stream_init(&out, serial);
    // Takes ogg_stream_flush, which forces out a partly filled page, or ogg_stream_pageout, which
    // waits for a full one. The page points into libogg's memory, so it is written before the next
    // call.
    const auto write = [&](int (*next)(ogg_stream_state*, ogg_page*)) {
        ogg_page page;
        while (next(&out, &page)) {
            file.write(reinterpret_cast<const char*>(page.header), page.header_len);
            file.write(reinterpret_cast<const char*>(page.body), page.body_len);
        }
    };
    int64_t number = 0;
    const auto put = [&](const TPacket& packet, int64_t granule, bool last) {
        ogg_packet op = AsOggPacket(packet);
        op.granulepos = granule;
        op.b_o_s = number == 0;
        op.e_o_s = last;
        op.packetno = number++;
        // libogg copies the packet's bytes here, so the same packets can be put in again for the
        // next repeat.
        ogg_stream_packetin(&out, &op);
    };
    // The first header alone on the first page, the others ending a page before the audio.
    for (std::size_t i = 0; i < headers; ++i) {
        put(packets[i], 0, false);
        if (i == 0 || i + 1 == headers)
            write(ogg_stream_flush);
    }
    // A fresh clock, as the first has the piece's last block in it and would count samples for the
    // very first packet. This one runs on across repeats, where that overlap does add samples: a
    // 2048 block followed by a 256 one gives 576.
    const TClock count = ClockOf(packets);
    int64_t at = *offset;
    for (int repeat = 0; repeat < times; ++repeat)
        for (std::size_t i = headers; i < packets.size(); ++i) {
            at += count.Samples(packets[i]);
            const bool last = repeat + 1 == times && i + 1 == packets.size();
            // Only the book's last packet is trimmed; at the earlier seams the piece's last packet
            // counts in full.
            put(packets[i], last ? at - trim : at, last);
            write(ogg_stream_pageout);
        }
    // Writes what has not yet filled a page.
    write(ogg_stream_flush);
    ogg_stream_clear(&out);
    if (!file)
        throw std::runtime_error("cannot write " + book.string());
}

void WriteRepeatedAdtsInMp4(const std::filesystem::path& piece, const std::filesystem::path& book, int times)
{
    const std::vector<uint8_t> frames = ReadFile(piece);
    // ADTS frames each have their own header, so pieces laid end to end are one valid stream, and
    // "-c copy" wraps them without encoding again.
    const std::string command = "ffmpeg -v error -y -f aac -i - -c copy -f ipod '" + book.string() + "'";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    bool written = true;
    for (int i = 0; i < times && written; ++i)
        written = std::fwrite(frames.data(), 1, frames.size(), pipe) == frames.size();
    // pclose comes first so that it runs even after a short write; it waits for ffmpeg to finish
    // the book and gives its exit status.
    if (pclose(pipe) != 0 || !written)
        throw std::runtime_error("failed: " + command);
}

} // namespace mcitest
