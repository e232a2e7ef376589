#include "model_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace mvsim {

namespace {

void writeAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a full disk costs the copy, never the run
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

ModelLines::ModelLines(const std::optional<std::string>& logPath)
{
    if (!logPath)
        return;
    log_ = ::open(logPath->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_ < 0)
        throw std::runtime_error("--model-log " + *logPath + ": " + std::strerror(errno));
}

ModelLines::~ModelLines()
{
    if (log_ >= 0)
        ::close(log_);
}

void ModelLines::say(unsigned board, const std::string& text)
{
    const std::string line = "morvane-sim: board " + std::to_string(board) + ": " + text + "\n";
    std::scoped_lock lock(mutex_);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (log_ >= 0)
        writeAll(log_, line);
}

} // namespace mvsim
