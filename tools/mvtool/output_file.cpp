/*
 * Sends bytes unbuffered to a file it owns or to descriptor 1, which it only borrows, and turns
 * failures of open, write and an explicit close into exceptions.
 */
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mvtool {

namespace {

[[noreturn]] void fail(const std::string& action, const std::string& name)
{
    throw std::runtime_error(action + " " + name + ": " + std::strerror(errno));
}

} // namespace

OutputFile::OutputFile(const std::string& path)
    : standardOutput_(path == "-"), name_(standardOutput_ ? "standard output" : path)
{
    fd_ = standardOutput_ ? STDOUT_FILENO : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        fail("opening", name_);
}

OutputFile::~OutputFile()
{
    // A failure to close goes unreported here; call close() first to learn of it.
    if (!standardOutput_ && fd_ >= 0)
        ::close(fd_);
}

void OutputFile::write(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            fail("writing", name_);
        // write may take only part of the span, so the loop continues with the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(done));
    }
}

void OutputFile::close()
{
    if (standardOutput_ || fd_ < 0)
        return;
    const int fd = fd_;
    // Cleared first, so that the destructor does not close the same number again after fail
    // throws.
    fd_ = -1;
    if (::close(fd) != 0)
        fail("closing", name_);
}

} // namespace mvtool
