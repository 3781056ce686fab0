#include "BookmarkFolder.h"

#include <unistd.h>

#include "ApplicationId.h"

String BookmarkFolderFor(const String& exeFolder)
{
    if (!exeFolder.empty() && access(exeFolder.c_str(), W_OK) == 0)
        return exeFolder;
    String folder = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
    if (!folder.ends_with('/'))
        folder += '/';
    return folder + ApplicationId + "/bookmarks/";
}

void MakeBookmarkFolder(const String& folder)
{
    ForceDirectories(folder);
}
