// Log lines on standard output: "ERR: ", "WRN: " or "DBG: ", the message and a
// newline, flushed.  LogLevel is read without a lock, as an atomic, because
// applications may write the exported variable from any thread.
#pragma once

#include <ostream>
#include <string>

namespace mv {

enum class LogKind { Error = 0, Warning = 1, Debug = 2 };

// True when a line of this kind would be written at the current LogLevel.
bool logEnabled(LogKind kind);

// Writes a whole line when the level asks for it.
void logLine(LogKind kind, const std::string& message);

// The stream and prefix for a line written piece by piece; the caller writes
// the message pieces, then calls endLogLine.  Only call when logEnabled.
std::ostream& beginLogLine(LogKind kind);
void endLogLine();

int currentLogLevel();
void storeLogLevel(int level);

} // namespace mv
