/*
 * Checks which kinds of line each log level lets through and that lines from many threads do not
 * mix. The tests capture standard output, write through mv::logLine and compare the text that
 * arrives. They share one global level, so a test that changes it sets it back to 2 before it
 * ends; the test of the default relies on that.
 */
#include "log.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "morvane.h"

// This test program defines the variable itself. The logging functions read it afresh, so a direct
// write takes effect at the next check.
int LogLevel = 2;

namespace {

// Writes one line of each kind and returns what got through. The level stays set afterwards, so
// the caller has to restore it.
std::string linesAt(int level)
{
    mv::storeLogLevel(level);
    testing::internal::CaptureStdout();
    mv::logLine(mv::LogKind::Error, "e");
    mv::logLine(mv::LogKind::Warning, "w");
    mv::logLine(mv::LogKind::Debug, "d");
    return testing::internal::GetCapturedStdout();
}

TEST(Log, ThresholdsPerLevel)
{
    struct Case {
        int level;
        const char* expected;
    };
    // Levels outside 0 to 3 act like the nearest end: -5 prints nothing, as 0 does, and 40 prints
    // everything, as 3 does.
    for (const Case& c : {Case{-5, ""}, Case{0, ""}, Case{1, "ERR: e\n"}, Case{2, "ERR: e\nWRN: w\n"},
                          Case{3, "ERR: e\nWRN: w\nDBG: d\n"}, Case{40, "ERR: e\nWRN: w\nDBG: d\n"}})
        EXPECT_EQ(linesAt(c.level), c.expected) << "level " << c.level;
    mv::storeLogLevel(2);
}

TEST(Log, DefaultLevelIsTwoAndDirectWritesCount)
{
    EXPECT_EQ(mv::currentLogLevel(), 2);
    LogLevel = 3; // applications may write the variable directly
    EXPECT_TRUE(mv::logEnabled(mv::LogKind::Debug));
    LogLevel = 2;
    EXPECT_FALSE(mv::logEnabled(mv::LogKind::Debug));
}

// Lines written by many threads at once come out whole: prefix, text and
// newline of one line are never split by another thread's output.
TEST(Log, LinesOfManyThreadsStayWhole)
{
    constexpr int Threads = 8;
    constexpr int LinesEach = 5000;
    const std::string padding(60, '.');
    mv::storeLogLevel(3);
    testing::internal::CaptureStdout();
    {
        // Leaving this block joins the writers before the output is read.
        std::vector<std::jthread> writers;
        for (int t = 0; t < Threads; ++t)
            writers.emplace_back([t, &padding] {
                for (int i = 0; i < LinesEach; ++i) {
                    const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
                    mv::logLine(mv::LogKind::Debug, text + padding);
                }
            });
    }
    const std::string output = testing::internal::GetCapturedStdout();
    mv::storeLogLevel(2);

    // Holds the line number expected next from each thread, and at the end the number of lines
    // seen from it.
    std::vector<int> nextLine(Threads, 0);
    std::istringstream lines(output);
    int malformed = 0;
    for (std::string line; std::getline(lines, line);) {
        int t = -1, i = -1;
        const bool numbered = std::sscanf(line.c_str(), "DBG: thread %d line %d", &t, &i) == 2;
        // The range check has to come before t is used as an index below.
        if (!numbered || t < 0 || t >= Threads ||
            line != "DBG: thread " + std::to_string(t) + " line " + std::to_string(i) + padding) {
            ++malformed;
            continue;
        }
        // Each thread's own lines keep their order.
        EXPECT_EQ(i, nextLine[static_cast<std::size_t>(t)]++) << "thread " << t;
    }
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(nextLine, std::vector<int>(Threads, LinesEach));
    EXPECT_EQ(output.back(), '\n');
}

} // namespace
