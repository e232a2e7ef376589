/*
 * Sets the original standard output aside and buffers results for it. Characters collect in the
 * buffer's put area until it fills, a flush arrives or the buffer is destroyed; draining then
 * writes them to the saved descriptor.
 */
#include "result_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mvtool {

namespace {

constexpr std::size_t BufferSize = 1 << 16;

int movedStandardOutput()
{
    // The copy has to exist before dup2 replaces descriptor 1, or the original would be lost.
    // Asking for 3 or higher keeps it clear of the standard descriptors.
    const int copy = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        throw std::runtime_error(std::string("cannot set standard output aside: ") + std::strerror(errno));
    return copy;
}

} // namespace

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd), buffer_(BufferSize)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorBuffer::~DescriptorBuffer()
{
    try {
        drain();
    } catch (const std::exception&) {
        // Reported by the sync of the command that wrote it; nothing to add here.
    }
    close(fd_);
}

void DescriptorBuffer::drain()
{
    const char* next = pbase();
    while (next < pptr()) {
        const ssize_t written = write(fd_, next, static_cast<std::size_t>(pptr() - next));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            // Drops the unwritten bytes, so that the destructor's drain does not try them again.
            setp(buffer_.data(), buffer_.data() + buffer_.size());
            throw std::runtime_error(std::string("writing standard output: ") + std::strerror(errno));
        }
        next += written;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c)
{
    drain();
    // The drain has emptied the buffer, so there is room for c. With eof there is no character to
    // store, and not_eof still returns a value that means success.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int DescriptorBuffer::sync()
{
    drain();
    return 0;
}

ResultOutput::ResultOutput() : buffer_(movedStandardOutput()), stream_(&buffer_)
{
    // A failed write raises from the writer's call instead of setting badbit.
    stream_.exceptions(std::ios::badbit);
}

} // namespace mvtool
