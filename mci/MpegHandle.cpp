// SPDX-License-Identifier: GPL-3.0-or-later
#include "MpegHandle.h"

#include <mpg123.h>

namespace mci {

// Creates libmpg123 handles that read through a TBufferedReader, and closes them before deletion.
// libmpg123 keeps the reader's address for its callbacks, so the reader must stay in place while
// the handle reads.
void THandleCloser::operator()(mpg123_handle* handle) const
{
    mpg123_close(handle);
    mpg123_delete(handle);
}

int OpenHandle(TBufferedReader& reader, long flags, THandle& handle)
{
    int result = MPG123_OK;
    handle.reset(mpg123_new(nullptr, &result));
    // MPG123_OK with no handle would pass for success.
    if (!handle)
        return result == MPG123_OK ? MPG123_OUT_OF_MEM : result;
    if ((result = mpg123_param(handle.get(), MPG123_ADD_FLAGS, flags, 0)) != MPG123_OK ||
        (result = mpg123_replace_reader_handle(handle.get(), TBufferedReader::ReadHandle, TBufferedReader::SeekHandle,
                                               nullptr)) != MPG123_OK)
        return result;
    return mpg123_open_handle(handle.get(), &reader);
}

} // namespace mci
