/*
 * Judges a device from the file system alone, without opening it. The port path names its sysfs
 * directory, while bus and address name its device node; accessState checks presence first, then
 * permission, then bound drivers, and the first that fails decides the answer.
 */
#include "sysfs_view.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>

namespace mvu {
namespace {

std::string deviceDir(const std::string& portPath)
{
    return "/sys/bus/usb/devices/" + portPath;
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// An interface entry "1-2:1.0" of the device "1-2" with a driver bound.
bool anyInterfaceBound(const std::string& portPath)
{
    const std::string dir = deviceDir(portPath);
    // A directory that can't be opened counts as no driver bound; the deleter is not run for null.
    std::unique_ptr<DIR, DirCloser> entries(opendir(dir.c_str()));
    if (!entries)
        return false;
    const std::string prefix = portPath + ":";
    while (const dirent* entry = readdir(entries.get())) {
        const std::string name = entry->d_name;
        struct stat link;
        // lstat looks at the driver link itself, so its presence is enough.
        if (name.starts_with(prefix) && lstat((dir + "/" + name + "/driver").c_str(), &link) == 0)
            return true;
    }
    return false;
}

} // namespace

std::string sysfsSerial(const std::string& portPath)
{
    std::ifstream file(deviceDir(portPath) + "/serial");
    std::string serial;
    if (!file || !std::getline(file, serial))
        return "";
    return serial;
}

MvuAccess accessState(const std::string& portPath, unsigned bus, unsigned address)
{
    char node[32];
    // Zero-padded to three digits: bus 1, address 12 gives /dev/bus/usb/001/012.
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus, address);
    struct stat info;
    if (stat(deviceDir(portPath).c_str(), &info) != 0 || stat(node, &info) != 0)
        return MVU_ACCESS_GONE;
    // ENOENT here means the node vanished after the stat above.
    if (access(node, R_OK | W_OK) != 0)
        return errno == ENOENT ? MVU_ACCESS_GONE : MVU_ACCESS_NO_PERMISSION;
    return anyInterfaceBound(portPath) ? MVU_ACCESS_CLAIMED : MVU_ACCESS_USABLE;
}

} // namespace mvu
