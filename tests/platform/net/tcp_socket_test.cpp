// TCP client and listener on the loopback.
#include "platform/net/tcp_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Pair {
  std::unique_ptr<net::TcpListener> listener;
  std::unique_ptr<net::TcpSocket> client;
  std::unique_ptr<net::TcpSocket> server;
};

Pair Connected() {
  Pair p;
  // Port 0 lets the system pick a free port, which Port() then reports. If a step fails, its
  // pointer stays null, so callers assert both ends before using them.
  p.listener = net::TcpListener::Listen("127.0.0.1", 0);
  if (!p.listener) return p;
  // The kernel completes the connection from the backlog, so connecting
  // first and accepting afterwards works on one thread.
  p.client = net::TcpSocket::Connect("127.0.0.1", p.listener->Port());
  p.server = p.listener->Accept(2000);
  return p;
}

TEST(TcpSocket, ConnectsByNameAndMovesBytesBothWays) {
  auto listener = net::TcpListener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  EXPECT_GT(listener->Port(), 0);
  auto client = net::TcpSocket::Connect("localhost", listener->Port());
  ASSERT_TRUE(client);
  auto server = listener->Accept(2000);
  ASSERT_TRUE(server);

  net::IoResult r = client->Send("ping", 4);
  EXPECT_EQ(r.status, net::IoStatus::Ok);
  EXPECT_EQ(r.bytes, 4u);
  char buf[4];
  ASSERT_TRUE(server->ReceiveExact(buf, 4, 2000));
  EXPECT_EQ(std::memcmp(buf, "ping", 4), 0);
  server->Send("pong", 4);
  ASSERT_TRUE(client->ReceiveExact(buf, 4, 2000));
  EXPECT_EQ(std::memcmp(buf, "pong", 4), 0);
}

TEST(TcpSocket, FailsWithoutAListenerOrWithABadPort) {
  int port;
  {
    auto probe = net::TcpListener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(probe);
    // The probe closes at the end of this block, leaving a port number that was free a moment ago
    // and has no listener.
    port = probe->Port();
  }
  EXPECT_FALSE(net::TcpSocket::Connect("127.0.0.1", port));
  EXPECT_FALSE(net::TcpSocket::Connect("127.0.0.1", 0));
  // Ports end at 65535; cut to 16 bits, 70000 would quietly become 4464.
  EXPECT_FALSE(net::TcpSocket::Connect("127.0.0.1", 70000));
}

TEST(TcpSocket, NonBlockingReceiveReportsWouldBlockDataAndEnd) {
  Pair p = Connected();
  ASSERT_TRUE(p.client && p.server);
  ASSERT_TRUE(p.client->SetNonBlocking(true));
  char buf[8];
  EXPECT_FALSE(p.client->WaitReadable(0));
  EXPECT_EQ(p.client->Receive(buf, sizeof buf).status, net::IoStatus::WouldBlock);

  p.server->Send("abc", 3);
  ASSERT_TRUE(p.client->WaitReadable(2000));
  net::IoResult r = p.client->Receive(buf, sizeof buf);
  EXPECT_EQ(r.status, net::IoStatus::Ok);
  EXPECT_EQ(r.bytes, 3u);

  // The client has read everything, so this is an orderly end: the socket turns readable and the
  // read reports Closed.
  p.server.reset();
  ASSERT_TRUE(p.client->WaitReadable(2000));
  EXPECT_EQ(p.client->Receive(buf, sizeof buf).status, net::IoStatus::Closed);
}

TEST(TcpSocket, NonBlockingSendStopsWhenTheBufferIsFullAndPeerLossIsAnError) {
  Pair p = Connected();
  ASSERT_TRUE(p.client && p.server);
  ASSERT_TRUE(p.client->SetNonBlocking(true));
  // The server never reads, so the socket buffers fill up.
  std::vector<char> block(1 << 16, 'x');
  net::IoStatus last = net::IoStatus::Ok;
  // The count only bounds the loop, at 4096 * 64 KiB = 256 MiB.
  for (int i = 0; i < 4096 && last == net::IoStatus::Ok; ++i) last = p.client->Send(block.data(), block.size()).status;
  EXPECT_EQ(last, net::IoStatus::WouldBlock);

  // Closing with unread data resets the connection; sending then fails
  // without raising SIGPIPE (the test would die of it otherwise).
  p.server.reset();
  net::IoStatus status = net::IoStatus::Ok;
  // The reset may take a moment to show up, so sending is retried, with at most about two seconds
  // of waiting.
  for (int i = 0; i < 200 && status != net::IoStatus::Error; ++i) {
    p.client->WaitReadable(10);
    status = p.client->Send("y", 1).status;
  }
  EXPECT_EQ(status, net::IoStatus::Error);
}

TEST(TcpSocket, ReceiveExactGathersPiecesAndGivesUpAtTheDeadlineOrTheEnd) {
  Pair p = Connected();
  ASSERT_TRUE(p.client && p.server);
  // TCP keeps no message boundaries, so the five bytes may arrive in one read or two.
  p.server->Send("hel", 3);
  p.server->Send("lo", 2);
  char buf[5];
  ASSERT_TRUE(p.client->ReceiveExact(buf, 5, 2000));
  EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);

  p.server->Send("ab", 2);
  EXPECT_FALSE(p.client->ReceiveExact(buf, 5, 50));  // only two bytes come
  p.server.reset();
  // Whether or not the failed call used up "ab", five bytes can no longer arrive.
  EXPECT_FALSE(p.client->ReceiveExact(buf, 5, 2000));  // stream ends
}

TEST(TcpListener, AcceptTimesOutWithoutAClient) {
  auto listener = net::TcpListener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  EXPECT_FALSE(listener->Accept(20));
}

}  // namespace
