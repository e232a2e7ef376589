// The pcap trace, read back with tshark.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "libusb_session.h"
#include "virtual_board_test.h"

namespace mvsim::test {
namespace {

class TraceFile : public VirtualBoardTest {};

struct PipeCloser {
    // A stream from popen must be closed with pclose, which also waits for the child process.
    void operator()(std::FILE* pipe) const { pclose(pipe); }
};

// tshark's rows for the given fields, one vector of columns per record.
std::vector<std::vector<std::string>> tsharkRows(const std::string& file, const std::vector<std::string>& fields)
{
    std::string command = "tshark -r '" + file + "' -T fields -E separator=/t";
    for (const auto& field : fields)
        command += " -e " + field;
    command += " 2>/dev/null";
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    std::vector<std::vector<std::string>> rows;
    char line[65536];
    // If popen failed, the loop does not run and the caller gets no rows.
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
        std::vector<std::string> columns;
        std::stringstream in(std::string(line, std::strcspn(line, "\n")));
        for (std::string column; std::getline(in, column, '\t');)
            columns.push_back(column);
        // getline yields no column after a final tab, so a record whose last field is empty comes
        // out short. Filling it up keeps every row as long as fields, and the caller can index any
        // column.
        columns.resize(fields.size());
        rows.push_back(columns);
    }
    return rows;
}

TEST_F(TraceFile, TsharkReadsEverySubmitAndCompletion)
{
    if (std::system("tshark -v > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    addBoard();
    const std::string path = startTrace();
    {
        // The block closes the handle and the session before the trace is stopped.
        LibusbSession usb;
        Handle handle = usb.openClaimed(0);
        uint8_t version[4];
        ASSERT_EQ(libusb_control_transfer(handle.get(), 0xC0, 2, 4, 0, version, 4, 1000), 4);
        std::vector<uint8_t> data = pattern(8192, 5), back(8192);
        data[0] = 0xAB;
        ASSERT_EQ(blockWrite(handle.get(), 0, data), 0);
        ASSERT_EQ(blockRead(handle.get(), 0, 8192, back), 0);
    }
    // The trace is ended before tshark reads the file.
    testbed().stopTrace();

    const auto rows = tsharkRows(path, {"usb.urb_type", "usb.transfer_type", "usb.endpoint_address",
                                        "usb.device_address", "usb.bus_id", "usb.urb_status", "usb.urb_len",
                                        "usb.data_len", "usb.setup.bRequest", "usb.urb_id"});
    std::filesystem::remove(path);
    // An ASSERT, because the loop below indexes expected by row and would run past its eight
    // entries if there were more.
    ASSERT_EQ(rows.size(), 8u) << "S and C of: control IN, write, read header, read data";
    // urb_type, transfer_type, endpoint, device, bus, status, urb_len, data_len, bRequest
    const std::vector<std::vector<std::string>> expected = {
        {"'S'", "0x02", "0x80", "2", "1", "-115", "4", "0", "2"},
        {"'C'", "0x02", "0x80", "2", "1", "0", "4", "4", ""},
        {"'S'", "0x03", "0x02", "2", "1", "-115", "16384", "4096", ""},
        {"'C'", "0x03", "0x02", "2", "1", "0", "16384", "0", ""},
        {"'S'", "0x03", "0x02", "2", "1", "-115", "8192", "4096", ""},
        {"'C'", "0x03", "0x02", "2", "1", "0", "8192", "0", ""},
        {"'S'", "0x03", "0x86", "2", "1", "-115", "8192", "0", ""},
        {"'C'", "0x03", "0x86", "2", "1", "0", "8192", "4096", ""},
    };
    // The URB id in the tenth column differs from run to run, so it stays out of the comparison.
    // In the others, -115 is Linux's EINPROGRESS, the state of a request just submitted. The write
    // has 16384 bytes, 8192 of header and 8192 of data, yet its record holds 4096. Data appears on
    // the submit for OUT and on the completion for IN.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(std::vector<std::string>(rows[i].begin(), rows[i].begin() + 9), expected[i]) << "record " << i;
    }
    EXPECT_EQ(rows[0][9], rows[1][9]) << "submit and completion share the URB id";
}

} // namespace
} // namespace mvsim::test
