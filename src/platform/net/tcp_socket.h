// platform/net/tcp_socket: a TCP stream socket over POSIX sockets.
//
// Connecting blocks (name resolution and connect); after that the owner
// switches the socket to non-blocking and polls it with a zero timeout, so a
// frame never waits on the network. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace net {

// Outcome of one non-blocking transfer.
enum class IoStatus {
  Ok,          // some bytes moved (see the count)
  WouldBlock,  // nothing can move now; try again later
  Closed,      // the peer closed the stream (receive only)
  Error,       // the connection is broken
};

// Result of a transfer: status and the number of bytes moved.
struct IoResult {
  IoStatus status = IoStatus::Error;
  size_t bytes = 0;
};

class TcpSocket {
 public:
  // Wraps an already connected descriptor (taken over).
  explicit TcpSocket(int fd);
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves host and connects to the first of its addresses that accepts,
  // blocking meanwhile. Returns nullptr when nothing connects.
  static std::unique_ptr<TcpSocket> Connect(const std::string& host, int port);

  // Switches between blocking and non-blocking transfers.
  bool SetNonBlocking(bool nonBlocking);
  // Waits up to timeoutMs (0 = just look) for bytes or an end of stream.
  bool WaitReadable(int timeoutMs);
  // One send call; never blocks on a non-blocking socket.
  IoResult Send(const void* data, size_t size);
  // One receive call; never blocks on a non-blocking socket.
  IoResult Receive(void* data, size_t size);
  // Receives exactly size bytes, waiting at most timeoutMs in total. Returns
  // false on a closed stream, an error or the timeout.
  bool ReceiveExact(void* data, size_t size, int timeoutMs);
  // Closes the descriptor (also done by the destructor).
  void Close();
  // Whether the descriptor is still open.
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A listening TCP socket (the far end of a connection; used by test peers).
class TcpListener {
 public:
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on address:port; port 0 picks a free port (see Port()).
  static std::unique_ptr<TcpListener> Listen(const std::string& address, int port);
  // The port actually bound.
  int Port() const { return port_; }
  // Accepts one connection, waiting at most timeoutMs; nullptr on timeout.
  std::unique_ptr<TcpSocket> Accept(int timeoutMs);

 private:
  TcpListener(int fd, int port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace net
