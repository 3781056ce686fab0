// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The place kept without a click: the resume point of every media file played, one small file
// per media file in the state folder, in a bookmark's two lines and written as a bookmark is (a
// new file, fsync, rename), so a crash leaves the point before or the new one, never half of one.
//
//   <folder><PlaceName(path)>   the path's bytes, CR LF, the position in ms, CR LF; mode 0600;
//                               then, for a speed other than 1, the speed as a decimal (1.50),
//                               CR LF: files of two lines, without one, read as before
//   <folder>last                the place name saved last, CR LF; mode 0600
//
// The folder is made 0700. At most MaxPlaces points are kept: a save that adds one removes the
// least recently saved; no other file of the folder counts or goes. A folder with a link in
// place of it or of the application's folder above it (TFolder::OpenOwn) may hold the listener's
// files: it is not used, and points are neither read nor kept. Nothing here raises, as it runs
// at start-up and while playing: a point that cannot be read is ignored, one that cannot be
// written leaves the one before, and each says so in a line on the log. One store per run: a
// failed write, a name that cannot be kept, a folder not used and each file ignored are told
// once, not at every save or read. One thread uses it, the user-interface thread; nothing is
// locked, and two players saving at once each leave a whole point.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <set>

#include "SysUtils.h"
#include "TFolder.h"

// $XDG_STATE_HOME/<application id>/places/, with ~/.local/state for an unset, empty or relative
// XDG_STATE_HOME.
String ResumeFolder();

// The file name of fileName's point: the SHA-256 of its bytes in lower-case hex, which
// `printf %s PATH | sha256sum` gives too. Never to change, or every point kept is lost.
String PlaceName(const String& fileName);

// Where a file length ms long resumes from the position kept for it: from 0 when that is its end
// or beyond (a file played to its end starts over) or before its start.
int ResumePosition(int position, int length);

struct TResumePoint {
    String FileName;
    int Position = 0;
    std::optional<double> Speed;  // the book's speed, where one was kept
};

class TResumeStore {
public:
    static constexpr std::size_t MaxPlaces = 200;

    // folder ends in "/" and is made at the first save; log takes the one-line reports.
    TResumeStore(String folder, std::ostream& log);

    // Keeps position (ms) and the speed, if any, as fileName's point and makes it the last. A
    // name holding a line break or a NUL, which the format cannot hold, is not kept.
    void Save(const String& fileName, int position, std::optional<double> speed = std::nullopt);

    // fileName's point; none when there is none or it cannot be read.
    std::optional<int> Load(const String& fileName) const;
    std::optional<TResumePoint> Point(const String& fileName) const;

    // The point saved last; none when there is none or it cannot be read.
    std::optional<TResumePoint> Last() const;

private:
    // The folder, unless a link stands in its place, which is told once.
    TFolder OpenFolder(bool make) const;
    std::optional<TResumePoint> ReadPoint(const String& placeName) const;
    // The text of one of the store's files; none when there is none, or when it cannot be read,
    // which is told.
    std::optional<String> ReadFile(const String& name) const;
    void Ignore(const String& name, const String& why) const;
    void TellOnce(bool& told, const String& line) const;

    String FFolder;
    std::ostream& FLog;
    bool FToldWriteFailure = false;
    bool FToldUnkeptName = false;
    mutable bool FToldNotUsed = false;
    mutable std::set<String> FIgnored;  // the files told of as ignored
};
