// SPDX-License-Identifier: GPL-3.0-or-later
#include "TMediaFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Mci.h"

namespace mci {

namespace {

int StatError(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? meFileNotFound : meCannotRead;
}

} // namespace

TMediaFile::~TMediaFile()
{
    if (FFd >= 0)
        close(FFd);
}

int TMediaFile::Open(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return StatError(errno);
    // Opening a device node can have effects of its own (a tape rewinds), so look before opening.
    if (!S_ISREG(info.st_mode))
        return meNotAFile;
    // O_NONBLOCK: should the name have become a FIFO meanwhile, open must not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return StatError(errno);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return meNotAFile;
    }
    FFd = fd;
    return meNone;
}

} // namespace mci
