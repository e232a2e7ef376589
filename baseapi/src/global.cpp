#include "global.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error.h"

namespace {

// Owns one file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace

std::vector<uint8_t> readFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO that has no writer must not wait for one; the
    // file type test below refuses it.  For regular files the flag changes nothing.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid())
        MV_RAISE("Can't open file: " + path);

    // Only a regular file has a size that tells how much data follows;
    // directories, FIFOs and devices are refused before anything is allocated.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        MV_RAISE("Failed to read file: " + path);
    if (!S_ISREG(info.st_mode))
        MV_RAISE("Not a regular file: " + path);

    std::vector<uint8_t> content(static_cast<std::size_t>(info.st_size));
    const auto readSome = [&file](uint8_t* buffer, std::size_t count) -> long {
        return ::read(file.get(), buffer, count);
    };
    // A file that shrank meanwhile would leave zeros in place of its tail.
    if (!readFully(readSome, content.data(), content.size()))
        MV_RAISE("Failed to read file: " + path);
    return content;
}
