/*
 * Answers HTTP requests on one worker thread, which takes connections one after another and closes
 * each after at most one response. The constructor sets up the socket and learns the port before
 * it starts that thread, so base() can be used once the object exists. Serve and Redirect fill a
 * table from the test's thread and Handle looks paths up in it. m_mutex guards the table and the
 * list of seen paths; the stop flag and request counter are atomics.
 */
#include "terrainhttpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace terraintest {

HttpServer::HttpServer()
{
    m_listenFd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(m_listenFd, 16) == 0) {
        socklen_t len = sizeof addr;
        // bind leaves the 0 in addr, so the port actually assigned has to be read back from the
        // socket.
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_nPort = ntohs(addr.sin_port);
    }
    m_thread = std::thread([this] { Run(); });
}

HttpServer::~HttpServer()
{
    // Run sees the flag within about 50 ms when idle. The socket is closed only after the join, so
    // the thread never polls a closed descriptor.
    m_bStop = true;
    m_thread.join();
    close(m_listenFd);
}

std::string HttpServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_nPort);
}

void HttpServer::Serve(const std::string& path, const std::string& body, long nSendBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[path] = Entry{body, nSendBytes, std::string()};
}

void HttpServer::Redirect(const std::string& path, const std::string& location)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[path] = Entry{std::string(), -1, location};
}

std::vector<std::string> HttpServer::requestedPaths() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_paths;
}

void HttpServer::Run()
{
    while (!m_bStop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = accept(m_listenFd, nullptr, nullptr);
        if (fd >= 0) {
            Handle(fd);
            close(fd);
        }
    }
}

void HttpServer::Handle(int fd)
{
    std::string request;
    char buf[2048];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            return;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        request.append(buf, static_cast<size_t>(n));
    }
    // Counted and recorded before any answer goes out, so a client that has its response finds the
    // request in both.
    ++m_nRequests;
    const size_t sp1 = request.find(' ');
    const size_t sp2 = request.find(' ', sp1 + 1);
    // For "GET /a HTTP/1.0" the spaces are at 3 and 6, giving substr(4, 2) = "/a".
    const std::string path = (sp1 == std::string::npos || sp2 == std::string::npos)
                                 ? std::string()
                                 : request.substr(sp1 + 1, sp2 - sp1 - 1);
    Entry entry{std::string(), -1, std::string()};
    bool bFound = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.push_back(path);
        auto it = m_entries.find(path);
        if (it != m_entries.end()) {
            // Copied so that the lock is not held during the send.
            entry = it->second;
            bFound = true;
        }
    }
    std::string response;
    if (!bFound) {
        response = "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
    } else if (!entry.location.empty()) {
        response = "HTTP/1.0 302 Found\r\nLocation: " + entry.location +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        const size_t nSend = entry.nSendBytes < 0 ? entry.body.size() : static_cast<size_t>(entry.nSendBytes);
        // With a 5000-byte body and nSendBytes 1200 the header says 5000 but 1200 bytes follow.
        // substr caps a larger count at the body's end.
        response = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                   std::to_string(entry.body.size()) + "\r\nConnection: close\r\n\r\n" + entry.body.substr(0, nSend);
    }
    size_t nDone = 0;
    while (nDone < response.size()) {
        // send may take only part of the data. MSG_NOSIGNAL makes a client that hung up an error
        // return instead of a SIGPIPE that would end the test process.
        const ssize_t n = send(fd, response.data() + nDone, response.size() - nDone, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        nDone += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
}

} // namespace terraintest
