#pragma once
// A real NTP server for tests: chronyd on 127.0.0.1, on a free UDP port,
// serving the system clock at stratum 10 ("local stratum 10"). It never
// touches the system clock (-x), opens no command socket, and keeps its
// configuration, pid file, drift file and log in a temporary folder of its
// own. As root it keeps root's rights (so it can write that folder); as any
// other user it runs unprivileged (-U).
//
// Use: construct, start(), point the library at server() (the
// "media.dash.sntp-server" setting takes that form), and let the destructor
// stop chronyd and remove the folder. A chronyd left behind by a crashed
// test exits on its own after `lifetimeSeconds`.
//
// Add tests/support/ChronyServer.cpp to the test's SOURCES.
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace android {
namespace testing_support {

class ChronyServer {
public:
    explicit ChronyServer(int lifetimeSeconds = 300);
    ~ChronyServer();
    ChronyServer(const ChronyServer&) = delete;
    ChronyServer& operator=(const ChronyServer&) = delete;

    // Starts chronyd and waits (at most `readyTimeoutMs`) until it answers
    // an NTP request with a synchronised server reply. False, with the
    // reason and chronyd's log in `*error`, when chronyd is not installed,
    // exits, or does not answer.
    bool start(std::string* error, int readyTimeoutMs = 5000);

    // Stops chronyd (SIGTERM, then SIGKILL after 2 s). Also done by the
    // destructor.
    void stop();

    bool running() const { return mPid > 0; }
    uint16_t port() const { return mPort; }
    // "127.0.0.1:PORT".
    std::string server() const;
    // What chronyd printed so far.
    std::string log() const;

    // The chronyd executable (PATH, then /usr/sbin and /sbin), or "".
    static std::string findChronyd();

private:
    bool launch(const std::string& chronyd, std::string* error);
    bool waitUntilServing(int timeoutMs, std::string* error);
    bool exited();

    const int mLifetimeSeconds;
    std::string mDir;
    uint16_t mPort = 0;
    pid_t mPid = -1;
};

}  // namespace testing_support
}  // namespace android
