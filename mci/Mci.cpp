// SPDX-License-Identifier: GPL-3.0-or-later
#include "Mci.h"

#include "Formats.h"
#include "TAudioDevice.h"
#include "TMediaFile.h"

namespace mci {

// Turns a path into an open device or an error code by way of the format rows: the extension alone
// picks the row, and the row's decoder then judges the content. Open hands the decoder factory to
// a TAudioDevice, while Check opens the file itself and tries the decoder on it. Both return lower
// layers' codes unchanged, and ErrorText words them.
int Open(const std::string& path, std::unique_ptr<TMciDevice>& device, const TStartAt& startAt)
{
    device.reset();
    const TFormat* format = FormatOf(path);
    if (!format)
        return meNoDeviceForType;
    auto opened = std::make_unique<TAudioDevice>();
    const int result = opened->Open(path, format->Decoder, startAt);
    if (result == meNone)
        device = std::move(opened);
    return result;
}

int Check(const std::string& path)
{
    const TFormat* format = FormatOf(path);
    if (!format)
        return meNoDeviceForType;
    TMediaFile file;
    if (const int result = file.Open(path); result != meNone)
        return result;
    // The decoder is a temporary, gone at the end of this statement and so before file, whose
    // descriptor it was given.
    return format->Decoder(file.Fd())->Open();
}

std::string ErrorText(int code)
{
    switch (code) {
    case meFileNotFound: return "The file does not exist";
    case meNotAFile: return "The name is a folder or a device, not a file";
    case meCannotRead: return "The file cannot be read";
    case meNotDecodable: return "The file is not an MPEG audio file";
    case meNotOggAudio: return "The file is not an Ogg Vorbis or Opus audio file";
    case meNotFlac: return "The file is not a FLAC audio file";
    case meNotMp4Audio: return "The file is not an MPEG-4 or AAC audio file";
    case meNoDeviceForType: return "No device plays this kind of file";
    case meNoAudioOutput: return "No audio output device is available";
    case meBadPosition: return "The position lies before the start of the media";
    case meNotOpen: return "The device is not open";
    // meNone and meDecoderFailure land here too.
    default: return {};
    }
}

} // namespace mci
