#include "model_region.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mvsim::wire {

namespace {

std::system_error failure(const char* what)
{
    return std::system_error(errno, std::generic_category(), std::string("FPGA model data region: ") + what);
}

} // namespace

Region::Region() : fd_(::memfd_create("morvane-model-data", MFD_CLOEXEC | MFD_ALLOW_SEALING))
{
    if (fd_ < 0)
        throw failure("cannot make it");
    if (::ftruncate(fd_, static_cast<off_t>(RegionSize)) != 0 ||
        ::fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        const auto error = failure("cannot size and seal it");
        ::close(fd_);
        throw error;
    }
    map();
}

Region::Region(int fd) : fd_(fd)
{
    struct stat info{};
    const int seals = ::fcntl(fd_, F_GET_SEALS);
    const bool sealed = seals >= 0 && (seals & F_SEAL_SHRINK) != 0;
    if (::fstat(fd_, &info) != 0 || !sealed || static_cast<std::size_t>(info.st_size) != RegionSize) {
        ::close(fd_);
        throw std::runtime_error("FPGA model data region: descriptor " + std::to_string(fd) +
                                 " is none (the model host runs only under morvane-sim)");
    }
    map();
}

void Region::map()
{
    void* bytes = ::mmap(nullptr, RegionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (bytes == MAP_FAILED) {
        const auto error = failure("cannot map it");
        ::close(fd_);
        throw error;
    }
    bytes_ = static_cast<uint8_t*>(bytes);
}

Region::~Region()
{
    ::munmap(bytes_, RegionSize);
    ::close(fd_);
}

} // namespace mvsim::wire
