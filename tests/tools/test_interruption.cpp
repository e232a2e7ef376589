// mvtool's streaming commands stopped by SIGINT or SIGTERM: each ends at a
// piece boundary, says how far it came and what the file holds, and exits
// 128 + the signal.  Slow links keep every command busy long enough for the
// signal to arrive while it works.
#include <sys/stat.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "mvtool_run.h"

namespace {

using mvtooltest::Result;
using mvtooltest::Scratch;
using mvtooltest::underLauncher;

// The bytes the tool (the shell's process after exec) has read.  The count
// of a process takes in those of the children it reaped: it is counted from
// the shell's figure at the start, $base.
const std::string ReadBytes = "$(( $(sed -n 's/^rchar: //p' /proc/$$/io) - base ))";

struct SignalCase {
    const char* name;
    const char* launcher;
    const char* prepare;   // shell line run first
    std::string started;   // shell condition: the command is busy now
    const char* command;   // run in the shell's place, so that $$ is the tool
    const char* signal;    // INT or TERM
    int status;
    const char* err;       // expected in standard error
    const char* out;       // expected in standard output
    const char* heldFile;  // whose size the message gives after "holds the", or nullptr
};

const SignalCase cases[] = {
    {"ReadIntoAFile", "--boards 1 --link-rate 20", "true", "[ -s out.bin ]", "$MVTOOL read 0 64MiB -o out.bin", "INT",
     130, "mvtool read: interrupted by SIGINT: ", "", "out.bin"},
    {"ReadIntoAFileTerminated", "--boards 1 --link-rate 20", "true", "[ -s out.bin ]",
     "$MVTOOL read 0 64MiB -o out.bin", "TERM", 143, "mvtool read: interrupted by SIGTERM: ", "", "out.bin"},
    {"WriteFromAFile", "--boards 1 --link-rate 20", "head -c 64M /dev/zero > in.bin", "[ " + ReadBytes + " -gt 4194304 ]",
     "$MVTOOL write 0 -i in.bin", "TERM", 143, " bytes written from 0x00000000 on; in.bin holds 67108864 bytes\n", "",
     nullptr},
    {"WriteFromStandardInputThatWaits", "--boards 1",
     // The shell holds the FIFO open while the writer and the tool open it,
     // so that neither waits for the other.
     "mkfifo p && exec 3<>p\n{ head -c 1M /dev/zero; sleep 8; } > p 2>/dev/null &",
     "[ " + ReadBytes + " -ge 1048576 ]",
     "$MVTOOL write 0 -i - < p 3<&-", "INT", 130,
     "mvtool write: interrupted by SIGINT: 1048576 bytes written from 0x00000000 on; standard input gave 1048576 bytes\n",
     "", nullptr},
    {"CaptureGivesItsSummary", "--boards 1 --link-rate 20", "true", "[ -s cap.bin ]",
     "$MVTOOL capture 0 --seconds 60 -o cap.bin", "INT", 130, "mvtool capture: interrupted by SIGINT: captured ",
     "longest gap between two reads", "cap.bin"},
    {"CaptureTerminated", "--boards 1 --link-rate 20", "true", "[ -s cap.bin ]",
     "$MVTOOL capture 0 --seconds 60 -o cap.bin", "TERM", 143, "mvtool capture: interrupted by SIGTERM: captured ",
     "captured ", "cap.bin"},
    {"ProgramCompletesTheConfiguration", "--boards 1 --link-rate 20", "head -c 32M /dev/zero > design.bin",
     "[ " + ReadBytes + " -gt 1048576 ]", "$MVTOOL program design.bin", "TERM", 143,
     "mvtool program: interrupted by SIGTERM: the configuration had begun and was completed: board 0 took all "
     "33554432 bytes of design.bin\n",
     "", nullptr},
    // Board 0 leaves its third request unanswered for 5 s: the signal comes
    // 2 s after the image was read, while the tool waits, and board 1 is not
    // started.
    {"LoadFwStartsNoBoardAfterIt", "--boards 0 --bootloader-boards 2 --fault board=0:control:0xa0@3=timeout",
     "head -c 64K /dev/zero > code.bin && $MVTOOL -q make-fw-image fw.img --entry 0x40000000 "
     "--section 0x40000000:code.bin",
     "[ " + ReadBytes + " -ge 65536 ] && sleep 2", "$MVTOOL --timeout 5000 load-fw fw.img", "INT", 130,
     "bytes of fw.img's sections sent to boot-loader board 1, which was not started\n", "", nullptr},
};

void PrintTo(const SignalCase& c, std::ostream* out)
{
    *out << c.name;
}

class Interruption : public testing::TestWithParam<SignalCase> {};

TEST_P(Interruption, StopsAtAPieceAndSaysHowFarItCame)
{
    const SignalCase& c = GetParam();
    const Scratch scratch;
    const std::string script = std::string(c.prepare) + "\nbase=$(sed -n 's/^rchar: //p' /proc/$$/io)\n" +
                               "( for i in $(seq 400); do " + c.started +
                               " && break; sleep 0.05; done; kill -" + c.signal + " $$ ) &\nexec " + c.command;
    const Result run = underLauncher(scratch, c.launcher, script);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("started firmware"), std::string::npos) << run.err;
    if (!c.heldFile)
        return;
    std::smatch held;
    ASSERT_TRUE(std::regex_search(run.err, held, std::regex(" holds (the )?([0-9]+) bytes"))) << run.err;
    struct stat file {};
    ASSERT_EQ(stat(scratch.file(c.heldFile).c_str(), &file), 0);
    EXPECT_EQ(std::to_string(file.st_size), held[2].str());
    EXPECT_GT(file.st_size, 0);
}

INSTANTIATE_TEST_SUITE_P(Mvtool, Interruption, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

} // namespace
