#include "byte_files.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "global.h"
#include "interruption.h"
#include "tool.h"

namespace mvtool {

namespace {

std::string failure(const std::string& what, const std::string& name)
{
    return what + " " + name + ": " + std::strerror(errno);
}

RegularFile openForReading(const std::string& path)
{
    try {
        return openRegularFile(path);
    } catch (const std::exception& error) {
        throw LibraryError(error.what());
    }
}

// Standard input may keep the tool waiting for ever: a signal ends the wait.
bool awaitInput(int fd)
{
    pollfd waits[] = {{fd, POLLIN, 0}, {interruptionDescriptor(), POLLIN, 0}};
    while (::poll(waits, std::size(waits), -1) < 0)
        if (errno != EINTR)
            return true; // the read that follows names the failure
    return !(waits[1].revents & POLLIN);
}

} // namespace

// The members are initialised in the order of their declaration, and fd_ depends on owned_ being
// set before it. For "-" owned_ stays without a descriptor, which is what isStandardOutput()
// tests. An existing file is emptied here, before the first write.
ByteSink::ByteSink(const std::string& path, int standardOutput)
    : name_(path == "-" ? "standard output" : path),
      owned_(path == "-" ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
      fd_(path == "-" ? standardOutput : owned_.get())
{
    if (fd_ < 0)
        throw LibraryError(failure("Can't write", name_));
}

void ByteSink::write(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw LibraryError(failure("Can't write", name_));
        written_ += static_cast<uint64_t>(written);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

ByteSource::ByteSource(const std::string& path) : name_(path == "-" ? "standard input" : path)
{
    if (path != "-")
        file_.emplace(openForReading(path));
}

std::optional<uint64_t> ByteSource::size() const
{
    if (!file_)
        return std::nullopt;
    return file_->size;
}

std::size_t ByteSource::read(std::span<uint8_t> bytes)
{
    const int fd = file_ ? file_->descriptor.get() : STDIN_FILENO;
    if (file_)
        bytes = bytes.first(static_cast<std::size_t>(std::min<uint64_t>(bytes.size(), file_->size - consumed_)));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        if (!file_ && !awaitInput(fd))
            break;
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw LibraryError(failure("Can't read", name_));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    consumed_ += filled;
    if (file_ && filled < bytes.size())
        throw LibraryError("Failed to read file: " + name_);
    return filled;
}

std::vector<uint8_t> readRegularFile(const std::string& path)
{
    try {
        return readFile(path);
    } catch (const std::exception& error) {
        throw LibraryError(error.what());
    }
}

uint64_t regularFileSize(const std::string& path)
{
    return openForReading(path).size;
}

void writeWholeFile(const std::string& path, std::span<const uint8_t> bytes)
{
    ByteSink(path, -1).write(bytes);
}

} // namespace mvtool
