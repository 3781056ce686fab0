// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file descriptor closed on every way out.

#include <utility>

#include <unistd.h>

class TFileHandle {
public:
    explicit TFileHandle(int fd = -1) : FFd(fd) {}
    TFileHandle(TFileHandle&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept
    {
        Reset(std::exchange(other.FFd, -1));
        return *this;
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle() { Close(); }

    int Fd() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    void Reset(int fd)
    {
        Close();
        FFd = fd;
    }
    // False when the kernel reports a late write failure (for example on NFS).
    bool Close()
    {
        const int fd = std::exchange(FFd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int FFd;
};
