// Where a stream of bytes goes as it comes: a file (created or truncated) or,
// for "-", standard output.  Writes go straight to the descriptor, so nothing
// waits in a buffer of the tool's own when it stops.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mvtool {

class OutputFile {
public:
    // Raises std::runtime_error("opening PATH: reason").
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // All of bytes, or std::runtime_error("writing NAME: reason").
    void write(std::span<const uint8_t> bytes);
    // Closes a file, reporting what close reports (a full disk on NFS, say).
    void close();

    bool isStandardOutput() const { return standardOutput_; }
    // The path, or "standard output".
    const std::string& name() const { return name_; }

private:
    int fd_ = -1;
    bool standardOutput_;
    std::string name_;
};

} // namespace mvtool
