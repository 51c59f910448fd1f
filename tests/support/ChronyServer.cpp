/*
 * Runs a private chronyd on a loopback UDP port, so that tests have a real NTP server to ask.
 * start() finds the program, makes a temporary folder and then, up to three times, picks a port,
 * launches chronyd and probes it until it answers as a synchronised server. The process id is the
 * shared state: it is positive while there is a child to reap and -1 once exited() or stop() has
 * reaped it. The folder holds configuration and log, is kept across attempts and goes only with
 * the object, so log() still works after stop().
 */
#include "support/ChronyServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; launch() passes it on so that chronyd gets the
// environment of the test.
extern char** environ;

namespace android {
namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// A UDP port on 127.0.0.1 that was free a moment ago.
uint16_t freeUdpPort() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    // sin_port stays 0, which makes bind pick a free port; getsockname then reads back which one.
    // A return of 0 means failure.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out);
}

// One NTP client request to 127.0.0.1:`port`; true when a server reply
// (mode 4) with a synchronised clock (leap indicator not 3, stratum 1-15)
// answers it within `timeoutMs`.
bool probe(uint16_t port, int timeoutMs) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // 0x1B is 00 011 011 in bits: leap indicator 0, version 3, mode 3 (client). The other bytes of
    // the request may stay zero.
    uint8_t packet[48] = {0x1B};
    packet[47] = 0x5A;  // a transmit timestamp to be echoed
    bool ok = false;
    // Connecting a UDP socket sends nothing; it fixes the peer, so that only datagrams from this
    // port are received. If nobody listens, poll can wake up for an error; recv then returns -1
    // and the length check below fails.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::send(fd, packet, sizeof(packet), 0) == static_cast<ssize_t>(sizeof(packet))) {
        pollfd p{fd, POLLIN, 0};
        uint8_t reply[512];
        if (::poll(&p, 1, timeoutMs) == 1) {
            ssize_t n = ::recv(fd, reply, sizeof(reply), 0);
            // The low three bits are the mode and the top two the leap indicator: 0x1C gives 4 and
            // 0 and passes, 0xDC gives 4 and 3 and fails. A server copies the transmit timestamp
            // (bytes 40-47) into the origin timestamp (bytes 24-31), so the 0x5A sent at 47
            // returns at 31.
            ok = n >= 48 && (reply[0] & 7) == 4 && (reply[0] >> 6) != 3 && reply[1] >= 1 &&
                 reply[1] <= 15 && reply[31] == 0x5A;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

ChronyServer::ChronyServer(int lifetimeSeconds) : mLifetimeSeconds(lifetimeSeconds) {}

ChronyServer::~ChronyServer() {
    // chronyd writes into the folder, so it has to be gone before the folder is removed.
    stop();
    if (!mDir.empty()) {
        // The overload with an error code reports a failed removal instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(mDir, ignored);
    }
}

std::string ChronyServer::findChronyd() {
    std::vector<std::string> dirs;
    if (const char* path = getenv("PATH")) {
        std::stringstream in(path);
        std::string dir;
        while (std::getline(in, dir, ':')) dirs.push_back(dir);
    }
    // The PATH of an ordinary user often lacks the sbin folders, so they are tried last.
    dirs.push_back("/usr/sbin");
    dirs.push_back("/sbin");
    for (const std::string& dir : dirs) {
        std::string candidate = dir + "/chronyd";
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::string ChronyServer::server() const {
    return "127.0.0.1:" + std::to_string(mPort);
}

std::string ChronyServer::log() const {
    std::ifstream in(mDir + "/chronyd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes to *error on failure, so error must not be null. Only a chronyd that does not come to
// serve is retried; a failed launch ends the call at once.
bool ChronyServer::start(std::string* error, int readyTimeoutMs) {
    const std::string chronyd = findChronyd();
    if (chronyd.empty()) {
        *error = "chronyd not found (scripts/bootstrap.sh installs chrony)";
        return false;
    }
    if (mDir.empty()) {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char folder[] = "/tmp/dash-chrony-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            *error = std::string("mkdtemp: ") + strerror(errno);
            return false;
        }
        mDir = folder;
    }
    // Another process may take the port between our probe and chronyd's
    // bind: try a few ports.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!launch(chronyd, error)) return false;
        if (waitUntilServing(readyTimeoutMs, error)) return true;
        // Reaps the child before the next launch() overwrites its process id.
        stop();
    }
    *error += "\nchronyd log:\n" + log();
    return false;
}

// True means only that the process was created. A chronyd that rejects its configuration or cannot
// bind is noticed later, in waitUntilServing().
bool ChronyServer::launch(const std::string& chronyd, std::string* error) {
    mPort = freeUdpPort();
    if (mPort == 0) {
        *error = "no free UDP port";
        return false;
    }
    const std::string conf = mDir + "/chronyd.conf";
    std::ostringstream text;
    // "local stratum 10" lets chronyd serve its own clock as synchronised without any upstream
    // source; probe() accepts strata 1 to 15.
    text << "port " << mPort << "\n"
         << "bindaddress 127.0.0.1\n"
         << "allow 127.0.0.1\n"
         << "local stratum 10\n"
         << "cmdport 0\n"
         << "bindcmdaddress /\n"  // no command socket
         << "pidfile " << mDir << "/chronyd.pid\n"
         << "driftfile " << mDir << "/chronyd.drift\n";
    if (!writeFile(conf, text.str())) {
        *error = "cannot write " + conf;
        return false;
    }
    const std::string lifetime = std::to_string(mLifetimeSeconds);
    // -x leaves the system clock alone, and -d keeps chronyd in the foreground, so the spawned
    // process id stays the right one to signal. -t makes it exit by itself after the lifetime,
    // even if the test dies before stop().
    std::vector<std::string> args = {chronyd, "-x", "-d", "-4", "-t", lifetime, "-f", conf};
    if (::geteuid() == 0) {
        // chronyd would switch to its own user, which cannot write our folder.
        args.insert(args.begin() + 1, {"-u", "root"});
    } else {
        // -U skips chronyd's check for root. Inserting at index 1 keeps the program path as the
        // first argument.
        args.insert(args.begin() + 1, "-U");
    }
    // The pointers refer to the strings in args, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string logPath = mDir + "/chronyd.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier attempts for the error text of start().
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in the order added: stderr follows stdout only because stdout already points
    // to the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
    const int rc = posix_spawn(&pid, chronyd.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        *error = std::string("cannot start chronyd: ") + strerror(rc);
        return false;
    }
    mPid = pid;
    return true;
}

bool ChronyServer::waitUntilServing(int timeoutMs, std::string* error) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        // Checked before each probe so that a chronyd that failed early ends the wait at once.
        if (exited()) {
            *error = "chronyd exited before serving time";
            return false;
        }
        if (probe(mPort, 100)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = "chronyd did not serve time within " + std::to_string(timeoutMs) + " ms";
    return false;
}

bool ChronyServer::exited() {
    if (mPid <= 0) return true;
    int status = 0;
    // WNOHANG returns 0 while the child runs. Once it is reaped the system may reuse the id, so it
    // is forgotten here and stop() cannot signal a stranger.
    if (::waitpid(mPid, &status, WNOHANG) == mPid) {
        mPid = -1;
        return true;
    }
    return false;
}

void ChronyServer::stop() {
    // Makes repeated calls harmless; kill with 0 or -1 would reach a whole group of processes.
    if (mPid <= 0) return;
    ::kill(mPid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
        if (exited()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(mPid, SIGKILL);
    ::waitpid(mPid, nullptr, 0);
    // SIGKILL cannot be ignored, so the blocking wait above ends and the id is free to be
    // forgotten.
    mPid = -1;
}

}  // namespace testing_support
}  // namespace android
