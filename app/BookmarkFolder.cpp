#include "BookmarkFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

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

} // namespace

String BookmarkFolderFor(const String& exeFolder)
{
    if (!exeFolder.empty() && access(exeFolder.c_str(), W_OK) == 0)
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
