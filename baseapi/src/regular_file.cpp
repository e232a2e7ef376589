#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "error.h"

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

RegularFile openRegularFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO that has no writer must not wait for one; the
    // file type test below refuses it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        MV_RAISE("Can't open file: " + path);

    // Only a regular file has a size that tells how much data follows;
    // directories, FIFOs and devices are refused before anything is allocated.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        MV_RAISE("Failed to read file: " + path);
    if (!S_ISREG(info.st_mode))
        MV_RAISE("Not a regular file: " + path);

    // The reads must wait for data: file systems that honour O_NONBLOCK on
    // regular files (network and FUSE ones) would answer EAGAIN instead.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        MV_RAISE("Failed to read file: " + path);
    return {std::move(file), static_cast<std::size_t>(info.st_size)};
}
