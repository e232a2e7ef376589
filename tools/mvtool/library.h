// The C interface seen from the tool: a started library, open boards and
// their identity, each closed again on every way out.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tool.h"

namespace mvtool {

// Raises LibraryError("ACTION: library's text") when result is an error id.
void check(int result, const std::string& action);

// MvInit for the lifetime of the object, MvCleanup after.  Sets the log
// level first: 0 unless -v (3).  The library's lines reach standard error
// (see result_output.h).
class Library {
public:
    explicit Library(const GlobalOptions& options);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // MvEnumerate with the global ids: the number of boards that are free.
    int enumerate();
    const GlobalOptions& options() const { return options_; }

private:
    const GlobalOptions& options_;
};

// One open board (MvOpen .. MvClose), with the global time-out applied.
class Board {
public:
    Board(Library& library, int index);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    int handle() const { return handle_; }
    int index() const { return index_; }
    std::string serial() const;

private:
    int handle_ = 0;
    int index_;
};

struct Identity {
    std::optional<int> index; // none for a board the library could not list
    bool inUse = false;       // could not be opened: nothing else is known
    std::string serial;
    int firmwareMajor = 0, firmwareMinor = 0;
    int derivateId = 0;
    std::string derivateInfo;
    std::string userId;
};

Identity readIdentity(const Board& board);
// The same, filling identity as it goes: after a failure it holds what was
// read before (the serial first).
void readIdentityInto(const Board& board, Identity& identity);

} // namespace mvtool
