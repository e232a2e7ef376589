// A failed command with --json: its text on standard error as always, and
// on standard output one JSON object a script can read, with what failed and
// why; the exit status is the same as without --json.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mvtool_run.h"

namespace {

using mvtooltest::Result;
using mvtooltest::Scratch;
using mvtooltest::underLauncher;

struct JsonFailure {
    const char* name;
    const char* launcher;
    const char* script;
    int status;
    const char* command;
    const char* error;
    const char* cause; // nullptr: null in the JSON
};

const JsonFailure cases[] = {
    {"LibraryFailure", "--boards 1 --fault bulk-in=timeout", "$MVTOOL --timeout 200 read-reg 0x10 --json", 1,
     "read-reg", "reading register 0x00000010",
     "Failed to read data from device (using bulk transfer).: LIBUSB_ERROR_TIMEOUT"},
    {"NoBoard", "--boards 0", "$MVTOOL info --json", 1, "info", "no board with ids 04b4:00f1 found", nullptr},
    {"ChoiceNeeded", "--boards 2", "$MVTOOL info --json", 2, "info", "2 boards with ids 04b4:00f1",
     "choose one with -d INDEX or -d serial=TEXT: 0 (MV000001), 1 (MV000002)"},
    {"BadOptionValue", "--boards 1", "$MVTOOL bench --read-only --json --seconds nan", 2, "bench", "--seconds",
     "'nan' is not a time of more than 0 and at most 3600 seconds (decimal, e.g. 2.5)"},
    {"UnknownOption", "--boards 1", "$MVTOOL list --json --all", 2, "list", "The following argument was not expected",
     "--all"},
    {"WaitTimedOut", "--boards 1", "$MVTOOL wait --serial NOPE --timeout 0.1 --json", 1, "wait",
     "no board with V:P 04b4:00f1 and serial NOPE within 0.1 s", nullptr},
};

void PrintTo(const JsonFailure& c, std::ostream* out)
{
    *out << c.name;
}

class JsonFailures : public testing::TestWithParam<JsonFailure> {};

TEST_P(JsonFailures, OneObjectOnStandardOutputTheTextOnStandardError)
{
    const JsonFailure& c = GetParam();
    const Scratch scratch;
    const Result run = underLauncher(scratch, c.launcher, c.script);
    EXPECT_EQ(run.status, c.status) << run.err;
    ASSERT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line: " << run.out;
    const auto report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report.at("command"), c.command);
    EXPECT_EQ(report.at("error"), c.error);
    EXPECT_EQ(report.at("cause"), c.cause ? nlohmann::json(c.cause) : nlohmann::json());
    EXPECT_EQ(report.at("exit_status"), c.status);
    const std::string text = c.cause ? std::string(c.error) + ": " + c.cause : c.error;
    EXPECT_NE(run.err.find(text), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Mvtool, JsonFailures, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<JsonFailure>& info) { return std::string(info.param.name); });

} // namespace
