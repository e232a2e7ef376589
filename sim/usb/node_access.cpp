#include "node_access.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace mvsim {

namespace {

// Mode 0444 and no write handler: open(O_RDWR) gives EACCES whoever asks.
constexpr const char* RefusingTarget = "/proc/sys/kernel/ostype";

[[noreturn]] void failed(const char* what, const std::string& path)
{
    throw std::runtime_error(std::string("cannot ") + what + " device node " + path + ": " + std::strerror(errno));
}

} // namespace

NodeAccess::NodeAccess(std::string path) : path_(std::move(path)), aside_(path_ + ".usable") {}

NodeAccess::~NodeAccess()
{
    try {
        refuse(false);
    } catch (const std::exception&) {
        // The testbed's folder goes away with it anyway.
    }
}

void NodeAccess::refuse(bool refused)
{
    if (refused == refused_)
        return;
    if (refused) {
        // The node is kept (a FIFO holds the readiness), only moved aside.
        if (std::rename(path_.c_str(), aside_.c_str()) != 0)
            failed("move aside", path_);
        if (::symlink(RefusingTarget, path_.c_str()) != 0) {
            std::rename(aside_.c_str(), path_.c_str());
            failed("refuse", path_);
        }
    } else {
        if (::unlink(path_.c_str()) != 0 || std::rename(aside_.c_str(), path_.c_str()) != 0)
            failed("restore", path_);
    }
    refused_ = refused;
}

} // namespace mvsim
