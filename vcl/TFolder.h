// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder held open, through which files are written, read and pruned by name: each name is
// looked up in that folder, whatever becomes of its path meanwhile, and a name that is a symbolic
// link is never followed (a write replaces the link, a read refuses it, pruning removes the link).
//
// A write is whole or not at all: the bytes go to a temporary file of the folder, ".tmp-" and
// digits, renamed over the name once whole. A kill in between leaves that file behind;
// RemoveStaleTemporaries, run when the program starts, removes the ones older than a minute.
//
// No locking: one thread uses an object. Nothing here raises but Replace.

#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>

#include <sys/types.h>

#include "SysUtils.h"
#include "TFileHandle.h"

class TFolder {
public:
    // The levels of one of the program's own folders that it names: <application id>/<name>/.
    static constexpr int OwnLevels = 2;

    // path ("/"-ended, or empty for the working folder) with links followed: a folder the user
    // chose, such as the bookmark folder.
    static TFolder Open(const String& path);

    // One of the program's own folders, <base><application id>/<name>/ (ResumeFolder,
    // CoverFolder). Its last OwnLevels folders must each be a folder itself, not a link: a link put
    // there to the listener's files never lets the program write or prune among them. base is the
    // user's and may be reached through links. make: what is missing is made, mode 0700.
    static TFolder OpenOwn(const String& path, bool make);

    bool IsOpen() const { return FHandle.IsOpen(); }
    const String& Path() const { return FPath; }
    // Why it is not open, as errno: ENOENT when not made yet, ELOOP when a link stands in place
    // of one of the program's folders.
    int Error() const { return FError; }
    // That reason in words, naming the folder it concerns.
    String ErrorText() const;

    // Whether name is there, as a file, a folder or a link.
    bool Has(const String& name) const;

    // name opened with flags, O_NOFOLLOW and O_CLOEXEC (mode for one O_CREAT makes); not open
    // (errno ELOOP for a link) when it cannot be.
    TFileHandle OpenFile(const String& name, int flags, mode_t mode = 0) const;

    // Replaces name by bytes, or leaves it as it was and raises: EFCreateError ("Cannot create
    // file <path><name>") when the name cannot be a file there, EWriteError when not all the bytes
    // could be written. A new file gets mode less the umask. durable: the bytes and the rename
    // are synced to the disk, so that a crash leaves the old file or the new one, never half.
    void Replace(const String& name, std::string_view bytes, mode_t mode, bool durable) const;

    // Of the regular files whose names counts accepts, removes the oldest (by modification time,
    // then name) until at most keep of them are left, of at most bytes between them.
    void KeepNewest(std::size_t keep, const std::function<bool(std::string_view name)>& counts,
                    std::uintmax_t bytes = std::numeric_limits<std::uintmax_t>::max()) const;

    // Removes Replace's temporary files older than a minute: no write takes that long, so they
    // are what a kill in the middle of one left.
    void RemoveStaleTemporaries() const;

private:
    explicit TFolder(String path) : FPath(std::move(path)) {}
    void Fail(int error, String path);

    String FPath;
    TFileHandle FHandle;
    int FError = 0;
    String FFailedPath;
};
