#include "global.h"

#include <unistd.h>

#include "error.h"
#include "regular_file.h"

std::vector<uint8_t> readFile(const std::string& path)
{
    const RegularFile file = openRegularFile(path);
    std::vector<uint8_t> content(file.size);
    const auto readSome = [&file](uint8_t* buffer, std::size_t count) -> long {
        return ::read(file.descriptor.get(), buffer, count);
    };
    // A file that shrank meanwhile would leave zeros in place of its tail.
    if (!readFully(readSome, content.data(), content.size()))
        MV_RAISE("Failed to read file: " + path);
    return content;
}
