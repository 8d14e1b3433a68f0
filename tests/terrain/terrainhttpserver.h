// A small HTTP/1.0 server for the download tests: it listens on 127.0.0.1 at a port the system
// picks (always free), answers GET requests from a table of paths on its own thread, and counts
// the requests it saw. A path may be served truncated: the header announces the whole body but
// the connection closes after part of it, or answered with a redirect. Unknown paths get 404.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace terraintest {

class HttpServer
{
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return m_nPort; }
    // "http://127.0.0.1:<port>"
    std::string base() const;
    // Serves body at path (e.g. "/3/0001/0001_0002.bil"); nSendBytes >= 0 sends only that many bytes.
    void Serve(const std::string& path, const std::string& body, long nSendBytes = -1);
    // Answers path with "302 Found" and that Location.
    void Redirect(const std::string& path, const std::string& location);
    int requestCount() const { return m_nRequests.load(); }
    std::vector<std::string> requestedPaths() const;

private:
    struct Entry
    {
        std::string body;
        long nSendBytes;
        std::string location;
    };
    void Run();
    void Handle(int fd);

    int m_listenFd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nRequests{0};
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
    std::vector<std::string> m_paths;
    std::thread m_thread;
};

} // namespace terraintest
