// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookmarkFolder.h"

#include <fnmatch.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "ApplicationId.h"

namespace {

// The folder as the kernel names a running program's (symbolic links resolved), ending in
// "/"; as it stands when it does not exist.
String Resolved(const String& folder)
{
    // realpath allocates its result with malloc when given no buffer, so free releases it; it
    // returns null when the folder does not exist.
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
    String path = real ? String(real.get()) : folder;
    // realpath leaves no trailing slash, while the folder compared with this has one.
    if (!path.ends_with('/'))
        path += '/';
    return path;
}

} // namespace

bool IsInstalledFolder(const String& folder, const String& installBinFolder)
{
    for (const char* system : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (folder == system)
            return true;
    // FNM_PATHNAME keeps "*" within one folder: /opt/quillo/bin/ matches, /opt/a/b/bin/ does not.
    // An empty installBinFolder is tested first, since Resolved would turn it into "/" and the
    // root folder would count as installed.
    return fnmatch("/opt/*/bin/", folder.c_str(), FNM_PATHNAME) == 0
        || (!installBinFolder.empty() && folder == Resolved(installBinFolder));
}

bool IsBuildTree(const String& folder)
{
    return access((folder + "CMakeCache.txt").c_str(), F_OK) == 0;
}

String BookmarkFolderFor(const String& exeFolder)
{
    if (!exeFolder.empty() && !IsInstalledFolder(exeFolder, QUILLO_INSTALL_BINDIR) && !IsBuildTree(exeFolder)
        && access(exeFolder.c_str(), W_OK) == 0)
        return exeFolder;
    return XdgBaseFolder("XDG_DATA_HOME", ".local/share") + ApplicationId + "/bookmarks/";
}

void MakeBookmarkFolder(const String& folder)
{
    ForceDirectories(folder);
}
