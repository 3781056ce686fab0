#include "BookmarkFolder.h"

#include <unistd.h>

#include "ApplicationId.h"
#include "XdgFolder.h"

String BookmarkFolderFor(const String& exeFolder)
{
    if (!exeFolder.empty() && access(exeFolder.c_str(), W_OK) == 0)
        return exeFolder;
    return XdgBaseFolder("XDG_DATA_HOME", ".local/share") + ApplicationId + "/bookmarks/";
}

void MakeBookmarkFolder(const String& folder)
{
    MakePrivateFolder(folder);
}
