// SPDX-License-Identifier: GPL-3.0-or-later
#include "Mci.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "MciDrivers.h"
#include "TAudioDevice.h"

namespace mci {

namespace {

struct TMediaType {
    std::string_view Extension;  // lower case, with the dot
    TDecoderFactory Decoder;
};

constexpr std::array kMediaTypes{
    TMediaType{".mp3", MakeMpegDecoder},
    TMediaType{".mp2", MakeMpegDecoder},
    TMediaType{".mp1", MakeMpegDecoder},
    TMediaType{".mpga", MakeMpegDecoder},
};

// The extension of the last path component, lower-cased ASCII; "" when it has none.
std::string LowerExtension(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return extension;
}

} // namespace

int Open(const std::string& path, std::unique_ptr<TMciDevice>& device, const TStartAt& startAt)
{
    device.reset();
    const std::string extension = LowerExtension(path);
    const auto type = std::find_if(kMediaTypes.begin(), kMediaTypes.end(),
                                   [&](const TMediaType& t) { return t.Extension == extension; });
    if (type == kMediaTypes.end())
        return meNoDeviceForType;
    auto opened = std::make_unique<TAudioDevice>();
    const int result = opened->Open(path, type->Decoder, startAt);
    if (result == meNone)
        device = std::move(opened);
    return result;
}

std::string ErrorText(int code)
{
    switch (code) {
    case meFileNotFound: return "The file does not exist";
    case meNotAFile: return "The name is a folder or a device, not a file";
    case meCannotRead: return "The file cannot be read";
    case meNotDecodable: return "The file is not an MPEG audio file";
    case meNoDeviceForType: return "No device plays this kind of file";
    case meNoAudioOutput: return "No audio output device is available";
    case meBadPosition: return "The position lies before the start of the media";
    case meNotOpen: return "The device is not open";
    default: return {};
    }
}

} // namespace mci
