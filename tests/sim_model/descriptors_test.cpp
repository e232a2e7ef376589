// Descriptors for sysfs, GET_DESCRIPTOR and GET_STATUS.
#include "board_test_util.h"

namespace mvsim::test {
namespace {

constexpr uint8_t GetDescriptor = 6;

// Joins two bytes, low byte first: 0x00 then 0x03 gives 0x0300. The shift binds tighter than the
// OR, and at() throws on a blob that is too short instead of reading past it.
uint16_t le16(const std::vector<uint8_t>& d, std::size_t at)
{
    return static_cast<uint16_t>(d.at(at) | d.at(at + 1) << 8);
}

// Splits a descriptor blob into its (length, type) chain.
std::vector<std::pair<uint8_t, uint8_t>> chain(const std::vector<uint8_t>& blob)
{
    std::vector<std::pair<uint8_t, uint8_t>> out;
    // Byte 0 of a descriptor is its own length, so adding it to the offset reaches the next
    // descriptor.
    for (std::size_t at = 0; at < blob.size(); at += blob[at]) {
        EXPECT_GE(blob[at], 2u);
        // EXPECT_GE does not stop the function, and a length of 0 would keep the loop at the same
        // offset for good, so the walk ends here.
        if (blob[at] < 2)
            break;
        out.emplace_back(blob[at], blob[at + 1]);
    }
    return out;
}

TEST(Descriptors, SuperSpeedDeviceWithTwoBulkEndpoints)
{
    Board board;
    const auto d = board.descriptors();
    using P = std::pair<uint8_t, uint8_t>;
    // The lengths fix the offsets used below: configuration at 18, interface at 27, OUT endpoint
    // at 36, its companion at 43, IN endpoint at 49, its companion at 56, end at 62.
    EXPECT_EQ(chain(d), (std::vector<P>{{18, 1}, {9, 2}, {9, 4}, {7, 5}, {6, 48}, {7, 5}, {6, 48}}));
    EXPECT_EQ(le16(d, 2), 0x0300);   // bcdUSB
    EXPECT_EQ(d[7], 9);              // bMaxPacketSize0
    EXPECT_EQ(le16(d, 8), 0x04b4);
    EXPECT_EQ(le16(d, 10), 0x00f1);
    // The total covers the configuration descriptor and what follows it but not the device
    // descriptor: 62 - 18 = 44.
    EXPECT_EQ(le16(d, 18 + 2), d.size() - 18); // wTotalLength
    EXPECT_EQ(d[18 + 9 + 4], 2);     // bNumEndpoints
    EXPECT_EQ(d[18 + 9 + 5], 0xff);  // vendor class
    EXPECT_EQ(d[36 + 2], BulkOutEndpoint);
    EXPECT_EQ(le16(d, 36 + 4), 1024);
    EXPECT_EQ(d[49 + 2], BulkInEndpoint);
    EXPECT_EQ(le16(d, 49 + 4), 1024);
}

TEST(Descriptors, BootloaderHasNoEndpoints)
{
    Board board(BoardConfig::bootloaderBoard());
    const auto d = board.descriptors();
    using P = std::pair<uint8_t, uint8_t>;
    EXPECT_EQ(chain(d), (std::vector<P>{{18, 1}, {9, 2}, {9, 4}}));
    EXPECT_EQ(le16(d, 10), BootloaderProductId);
    // String 3 holds the serial number on a board that has one; this board must stall the request.
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0303, 255).status, UsbStatus::Stall);
}

TEST(Descriptors, GetDescriptorAnswersWhatLsusbAsks)
{
    Board board(BoardConfig::withSerial("SN7"));
    const auto all = board.descriptors();
    // The high byte of value is the descriptor type and the low byte its index. Asking for 64
    // bytes yields the 18 that exist, not a padded reply.
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0100, 64).data, std::vector<uint8_t>(all.begin(), all.begin() + 18));
    // A host first reads the nine-byte configuration header to learn the total length, then asks
    // for the whole set, as the next request does.
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0200, 9).data, std::vector<uint8_t>(all.begin() + 18, all.begin() + 27));
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0200, 512).data, std::vector<uint8_t>(all.begin() + 18, all.end()));
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0300, 255).data, (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    // Strings are two header bytes plus UTF-16LE text, so three characters take 2 + 2 * 3 = 8
    // bytes.
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0303, 255).data,
              (std::vector<uint8_t>{8, 3, 'S', 0, 'N', 0, '7', 0}));
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0301, 255).data.size(), 2u + 2 * 7); // "Morvane"
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0f00, 255).data.at(1), 0x0f);      // BOS
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0304, 255).status, UsbStatus::Stall);
    EXPECT_EQ(controlIn(board, 0x80, GetDescriptor, 0x0600, 10).status, UsbStatus::Stall);
}

TEST(Descriptors, GetStatus)
{
    Board board;
    const std::vector<uint8_t> zero{0, 0};
    // Request types 0x80, 0x81 and 0x82 address the device, an interface and an endpoint; the last
    // argument picks which interface or endpoint. An endpoint or interface the board does not have
    // stalls, as 0x81 and interface 1 do below.
    EXPECT_EQ(controlIn(board, 0x80, 0, 0, 2).data, zero);
    EXPECT_EQ(controlIn(board, 0x81, 0, 0, 2).data, zero);
    EXPECT_EQ(controlIn(board, 0x82, 0, 0, 2, BulkInEndpoint).data, zero);
    EXPECT_EQ(controlIn(board, 0x82, 0, 0, 2, 0x81).status, UsbStatus::Stall);
    EXPECT_EQ(controlIn(board, 0x81, 0, 0, 2, 1).status, UsbStatus::Stall);
}

} // namespace
} // namespace mvsim::test
