// SPDX-License-Identifier: GPL-3.0-or-later
#include "XdgFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

String HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    const passwd* entry = getpwuid(getuid());
    // With no entry either, the empty string makes XdgBaseFolder's fallback an absolute path from
    // the root, "/" + belowHome.
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

} // namespace

String XdgBaseFolder(const char* variable, const char* belowHome)
{
    String folder;
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        folder = value;
    else
        folder = HomeFolder() + "/" + belowHome;
    if (!folder.ends_with('/'))
        folder += '/';
    return folder;
}

void MakePrivateFolder(const String& folder)
{
    // Each "/" after the leading one ends a prefix to make, parents first: "/a/b/" makes "/a",
    // then "/a/b". Without the trailing "/", "b" would not be made.
    for (std::size_t end = folder.find('/', 1); end != String::npos; end = folder.find('/', end + 1))
        mkdir(folder.substr(0, end).c_str(), 0700);
}
