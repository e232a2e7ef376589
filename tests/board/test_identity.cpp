// Identity records: what the exported calls make of the board's answers.
#include <array>
#include <cstring>

#include "board_test.h"

namespace {

using Kind = mvsim::Event::Kind;

// Sets identity records in the simulated board, reads them through the exported calls and checks
// how raw bytes become texts and numbers. The fixture's buffer starts full of 'x', and
// bufferHolds() demands the text followed by zeros to the very end, so leftovers show. The error
// tests turn this round: a call that fails must leave the buffer and the numbers exactly as they
// were.
std::vector<uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

class Identity : public BoardTest {
protected:
    std::vector<char> buffer = std::vector<char>(MV_TEXT_BUFFER_SIZE, 'x');

    // For "AB" the first two bytes must match and every later one must be zero, not just the
    // terminator. The text must not be longer than the buffer.
    bool bufferHolds(const std::string& text) const
    {
        if (std::memcmp(buffer.data(), text.data(), text.size()) != 0)
            return false;
        for (std::size_t i = text.size(); i < buffer.size(); ++i)
            if (buffer[i] != '\0')
                return false;
        return true;
    }
};

TEST_F(Identity, SerialNumberTexts)
{
    const int h = openOne();
    // A record of nothing but 0xFF counts as unwritten and reads as an empty text.
    board(0).setSerial(std::vector<uint8_t>(16, 0xFF));
    ASSERT_EQ(MvGetSerialNumber(h, buffer.data()), 0);
    EXPECT_TRUE(bufferHolds(""));

    // All 16 bytes are in use, so the record holds no end mark and the library has to supply the
    // terminator.
    board(0).setSerial(std::vector<uint8_t>(16, 'S'));
    ASSERT_EQ(MvGetSerialNumber(h, buffer.data()), 0);
    EXPECT_TRUE(bufferHolds(std::string(16, 'S')));

    // The text ends at the first 0xFF, so the 'C' behind it must not appear.
    board(0).setSerial(bytes({'A', 'B', 0xFF, 'C'}));
    ASSERT_EQ(MvGetSerialNumber(h, buffer.data()), 0);
    EXPECT_TRUE(bufferHolds("AB"));
    const auto control = completed(board(0).events(), Kind::Control);
    ASSERT_FALSE(control.empty());
    EXPECT_EQ(control.back().setup.requestType, 0xC0);
    EXPECT_EQ(control.back().setup.request, 8);
    // The record's size is asked for in both value and length, even when the text is shorter.
    EXPECT_EQ(control.back().setup.value, 16);
    EXPECT_EQ(control.back().setup.length, 16);
}

TEST_F(Identity, DerivateIdAndInfo)
{
    const int h = openOne();
    struct Case {
        int first;
        int id;          // -1: the negative-overflow failure
    };
    // The first byte is taken as a signed 8-bit number: 0x7F is 127, but 0x80 is -128, which the
    // conversion refuses. The caller's id then keeps its -99.
    for (const Case& c : {Case{0x05, 5}, Case{0x7F, 127}, Case{0x80, -1}, Case{0xFF, -1}}) {
        board(0).setDerivate(bytes({c.first, 'A', 'B', 'C'}));
        int id = -99;
        const int result = MvGetDerivateId(h, &id);
        if (c.id < 0) {
            EXPECT_EQ(text(result), "bad numeric conversion: negative overflow");
            EXPECT_EQ(id, -99);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(id, c.id);
        }
        // The text starts after the id byte and can be read even when the id itself is refused.
        ASSERT_EQ(MvGetDerivateInfo(h, buffer.data()), 0);
        EXPECT_TRUE(bufferHolds("ABC"));
    }
}

TEST_F(Identity, FirmwareVersionIsSigned)
{
    const int h = openOne();
    struct Case {
        std::array<uint8_t, 4> record;
        int major, minor;
    };
    // Both numbers are signed bytes, so 0xFF reads as -1 and 0x80 as -128. The third output is 0
    // even for the record whose third byte is 3.
    for (const Case& c : {Case{{1, 2, 3, 4}, 1, 2}, Case{{0xFF, 0x80, 0, 0}, -1, -128}}) {
        board(0).setFirmwareVersion(c.record);
        int major = 9, minor = 9, third = 9;
        ASSERT_EQ(MvGetFirmwareVersion(h, &major, &minor, &third), 0);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(third, 0);
    }
}

TEST_F(Identity, UserIdRoundTripAndLimit)
{
    const int h = openOne();
    // The longest id allowed: the record has 64 bytes, and the last must stay 0xFF to mark the
    // end.
    const std::string longest(63, 'u');
    ASSERT_EQ(MvSetUserId(h, longest.c_str()), 0);
    const auto record = board(0).userIdRecord();
    EXPECT_TRUE(std::equal(longest.begin(), longest.end(), record.begin()));
    EXPECT_EQ(record[63], 0xFF);
    ASSERT_EQ(MvGetUserId(h, buffer.data()), 0);
    EXPECT_TRUE(bufferHolds(longest));

    // Setting an empty id erases the old one: all 64 bytes go back to 0xFF, so nothing of the 63
    // characters remains.
    ASSERT_EQ(MvSetUserId(h, ""), 0);
    std::array<uint8_t, 64> unwritten;
    unwritten.fill(0xFF);
    EXPECT_EQ(board(0).userIdRecord(), unwritten);
    ASSERT_EQ(MvGetUserId(h, buffer.data()), 0);
    EXPECT_TRUE(bufferHolds(""));

    // Clears the earlier writes from the record, so that its being empty below proves the long id
    // was refused before any request.
    board(0).clearRecord();
    MvSetLogLevel(3);
    testing::internal::CaptureStdout();
    const int id = MvSetUserId(h, std::string(64, 'v').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DBG:   Set user id.\nERR: User id is limited to 63 bytes.\n");
    EXPECT_EQ(message(id), "User id is limited to 63 bytes.");
    EXPECT_TRUE(board(0).events().empty());

    // Level 0 silences the debug and the error line alike, while the call still returns an error
    // id.
    MvSetLogLevel(0);
    testing::internal::CaptureStdout();
    EXPECT_NE(MvSetUserId(h, std::string(64, 'v').c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A record cut short is no record: the call fails and the caller's buffer
// keeps what it held.
TEST_F(Identity, ShortReplyIsAnErrorAndLeavesTheCallersMemoryAlone)
{
    const int h = openOne();
    board(0).setSerial(std::vector<uint8_t>(16, 'S'));
    mvsim::FaultRule rule;
    rule.op = mvsim::FaultOp::Control;
    rule.request = 8;
    rule.kind = mvsim::FaultKind::ShortReply;
    rule.count = 5;
    board(0).addFault(rule);
    const std::vector<char> before = buffer;
    EXPECT_EQ(message(MvGetSerialNumber(h, buffer.data())), "Short reply to control request 8: 5 of 16 bytes.");
    EXPECT_EQ(buffer, before);
    // The rule is spent, so the same call now delivers the full record.
    ASSERT_EQ(MvGetSerialNumber(h, buffer.data()), 0);
    EXPECT_TRUE(bufferHolds(std::string(16, 'S')));
}

TEST_F(Identity, FailedRequestLeavesTheCallersMemoryAlone)
{
    const int h = openOne();
    // Arms one stall without naming a request, so it hits whichever control request comes next. It
    // is called anew before each call under test.
    const auto failNextRequest = [&] {
        mvsim::FaultRule rule;
        rule.op = mvsim::FaultOp::Control;
        rule.kind = mvsim::FaultKind::Stall;
        board(0).addFault(rule);
    };
    const std::vector<char> before = buffer;
    int major = 7, minor = 7, third = 7, derivate = 7;
    failNextRequest();
    EXPECT_EQ(text(MvGetSerialNumber(h, buffer.data())), "Failed control transfer: LIBUSB_ERROR_PIPE");
    failNextRequest();
    EXPECT_NE(MvGetDerivateInfo(h, buffer.data()), 0);
    failNextRequest();
    EXPECT_NE(MvGetUserId(h, buffer.data()), 0);
    failNextRequest();
    EXPECT_NE(MvGetFirmwareVersion(h, &major, &minor, &third), 0);
    failNextRequest();
    EXPECT_NE(MvGetDerivateId(h, &derivate), 0);
    EXPECT_EQ(buffer, before);
    // Four untouched values of 7 add up to 28.
    EXPECT_EQ(major + minor + third + derivate, 28);
    EXPECT_EQ(MvGetSerialNumber(h, buffer.data()), 0); // the board answers again
}

TEST_F(Identity, DebugLines)
{
    const int h = openOne();
    MvSetLogLevel(3);
    // One variable takes every number, since only the log lines and their order are checked.
    int n;
    testing::internal::CaptureStdout();
    MvGetFirmwareVersion(h, &n, &n, &n);
    MvGetSerialNumber(h, buffer.data());
    MvGetDerivateId(h, &n);
    MvGetDerivateInfo(h, buffer.data());
    MvGetUserId(h, buffer.data());
    MvSetUserId(h, "x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DBG:   Read firmware version.\nDBG:   Read serial number.\n"
                                                      "DBG:   Read derivate id.\nDBG:   Read derivate info.\n"
                                                      "DBG:   Read user id.\nDBG:   Set user id.\n");
}

} // namespace
