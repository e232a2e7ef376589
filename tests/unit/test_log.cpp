#include "log.h"

#include <string>

#include <gtest/gtest.h>

#include "morvane.h"

int LogLevel = 2;

namespace {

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

TEST(Log, PieceByPieceLine)
{
    mv::storeLogLevel(3);
    testing::internal::CaptureStdout();
    mv::beginLogLine(mv::LogKind::Debug) << "  Set timeout to " << 4294967295u << " ms.";
    mv::endLogLine();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DBG:   Set timeout to 4294967295 ms.\n");
    mv::storeLogLevel(2);
}

} // namespace
