// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResumeStore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ostream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>

#include "ApplicationId.h"
#include "BookmarkName.h"
#include "TFolder.h"
#include "TStrings.h"

namespace {

// A path of PATH_MAX bytes, a position and two line breaks fit with room to spare; anything
// larger is not a point, and is not read.
constexpr off_t MaxPlaceBytes = 8192;
constexpr const char* LastName = "last";

bool IsPlaceName(std::string_view name)
{
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

String TooLarge()
{
    return "larger than " + IntToStr(MaxPlaceBytes) + " bytes";
}

std::optional<String> ReadOpenFile(int fd, String& why)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    if (info.st_size > MaxPlaceBytes) {
        why = TooLarge();
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since fstat.
    String text(std::size_t(MaxPlaceBytes) + 1, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t got = ::read(fd, text.data() + have, text.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        have += std::size_t(got);
    }
    if (have == text.size()) {
        why = TooLarge();
        return std::nullopt;
    }
    text.resize(have);
    return text;
}

// The whole of a small regular file; none with why empty when there is no file. O_NONBLOCK: a
// FIFO put in its place must not wait for a writer; fstat refuses it before anything is read.
std::optional<String> ReadSmallFile(const TFolder& folder, const String& name, String& why)
{
    const TFileHandle file = folder.OpenFile(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file.IsOpen()) {
        if (errno == ELOOP)
            why = "a symbolic link";
        else if (errno != ENOENT)
            why = std::strerror(errno);
        return std::nullopt;
    }
    return ReadOpenFile(file.Fd(), why);
}

bool IsLast(const TFolder& folder, const String& placeName)
{
    String why;
    return ReadSmallFile(folder, LastName, why) == placeName + "\r\n";
}

// The count lines of text when writing them gives text back byte for byte: no NUL, no break but
// CR LF, nothing after.
std::optional<TStrings> LinesOf(const String& text, int count)
{
    TStrings lines;
    lines.SetText(text);
    if (lines.Count() != count || lines.Text() != text)
        return std::nullopt;
    return lines;
}

// Locale-free: the program runs in the listener's locale, the file reads the same in any.
String SpeedText(double speed)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, speed, std::chars_format::fixed, 2).ptr;
    return String(text, end);
}

std::optional<double> SpeedOf(const String& text)
{
    double speed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), speed,
                                              std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !(speed >= 0.5 && speed <= 3.0))
        return std::nullopt;
    return speed;
}

void Tell(std::ostream& log, const String& line)
{
    log << "quillo: " << line << std::endl;
}

} // namespace

String ResumeFolder()
{
    return XdgBaseFolder("XDG_STATE_HOME", ".local/state") + ApplicationId + "/places/";
}

String PlaceName(const String& fileName)
{
    const QByteArrayView bytes(fileName.data(), qsizetype(fileName.size()));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

int ResumePosition(int position, int length)
{
    return position > 0 && position < length ? position : 0;
}

TResumeStore::TResumeStore(String folder, std::ostream& log) : FFolder(std::move(folder)), FLog(log) {}

void TResumeStore::Save(const String& fileName, int position, std::optional<double> speed)
{
    try {
        CheckBookmarkLine(fileName);
    } catch (const EFCreateError& e) {
        TellOnce(FToldUnkeptName, "no resume point kept: " + e.Message());
        return;
    }
    const TFolder folder = OpenFolder(true);
    if (folder.Error() == ELOOP)
        return;
    const String name = PlaceName(fileName);
    const bool adds = !folder.Has(name);
    try {
        TStrings lines;
        lines.Add(fileName);
        lines.Add(IntToStr(position));
        if (speed)
            lines.Add(SpeedText(*speed));
        folder.Replace(name, lines.Text(), 0600, true);
        if (!IsLast(folder, name)) {
            TStrings last;
            last.Add(name);
            folder.Replace(LastName, last.Text(), 0600, true);
        }
    } catch (const EStreamError& e) {
        TellOnce(FToldWriteFailure, "resume point not saved, the one before stays: " + e.Message());
        return;
    }
    // The one just saved stays; of the others, the oldest go. Only the store's own names count.
    if (adds)
        folder.KeepNewest(MaxPlaces - 1,
                          [&name](std::string_view other) { return IsPlaceName(other) && other != name; });
}

std::optional<int> TResumeStore::Load(const String& fileName) const
{
    const std::optional<TResumePoint> point = Point(fileName);
    return point ? std::optional(point->Position) : std::nullopt;
}

std::optional<TResumePoint> TResumeStore::Point(const String& fileName) const
{
    return ReadPoint(PlaceName(fileName));
}

std::optional<TResumePoint> TResumeStore::Last() const
{
    const std::optional<String> text = ReadFile(LastName);
    if (!text)
        return std::nullopt;
    const std::optional<TStrings> lines = LinesOf(*text, 1);
    if (!lines || !IsPlaceName((*lines)[0])) {
        Ignore(LastName, "it names no resume point");
        return std::nullopt;
    }
    return ReadPoint((*lines)[0]);
}

std::optional<TResumePoint> TResumeStore::ReadPoint(const String& placeName) const
{
    const std::optional<String> text = ReadFile(placeName);
    if (!text)
        return std::nullopt;
    std::optional<TStrings> lines = LinesOf(*text, 2);
    if (!lines)
        lines = LinesOf(*text, 3);
    if (!lines) {
        Ignore(placeName, "not two or three lines of text");
        return std::nullopt;
    }
    if (PlaceName((*lines)[0]) != placeName) {
        Ignore(placeName, "it holds another file's point");
        return std::nullopt;
    }
    std::optional<double> speed;
    if (lines->Count() == 3 && !(speed = SpeedOf((*lines)[2]))) {
        Ignore(placeName, "its third line is no speed from 0.50 to 3.00");
        return std::nullopt;
    }
    try {
        return TResumePoint{(*lines)[0], StrToInt((*lines)[1]), speed};
    } catch (const EConvertError& e) {
        Ignore(placeName, e.Message());
        return std::nullopt;
    }
}

TFolder TResumeStore::OpenFolder(bool make) const
{
    TFolder folder = TFolder::OpenOwn(FFolder, make);
    if (folder.Error() == ELOOP)
        TellOnce(FToldNotUsed, "resume points not used: " + folder.ErrorText());
    return folder;
}

std::optional<String> TResumeStore::ReadFile(const String& name) const
{
    const TFolder folder = OpenFolder(false);
    String why;
    std::optional<String> text;
    if (folder.IsOpen())
        text = ReadSmallFile(folder, name, why);
    else if (folder.Error() != ENOENT && folder.Error() != ELOOP)
        why = folder.ErrorText();
    if (!why.empty())
        Ignore(name, why);
    return text;
}

// Once a run for each file: a point read at start-up as the last and again when it is resumed
// says so once.
void TResumeStore::Ignore(const String& name, const String& why) const
{
    const String path = FFolder + name;
    if (FIgnored.insert(path).second)
        Tell(FLog, "resume file " + path + " ignored: " + why);
}

void TResumeStore::TellOnce(bool& told, const String& line) const
{
    if (!std::exchange(told, true))
        Tell(FLog, line);
}
