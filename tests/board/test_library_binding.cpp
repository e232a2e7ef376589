// The library's calls to its own exported functions stay inside it: this
// program defines a namesake of the library's readFile(const std::string&),
// and MvProgramFpgaFromBin must still read the design file with the
// library's own.  Without the link's -Bsymbolic-functions the dynamic linker
// binds the library's call to the program's definition.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "board_test.h"

namespace {

// What the namesake hands out instead of a file's content.
const std::vector<uint8_t> namesakeBytes(64, 0x5a);

} // namespace

// Same name and signature as the library's exported function, so the program
// exports it as well and it would interpose.
std::vector<uint8_t> readFile(const std::string&)
{
    return namesakeBytes;
}

namespace {

class LibraryBinding : public BoardTest {};

TEST_F(LibraryBinding, DesignFileIsReadByTheLibrarysOwnReadFile)
{
    const int h = openOne();
    const std::string path = tempPath(".bin");
    const uint8_t file[] = {0x01, 0x80, 0x0f, 0xc3, 0x00};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file), sizeof file);

    EXPECT_EQ(text(MvProgramFpgaFromBin(h, path.c_str())), "");
    // The program's own calls still reach its own function.
    EXPECT_EQ(readFile(path), namesakeBytes);
    std::remove(path.c_str());

    // The file's bytes, each with its bit order reversed, then the 16 bytes of 0xFF.
    std::vector<uint8_t> expected{0x80, 0x01, 0xf0, 0xc3, 0x00};
    expected.insert(expected.end(), 16, 0xff);
    EXPECT_EQ(board(0).lastDesign(), expected);
}

} // namespace
