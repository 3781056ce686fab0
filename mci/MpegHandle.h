// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A libmpg123 handle that owns itself and reads through a TBufferedReader, for the decoder and
// the tag reader alike.

#include <memory>

#include "TBufferedReader.h"

struct mpg123_handle_struct;

namespace mci {

struct THandleCloser {
    void operator()(mpg123_handle_struct* handle) const;
};
using THandle = std::unique_ptr<mpg123_handle_struct, THandleCloser>;

// A handle with flags added, reading through `reader`; MPG123_OK or libmpg123's error.
int OpenHandle(TBufferedReader& reader, long flags, THandle& handle);

} // namespace mci
