// platform/net/tcp_socket: a TCP stream socket over POSIX sockets.
//
// A connection is either made in one blocking call (Connect) or started
// without waiting (StartConnect) and looked at later (PollConnect), so a
// caller that must not block can spread it over several frames. Transfers on
// a non-blocking socket never wait. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace net {

// Outcome of one non-blocking transfer.
enum class IoStatus {
  Ok,          // some bytes moved (see the count)
  WouldBlock,  // nothing can move now; try again later
  Closed,      // the peer closed the stream (receive only)
  Error,       // the connection is broken
};

// One resolved address of a host (an IPv4 or IPv6 socket address).
struct SocketAddress {
  unsigned char bytes[128] = {};
  unsigned length = 0;
  int family = 0;
};

// Resolves host and port to its stream addresses, in the resolver's order;
// empty when the name does not resolve. Numeric addresses never wait.
std::vector<SocketAddress> Resolve(const std::string& host, int port);

// State of a connection started without waiting.
enum class ConnectStatus { Pending, Connected, Failed };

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
  // Starts connecting to the address on a non-blocking socket; nullptr when
  // the attempt fails at once.
  static std::unique_ptr<TcpSocket> StartConnect(const SocketAddress& address);
  // Whether a started connection is made, failed or still under way; never
  // waits.
  ConnectStatus PollConnect();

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

  // Listens on address:port; port 0 picks a free port (see Port()). Up to
  // `backlog` connections wait to be accepted (the kernel may allow one more).
  static std::unique_ptr<TcpListener> Listen(const std::string& address, int port, int backlog = 8);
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
