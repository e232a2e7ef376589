#include "log.h"

#include <atomic>
#include <iostream>
#include <mutex>

#include "morvane.h"

namespace mv {
namespace {

const char* prefix(LogKind kind)
{
    switch (kind) {
    case LogKind::Error: return "ERR: ";
    case LogKind::Warning: return "WRN: ";
    case LogKind::Debug: return "DBG: ";
    }
    return "";
}

} // namespace

int currentLogLevel()
{
    return std::atomic_ref<int>(LogLevel).load(std::memory_order_relaxed);
}

void storeLogLevel(int level)
{
    std::atomic_ref<int>(LogLevel).store(level, std::memory_order_relaxed);
}

// ERR above 0, WRN above 1, DBG above 2.
bool logEnabled(LogKind kind)
{
    return currentLogLevel() > static_cast<int>(kind);
}

void logLine(LogKind kind, const std::string& message)
{
    if (!logEnabled(kind))
        return;
    std::string line = prefix(kind);
    line += message;
    line += '\n';
    // One write per line: std::cout alone keeps characters whole, not lines.
    static std::mutex output;
    const std::scoped_lock lock(output);
    std::cout << line << std::flush;
}

} // namespace mv
