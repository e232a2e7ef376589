// The launcher's control channel: `morvane-sim ctl unplug B | plug B | add`
// run by COMMAND (or its children) reaches the running launcher through the
// Unix socket named by $MORVANE_SIM_CONTROL.  One request line, one answer
// line: "ok", "ok B" (add) or "error TEXT".  Clients are served side by
// side, each with a time of its own to send its request, so that one that
// connects and says nothing holds up neither the others nor the launcher's
// exit.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mvsim {

inline constexpr const char* ControlVariable = "MORVANE_SIM_CONTROL";

class ControlServer {
public:
    // Answers each request with handle(words): the answer after "ok"
    // (possibly empty), or throws std::exception whose text is the error.
    using Handler = std::function<std::string(const std::vector<std::string>& words)>;

    // Listens on path (removed again by the destructor).
    ControlServer(std::string path, Handler handle);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    const std::string& path() const { return path_; }

    // How long a client has from its connection to the end of its request
    // line; then it is answered with an error and let go.
    static constexpr std::chrono::seconds RequestTime{2};

private:
    void serve(std::stop_token stop);
    std::string answer(const std::string& request) const;

    std::string path_;
    Handler handle_;
    int listener_ = -1;
    std::jthread thread_;
};

// `morvane-sim ctl WORDS...`: sends the request, prints an answer's value on
// standard output and an error on standard error.  Returns the exit status:
// 0 done, 1 refused, 2 no launcher to talk to or a bad request.
int runControlClient(const std::vector<std::string>& words);

} // namespace mvsim
