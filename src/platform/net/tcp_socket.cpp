// platform/net/tcp_socket: POSIX implementation.
#include "platform/net/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

// Wraps POSIX stream sockets in objects that close their descriptor on destruction, and reports
// failure through null pointers, false or a status instead of exceptions of its own. A client
// either blocks in Connect, or calls Resolve, then StartConnect on an address, then PollConnect
// until it stops answering Pending. A server calls Listen and then Accept, which hands out the
// same TcpSocket type. ReceiveExact is built from WaitReadable and Receive, and calls interrupted
// by a signal are repeated.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

// Takes over fd, which the destructor closes, so the caller must not close it as well. Connect,
// StartConnect and Accept all come through here and therefore get the same option.
TcpSocket::TcpSocket(int fd) : fd_(fd) {
  // Commands are small and latency matters more than packet count.
  int one = 1;
  // Turns off Nagle's algorithm, which could hold a small write back until earlier data is
  // acknowledged. The result is ignored, so a refusal does not stop the socket from being used.
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpSocket::~TcpSocket() { Close(); }

// Blocks during both the name lookup and the connection attempts. Addresses are tried in the order
// getaddrinfo lists them, IPv4 or IPv6, and the first that connects wins.
std::unique_ptr<TcpSocket> TcpSocket::Connect(const std::string& host, int port) {
  if (port <= 0 || port > 65535) return nullptr;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return nullptr;
  int fd = -1;
  for (addrinfo* a = list; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int rc;
    do {
      rc = connect(fd, a->ai_addr, a->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) break;
    close(fd);
    // Resetting to -1 lets the test after the loop tell that no address worked, and keeps a closed
    // descriptor from being used.
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) return nullptr;
  return std::make_unique<TcpSocket>(fd);
}

// The lookup itself may block; only the later StartConnect is immediate. An empty vector stands
// for a bad port, a failed lookup or no usable address.
std::vector<SocketAddress> Resolve(const std::string& host, int port) {
  std::vector<SocketAddress> out;
  if (port <= 0 || port > 65535) return out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    // Keeps the copy below within the fixed buffer; a longer address is skipped, not truncated.
    if (a->ai_addrlen > sizeof(SocketAddress::bytes)) continue;
    SocketAddress s;
    // The address is copied because freeaddrinfo releases the memory a->ai_addr points into.
    std::memcpy(s.bytes, a->ai_addr, a->ai_addrlen);
    s.length = static_cast<unsigned>(a->ai_addrlen);
    s.family = a->ai_family;
    out.push_back(s);
  }
  freeaddrinfo(list);
  return out;
}

// A returned socket may still be connecting, so PollConnect has to answer Connected before data is
// exchanged. It stays in non-blocking mode until SetNonBlocking(false).
std::unique_ptr<TcpSocket> TcpSocket::StartConnect(const SocketAddress& address) {
  int fd = socket(address.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) return nullptr;
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(address.bytes), address.length);
  } while (rc != 0 && errno == EINTR);
  // EINPROGRESS is the normal answer of a non-blocking connect and means the attempt goes on in
  // the background.
  if (rc != 0 && errno != EINPROGRESS) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<TcpSocket>(fd);
}

ConnectStatus TcpSocket::PollConnect() {
  if (fd_ < 0) return ConnectStatus::Failed;
  pollfd p{fd_, POLLOUT, 0};
  int rc;
  do {
    // A timeout of 0 only looks at the current state, so this can be called from a loop that must
    // not stall.
    rc = poll(&p, 1, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return ConnectStatus::Failed;
  if (rc == 0) return ConnectStatus::Pending;
  int err = 0;
  socklen_t len = sizeof err;
  // Becoming writable only says the attempt has ended; SO_ERROR says how. Reading it also clears
  // it, so the caller should treat Failed as final.
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return ConnectStatus::Failed;
  // POLLOUT without an error can still be a hang-up of a refused attempt.
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return ConnectStatus::Failed;
  return ConnectStatus::Connected;
}

bool TcpSocket::SetNonBlocking(bool nonBlocking) {
  if (fd_ < 0) return false;
  int flags = fcntl(fd_, F_GETFL, 0);
  if (flags < 0) return false;
  // Changes just this bit and keeps the other status flags as read.
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd_, F_SETFL, flags) == 0;
}

bool TcpSocket::WaitReadable(int timeoutMs) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  // A hang-up or error also counts: the next receive reports it.
  return rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

// Ok may cover only part of the data: if 400 of 1000 bytes were taken, the caller has to send the
// remaining 600 itself.
IoResult TcpSocket::Send(const void* data, size_t size) {
  if (fd_ < 0) return {IoStatus::Error, 0};
  if (size == 0) return {IoStatus::Ok, 0};
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would by default end the process.
    n = send(fd_, data, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n >= 0) return {IoStatus::Ok, static_cast<size_t>(n)};
  if (WouldBlock(errno)) return {IoStatus::WouldBlock, 0};
  return {IoStatus::Error, 0};
}

IoResult TcpSocket::Receive(void* data, size_t size) {
  if (fd_ < 0) return {IoStatus::Error, 0};
  ssize_t n;
  do {
    n = recv(fd_, data, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return {IoStatus::Ok, static_cast<size_t>(n)};
  // recv returns 0 both when the peer has finished sending and when no bytes were asked for, so
  // size decides which it was.
  if (n == 0) return {size == 0 ? IoStatus::Ok : IoStatus::Closed, 0};
  if (WouldBlock(errno)) return {IoStatus::WouldBlock, 0};
  return {IoStatus::Error, 0};
}

// False does not tell how much arrived. Bytes already read are gone from the stream, so the caller
// cannot simply retry the same message.
bool TcpSocket::ReceiveExact(void* data, size_t size, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers the whole read, so a peer sending single bytes does not restart the
  // timeout.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto* out = static_cast<unsigned char*>(data);
  size_t got = 0;
  while (got < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // poll takes a negative timeout as no limit. Clamping to 0 makes it a last look, so data that
    // is already queued is still read after the deadline.
    if (left < 0) left = 0;
    if (!WaitReadable(static_cast<int>(left))) return false;
    IoResult r = Receive(out + got, size - got);
    if (r.status == IoStatus::Ok) {
      got += r.bytes;
    } else if (r.status != IoStatus::WouldBlock) {
      // Closed and Error end the read, while WouldBlock goes back to waiting for the time left.
      return false;
    }
  }
  return true;
}

void TcpSocket::Close() {
  if (fd_ >= 0) {
    close(fd_);
    // Makes a second Close harmless, including the destructor's, and lets the other methods see
    // that the socket is closed.
    fd_ = -1;
  }
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) close(fd_);
}

// Port 0 lets the system pick a free port. The first address that can be both bound and listened
// on is used.
std::unique_ptr<TcpListener> TcpListener::Listen(const std::string& address, int port, int backlog) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &list) != 0) return nullptr;
  int fd = -1;
  for (addrinfo* a = list; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    // Has to come before bind; it allows a restarted server to take its port again while old
    // connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, backlog) == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) return nullptr;
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  // The port is stored in network byte order: 8080 is the bytes 1F 90, which a little-endian
  // machine would read as 36895 without ntohs.
  int actual = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                           : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return std::unique_ptr<TcpListener>(new TcpListener(fd, actual));
}

// Null covers a timeout as well as an error, so a null result alone does not mean the listener has
// failed.
std::unique_ptr<TcpSocket> TcpListener::Accept(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return nullptr;
  int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<TcpSocket>(fd);
}

}  // namespace net
