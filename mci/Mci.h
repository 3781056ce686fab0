// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media layer: plays media files on devices chosen by file extension. No Qt in here.
//
// A NOTE ON THREADS. Every call below comes from one thread, the caller's (the user-interface
// thread). Each call returns when its command is done: Open after the file has been checked and
// the audio output opened, Close after the device's threads have ended and the output is shut,
// Stop after the sound has stopped, Seek/Position/Length with their answer. Only Play returns at
// once; the sound then runs on the device's own threads, and the notify hook reports how each play
// ended (see TMciDevice.h).
//
// Errors are codes: 0 is success, every failure a nonzero TMciError. ErrorText gives a user's
// text for a code, or an empty string for codes that have none (the caller then shows its own
// "unknown code" text).
//
// Positions and lengths are PCM frames, 64-bit signed (the caller makes its own units of them).
// Position is what the listener hears; after a play ran to its end, Position equals Length.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TMciDevice.h"

namespace mci {

enum TMciError : int {
    meNone = 0,
    meFileNotFound,      // nothing at that path
    meNotAFile,          // a folder, FIFO or device node
    meCannotRead,        // no permission, or the system could not read it
    // Opened, but not one frame decodes as the format its extension names; each row's decoder
    // gives its own code, so that the text names the format. This one is MPEG audio's.
    meNotDecodable,
    meNoDeviceForType,   // no device plays files with that extension
    meNoAudioOutput,     // no sound server, no sound card
    meBadPosition,       // a start or seek position below zero
    meNotOpen,           // the device was closed
    meDecoderFailure,    // the decoding library failed in a way a user cannot act on; no text
    meNotOggAudio,       // as meNotDecodable, for Ogg Vorbis and Opus
    meNotFlac,           // as meNotDecodable, for FLAC
    meNotMp4Audio,       // as meNotDecodable, for MP4 and AAC, or an MP4 holding video or no audio
};

// Where a device opened to resume stands first, given the media's rate and exact length: a frame
// from 0 on (at or past the length: the end).
using TStartAt = std::function<int64_t(long rate, int64_t length)>;

// Opens path (UTF-8 bytes) on the device its extension names (case-insensitive) and checks the
// file: it must exist, be a regular file, be readable and hold media the device decodes. Never
// blocks on a FIFO or device node. On success device holds the open device, standing at 0, or at
// the frame startAt gives (waiting for the length as Length does; below 0 is meBadPosition): its
// decoder starts there, so the first Play sounds at once. On failure device is left empty.
// Closing a device that is open already is the caller's business.
int Open(const std::string& path, std::unique_ptr<TMciDevice>& device, const TStartAt& startAt = nullptr);

// The checks of Open that need no output: path names a kind of file a device plays, and is a
// regular, readable file whose decoder opens. 0 or the code Open would give; nothing is kept open.
int Check(const std::string& path);

// The text for code, or "" when the layer has none.
std::string ErrorText(int code);

} // namespace mci
