/*
 * Runs an nginx child process on a loopback port for a test and holds small file, folder and port
 * helpers. The constructor makes a private folder, then startOnce() picks a port, writes the
 * configuration, spawns nginx and polls until the port accepts a connection. mPid is set only at
 * that point, and ok() reads nothing else. The destructor has to stop nginx before it removes the
 * folder, because the logs and the pid file live there.
 */
#include "support/NginxServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace dashtest {

namespace fs = std::filesystem;

namespace {

bool canConnect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

std::string nginxBinary() {
    // The fixed paths come first so that a PATH without the sbin folders still finds nginx; the
    // bare name leaves the search to posix_spawnp.
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
        if (::access(candidate, X_OK) == 0) return candidate;
    }
    return "nginx";
}

std::string config(const std::string& dir, const std::string& root,
                   const std::vector<std::pair<std::string, std::string>>& aliases, int port) {
    std::ostringstream c;
    // Workers of a root master would become "nobody" and could not read a
    // test's private folders.
    if (geteuid() == 0) c << "user root root;\n";
    // Everything nginx writes goes under `dir`, so a normal user can run it and servers running
    // side by side share no files.
    c << "worker_processes 1;\n"
      << "error_log " << dir << "/error.log warn;\n"
      << "pid " << dir << "/nginx.pid;\n"
      << "events { worker_connections 256; }\n"
      << "http {\n"
      << "  types { application/dash+xml mpd; video/mp4 mp4 m4s; audio/mp4 m4a; video/mp2t ts; }\n"
      << "  default_type application/octet-stream;\n"
      << "  log_format requests '$request $http_range';\n"
      << "  access_log " << dir << "/access.log requests;\n"
      << "  client_body_temp_path " << dir << "/body;\n"
      << "  proxy_temp_path " << dir << "/proxy;\n"
      << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
      << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
      << "  scgi_temp_path " << dir << "/scgi;\n"
      << "  sendfile on;\n"
      << "  keepalive_requests 100000;\n"
      << "  server {\n"
      << "    listen 127.0.0.1:" << port << ";\n"
      << "    root " << root << ";\n";
    for (const auto& [prefix, folder] : aliases) {
        // nginx puts the alias in place of the matched prefix, so both need the closing slash:
        // "/samples/" with folder "/data/s" maps "/samples/a.mp4" to "/data/s/a.mp4".
        c << "    location " << prefix << " { alias " << folder << "/; }\n";
    }
    c << "  }\n"
      << "}\n";
    return c.str();
}

}  // namespace

// Binding to port 0 makes the kernel choose a free port, which getsockname() then reads back. The
// socket is closed before the return, so the port is not reserved for the caller. Returns 0 on
// failure.
int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

NginxServer::NginxServer(const std::string& root,
                         const std::vector<std::pair<std::string, std::string>>& aliases)
    : mRoot(root), mAliases(aliases) {
    // mkdtemp() writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/dash-nginx-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        mError = "cannot make a temporary folder";
        return;
    }
    mDir = pattern;
    // Another process may take the free port first: try a few.
    for (int attempt = 0; attempt < 5 && !ok(); ++attempt) startOnce();
}

NginxServer::~NginxServer() {
    stop();
    std::error_code ignored;
    if (!mDir.empty()) fs::remove_all(mDir, ignored);
}

// One attempt on a new port. On failure mPid stays -1, no child is left behind and mError tells
// the reason.
bool NginxServer::startOnce() {
    mPort = freeLoopbackPort();
    if (mPort == 0 || !writeFile(mDir + "/nginx.conf", config(mDir, mRoot, mAliases, mPort))) {
        mError = "cannot write the nginx configuration";
        return false;
    }
    std::string binary = nginxBinary();
    std::string conf = mDir + "/nginx.conf";
    std::string errorLog = mDir + "/error.log";
    // "daemon off;" keeps the master in the foreground, so the spawned pid is the one to wait for
    // and to signal. "-e" sends even the errors from before the configuration is read to the log
    // that mError quotes.
    const char* argv[] = {binary.c_str(), "-p", mDir.c_str(), "-c", conf.c_str(),
                          "-e", errorLog.c_str(), "-g", "daemon off;", nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, binary.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        mError = "cannot start nginx";
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG this gives 0 while the child runs and its pid once it has exited, which
        // also reaps it. A child that dies early thus ends the attempt at once instead of after
        // five seconds.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            mError = "nginx exited: " + readFile(errorLog);
            return false;
        }
        if (canConnect(mPort)) {
            mPid = pid;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // mPid was not set, so stop() would not know this child: it is killed and reaped here.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    mError = "nginx did not answer";
    return false;
}

void NginxServer::stop() {
    // Also guards the kill() below, where a pid of -1 would signal every process the user may
    // signal.
    if (mPid <= 0) return;
    // SIGTERM is nginx's fast shutdown: the master ends its workers first.
    kill(mPid, SIGTERM);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(mPid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // After five seconds the child is killed outright; the blocking wait then reaps it.
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    mPid = -1;
}

std::string NginxServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

std::string NginxServer::accessLog() const {
    return readFile(mDir + "/access.log");
}

TempDir::TempDir() {
    char pattern[] = "/tmp/dash-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) mPath = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!mPath.empty()) fs::remove_all(mPath, ignored);
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Files of the same name in `to` are overwritten. The first failed copy ends the work and leaves
// the earlier copies in place; a `from` that cannot be opened gives false.
bool copyFolder(const std::string& from, const std::string& to) {
    std::error_code err;
    fs::create_directories(to, err);
    for (const auto& entry : fs::directory_iterator(from, err)) {
        if (!entry.is_regular_file()) continue;
        fs::copy_file(entry.path(), fs::path(to) / entry.path().filename(),
                      fs::copy_options::overwrite_existing, err);
        if (err) return false;
    }
    return !err;
}

}  // namespace dashtest
