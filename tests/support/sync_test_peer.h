// Editors that misbehave, for tests: a real loopback listener that hands
// each accepted connection to a behaviour of the test's choosing, and the
// small pieces those behaviours are made of.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net/tcp_socket.h"

// A listener whose every accepted connection is handed to `serve` on its own
// thread; stops and joins everything when destroyed.
class Peer {
 public:
  using Serve = std::function<void(net::TcpSocket& socket, const std::atomic<bool>& stop)>;
  explicit Peer(Serve serve, int backlog = 8, bool accept = true)
      : listener_(net::TcpListener::Listen("127.0.0.1", 0, backlog)), serve_(std::move(serve)) {
    if (!listener_) {
      ADD_FAILURE() << "cannot listen on the loopback";
      return;
    }
    if (accept) acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~Peer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : workers_) t.join();
  }
  int Port() const { return listener_ ? listener_->Port() : 0; }
  int Accepted() const { return accepted_; }

 private:
  void AcceptLoop() {
    while (!stop_) {
      std::unique_ptr<net::TcpSocket> s = listener_->Accept(20);
      if (!s) continue;
      ++accepted_;
      workers_.emplace_back([this, socket = std::shared_ptr<net::TcpSocket>(std::move(s))] {
        serve_(*socket, stop_);
      });
    }
  }
  std::unique_ptr<net::TcpListener> listener_;
  Serve serve_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

inline void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline void SendAll(net::TcpSocket& s, const uint8_t* data, size_t size, const std::atomic<bool>& stop) {
  size_t sent = 0;
  while (sent < size && !stop) {
    net::IoResult r = s.Send(data + sent, size - sent);
    if (r.status != net::IoStatus::Ok) return;
    sent += r.bytes;
  }
}

// Reads the demo's greeting.
inline bool ReadHello(net::TcpSocket& s) {
  char greeting[19];
  if (!s.ReceiveExact(greeting, sizeof greeting, 2000)) return false;
  return std::memcmp(greeting, "hello, synctracker!", 19) == 0;
}

// Reads one GET_TRACK request.
inline bool ReadGetTrack(net::TcpSocket& s) {
  uint8_t head[9];
  if (!s.ReceiveExact(head, sizeof head, 2000) || head[0] != 2) return false;
  uint32_t length = static_cast<uint32_t>(head[5]) << 24 | head[6] << 16 | head[7] << 8 | head[8];
  std::vector<char> name(length);
  return length == 0 || s.ReceiveExact(name.data(), length, 2000);
}

inline void Idle(const std::atomic<bool>& stop) {
  while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}


// The bytes of `count` SET_KEY commands for track 0 with falling rows
// (count, count - 1, ..., 1); key number i has value i % 1000 and
// interpolation i % 4.
inline std::shared_ptr<std::vector<uint8_t>> FallingKeyFlood(size_t count) {
  auto flood = std::make_shared<std::vector<uint8_t>>();
  flood->reserve(count * 14);
  for (size_t i = 0; i < count; ++i) {
    flood->push_back(0);
    PutBe32(*flood, 0);
    PutBe32(*flood, static_cast<uint32_t>(count - i));
    float value = static_cast<float>(i % 1000);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PutBe32(*flood, bits);
    flood->push_back(static_cast<uint8_t>(i % 4));
  }
  return flood;
}
