// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResumeStore.h"

#include <algorithm>
#include <cerrno>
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
std::optional<String> ReadSmallFile(const String& path, String& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            why = std::strerror(errno);
        return std::nullopt;
    }
    std::optional<String> text = ReadOpenFile(fd, why);
    ::close(fd);
    return text;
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

void TResumeStore::Save(const String& fileName, int position)
{
    try {
        CheckBookmarkLine(fileName);
    } catch (const EFCreateError& e) {
        TellOnce(FToldUnkeptName, "no resume point kept: " + e.Message());
        return;
    }
    ForceDirectories(FFolder);
    const String name = PlaceName(fileName);
    struct stat info {};
    const bool adds = ::lstat((FFolder + name).c_str(), &info) != 0;
    try {
        TStrings lines;
        lines.Add(fileName);
        lines.Add(IntToStr(position));
        lines.SaveToFile(FFolder + name, 0600);
        if (!IsLast(name)) {
            TStrings last;
            last.Add(name);
            last.SaveToFile(FFolder + LastName, 0600);
        }
    } catch (const EStreamError& e) {
        TellOnce(FToldWriteFailure, "resume point not saved, the one before stays: " + e.Message());
        return;
    }
    // The one just saved stays; of the others, the oldest go.
    if (adds)
        KeepNewest(FFolder, MaxPlaces - 1,
                   [&name](std::string_view other) { return IsPlaceName(other) && other != name; });
}

std::optional<int> TResumeStore::Load(const String& fileName) const
{
    const std::optional<TResumePoint> point = ReadPoint(PlaceName(fileName));
    return point ? std::optional(point->Position) : std::nullopt;
}

std::optional<TResumePoint> TResumeStore::Last() const
{
    const String path = FFolder + LastName;
    const std::optional<String> text = ReadFile(path);
    if (!text)
        return std::nullopt;
    const std::optional<TStrings> lines = LinesOf(*text, 1);
    if (!lines || !IsPlaceName((*lines)[0])) {
        Ignore(path, "it names no resume point");
        return std::nullopt;
    }
    return ReadPoint((*lines)[0]);
}

std::optional<TResumePoint> TResumeStore::ReadPoint(const String& placeName) const
{
    const String path = FFolder + placeName;
    const std::optional<String> text = ReadFile(path);
    if (!text)
        return std::nullopt;
    const std::optional<TStrings> lines = LinesOf(*text, 2);
    if (!lines) {
        Ignore(path, "not two lines of text");
        return std::nullopt;
    }
    if (PlaceName((*lines)[0]) != placeName) {
        Ignore(path, "it holds another file's point");
        return std::nullopt;
    }
    try {
        return TResumePoint{(*lines)[0], StrToInt((*lines)[1])};
    } catch (const EConvertError& e) {
        Ignore(path, e.Message());
        return std::nullopt;
    }
}

std::optional<String> TResumeStore::ReadFile(const String& path) const
{
    String why;
    std::optional<String> text = ReadSmallFile(path, why);
    if (!why.empty())
        Ignore(path, why);
    return text;
}

void TResumeStore::Ignore(const String& path, const String& why) const
{
    Tell(FLog, "resume file " + path + " ignored: " + why);
}

bool TResumeStore::IsLast(const String& placeName) const
{
    String why;
    return ReadSmallFile(FFolder + LastName, why) == placeName + "\r\n";
}

void TResumeStore::TellOnce(bool& told, const String& line)
{
    if (!std::exchange(told, true))
        Tell(FLog, line);
}
