#pragma once
// The stand-in portal (portal_server.py) on 127.0.0.1 for one test: started in a state folder of
// its own, stopped (and waited for) by the destructor, also when the test fails.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>

#include "tests/portal/portal_support.h"

namespace korvan::test {

class PortalServer {
public:
    PortalServer()
    {
        fs::create_directories(state_.path() / "notas");
        pid_ = fork();
        if (pid_ == 0) {
            // Output into a file: a test's pipe must not stay open in the server.
            const int out = ::open((state_.path() / "server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = ::open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            execlp("python3", "python3", kPortalServer.c_str(), state_.path().c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && !fs::exists(state_.path() / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        port_ = std::atoi(readFile(state_.path() / "port").c_str());
    }
    ~PortalServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    PortalServer(const PortalServer&) = delete;
    PortalServer& operator=(const PortalServer&) = delete;

    bool started() const { return port_ > 0; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string base() const { return "http://" + host(); }
    const fs::path& state() const { return state_.path(); }

    // An NF-e the portal knows.
    void addInvoice(const std::string& key, const std::string& xml) { writeFile(state() / "notas" / (key + ".xml"), xml); }
    void setConfig(const std::string& json) { writeFile(state() / "config.json", json); }
    // The requests so far, one per line.
    std::string log() const { return readFile(state() / "log.txt"); }
    int count(const std::string& fragment) const
    {
        const std::string l = log();
        int n = 0;
        for (size_t at = l.find(fragment); at != std::string::npos; at = l.find(fragment, at + 1)) ++n;
        return n;
    }
    std::string captcha() const { return readFile(state() / "captcha.txt"); }

private:
    TempDir state_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace korvan::test
