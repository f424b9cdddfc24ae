#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests and the fuzz target: it listens on an ephemeral
// port (or one it is given) from its construction to its destruction and answers each path with
// the reply a test set for it.
//
//     test::HttpServer server;
//     server.serve("/image.png", pngBytes);                     // 200, with Content-Length
//     server.serve("/chunked.png", pngBytes, /*chunked=*/true);  // 200, chunked, no length
//     server.serveStatus("/gone", 404);
//     server.redirect("/old", server.url("/image.png"));         // 302 with Location
//     server.serveSlowly("/slow", bytes, std::chrono::seconds(10));  // headers after 10 s
//     server.serveCutOff("/cut", bytes, bytes.size() / 2);        // half the body, then closed
//     server.hangUp("/gone-quiet");                               // closed without a reply
//     server.serveRaw("/ancient", "no status line\n");            // bytes as given: HTTP/0.9
//     server.setFallback([](const std::string& path) { … });   // for every other path
//     download(server.url("/image.png"));  // "http://127.0.0.1:<port>/image.png"
//     EXPECT_EQ(server.requestCount("/image.png"), 1);
//
// Each connection is served on its own thread and closed after one reply ("Connection: close");
// a thread is joined once its connection is over, so a server that lives long holds no more of
// them than it has connections open. Paths are matched exactly, without the query; a path with no
// reply of its own gets the fallback reply (setFallback), by default 404 with an empty body. The
// destructor returns promptly even while replies are delayed: every wait ends when the server
// stops. Only the loopback address is ever bound.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test {

// What the server sends for one path.
struct HttpReply {
    int status = 200;
    std::string body;
    // Extra header lines, sent as given (Location, Content-Type …). The server adds
    // Connection: close, and Content-Length (or Transfer-Encoding: chunked) unless a
    // Content-Length is given here: a length that the body does not match.
    std::vector<std::pair<std::string, std::string>> headers;
    // Send the body in chunks with Transfer-Encoding: chunked instead of a Content-Length.
    bool chunked = false;
    // Close the connection after this many bytes of the body, although the headers announced it
    // all: a connection dropped in the middle of the body.
    std::optional<std::size_t> dropAfter;
    // Close the connection after reading the request, without sending anything.
    bool closeWithoutReply = false;
    // Send the body (which must not be empty) over and over, until the client goes or the server
    // stops: no Content-Length is added, and a chunked one never sends its last chunk.
    bool endless = false;
    // Send the body gzip-compressed, in chunks, with Transfer-Encoding: gzip, chunked; an endless
    // body is compressed as it goes out.
    bool gzip = false;
    // Sent as given in place of the status line, headers and body (an HTTP/0.9 reply, an interim
    // response alone …); then the connection is closed.
    std::optional<std::string> raw;
    // Waits before the status line, and between the headers and the body: a slow server.
    std::chrono::milliseconds delayBeforeHeaders{0};
    std::chrono::milliseconds delayBeforeBody{0};
};

class HttpServer {
public:
    // Listens at once: on the preferred port when one is given and free (also when a server before
    // it left the port in TIME_WAIT), else on an ephemeral port. Aborts the process with a message
    // if no socket can be had.
    explicit HttpServer(std::uint16_t preferredPort = 0);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    // Stops accepting, ends pending waits and closes every connection before it returns.
    ~HttpServer();

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path (which starts with "/").
    std::string url(const std::string& path) const;

    // Sets (or replaces) the reply for a path; safe while requests are being served.
    void setReply(const std::string& path, HttpReply reply);
    // 200 with the bytes, announced by Content-Length, or chunked.
    void serve(const std::string& path, std::string body, bool chunked = false);
    // The status with a short body of its own.
    void serveStatus(const std::string& path, int status, std::string body = "error");
    // A redirect to the location (absolute, or a path on this server).
    void redirect(const std::string& path, const std::string& location, int status = 302);
    // 200 with the bytes, after waiting before the headers and between headers and body.
    void serveSlowly(const std::string& path, std::string body,
                     std::chrono::milliseconds delayBeforeHeaders,
                     std::chrono::milliseconds delayBeforeBody = {});
    // 200 announcing all the bytes, then only the first `sent` of them and the connection closed.
    void serveCutOff(const std::string& path, std::string body, std::size_t sent);
    // The connection closed after the request, without any reply.
    void hangUp(const std::string& path);
    // The bytes as given, and nothing else: no status line or header is added.
    void serveRaw(const std::string& path, std::string bytes);

    // The reply for every path that has no reply of its own, made from the path; safe while
    // requests are being served.
    void setFallback(std::function<HttpReply(const std::string& path)> fallback);

    // How many requests for the path have arrived so far.
    int requestCount(const std::string& path) const;

private:
    void acceptConnections();
    void serveConnection(int fd);
    // Waits until the time has passed (true) or the server stops (false).
    bool pause(std::chrono::milliseconds duration) const;
    // Sends all of it unless the peer goes away or the server stops.
    bool sendAll(int fd, const char* data, std::size_t size) const;
    // One chunk of a chunked body: its size line, the bytes and the line end.
    bool sendChunk(int fd, const char* data, std::size_t size) const;
    // The body compressed, chunk by chunk, and the last chunk (none for an endless body).
    void sendGzipped(int fd, const HttpReply& reply) const;

    int listener_ = -1;
    int stopEvent_ = -1;  // an eventfd that becomes readable when the server stops
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, HttpReply> replies_;
    std::function<HttpReply(const std::string& path)> fallback_;
    std::map<std::string, int> counts_;

    struct Connection {
        std::thread thread;
        std::atomic<bool> over{false};
    };
    std::thread acceptor_;
    std::list<Connection> connections_;  // touched by the acceptor alone until it has ended
};

// A port on 127.0.0.1 with nothing listening on it (bound to an ephemeral port, then closed): a
// connection to it is refused.
std::uint16_t closedPort();

}  // namespace test
