// The memory a board and its model host share for the data of Write and
// Read calls (model_wire.h), so that a data phase crosses as one copy on the
// board's side instead of through the socket.  The board makes it (a memfd)
// and gives it to the host as descriptor RegionFd.  Its size is sealed: a
// host may scribble on the bytes, but can never take pages from under the
// board, which would kill the board's process on its next access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mvsim::wire {

inline constexpr int RegionFd = 4;
// The longest piece of a data phase: a block command's length has 24 bits.
inline constexpr std::size_t RegionSize = std::size_t(1) << 24;

class Region {
public:
    // A new region, sealed at RegionSize (the board's).  Throws
    // std::system_error.
    Region();
    // The region at descriptor fd (the host's).  Throws std::system_error,
    // or std::runtime_error when fd is not a region of RegionSize bytes.
    explicit Region(int fd);
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    int fd() const { return fd_; }
    // The first length bytes (at most RegionSize).
    std::span<uint8_t> first(std::size_t length) const { return {bytes_, length}; }

private:
    void map();

    int fd_ = -1;
    uint8_t* bytes_ = nullptr;
};

} // namespace mvsim::wire
