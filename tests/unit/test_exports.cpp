// The library's dynamic symbol table holds its interface and nothing else.
#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "command.h"
#include "morvane.h"

namespace {

// Reads the symbols from the output of nm, one per line. If the pipe cannot be opened the set is
// empty, which the caller has to check for.
std::set<std::string> exportedSymbols()
{
    // Imported symbols are left out by --defined-only, and -C demangles, so C++ names arrive with
    // their parameter lists and with blanks inside.
    const std::string command = std::string("nm -D --defined-only -C ") + MORVANE_LIBRARY_FILE;
    // With pclose as the deleter, the pipe is closed on every way out of the function.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::set<std::string> names;
    if (!pipe)
        return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe.get())) {
        std::string text(line);
        text.erase(text.find_last_not_of('\n') + 1);
        // "<address> <type> <name>@@VERSION"
        const auto name = text.substr(text.find(' ', text.find(' ') + 1) + 1);
        // The name starts after the second blank and runs to the "@", so blanks within it survive:
        // "0000000000001234 T MvInit@@MORVANE_1.0" gives MvInit. Symbols that demangle to the same
        // text become one entry.
        names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

TEST(Exports, OnlyTheInterfaceIsExported)
{
    const auto names = exportedSymbols();
    ASSERT_FALSE(names.empty());

    // These names must be present. The prefix check further down would let a missing one, or a new
    // one starting with Mv, pass unnoticed, so a new function belongs in this list as well.
    const char* functions[] = {"MvGetVersion", "MvSetLogLevel", "MvInit", "MvCleanup", "MvEnumerate", "MvOpen",
                               "MvClose", "MvWriteBlock", "MvReadBlock", "MvWriteRegister", "MvReadRegister",
                               "MvSetTimeout", "MvGetFirmwareVersion", "MvGetSerialNumber", "MvGetDerivateId",
                               "MvGetDerivateInfo", "MvGetUserId", "MvSetUserId", "MvProgramFpgaFromMemory",
                               "MvProgramFpgaFromBin", "MvResetFpga", "MvGetLastErrorText"};
    for (const char* f : functions)
        EXPECT_TRUE(names.count(f)) << f;
    for (const char* v : {"LogLevel", "_ctx", "UsbDevice::enumerate()", "vtable for LibUsb10Device",
                          "Fx3Device::downloadFx3Firmware(std::__cxx11::basic_string<char, std::char_traits<char>, "
                          "std::allocator<char> > const&)"})
        EXPECT_TRUE(names.count(v)) << v;
    EXPECT_TRUE(names.count("checkError(int, std::__cxx11::basic_string<char, std::char_traits<char>, "
                            "std::allocator<char> > const&)"));

    // A prefix admits every member of a class, whatever its parameters.
    const std::string allowedPrefixes[] = {"Mv", "UsbDevice::", "LibUsb10Device::", "Fx3Device::", "Fpga::",
                                           "checkError(", "readFile(", "typeinfo for ", "typeinfo name for ",
                                           "vtable for "};
    std::set<std::string> unexpected;
    for (const auto& name : names) {
        bool allowed = name == "LogLevel" || name == "_ctx" || name == "MORVANE_1.0";
        for (const auto& prefix : allowedPrefixes)
            allowed = allowed || name.starts_with(prefix);
        // The three substrings overrule the prefixes: a member named fillHeader is reported even
        // though its class is allowed.
        if (!allowed || name.find("ObjectManager") != std::string::npos || name.find("str2Buf") != std::string::npos ||
            name.find("fillHeader") != std::string::npos)
            unexpected.insert(name);
    }
    // The message is built only when the check fails, so begin() is never dereferenced on an empty
    // set. It names just the first offender in sorted order.
    EXPECT_TRUE(unexpected.empty()) << "unexpected: " << *unexpected.begin();
}

// The header's version, the one MvGetVersion reports, the file name and the
// soname tell one story: libmorvane-1.0.so.0 is the file libmorvane-1.0.so.0.MINOR.PATCH.
TEST(Exports, VersionAgreesWithTheFileNameAndTheSoname)
{
    // Starting at -1 makes a part that the call leaves unset fail the comparison with the header.
    int major = -1, minor = -1, patch = -1;
    ASSERT_EQ(MvGetVersion(&major, &minor, &patch), 0);
    EXPECT_EQ(major, MV_VERSION_MAJOR);
    EXPECT_EQ(minor, MV_VERSION_MINOR);
    EXPECT_EQ(patch, MV_VERSION_PATCH);

    const std::string file = MORVANE_LIBRARY_FILE;
    const std::string name = file.substr(file.rfind('/') + 1);
    // Only the major number enters the soname; minor and patch appear in the file name alone.
    // Version 1.2.3 would give libmorvane-1.0.so.0 and libmorvane-1.0.so.0.2.3.
    const std::string soname = "libmorvane-" + std::to_string(major) + ".0.so.0";
    EXPECT_EQ(name, soname + "." + std::to_string(minor) + "." + std::to_string(patch));

    const auto dynamic = testsupport::runCommand("objdump -p " + file);
    ASSERT_EQ(dynamic.status, 0);
    std::smatch entry;
    // The match refers into dynamic.out instead of copying it, so that string must outlive entry.
    ASSERT_TRUE(std::regex_search(dynamic.out, entry, std::regex("SONAME +(\\S+)"))) << dynamic.out;
    EXPECT_EQ(entry[1], soname);
}

} // namespace
