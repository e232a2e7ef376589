#include "failure_report.h"

#include <iostream>

#include "json_output.h"

namespace mvtool {

bool wantsJson(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--")
            return false;
        if (word == "--json")
            return true;
    }
    return false;
}

void writeFailureJson(std::ostream& out, const std::string& command, const std::string& text, int status)
{
    const std::size_t split = text.find(": ");
    Json report{{"command", command.empty() ? Json() : Json(command)},
                {"error", text.substr(0, split)},
                {"cause", split == std::string::npos ? Json() : Json(text.substr(split + 2))},
                {"exit_status", status}};
    try {
        writeJson(out, report);
        out.flush();
    } catch (const std::exception& error) {
        std::cerr << "mvtool: writing the JSON report: " << error.what() << "\n";
    }
}

void reportFailure(std::ostream* json, const std::string& command, const std::string& text, int status)
{
    std::cerr << "mvtool " << command << ": " << text << "\n";
    if (json)
        writeFailureJson(*json, command, text, status);
}

} // namespace mvtool
