// SPDX-License-Identifier: GPL-3.0-or-later
// Ogg holds Vorbis or Opus whatever the name says (".ogg" Opus files are common): the first
// packet's signature chooses the decoder.

#include <cstring>
#include <unistd.h>

#include "MciDrivers.h"

namespace mci {

namespace {

// The first page's header: "OggS", version, flags, granule, serial, sequence, checksum, then the
// count of its lacing values at byte 26, the values, and the first packet.
bool StartsWithOpus(int fd)
{
    unsigned char page[27 + 255 + 8];
    const ssize_t got = pread(fd, page, sizeof page, 0);
    if (got < 27 || std::memcmp(page, "OggS", 4) != 0)
        return false;
    const std::size_t packet = 27 + std::size_t(page[26]);
    return std::size_t(got) >= packet + 8 && std::memcmp(page + packet, "OpusHead", 8) == 0;
}

} // namespace

std::unique_ptr<TDecoder> MakeOggDecoder(int fd)
{
    return StartsWithOpus(fd) ? MakeOpusDecoder(fd) : MakeVorbisDecoder(fd);
}

} // namespace mci
