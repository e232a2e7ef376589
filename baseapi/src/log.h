// Log lines on standard output: "ERR: ", "WRN: " or "DBG: ", the message and a
// newline, flushed.  LogLevel is read without a lock, as an atomic, because
// applications may write the exported variable from any thread.
#pragma once

#include <string>

namespace mv {

enum class LogKind { Error = 0, Warning = 1, Debug = 2 };

// True when a line of this kind would be written at the current LogLevel.
bool logEnabled(LogKind kind);

// Writes a whole line when the level asks for it.  Lines of different threads
// never mix: each is composed first, then written and flushed under one lock.
void logLine(LogKind kind, const std::string& message);

int currentLogLevel();
void storeLogLevel(int level);

} // namespace mv
