// SPDX-License-Identifier: GPL-3.0-or-later
#include "BookmarkFolder.h"

#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "ApplicationId.h"

namespace {

String HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

String DataHome()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return data;
    return HomeFolder() + "/.local/share";
}

// The folder as the kernel names a running program's (symbolic links resolved), ending in
// "/"; as it stands when it does not exist.
String Resolved(const String& folder)
{
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
    String path = real ? String(real.get()) : folder;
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
    return fnmatch("/opt/*/bin/", folder.c_str(), FNM_PATHNAME) == 0
        || (!installBinFolder.empty() && folder == Resolved(installBinFolder));
}

String BookmarkFolderFor(const String& exeFolder)
{
    if (!exeFolder.empty() && !IsInstalledFolder(exeFolder, QUILLO_INSTALL_BINDIR)
        && access(exeFolder.c_str(), W_OK) == 0)
        return exeFolder;
    String folder = DataHome();
    if (!folder.ends_with('/'))
        folder += '/';
    return folder + ApplicationId + "/bookmarks/";
}

void MakeBookmarkFolder(const String& folder)
{
    for (std::size_t end = folder.find('/', 1); end != String::npos; end = folder.find('/', end + 1))
        mkdir(folder.substr(0, end).c_str(), 0700);
}
