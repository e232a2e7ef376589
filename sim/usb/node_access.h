// Whether a board's device node can be opened for writing.
//
// A node without the udev rule refuses the user: open() fails with EACCES
// and libusb reports LIBUSB_ERROR_ACCESS.  File modes cannot show that to a
// test that runs as root, who passes them, so a refusing node is a link to a
// read-only sysctl file, which the kernel refuses to every writer, root too.
// Opens for reading still succeed, as on a node with mode 0664.
#pragma once

#include <string>

namespace mvsim {

class NodeAccess {
public:
    explicit NodeAccess(std::string path);
    ~NodeAccess(); // leaves the node usable
    NodeAccess(const NodeAccess&) = delete;
    NodeAccess& operator=(const NodeAccess&) = delete;

    // Throws std::runtime_error when the node cannot be changed.
    void refuse(bool refused);

private:
    std::string path_;
    std::string aside_; // where the usable node waits while refused
    bool refused_ = false;
};

} // namespace mvsim
