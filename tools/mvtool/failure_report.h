// How a failed command reports: "mvtool COMMAND: TEXT" on standard error,
// and for a command line with --json also one JSON object on standard
// output, so that a script reading JSON learns why instead of reading
// nothing.  The exit status is the same either way.
#pragma once

#include <ostream>
#include <string>

namespace mvtool {

// A --json word on the command line, before any "--".
bool wantsJson(int argc, char** argv);

// The JSON of a failure of command (empty before a subcommand was known):
//   {"command": "read-reg", "error": "reading register 0x00000010",
//    "cause": "Failed to ...: LIBUSB_ERROR_TIMEOUT", "exit_status": 1}
// The tool's texts read "WHAT FAILED: WHY"; the text is split at its first
// ": ", and cause is null for a text that gives no why.
void writeFailureJson(std::ostream& out, const std::string& command, const std::string& text, int status);

// The text on standard error, and the JSON on json unless it is null.
void reportFailure(std::ostream* json, const std::string& command, const std::string& text, int status);

} // namespace mvtool
