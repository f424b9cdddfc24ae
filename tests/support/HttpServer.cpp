#include "support/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#define ZLIB_CONST  // next_in points to const bytes
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test {

namespace {

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "HttpServer: %s: %s\n", what, std::strerror(errno));
    std::abort();
}

// A socket bound to 127.0.0.1 and the port, or to an ephemeral port when the port is 0 or taken.
int loopbackSocket(sockaddr_in* address, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    *address = {};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address->sin_port = htons(port);
    int reuse = 1;
    if (port != 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (::bind(fd, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0) {
        address->sin_port = 0;
        if (port == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0) {
            die("bind");
        }
    }
    socklen_t length = sizeof *address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) != 0) die("getsockname");
    return fd;
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// The path of the request line's target, without its query: "GET /a.png?x=1 HTTP/1.1" → "/a.png".
std::string requestPath(const std::string& head) {
    std::size_t start = head.find(' ');
    if (start == std::string::npos) return {};
    std::size_t end = head.find_first_of(" ?\r", start + 1);
    return head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

HttpServer::HttpServer(std::uint16_t preferredPort) {
    sockaddr_in address;
    listener_ = loopbackSocket(&address, preferredPort);
    port_ = ntohs(address.sin_port);
    if (::listen(listener_, 64) != 0) die("listen");
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent_ < 0) die("eventfd");
    acceptor_ = std::thread([this] { acceptConnections(); });
}

HttpServer::~HttpServer() {
    std::uint64_t one = 1;
    if (::write(stopEvent_, &one, sizeof one) != sizeof one) die("eventfd write");
    acceptor_.join();
    for (Connection& connection : connections_) connection.thread.join();
    ::close(listener_);
    ::close(stopEvent_);
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpServer::setReply(const std::string& path, HttpReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

void HttpServer::serve(const std::string& path, std::string body, bool chunked) {
    HttpReply reply;
    reply.body = std::move(body);
    reply.chunked = chunked;
    setReply(path, std::move(reply));
}

void HttpServer::serveStatus(const std::string& path, int status, std::string body) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    setReply(path, std::move(reply));
}

void HttpServer::redirect(const std::string& path, const std::string& location, int status) {
    HttpReply reply;
    reply.status = status;
    reply.headers = {{"Location", location}};
    setReply(path, std::move(reply));
}

void HttpServer::serveSlowly(const std::string& path, std::string body,
                             std::chrono::milliseconds delayBeforeHeaders,
                             std::chrono::milliseconds delayBeforeBody) {
    HttpReply reply;
    reply.body = std::move(body);
    reply.delayBeforeHeaders = delayBeforeHeaders;
    reply.delayBeforeBody = delayBeforeBody;
    setReply(path, std::move(reply));
}

void HttpServer::serveCutOff(const std::string& path, std::string body, std::size_t sent) {
    HttpReply reply;
    reply.body = std::move(body);
    reply.dropAfter = sent;
    setReply(path, std::move(reply));
}

void HttpServer::hangUp(const std::string& path) {
    HttpReply reply;
    reply.closeWithoutReply = true;
    setReply(path, std::move(reply));
}

void HttpServer::serveRaw(const std::string& path, std::string bytes) {
    HttpReply reply;
    reply.raw = std::move(bytes);
    setReply(path, std::move(reply));
}

void HttpServer::setFallback(std::function<HttpReply(const std::string& path)> fallback) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(fallback);
}

int HttpServer::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto count = counts_.find(path);
    return count == counts_.end() ? 0 : count->second;
}

bool HttpServer::pause(std::chrono::milliseconds duration) const {
    if (duration.count() <= 0) return true;
    pollfd stop{stopEvent_, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        int ready = ::poll(&stop, 1, static_cast<int>(left.count()));
        if (ready > 0) return false;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool HttpServer::sendAll(int fd, const char* data, std::size_t size) const {
    while (size > 0) {
        pollfd fds[] = {{fd, POLLOUT, 0}, {stopEvent_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) return false;
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool HttpServer::sendChunk(int fd, const char* data, std::size_t size) const {
    char sizeLine[32];
    int length = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
    return sendAll(fd, sizeLine, static_cast<std::size_t>(length)) && sendAll(fd, data, size) &&
           sendAll(fd, "\r\n", 2);
}

void HttpServer::sendGzipped(int fd, const HttpReply& reply) const {
    z_stream stream{};
    // A gzip wrapper (window bits + 16) at the strongest compression: a bomb, for a body of zeros.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        die("deflateInit2");
    }
    struct End {
        z_stream* stream;
        ~End() { deflateEnd(stream); }
    } end{&stream};
    std::vector<unsigned char> out(64 * 1024);
    int result = Z_OK;
    do {
        stream.next_in = reinterpret_cast<const Bytef*>(reply.body.data());
        stream.avail_in = static_cast<uInt>(reply.body.size());
        const int flush = reply.endless ? Z_NO_FLUSH : Z_FINISH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            result = deflate(&stream, flush);
            const std::size_t produced = out.size() - stream.avail_out;
            if (produced > 0 &&
                !sendChunk(fd, reinterpret_cast<const char*>(out.data()), produced)) {
                return;
            }
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    } while (reply.endless);
    sendAll(fd, "0\r\n\r\n", 5);
}

void HttpServer::acceptConnections() {
    for (;;) {
        pollfd fds[] = {{listener_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            die("poll");
        }
        if (fds[1].revents) return;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        for (auto connection = connections_.begin(); connection != connections_.end();) {
            if (!connection->over) {
                ++connection;
                continue;
            }
            connection->thread.join();
            connection = connections_.erase(connection);
        }
        Connection& connection = connections_.emplace_back();
        connection.thread = std::thread([this, fd, &connection] {
            serveConnection(fd);
            ::close(fd);
            connection.over = true;
        });
    }
}

void HttpServer::serveConnection(int fd) {
    // The request's head: everything up to the blank line. Requests here carry no body.
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[] = {{fd, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        char buffer[4096];
        ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count == 0) return;
        if (count < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return;
        }
        head.append(buffer, static_cast<std::size_t>(count));
        if (head.size() > 64 * 1024) return;
    }

    const std::string path = requestPath(head);
    HttpReply reply;
    {
        std::lock_guard lock(mutex_);
        ++counts_[path];
        auto found = replies_.find(path);
        if (found != replies_.end()) {
            reply = found->second;
        } else if (fallback_) {
            reply = fallback_(path);
        } else {
            reply.status = 404;
        }
    }
    if (reply.closeWithoutReply) return;
    if (!pause(reply.delayBeforeHeaders)) return;
    if (reply.raw) {
        sendAll(fd, reply.raw->data(), reply.raw->size());
        return;
    }

    std::string headers = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                          reasonPhrase(reply.status) + "\r\nConnection: close\r\n";
    bool ownLength = false;
    for (const auto& [name, value] : reply.headers) {
        headers += name + ": " + value + "\r\n";
        ownLength = ownLength || strcasecmp(name.c_str(), "Content-Length") == 0;
    }
    if (reply.gzip) {
        headers += "Transfer-Encoding: gzip, chunked\r\n";
    } else if (reply.chunked) {
        headers += "Transfer-Encoding: chunked\r\n";
    } else if (!ownLength && !reply.endless) {
        headers += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    headers += "\r\n";
    if (!sendAll(fd, headers.data(), headers.size())) return;
    if (!pause(reply.delayBeforeBody)) return;

    if (reply.gzip) {
        sendGzipped(fd, reply);
        return;
    }
    if (reply.endless) {
        while (reply.chunked ? sendChunk(fd, reply.body.data(), reply.body.size())
                             : sendAll(fd, reply.body.data(), reply.body.size())) {
        }
        return;
    }
    const std::size_t end = std::min(reply.body.size(), reply.dropAfter.value_or(SIZE_MAX));
    if (!reply.chunked) {
        sendAll(fd, reply.body.data(), end);
        return;
    }
    constexpr std::size_t kChunk = 16 * 1024;
    for (std::size_t offset = 0; offset < end; offset += kChunk) {
        const std::size_t size = std::min(kChunk, reply.body.size() - offset);
        char sizeLine[32];
        int length = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
        std::string chunk(sizeLine, static_cast<std::size_t>(length));
        chunk.append(reply.body, offset, std::min(size, end - offset));
        if (offset + size <= end) chunk += "\r\n";
        if (!sendAll(fd, chunk.data(), chunk.size())) return;
    }
    if (end == reply.body.size()) sendAll(fd, "0\r\n\r\n", 5);
}

std::uint16_t closedPort() {
    sockaddr_in address;
    int fd = loopbackSocket(&address, 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace test
