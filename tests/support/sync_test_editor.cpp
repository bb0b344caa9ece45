// The test sync editor.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "animation/sync_client.h"
#include "support/sync_test_editor.h"

namespace {

// Plays the editor's end of the sync protocol on a loopback socket, so that tests can drive a
// SyncDevice. Connect performs the handshake and keeps the socket in peer_, which the other calls
// need. Commands are one byte followed by big-endian numbers; the senders go through SendRaw, and
// the readers consume the stream in the order the demo wrote it.
constexpr int kWaitMs = 2000;
// NothingReceived waits this long in full whenever it succeeds, so it is kept far below kWaitMs.
constexpr int kQuietMs = 50;

// Most significant byte first: 258 becomes 0, 0, 1, 2.
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The bytes are widened before shifting, since a plain uint8_t would become a signed int and 128
// or more shifted by 24 would not fit.
uint32_t GetBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

// Port 0 lets the system pick a free port, so test programs running in parallel do not collide.
TestSyncEditor::TestSyncEditor() : listener_(net::TcpListener::Listen("127.0.0.1", 0)) {
  if (!listener_) ADD_FAILURE() << "cannot listen on the loopback";
}

// Returns the last SyncConnect result, 0 when connected. An earlier peer is dropped first.
int TestSyncEditor::Connect(SyncDevice& device) {
  peer_.reset();
  greetingSeen = false;
  // The editor's side of the handshake runs on its own thread while the demo
  // calls SyncConnect frame after frame until the attempt ends.
  std::thread editor([this] {
    std::unique_ptr<net::TcpSocket> s = listener_->Accept(kWaitMs);
    if (!s) return;
    char greeting[19];
    greetingSeen = s->ReceiveExact(greeting, sizeof greeting, kWaitMs) &&
                   std::memcmp(greeting, "hello, synctracker!", 19) == 0;
    // A silent editor sends no reply but still keeps the connection open.
    if (silent) {
    } else if (splitReply && reply.size() > 5) {
      // The pause lets the demo find only part of the reply waiting.
      s->Send(reply.data(), 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      s->Send(reply.data() + 5, reply.size() - 5);
    } else {
      s->Send(reply.data(), reply.size());
    }
    peer_ = std::move(s);
  });
  // A new attempt starts at once, whatever an earlier one left as delay.
  if (device.connector) device.connector->retryAt = {};
  int result = 1;
  // Six seconds outlast the editor thread's two waits of two seconds each, for the connection and
  // for the greeting.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * kWaitMs);
  do {
    result = SyncConnect(device, "127.0.0.1", Port());
    if (result == 0 || !SyncConnecting(device)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  // The thread writes greetingSeen and peer_, so they may be read only after the join.
  editor.join();
  return result;
}

std::vector<uint8_t> TestSyncEditor::SetKeyBytes(uint32_t track, uint32_t row, float value,
                                                 uint8_t interpolation) {
  std::vector<uint8_t> b{0};
  PutBe32(b, track);
  PutBe32(b, row);
  uint32_t bits;
  // Copies the bit pattern, where a cast would convert the value: 1.0 is sent as 3F 80 00 00.
  std::memcpy(&bits, &value, 4);
  PutBe32(b, bits);
  b.push_back(interpolation);
  return b;
}

void TestSyncEditor::SetKey(uint32_t track, uint32_t row, float value, uint8_t interpolation) {
  SendRaw(SetKeyBytes(track, row, value, interpolation));
}

void TestSyncEditor::DeleteKey(uint32_t track, uint32_t row) {
  std::vector<uint8_t> b{1};
  PutBe32(b, track);
  PutBe32(b, row);
  SendRaw(b);
}

void TestSyncEditor::SetRow(uint32_t row) {
  std::vector<uint8_t> b{3};
  PutBe32(b, row);
  SendRaw(b);
}

void TestSyncEditor::Pause(uint8_t flag) { SendRaw({4, flag}); }

void TestSyncEditor::SaveTracks() { SendRaw({5}); }

void TestSyncEditor::SendRaw(const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(peer_) << "editor not connected";
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Send may take only part of the bytes, so the loop goes on from where it stopped.
    net::IoResult r = peer_->Send(bytes.data() + sent, bytes.size() - sent);
    ASSERT_EQ(r.status, net::IoStatus::Ok);
    sent += r.bytes;
  }
}

bool TestSyncEditor::ReadExact(void* data, size_t size) {
  return peer_ && peer_->ReceiveExact(data, size, kWaitMs);
}

bool TestSyncEditor::ReadGetTrack(uint32_t* index, std::string* name) {
  uint8_t head[9];
  if (!ReadExact(head, sizeof head) || head[0] != 2) return false;
  *index = GetBe32(head + 1);
  uint32_t length = GetBe32(head + 5);
  // Bounds the length before memory is set aside for a name that the stream only claims to hold.
  if (length > 4096) return false;
  name->assign(length, '\0');
  return length == 0 || ReadExact(name->data(), length);
}

std::optional<uint32_t> TestSyncEditor::ReadSetRow() {
  uint8_t b[5];
  if (!ReadExact(b, sizeof b) || b[0] != 3) return std::nullopt;
  return GetBe32(b + 1);
}

// Takes what has already arrived without waiting for more; another command ends the loop with its
// first five bytes consumed.
std::vector<uint32_t> TestSyncEditor::RowsWaiting() {
  std::vector<uint32_t> rows;
  while (peer_ && peer_->WaitReadable(0)) {
    std::optional<uint32_t> row = ReadSetRow();
    if (!row) break;
    rows.push_back(*row);
  }
  return rows;
}

bool TestSyncEditor::NothingReceived() { return peer_ && !peer_->WaitReadable(kQuietMs); }

// A closed stream also counts as readable, so one byte is read to tell the end from data.
bool TestSyncEditor::PeerClosed() {
  if (!peer_ || !peer_->WaitReadable(kWaitMs)) return false;
  uint8_t b;
  // A reset (the demo closed with bytes unread) ends the stream as well.
  net::IoStatus status = peer_->Receive(&b, 1).status;
  return status == net::IoStatus::Closed || status == net::IoStatus::Error;
}

// Updates at least once and checks done after each update; result holds the latest return value,
// even on a timeout.
bool UpdateUntil(SyncDevice& device, int row, const std::function<bool()>& done, int* result) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  do {
    int r = SyncUpdate(device, row);
    if (result) *result = r;
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}
