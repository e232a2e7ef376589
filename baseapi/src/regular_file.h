// Opening a file whose whole content is to be read: a regular file only, with
// a descriptor that blocks for reads.
#pragma once

#include <cstddef>
#include <string>

// Owns one file descriptor, closed with its owner.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// An open regular file and its size when it was opened.
struct RegularFile {
    FileDescriptor descriptor;
    std::size_t size;
};

// Raises "Can't open file: PATH", "Not a regular file: PATH" (directories,
// FIFOs, devices; a FIFO without a writer does not make it wait) or "Failed to
// read file: PATH" when the file cannot be looked up.
RegularFile openRegularFile(const std::string& path);
