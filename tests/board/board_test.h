// Base of the tests that drive the library against virtual boards: each test
// gets fresh boards, and the library is cleaned up after it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "morvane.h"
#include "virtual_board_test.h"

class BoardTest : public mvsim::VirtualBoardTest {
protected:
    void TearDown() override
    {
        MvCleanup();
        MvSetLogLevel(2);
        mvsim::VirtualBoardTest::TearDown();
    }

    // Makes n default boards, each with its own serial, starts the library and
    // opens them all.  The result is in board order: handles[i] is board(i)
    // (the bus may list the boards in another order).
    std::vector<int> openBoards(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            addBoard(mvsim::BoardConfig::withSerial("MVTEST" + std::to_string(i)));
        EXPECT_EQ(MvInit(), 0);
        int count = -1;
        EXPECT_EQ(MvEnumerate(mvsim::DefaultVendorId, mvsim::DefaultProductId, &count), 0);
        EXPECT_EQ(count, static_cast<int>(n));
        std::vector<int> handles(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            int handle = 0;
            EXPECT_EQ(MvOpen(static_cast<int>(i), &handle), 0);
            std::vector<char> serial(MV_TEXT_BUFFER_SIZE);
            EXPECT_EQ(MvGetSerialNumber(handle, serial.data()), 0);
            const std::size_t index = std::stoul(std::string(serial.data()).substr(6));
            EXPECT_LT(index, n);
            handles.at(index) = handle;
        }
        for (std::size_t i = 0; i < n; ++i)
            board(i).clearRecord();
        return handles;
    }

    int openOne() { return openBoards(1).front(); }

    // The text of an error id; "" for success.
    static std::string text(int id)
    {
        if (id == 0)
            return "";
        std::vector<char> buffer(MV_TEXT_BUFFER_SIZE, 'x');
        MvGetLastErrorText(id, buffer.data());
        return buffer.data();
    }

    // The message part of a text in the error format "message [file:line]".
    static std::string message(int id)
    {
        const std::string full = text(id);
        const auto bracket = full.rfind(" [");
        return bracket == std::string::npos ? full : full.substr(0, bracket);
    }

    // Events of one kind that completed.
    static std::vector<mvsim::Event> completed(const std::vector<mvsim::Event>& events, mvsim::Event::Kind kind)
    {
        std::vector<mvsim::Event> result;
        for (const auto& e : events)
            if (e.kind == kind && e.status == mvsim::UsbStatus::Ok)
                result.push_back(e);
        return result;
    }

    static double secondsSince(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};
