// The files the tool moves bytes through, a piece at a time so that memory
// stays the same whatever the length.  Files are read by the library's rule
// (regular files only, with its texts: a FIFO or /dev/zero is refused before
// anything is read); "-" stands for standard input or output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "regular_file.h"

namespace mvtool {

// Where read's bytes go: FILE, created or truncated, or "-", the tool's
// standard output (the descriptor given).
class ByteSink {
public:
    ByteSink(const std::string& path, int standardOutput);
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    void write(std::span<const uint8_t> bytes);
    bool isStandardOutput() const { return !owned_.valid(); }
    // The path, or "standard output".
    const std::string& name() const { return name_; }
    // Bytes handed to write() so far: what the file holds unless a write failed.
    uint64_t written() const { return written_; }

private:
    std::string name_;
    FileDescriptor owned_;
    int fd_;
    uint64_t written_ = 0;
};

// Where write's bytes come from: a regular file, or "-" for standard input,
// whose length is known only at its end.
class ByteSource {
public:
    explicit ByteSource(const std::string& path);
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    std::optional<uint64_t> size() const;
    // Bytes read so far.
    uint64_t consumed() const { return consumed_; }
    // The path, or "standard input".
    const std::string& name() const { return name_; }
    // Fills bytes unless the data ends first, or (standard input) a signal
    // ends the wait for it; returns how many were filled.
    // A regular file gives the size it had when opened: "Failed to read
    // file: PATH" when it shrank meanwhile, and nothing it grew by.
    std::size_t read(std::span<uint8_t> bytes);

private:
    std::string name_;
    std::optional<RegularFile> file_; // none for standard input
    uint64_t consumed_ = 0;
};

// The whole of a regular file, by the same rule, for the small files the
// tool reads at once (sections of a firmware image, compressed designs).
std::vector<uint8_t> readRegularFile(const std::string& path);
// The size of a regular file, by the same rule.
uint64_t regularFileSize(const std::string& path);
// Creates or truncates path with bytes.
void writeWholeFile(const std::string& path, std::span<const uint8_t> bytes);

} // namespace mvtool
