// mvtool's subcommands against virtual boards, through the launcher and the
// real libusb: exit codes, what reaches standard output and standard error.
#include <zlib.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mvtool_run.h"

namespace {

using mvtooltest::Result;
using mvtooltest::Scratch;
using mvtooltest::underLauncher;

struct Case {
    const char* name;
    const char* launcher; // morvane-sim options
    const char* script;   // shell line, $MVTOOL is the tool
    int status;
    const char* out;      // expected in standard output ("" for nothing in particular)
    const char* err;      // expected in standard error
    bool partial = false; // a partial failure: what could be had is on standard output all the same
};

const Case cases[] = {
    {"ListsEveryBoard", "--boards 2", "$MVTOOL list", 0, "MV000002", ""},
    {"ListsABoardThatDidNotAnswer", "--boards 2 --fault board=1:claim=stall", "$MVTOOL list", 0,
     "-      1-2      5000M  cannot be opened: it did not answer when opened (-v shows the library's lines)\n", ""},
    {"ListNamesNoPermission", "--boards 2 --fault board=1:open=access", "$MVTOOL list", 0,
     "-      1-2      5000M  cannot be opened: no permission on its device node: join the group plugdev, which the "
     "udev rules (package morvane-udev) give the boards: sudo usermod -aG plugdev $USER, then log in again; or run as "
     "root\n",
     ""},
    {"ListNamesAClaimedBoard", "--boards 2 --fault board=0:claim=busy", "$MVTOOL list", 0,
     "-      1-1      5000M  cannot be opened: claimed by another process: another program holds it; end that "
     "program or choose another board\n",
     ""},
    // A board that fails while it is read is a row of its own; the others are listed, exit 1.
    {"ListNamesABoardThatFailsWhileRead", "--boards 2 --fault board=1:control:2=timeout",
     "$MVTOOL --timeout 300 list", 1,
     "1      1-2      5000M  MV000002          failed: reading the firmware version of board 1: Failed control "
     "transfer: LIBUSB_ERROR_TIMEOUT\n",
     "mvtool list: board 1 (port 1-2): reading the firmware version of board 1: Failed control transfer: "
     "LIBUSB_ERROR_TIMEOUT\nmvtool list: listing boards: 1 of 2 board(s) could not be read (each named above); -v shows the library's "
     "lines, a replug of the board may help\n",
     true},
    {"ListGoesOnPastABoardThatFails", "--boards 2 --fault board=0:control:2=timeout",
     "$MVTOOL --timeout 300 list --json", 1,
     "\"port\":\"1-2\",\"speed_mbps\":5000,\"serial\":\"MV000002\",\"firmware\":\"1.0\"", "could not be read", true},
    // Its serial unread, its place found between its neighbours': one row.
    {"ListPlacesABoardWhoseSerialWasNotRead", "--boards 3 --fault board=1:control:8=timeout",
     "$MVTOOL --timeout 300 list > rows; s=$?; wc -l < rows; cat rows; exit $s", 1,
     "4\nINDEX", "mvtool list: board 1 (port 1-2): reading the serial number of board 1: Failed control transfer: "
     "LIBUSB_ERROR_TIMEOUT\n", true},
    // Refused by the open after the enumeration's: still one board, one row.
    {"OneBoardIsOneRowWhateverItsFaults", "--boards 1 --fault open@2=access",
     "$MVTOOL list > rows; s=$?; wc -l < rows; grep -c '^0      1-1      5000M  cannot be opened: opening board 0: "
     "Can.t open device: LIBUSB_ERROR_ACCESS; no permission' rows; exit $s",
     0, "2\n1\n", ""},
    {"ListShowsBootLoadersApart", "--boards 0 --bootloader-boards 2", "$MVTOOL list", 0,
     "USER ID\n\nBoot-loader boards (04b4:00f3), waiting for firmware: mvtool load-fw IMAGE\nINDEX  PORT     SPEED\n"
     "0      1-1      5000M\n1      1-2      5000M\n",
     ""},
    // In JSON too, numbered among themselves as load-fw -d takes them, by port.
    {"ListJsonHoldsBootLoadersByPort", "--boards 1 --bootloader-boards 2",
     "$MVTOOL list --json | /usr/bin/python3 -c 'import json, sys\n"
     "for b in json.load(sys.stdin): print(b[\"bootloader\"], b[\"index\"], b[\"port\"])'",
     0, "False 0 1-1\nTrue 0 1-2\nTrue 1 1-3\n", ""},
    {"OpenRefusedNamesPermission", "--boards 1 --fault open@2=access", "$MVTOOL info", 1, "",
     "mvtool info: opening board 0: Can't open device: LIBUSB_ERROR_ACCESS; no permission on its device node: "
     "join the group plugdev"},
    {"TheOnlyBoardClaimedElsewhere", "--boards 1 --fault claim=busy", "$MVTOOL read-reg 0", 1, "",
     "mvtool read-reg: opening the board with ids 04b4:00f1 at port 1-1: claimed by another process: another "
     "program holds it; end that program or choose another board\n"},
    {"InfoBySerial", "--boards 2", "$MVTOOL -d serial=MV000001 info", 0, "serial         MV000001\n", ""},
    {"InfoByHexIndex", "--boards 2", "$MVTOOL -d 0x1 info", 0, "index          1\n", ""},
    {"SerialNotFoundNamesTheSerialsFound", "--boards 2", "$MVTOOL -d serial=NOPE info", 1, "",
     "mvtool info: selecting the board with serial NOPE: not found among 2 board(s) (MV00000"},
    {"SerialOfABoardThatCannotBeOpened", "--boards 2 --fault board=1:claim=busy", "$MVTOOL -d serial=MV000002 info",
     1, "",
     "mvtool info: selecting the board with serial MV000002: it is at port 1-2 but cannot be opened: claimed by "
     "another process"},
    {"IndexOfABoardThatCannotBeOpened", "--boards 2 --fault board=1:open=access", "$MVTOOL -d 1 info", 1, "",
     "mvtool info: opening board 1: 1 board(s) found; port 1-2: no permission on its device node"},
    {"IndexOutOfRange", "--boards 2", "$MVTOOL -d 5 info", 1, "", "opening board 5: 2 board(s) found"},
    {"NoBoard", "--boards 0", "$MVTOOL info", 1, "", "mvtool info: no board with ids 04b4:00f1 found\n"},
    {"OnlyBootLoaderBoardsNameLoadFw", "--boards 0 --bootloader-boards 2", "$MVTOOL read-reg 0", 1, "",
     "no board with ids 04b4:00f1 found; 2 boot-loader board(s) 04b4:00f3 wait for firmware: mvtool load-fw IMAGE"},
    {"SeveralBoardsNeedAChoice", "--boards 2", "$MVTOOL write-reg 0x10 1", 2, "",
     "mvtool write-reg: 2 boards with ids 04b4:00f1: choose one with -d INDEX or -d serial=TEXT: 0 (MV000001), "
     "1 (MV000002)\n"},
    {"ABoardHeldElsewhereStillCounts", "--boards 2 --fault board=0:claim=stall", "$MVTOOL read-reg 0", 2, "",
     "2 boards with ids 04b4:00f1: choose one with -d INDEX or -d serial=TEXT: 0 (MV000002), port 1-1: it did not "
     "answer when opened (-v shows the library's lines)\n"},
    {"SeveralBoardsNameTheClaimedOne", "--boards 2 --fault board=1:claim=busy", "$MVTOOL read-reg 0", 2, "",
     "choose one with -d INDEX or -d serial=TEXT: 0 (MV000001), port 1-2: claimed by another process"},
    {"TheOnlyBoardNeedsNoChoice", "--boards 1", "$MVTOOL info", 0, "serial         MV000001\n", ""},
    {"OtherIdsFindNothing", "--boards 1", "$MVTOOL --vid 0x1234 --pid 0x5678 -d 0 read-reg 0", 1, "",
     "0 board(s) found"},
    {"RegisterReadsWhatWasWritten", "--boards 1", "$MVTOOL write-reg 0x10 0x1234abcd && $MVTOOL read-reg 16", 0,
     "register 0x00000010 = 0x1234abcd\n0x1234abcd\n", ""},
    {"QuietWriteConfirmsNothing", "--boards 1", "$MVTOOL -q write-reg 0x10 7 && $MVTOOL read-reg 0x10", 0,
     "0x00000007\n", ""},
    {"HexDumpWithAscii", "--boards 1", "$MVTOOL write 0x20 --hex '41 42 43 00' && $MVTOOL read 0x20 4", 0,
     "00000020  41 42 43 00                                       |ABC.|\n", ""},
    {"FixedAddressKeepsTheLastWord", "--boards 1",
     "$MVTOOL write --fixed 0x40 --hex 11111111:22222222 && $MVTOOL read 0x40 8", 0, "00000040  22 22 22 22 00 00 00 00",
     ""},
    {"UserIdIsStored", "--boards 2", "$MVTOOL -d 1 set-user-id 'rig 3' && $MVTOOL -d 1 info", 0,
     "user id        rig 3\n", ""},
    {"UserIdTooLongIsTheLibrarysText", "--boards 1",
     "$MVTOOL set-user-id 0123456789012345678901234567890123456789012345678901234567890123", 1, "",
     "setting the user id of board 0: User id is limited to 63 bytes."},
    {"ResetFpga", "--boards 1", "$MVTOOL reset-fpga", 0, "board 0: FPGA reset\n", ""},
    {"TimeoutIsALibraryFailure", "--boards 1 --fault bulk-in=timeout", "$MVTOOL --timeout 200 read 0 16", 1, "",
     "mvtool read: reading 16 bytes at 0x00000000: Failed to read data from device (using bulk transfer).: "
     "LIBUSB_ERROR_TIMEOUT"},
    {"StalledRegisterWrite", "--boards 1 --fault bulk-out=stall", "$MVTOOL write-reg 0 1", 1, "",
     "writing register 0x00000000: "},
    {"MissingImage", "--bootloader-boards 1 --boards 0", "$MVTOOL load-fw missing.img", 1, "",
     "checking missing.img: Can't open file: missing.img"},
    {"NoBootLoaderBoard", "--boards 1",
     "printf 1234 > c.bin && $MVTOOL make-fw-image fw.img --entry 0 --section 0:c.bin >/dev/null && "
     "$MVTOOL load-fw fw.img",
     1, "", "no boot-loader board with V:P 04b4:00f3"},
    {"EmptySectionMakesNoImage", "--boards 0",
     ": > empty.bin && $MVTOOL make-fw-image fw.img --entry 0x40000000 --section 0x40000000:empty.bin || "
     "{ s=$?; test ! -e fw.img && exit $s; }",
     2, "", "mvtool make-fw-image: --section 0x40000000:empty.bin: the section is empty\n"},
    {"EntryOutsideEverySection", "--boards 0",
     "printf 1234 > c.bin && $MVTOOL make-fw-image fw.img --entry 0x40000100 --section 0x40000000:c.bin", 2, "",
     "--entry 0x40000100: the entry address is outside every section"},
    // An image make-fw-image would not write: one section of one word at 0x40000002.
    {"LoadFwRefusesWhatMakeFwImageRefuses", "--bootloader-boards 1 --boards 0",
     "printf 'CY\\034\\260\\1\\0\\0\\0\\2\\0\\0\\100\\1\\0\\0\\0\\0\\0\\0\\0\\2\\0\\0\\100\\1\\0\\0\\0' > fw.img && "
     "$MVTOOL load-fw fw.img",
     1, "",
     "mvtool load-fw: checking fw.img: section 1 at 0x40000002: the address is not a multiple of 4; --force sends "
     "it anyway\n"},
    {"LoadFwForceSendsItAnyway", "--bootloader-boards 1 --boards 0",
     "printf 'CY\\034\\260\\1\\0\\0\\0\\2\\0\\0\\100\\1\\0\\0\\0\\0\\0\\0\\0\\2\\0\\0\\100\\1\\0\\0\\0' > fw.img && "
     "$MVTOOL load-fw --force fw.img",
     0, "boot-loader board 0: loaded 1 section(s), 4 bytes; started at 0x40000002\n", ""},
    {"LoadFwReadsNoHugeFile", "--bootloader-boards 1 --boards 0",
     "printf CY > big.img && truncate -s 1G big.img && $MVTOOL load-fw --force big.img", 1, "",
     "checking big.img: the file holds 1073741824 bytes, more than the 1048576 of any boot image for the FX3's "
     "512 KiB of RAM\n"},
    {"RawFileIsNotACompressedDesign", "--boards 1",
     "printf 'not a design' > d.bin && $MVTOOL program --compressed d.bin", 1, "",
     "programming board 0 from d.bin: Failed to decompress FPGA design."},
    {"BenchNeedsAnAddressToWrite", "--boards 1", "$MVTOOL bench --seconds 1", 2, "",
     "mvtool bench: the write test overwrites --size bytes at --address ADDR: give --address, or --read-only"},
    {"BenchReadOnlyWritesNothing", "--boards 1",
     "$MVTOOL -q write-reg 0 0x12345678 && $MVTOOL -q bench --read-only --size 0x10000 --seconds 1 >/dev/null && "
     "$MVTOOL read-reg 0",
     0, "0x12345678\n", ""},
    {"BenchWritesOnlyAtItsAddress", "--boards 1",
     "$MVTOOL -q write-reg 0x10 0x12345678 && $MVTOOL -q bench --address 0x100000 --size 0x10000 --seconds 1 && "
     "$MVTOOL read-reg 0x10",
     0, "0x12345678\n", ""},
    {"VerboseLinesGoToStandardError", "--boards 1", "$MVTOOL -v read-reg 0x10 --json", 0,
     "{\"address\":16,\"value\":0}\n", "DBG: "},
    {"DashIsStandardOutput", "--boards 1",
     "$MVTOOL -q write 0 --hex 41424344 && $MVTOOL read 0 4 -o - && test ! -e ./-", 0, "ABCD", "into standard output"},
    {"StandardInputIsStreamed", "--boards 1", "printf wxyz | $MVTOOL -q write 0x40 -i - && $MVTOOL read 0x40 4", 0,
     "|wxyz|\n", ""},
    {"HexDumpFoldsRepeatedLines", "--boards 1", "$MVTOOL read 0x100 0x40", 0,
     "00000100  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n*\n00000140\n", ""},
    {"LengthWithAUnit", "--boards 1", "$MVTOOL read 0 1KiB -o - | wc -c", 0, "1024\n", ""},
    {"WriteRefusesAFifo", "--boards 1", "mkfifo f && $MVTOOL write 0 -i f", 1, "",
     "mvtool write: Not a regular file: f"},
    {"WriteRefusesADevice", "--boards 1", "$MVTOOL write 0 -i /dev/zero", 1, "",
     "mvtool write: Not a regular file: /dev/zero"},
    {"DesignMustBeARegularFile", "--boards 1", "mkfifo d && $MVTOOL program --compressed d", 1, "",
     "Not a regular file: d"},
    {"ReadIntoAFileFailingPartWay", "--boards 1 --fault bulk-in@3=timeout", "$MVTOOL --timeout 200 read 0 16MiB -o x.bin",
     1, "", "LIBUSB_ERROR_TIMEOUT; x.bin holds the 8388608 bytes read before\n"},
    {"CaptureRefusesNan", "--boards 1", "$MVTOOL capture 0 --seconds nan -o x.bin", 2, "",
     "--seconds: 'nan' is not a time of more than 0 and at most 2592000 seconds (decimal, e.g. 2.5)\n"},
    {"CaptureRefusesInfWithItsBound", "--boards 1", "$MVTOOL capture 0 --seconds inf -o x.bin", 2, "",
     "--seconds: 'inf' is not a time of more than 0 and at most 2592000 seconds"},
    {"BenchTakesAFractionAndUnits", "--boards 1",
     "$MVTOOL -q bench --read-only --seconds 0.2 --size 4KiB --json | /usr/bin/python3 -c "
     "'import json, sys; print(json.load(sys.stdin)[\"read\"][\"block_size\"])'",
     0, "4096\n", ""},
    {"BenchRefusesNoTime", "--boards 1", "$MVTOOL bench --read-only --seconds 0", 2, "",
     "--seconds: '0' is not a time of more than 0 and at most 3600 seconds"},
    {"WaitRefusesNan", "--boards 1", "$MVTOOL wait --timeout nan", 2, "",
     "--timeout: 'nan' is not a time of 0 to 86400 seconds (decimal, e.g. 2.5; -1 for no limit)"},
    {"LengthBoundInUnits", "--boards 1", "$MVTOOL read 0 5GiB", 2, "", "LEN: '5GiB' is not a length of at most 4GiB"},
    {"BadNumberNamesTheArgument", "--boards 1", "$MVTOOL read-reg 0xzz", 2, "", "ADDR: '0xzz' is not a number"},
    {"NumberTooLarge", "--boards 1", "$MVTOOL --vid 0x10000 list", 2, "", "--vid: '0x10000' is not a number"},
    {"BadDevice", "--boards 1", "$MVTOOL -d first info", 2, "", "--device: 'first' is neither an index nor serial=TEXT"},
    {"OddHexBytes", "--boards 1", "$MVTOOL write 0 --hex abc", 2, "", "--hex: odd number of hex digits"},
    {"WriteNeedsData", "--boards 1", "$MVTOOL write 0", 2, "", "give -i FILE or --hex BYTES"},
    {"InputAndHexExcludeEachOther", "--boards 1", "$MVTOOL write 0 -i x --hex 00", 2, "", "excludes"},
    {"PastTheAddressSpace", "--boards 1", "$MVTOOL read 0xfffffff0 0x20", 2, "", "LEN: 32 bytes from 0xfffffff0"},
    {"BadSection", "--boards 0", "$MVTOOL make-fw-image fw.img --entry 0 --section 0x100", 2, "",
     "--section: '0x100' is not ADDR:FILE"},
    {"BootLoaderHasNoSerial", "--bootloader-boards 1 --boards 0", "$MVTOOL -d serial=X load-fw fw.img", 2, "",
     "--device: boot-loader boards have no serial number"},
    {"WaitJsonNamesThePlace", "--boards 2", "$MVTOOL wait --serial MV000002 --json", 0,
     "{\"port\":\"1-2\",\"bus\":1,", ""},
    {"VersionNamesToolAndLibrary", "--boards 0", "$MVTOOL --version", 0, "mvtool 1.0.0, libmorvane 1.0.0\n", ""},
    {"HelpOfACommand", "--boards 0", "$MVTOOL help read", 0, "Examples:\n  mvtool read 0x1000 64\n", ""},
    {"HelpIsTheToolsOwn", "--boards 0", "$MVTOOL help > a && $MVTOOL --help > b && cmp a b && cat a", 0,
     "Usage: mvtool [OPTIONS] [SUBCOMMAND]\n", ""},
    {"HelpOfAnUnknownCommand", "--boards 0", "$MVTOOL help nope", 2, "",
     "mvtool help: COMMAND: no subcommand 'nope'; mvtool help lists them"},
    {"NoSubcommand", "--boards 0", "$MVTOOL", 2, "", "A subcommand is required"},
    {"UnknownSubcommand", "--boards 0", "$MVTOOL erase", 2, "", "not expected: erase"},
    {"CaptureNoLength", "--boards 1", "$MVTOOL capture 0 -o x.bin", 2, "", "give the length: --bytes N or --seconds S"},
    {"CaptureBothLengths", "--boards 1", "$MVTOOL capture 0 --bytes 16 --seconds 1 -o x.bin", 2, "", "excludes"},
    {"CaptureNoOutput", "--boards 1", "$MVTOOL capture 0 --bytes 16", 2, "", "--output is required"},
    {"CaptureEmptyBlock", "--boards 1", "$MVTOOL capture 0 --block 0 --bytes 16 -o x.bin", 2, "", "--block: a block holds"},
    {"CaptureBlockAboveTheLimit", "--boards 1", "$MVTOOL capture 0 --block 0xfff000 --bytes 16 -o x.bin", 2, "", "--block"},
    {"CaptureCounterNeedsWholeWords", "--boards 1", "$MVTOOL capture 0 --block 4096 --bytes 6 --check counter -o x.bin", 2, "",
     "multiples of 4"},
    {"CaptureUnknownCheck", "--boards 1", "$MVTOOL capture 0 --bytes 16 --check crc -o x.bin", 2, "", "--check"},
    {"CaptureWindowPastTheAddressSpace", "--boards 1", "$MVTOOL capture 0xfffff000 --block 0x2000 --bytes 16 -o x.bin", 2, "",
     "run past the end of the 32-bit address space"},
    {"CaptureReadFailureSaysWhatWasWritten", "--boards 1 --fault bulk-in@3=timeout",
     "$MVTOOL --timeout 200 capture 0 --block 0x10000 --bytes 0x100000 -o x.bin", 1, "",
     "mvtool capture: reading 65536 bytes at 0x00000000: Failed to read data from device (using bulk transfer).: "
     "LIBUSB_ERROR_TIMEOUT (after 131072 bytes were written)"},
    {"CaptureOutputCannotBeOpened", "--boards 1", "$MVTOOL capture 0 --bytes 16 -o missing/x.bin", 1, "",
     "mvtool capture: Can't write missing/x.bin: No such file or directory"},
    {"CaptureFullDiskStopsTheReader", "--boards 1", "$MVTOOL capture 0 --seconds 30 -o /dev/full", 1, "",
     "mvtool capture: Can't write /dev/full: No space left on device (after 0 bytes were written)"},
};

// Lets GoogleTest print a row by its name; otherwise a failure would show the struct's raw bytes,
// mere pointer values.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Subcommand : public testing::TestWithParam<Case> {};

TEST_P(Subcommand, ExitStatusAndOutput)
{
    const Case& c = GetParam();
    const Scratch scratch;
    const Result run = underLauncher(scratch, c.launcher, c.script);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    if (c.status != 0 && !c.partial) {
        EXPECT_EQ(run.out, "") << "a failed command prints nothing on standard output";
    }
}

// The row's name replaces the running number in the test's name, so a single row can be picked
// with --gtest_filter, as in Mvtool/Subcommand.ExitStatusAndOutput/ResetFpga.
INSTANTIATE_TEST_SUITE_P(Mvtool, Subcommand, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every subcommand's --help has an example of its use.
class Help : public testing::TestWithParam<const char*> {};

TEST_P(Help, ShowsAnExample)
{
    const Scratch scratch;
    // No board is attached: help has to work without one.
    const Result run = underLauncher(scratch, "--boards 0", std::string("$MVTOOL ") + GetParam() + " --help");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Example"), std::string::npos) << run.out;
    // The two leading spaces match an indented example line, not a mention of mvtool inside a
    // sentence.
    EXPECT_NE(run.out.find(std::string("  mvtool ")), std::string::npos) << run.out;
}

// "mvtool help COMMAND" is "mvtool COMMAND --help", word for word.
TEST_P(Help, IsTheSameThroughTheHelpCommand)
{
    const Scratch scratch;
    const std::string command = GetParam();
    const Result run = underLauncher(scratch, "--boards 0",
                                     "$MVTOOL help " + command + " > a && $MVTOOL " + command + " --help > b && cmp a b && cat a");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\nUsage: mvtool " + command + " [OPTIONS]"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Mvtool, Help,
                         testing::Values("list", "info", "read-reg", "write-reg", "read", "write", "set-user-id",
                                         "program", "compress-design", "reset-fpga", "load-fw", "make-fw-image",
                                         "bench", "capture", "replay-check", "help"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

// Bytes that look random but are the same for the same seed, so a test can rebuild what it wrote.
// A step of a linear congruential generator gives one byte, and the unsigned arithmetic wraps
// modulo 2^32 as it needs to.
std::vector<uint8_t> pattern(std::size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat quickly; the lowest
        // just alternates. With seed 7 the first state is 1025555898, whose top byte is 0x3d.
        bytes[i] = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the tool is started.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as empty, so the comparisons that follow fail instead of stopping with an
// error of their own.
std::vector<uint8_t> readBytes(const std::string& path)
{
    const std::string text = mvtooltest::readText(path);
    return {text.begin(), text.end()};
}

TEST(Blocks, ReadBackEqualsWhatWasWritten)
{
    const Scratch scratch;
    // 1 << 20 is 0x100000 bytes, the length the read below asks for.
    const auto block = pattern(1 << 20, 7);
    writeFile(scratch.file("block.bin"), block);
    // Both commands name the second board. The && lets the read run only after a write that
    // succeeded, and a failure of either reaches the status.
    const Result run = underLauncher(scratch, "--boards 2",
                                  "$MVTOOL -d 1 write 0x100000 -i block.bin && $MVTOOL -d 1 read 0x100000 0x100000 -o back.bin");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote 1048576 bytes to 0x00100000"), std::string::npos) << run.out;
    EXPECT_EQ(readBytes(scratch.file("back.bin")), block);
}

TEST(Blocks, AboveOneBlocksMaximumSplitsWithProgress)
{
    // 20 MiB: two calls of the largest block and a rest; each lands in its place.
    const Scratch scratch;
    // 20 MiB is 0x1400000, the length in the read below. Written at 0x1000000, the block ends at
    // 0x2400000, well past the address 0x2000000 sampled afterwards.
    const auto block = pattern(20 << 20, 11);
    writeFile(scratch.file("big.bin"), block);
    const Result run = underLauncher(scratch, "--boards 1",
                                  "$MVTOOL write 0x1000000 -i big.bin && $MVTOOL read 0x1000000 0x1400000 -o back.bin "
                                  "&& $MVTOOL read 0x2000000 16");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readBytes(scratch.file("back.bin")), block);
    // Standard error is not a terminal here: plain lines, the last one done.
    EXPECT_NE(run.err.find("write 0x01000000: 20.0 MiB / 20.0 MiB"), std::string::npos) << run.err;
    // Write and read each have a progress line of their own, named by direction and start address.
    EXPECT_NE(run.err.find("read 0x01000000: 20.0 MiB / 20.0 MiB"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", done\n"), std::string::npos) << run.err;
    // The 16 bytes at 0x2000000 are those 16 MiB into the file.
    char line[80];
    // The dump line starts with the address in eight digits; two bytes after it are enough to show
    // that the data landed there. From 0x1000000 to 0x2000000 is 16 MiB, hence the index 16 << 20.
    std::snprintf(line, sizeof line, "02000000  %02x %02x", block[16 << 20], block[(16 << 20) + 1]);
    EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
}

// The tool's own bound is 64 MiB; AddressSanitizer's shadow memory and
// quarantine come on top of it, in a build made with it.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned long long PeakLimitKiB = 256u << 10;
#else
// In KiB, the unit in which Linux gives VmHWM: 64 << 10 is 65536 KiB, or 64 MiB.
constexpr unsigned long long PeakLimitKiB = 64u << 10;
#endif

// /proc/PID/status of the tool while it streams: its peak resident memory.
TEST(Blocks, StreamedReadHoldsLittleMemoryWhateverTheLength)
{
    const Scratch scratch;
    // The reader drains the pipe and samples the tool's memory after each chunk of up to 1 MiB.
    // VmHWM is a high-water mark, so a late sample still includes an earlier peak. Once the tool
    // has ended, its status file is gone (OSError) or has no VmHWM line (AttributeError on the
    // missing match); such samples are skipped and the peak so far stands.
    const std::string watch = "import re, sys\n"
                              "pid, total, peak = sys.argv[1], 0, 0\n"
                              "with open('pipe', 'rb') as pipe:\n"
                              "    while chunk := pipe.read(1 << 20):\n"
                              "        total += len(chunk)\n"
                              "        try:\n"
                              "            status = open(f'/proc/{pid}/status').read()\n"
                              "            peak = max(peak, int(re.search(r'VmHWM:\\s+(\\d+)', status).group(1)))\n"
                              "        except (OSError, AttributeError):\n"
                              "            pass\n"
                              "print(total, peak)\n";
    std::ofstream(scratch.file("watch.py")) << watch;
    // The tool runs in the background because opening a FIFO for writing blocks until the reader
    // opens it too. $! is its process id, which the script needs for /proc. The last wait returns
    // the tool's own exit status, so that is what run.status holds.
    const Result run = underLauncher(scratch, "--boards 1",
                                     "mkfifo pipe && { $MVTOOL -q read 0 1GiB -o - > pipe & "
                                     "/usr/bin/python3 watch.py $!; wait $!; }");
    ASSERT_EQ(run.status, 0) << run.err;
    unsigned long long bytes = 0, peakKiB = 0;
    // The reader's status is not part of run.status. If the script failed, its two numbers are
    // missing and this assertion stops the test.
    ASSERT_EQ(std::sscanf(run.out.c_str(), "%llu %llu", &bytes, &peakKiB), 2) << run.out;
    // The length is 2^30 bytes, 16 times the memory limit of a plain build, so a tool that kept
    // the whole read in memory could not pass.
    EXPECT_EQ(bytes, 1ull << 30);
    // A peak of 0 would satisfy the upper limit without having measured anything.
    EXPECT_GT(peakKiB, 0u) << "the tool's status was never read";
    EXPECT_LT(peakKiB, PeakLimitKiB) << "peak resident memory in KiB";
}

TEST(Identity, JsonParses)
{
    // Prints one line for each board. get() gives None for a key that is absent or null, while
    // in_use has to be present. The line break is needed because Python does not allow a for
    // statement after "import ...;" on one line.
    const std::string parse = " | /usr/bin/python3 -c 'import json, sys\n"
                              "for b in json.load(sys.stdin): print(b[\"in_use\"], b.get(\"serial\"), b.get(\"user_id\"))'";
    const Scratch scratch;
    // The quotes inside the user id must be escaped in the JSON. With -v the debug lines are
    // switched on as well, and one of them on standard output would break the parse.
    const Result run = underLauncher(scratch, "--boards 2",
                                     "$MVTOOL -d serial=MV000001 set-user-id 'say \"hi\"' >/dev/null && $MVTOOL -v list --json" + parse);
    // The status of a pipeline is that of its last command, so here it tells whether Python could
    // parse the JSON.
    ASSERT_EQ(run.status, 0) << run.err;
    // The second board's user id is an empty string, not None, which leaves the blank after its
    // serial number.
    EXPECT_EQ(run.out, "False MV000001 say \"hi\"\nFalse MV000002 \n");

    // A board that cannot be claimed is listed, as in use.
    const Result busy = underLauncher(scratch, "--boards 2 --fault board=0:claim=stall", "$MVTOOL list --json" + parse);
    ASSERT_EQ(busy.status, 0) << busy.err;
    // Board 0 moves behind the board that could be opened. Without opening it the tool cannot read
    // its serial number or user id, hence the two None.
    EXPECT_EQ(busy.out, "False MV000002 \nTrue None None\n");
}

// A board's strings cannot drive the terminal: control characters are shown
// as escapes in the text list and info, and kept as they are in JSON.
TEST(Identity, TextEscapesControlCharactersFromTheBoard)
{
    const Scratch scratch;
    const Result run = underLauncher(scratch, "--boards 1",
                                     "$MVTOOL -q set-user-id \"$(printf 'a\\033[2Jb\\nc\\\\')\" && $MVTOOL list && "
                                     "$MVTOOL info && $MVTOOL info --json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find('\033'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" a\\x1b[2Jb\\x0ac\\\\\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("user id        a\\x1b[2Jb\\x0ac\\\\\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"user_id\":\"a\\u001b[2Jb\\nc\\\\\"}"), std::string::npos) << run.out;
}

// A user id is the board's bytes: one that is not UTF-8 still gives valid JSON.
TEST(Identity, JsonOfBytesThatAreNotUtf8IsValid)
{
    const Scratch scratch;
    // \351 is the byte 0xE9, an e with an acute accent in Latin-1 but an incomplete sequence in
    // UTF-8. ascii() writes the character Python received as an escape, so the result does not
    // depend on the locale.
    const Result run = underLauncher(scratch, "--boards 1",
                                     "$MVTOOL -q set-user-id \"$(printf 'caf\\351')\" && $MVTOOL info --json | "
                                     "/usr/bin/python3 -c 'import json, sys; print(ascii(json.load(sys.stdin)[\"user_id\"]))'");
    ASSERT_EQ(run.status, 0) << run.err;
    // U+FFFD is the Unicode replacement character; it stands in for the one bad byte, and the
    // three letters before it are kept.
    EXPECT_EQ(run.out, "'caf\\ufffd'\n");
}

TEST(Identity, InfoJsonParses)
{
    const Scratch scratch;
    const Result run = underLauncher(scratch, "--boards 2",
                                  "$MVTOOL -d serial=MV000001 info --json | /usr/bin/python3 -c "
                                  "'import json, sys; b = json.load(sys.stdin); print(b[\"serial\"], b[\"firmware\"], "
                                  "b[\"derivate_id\"])'");
    ASSERT_EQ(run.status, 0) << run.err;
    // The command names its board by serial number and info prints a single object, where list
    // prints an array.
    EXPECT_EQ(run.out, "MV000001 1.0 1\n");
}

TEST(Firmware, MadeImageIsLoadedAndStartedAtItsEntry)
{
    // A section of an odd size is padded to whole words: 6001 bytes given,
    // 6004 in the image.
    const Scratch scratch;
    // 5000 bytes, the second section, are already whole words, so the padding adds 3 bytes in
    // total: 11001 given, 11004 loaded.
    writeFile(scratch.file("code.bin"), pattern(6001, 3));
    writeFile(scratch.file("data.bin"), pattern(5000, 5));
    // The entry lies 0x1234 = 4660 bytes into the first section's 6001. An ordinary board is
    // present too, but for load-fw the index counts the boot-loader boards, so -d 1 means the
    // second of those.
    const Result run = underLauncher(scratch, "--boards 1 --bootloader-boards 2",
                                  "$MVTOOL make-fw-image fw.img --entry 0x40001234 --section 0x40000000:code.bin "
                                  "--section 0x4000f000:data.bin && $MVTOOL -d 1 load-fw fw.img");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote fw.img: 2 section(s), 11001 bytes, entry 0x40001234"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("boot-loader board 1: loaded 2 section(s), 11004 bytes; started at 0x40001234"),
              std::string::npos)
        << run.out;
    // The progress counts padded bytes: 6004 / 1024 is 5.86, shown as 5.9, and 5000 / 1024 is
    // 4.88, shown as 4.9.
    EXPECT_NE(run.err.find("section 1/2 at 0x40000000: 5.9 KiB / 5.9 KiB"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("section 2/2 at 0x4000f000: 4.9 KiB / 4.9 KiB"), std::string::npos) << run.err;
    // The board's own report: exactly one boot-loader board was started.
    EXPECT_NE(run.err.find("started firmware at 0x40001234"), std::string::npos) << run.err;
    // First and last occurrence are the same when the text appears exactly once; the check before
    // it rules out that it is missing.
    EXPECT_EQ(run.err.find("started firmware"), run.err.rfind("started firmware")) << run.err;
}

TEST(Firmware, EveryBootLoaderBoardIsLoaded)
{
    const Scratch scratch;
    writeFile(scratch.file("code.bin"), pattern(4096, 9));
    // Without -d, load-fw goes through the boot-loader boards found, where commands for ordinary
    // boards refuse to choose among several.
    const Result run = underLauncher(scratch, "--boards 0 --bootloader-boards 2",
                                  "$MVTOOL -q make-fw-image fw.img --entry 0x40000010 --section 0x40000000:code.bin && "
                                  "$MVTOOL -q load-fw fw.img");
    ASSERT_EQ(run.status, 0) << run.err;
    // This line comes from the launcher's virtual board, not from the tool, so it shows that the
    // start request arrived.
    EXPECT_NE(run.err.find("boot-loader board 0 (board=0) started firmware at 0x40000010"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("boot-loader board 1 (board=1) started firmware at 0x40000010"), std::string::npos) << run.err;
    // The progress lines begin with "section", as in "section 1/2 at", so the word must not
    // appear.
    EXPECT_EQ(run.err.find("section"), std::string::npos) << "-q shows no progress: " << run.err;
}

TEST(Firmware, CorruptReadBackIsNotStarted)
{
    const Scratch scratch;
    writeFile(scratch.file("code.bin"), pattern(4096, 9));
    // The fault changes what the board returns when the loaded memory is read back through request
    // 0xa0. The load itself goes through, and the comparison afterwards has to notice.
    const Result run = underLauncher(scratch, "--boards 0 --bootloader-boards 1 --fault control:0xa0=corrupt-readback",
                                  "$MVTOOL make-fw-image fw.img --entry 0x40000010 --section 0x40000000:code.bin "
                                  ">/dev/null && $MVTOOL load-fw fw.img");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("loading fw.img into boot-loader board 0: Failure in validation."), std::string::npos)
        << run.err;
    // The entry must not be called after a failed comparison: the board would run code that is not
    // what the image holds.
    EXPECT_EQ(run.err.find("started firmware"), std::string::npos) << run.err;
}

TEST(Firmware, EveryBoardReportsItsOutcome)
{
    const Scratch scratch;
    writeFile(scratch.file("code.bin"), pattern(4096, 9));
    // The board= prefix limits the fault to the second board, so one load succeeds and the other
    // fails in the same run.
    const Result run = underLauncher(scratch,
                                     "--boards 0 --bootloader-boards 2 --fault board=1:control:0xa0=corrupt-readback",
                                     "$MVTOOL -q make-fw-image fw.img --entry 0x40000010 --section 0x40000000:code.bin "
                                     "&& $MVTOOL -q load-fw fw.img");
    EXPECT_EQ(run.status, 1);
    // A partial success: the status is 1, but the board that was loaded still gets its result line
    // on standard output, which -q does not suppress. make-fw-image printed nothing because of its
    // own -q.
    EXPECT_EQ(run.out, "boot-loader board 0: loaded 1 section(s), 4096 bytes; started at 0x40000010\n");
    EXPECT_NE(run.err.find("mvtool load-fw: loading fw.img into boot-loader board 1: Failure in validation."),
              std::string::npos)
        << run.err;
    // After the message for the single board a summary gives the count, so the failure is not lost
    // among many boards.
    EXPECT_NE(run.err.find("mvtool load-fw: loading fw.img: 1 of 2 boot-loader boards failed"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("boot-loader board 0 (board=0) started firmware"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("(board=1) started"), std::string::npos) << run.err;
}

TEST(Design, CompressedFileIsTheLibrarysFormatAndPrograms)
{
    const Scratch scratch;
    // 256 KiB in runs of 512 equal bytes. The run number goes up to 511 and wraps at 256 when cut
    // to a byte. Data this regular must shrink to less than a tenth, about 26 KB.
    std::vector<uint8_t> design(256 << 10);
    for (std::size_t i = 0; i < design.size(); ++i)
        design[i] = static_cast<uint8_t>(i / 512);
    writeFile(scratch.file("design.bin"), design);
    // The same design is programmed twice, raw and compressed, so the compressed file is also
    // proved by the library's own decompression and not just by the zlib call below.
    const Result run = underLauncher(scratch, "--boards 1",
                                  "$MVTOOL compress-design design.bin design.mvz && $MVTOOL program design.bin && "
                                  "$MVTOOL program --compressed design.mvz");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("FPGA configured from design.bin (raw)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FPGA configured from design.mvz (compressed)"), std::string::npos) << run.out;

    // 4-byte little-endian size, then one zlib stream of the design.
    const auto packed = readBytes(scratch.file("design.mvz"));
    // Guards the reads of the four size bytes and the pointer past them.
    ASSERT_GT(packed.size(), 4u);
    EXPECT_LT(packed.size(), design.size() / 10);
    const uint32_t size = packed[0] | packed[1] << 8 | packed[2] << 16 | uint32_t{packed[3]} << 24;
    EXPECT_EQ(size, design.size());
    std::vector<uint8_t> unpacked(design.size());
    // Goes in as the room available and comes back as the number of bytes unpacked. The vector has
    // the design's exact size, so a longer stream would give Z_BUF_ERROR and not Z_OK.
    uLongf unpackedSize = unpacked.size();
    ASSERT_EQ(uncompress(unpacked.data(), &unpackedSize, packed.data() + 4, packed.size() - 4), Z_OK);
    EXPECT_EQ(unpacked, design);
}

// The live line's last time and the result's are one figure, for a
// configuration and for a streamed read alike.
TEST(Figures, TheProgressLineEndsWithTheResultsTime)
{
    const Scratch scratch;
    writeFile(scratch.file("design.bin"), std::vector<uint8_t>(64 << 10, 0x5a));
    // 0x1000000 is 16 MiB, the total that the read's progress line has to show.
    const Result run = underLauncher(scratch, "--boards 1",
                                     "$MVTOOL program design.bin && $MVTOOL read 0 0x1000000 -o block.bin");
    ASSERT_EQ(run.status, 0) << run.err;
    // Each pair has one pattern for the progress on standard error and one for the result on
    // standard output. ", done" picks the final progress line, since the lines before it carry
    // earlier times.
    for (const auto& [line, result] :
         {std::pair{std::regex("program board 0: ([0-9.]+ s), done\n"), std::regex(" \\(raw\\) in ([0-9.]+ s)\n")},
          std::pair{std::regex("read 0x00000000: 16.0 MiB / 16.0 MiB  [0-9.]+ MB/s  ([0-9.]+ s), done\n"),
                    std::regex("into block.bin in ([0-9.]+ s) \\(")}}) {
        // The matches hold iterators into run.err and run.out, which must stay alive and unchanged
        // until the comparison.
        std::smatch shown, given;
        ASSERT_TRUE(std::regex_search(run.err, shown, line)) << run.err;
        ASSERT_TRUE(std::regex_search(run.out, given, result)) << run.out;
        // Compares the printed text, unit included. Two separate clock readings would now and then
        // differ in the last digit, so the tool has to reuse one.
        EXPECT_EQ(shown[1], given[1]);
    }
}

TEST(Bench, ReportsThroughputAndRoundTrips)
{
    const Scratch scratch;
    // Address 0 is given on purpose: the write test refuses to run without an address, because it
    // overwrites what is there.
    const Result run = underLauncher(scratch, "--boards 1", "$MVTOOL bench --address 0 --size 0x10000 --seconds 1");
    ASSERT_EQ(run.status, 0) << run.err;
    // The three measurements the summary must contain. The figures depend on the machine, so only
    // labels and units are checked.
    for (const char* figure : {"write ", "read ", "registers "})
        EXPECT_NE(run.out.find(figure), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" MB/s  ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" round trips/s\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("bench read: "), std::string::npos) << run.err;
}

TEST(Bench, JsonParsesWithoutAWriteWhenReadOnly)
{
    const Scratch scratch;
    // --read-only takes the place of --address. The "write" key must still be there, with null,
    // since b["write"] would raise an error for a missing key.
    const Result run = underLauncher(scratch, "--boards 1",
                                     "$MVTOOL -v bench --read-only --size 0x10000 --seconds 1 --json | /usr/bin/python3 -c "
                                     "'import json, sys; b = json.load(sys.stdin); print(b[\"write\"], "
                                     "b[\"read\"][\"block_size\"], b[\"read\"][\"blocks\"] > 0, "
                                     "b[\"registers\"][\"count\"] > 0)'");
    ASSERT_EQ(run.status, 0) << run.err;
    // 65536 is the --size of 0x10000 given above. Counts vary from run to run, so Python reduces
    // them to whether anything was measured.
    EXPECT_EQ(run.out, "None 65536 True True\n");
    EXPECT_NE(run.err.find("DBG: "), std::string::npos) << "-v lines go to standard error";
}

} // namespace
