// Standard output kept for the tool's results.  The library writes its log
// lines to standard output; the tool points descriptor 1 at standard error and
// writes its results to a copy of the original, so that -v never mixes the
// two and a script reads only results.
#pragma once

#include <ostream>
#include <streambuf>
#include <vector>

namespace mvtool {

// An output stream over a file descriptor it owns, written in large pieces;
// a failed write raises std::runtime_error with strerror's text.
class DescriptorBuffer : public std::streambuf {
public:
    explicit DescriptorBuffer(int fd);
    ~DescriptorBuffer() override;
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    int descriptor() const { return fd_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void drain();

    int fd_;
    std::vector<char> buffer_;
};

// Moves the original standard output aside (the result stream) and makes
// descriptor 1 a copy of standard error for the rest of the process.
class ResultOutput {
public:
    ResultOutput();
    std::ostream& stream() { return stream_; }
    int descriptor() const { return buffer_.descriptor(); }

private:
    DescriptorBuffer buffer_;
    std::ostream stream_;
};

} // namespace mvtool
