// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A media file opened for reading after the checks every device needs: it exists, is a regular
// file and is readable. Owns the descriptor.

#include <string>

namespace mci {

class TMediaFile {
public:
    TMediaFile() = default;
    TMediaFile(const TMediaFile&) = delete;
    TMediaFile& operator=(const TMediaFile&) = delete;
    ~TMediaFile();

    // 0 or a TMciError. Never blocks: a FIFO or device node is refused before it is opened.
    int Open(const std::string& path);
    int Fd() const { return FFd; }

private:
    int FFd = -1;
};

} // namespace mci
