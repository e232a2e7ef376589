/// @file
/// Small helpers shared by the library's parts.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export.h"

/// The whole content of a regular file.  Raises "Can't open file: PATH",
/// "Not a regular file: PATH" or "Failed to read file: PATH" (also when the
/// file shrank between the size look-up and the read).
/// @param path the file
/// @return its bytes
MV_EXPORT std::vector<uint8_t> readFile(const std::string& path);

/// Fills out[0, size) from readSome(buffer, count), a read(2)-like source:
/// it returns the bytes delivered, 0 at end of data, or -1 with errno set.
/// One read(2) moves at most about 2 GiB, so large files take several calls;
/// EINTR is retried.  A template so that tests can drive the loop with a
/// fake source.
/// @param readSome the source
/// @param out room for size bytes
/// @param size the bytes to read
/// @return false when the source ends or fails early
template <class ReadSome>
bool readFully(ReadSome&& readSome, uint8_t* out, std::size_t size)
{
    constexpr std::size_t maxChunk = std::size_t{1} << 30;
    std::size_t done = 0;
    while (done < size) {
        const long got = readSome(out + done, std::min(size - done, maxChunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}
