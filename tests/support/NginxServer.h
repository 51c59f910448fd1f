#pragma once
// A real nginx on a free loopback port, serving a folder, for as long as the
// object lives. It runs as a child process in the foreground ("daemon off")
// with a configuration written to a temporary folder of its own, which also
// holds its logs; it works as root (the workers then stay root, so they
// can read what the test wrote) and as a normal user.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace dashtest {

class NginxServer {
public:
    // Serves `root` (an absolute path), and each folder of `aliases` under
    // its URL prefix ("/samples/" -> "/path/samples/"). ok() tells whether
    // nginx answers.
    explicit NginxServer(const std::string& root,
                         const std::vector<std::pair<std::string, std::string>>& aliases = {});
    ~NginxServer();

    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool ok() const { return mPid > 0; }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    int port() const { return mPort; }
    // The request lines nginx logged so far ("GET /a.m4s HTTP/1.1" and the
    // Range header), one per line.
    std::string accessLog() const;
    // Why ok() is false.
    const std::string& error() const { return mError; }

private:
    bool startOnce();
    void stop();

    std::string mRoot;
    std::vector<std::pair<std::string, std::string>> mAliases;
    std::string mDir;  // configuration, logs, pid file
    int mPort = 0;
    pid_t mPid = -1;
    std::string mError;
};

// A fresh temporary folder, removed with everything in it when the object
// dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

// Writes `text` to `path`; false on failure.
bool writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// Copies the regular files of `from` into `to` (not recursive).
bool copyFolder(const std::string& from, const std::string& to);

// A loopback TCP port nobody listens on right now.
int freeLoopbackPort();

}  // namespace dashtest
