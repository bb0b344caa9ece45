// animation/sync_client: editor handshake, command stream and row reports.
#include "animation/sync_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "animation/track_file.h"
#include "platform/os/debug.h"

namespace {

constexpr char kGreeting[] = "hello, synctracker!";  // 19 bytes, no terminator sent
constexpr char kReply[] = "hello, demo!";            // 12 bytes
constexpr size_t kGreetingSize = sizeof kGreeting - 1;
constexpr size_t kReplySize = sizeof kReply - 1;
// An editor that stops reading would otherwise make the queue grow forever.
constexpr size_t kMaxQueuedOutput = 1 << 20;
// Large reads keep a flood of commands cheap; the update stops reading after
// its time budget anyway.
constexpr size_t kReceiveChunk = 1 << 18;
constexpr size_t kNamedIgnoredEdits = 8;
// Tracks from this size on take a flood's edits in large steps.
constexpr size_t kDeferFromKeys = size_t{1} << 20;

uint32_t ReadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

void WriteBe32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Size of a whole editor command with this code, or 0 for an unknown code.
size_t CommandSize(uint8_t code) {
  switch (code) {
    case SYNC_SET_KEY: return 1 + 4 + 4 + 4 + 1;
    case SYNC_DELETE_KEY: return 1 + 4 + 4;
    case SYNC_SET_ROW: return 1 + 4;
    case SYNC_PAUSE: return 1 + 1;
    case SYNC_SAVE_TRACKS: return 1;
    default: return 0;
  }
}

using Clock = std::chrono::steady_clock;

// The editor's port: the one asked for, unless DEMOPLAYER_SYNC_PORT names
// another (an editor run on another port, or a test's own editor).
int EditorPort(int port) {
  const char* text = std::getenv("DEMOPLAYER_SYNC_PORT");
  if (!text || !*text) return port;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*end || value <= 0 || value > 65535) {
    os::Warningf("DEMOPLAYER_SYNC_PORT=%s is not a port; using %d", text, port);
    return port;
  }
  return static_cast<int>(value);
}

int Disconnect(SyncDevice& device) {
  if (device.client) device.client->Batch().Apply(device);
  device.client.reset();
  return 1;
}

// Ends the attempt; the next one waits, longer after each failure.
int GiveUp(SyncDevice& device, SyncConnector& c) {
  c.socket.reset();
  c.state = SyncConnector::State::Idle;
  int delay = std::max(c.retryDelayMs, device.retryDelayMinMs);
  c.retryAt = Clock::now() + std::chrono::milliseconds(delay);
  c.retryDelayMs = std::min(std::max(delay * 2, 1), device.retryDelayMaxMs);
  return 1;
}

// Starts connecting to the next address of the attempt.
int ConnectNext(SyncDevice& device, SyncConnector& c) {
  c.socket.reset();
  while (c.next < c.addresses.size()) {
    c.socket = net::TcpSocket::StartConnect(c.addresses[c.next++]);
    if (c.socket) {
      c.state = SyncConnector::State::Connecting;
      c.deadline = Clock::now() + std::chrono::milliseconds(device.connectTimeoutMs);
      return 1;
    }
  }
  return GiveUp(device, c);
}

// The greeting was answered: the connection is live and every track asked for.
int Connected(SyncDevice& device, SyncConnector& c) {
  std::unique_ptr<net::TcpSocket> socket = std::move(c.socket);
  c.state = SyncConnector::State::Idle;
  c.retryDelayMs = 0;
  device.client = std::make_unique<SyncClient>(std::move(socket));
  for (size_t i = 0; i < device.tracks.size(); ++i) {
    device.tracks[i]->keys.clear();
    device.tracks[i]->KeysChanged();
    if (!SendGetTrack(device, static_cast<int>(i))) return 1;
  }
  return 0;
}

}  // namespace

SyncClient::SyncClient(std::unique_ptr<net::TcpSocket> socket) : socket_(std::move(socket)) {}

SyncClient::~SyncClient() = default;

bool SyncClient::Send(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (output_.empty()) {
    net::IoResult r = socket_->Send(bytes, size);
    if (r.status == net::IoStatus::Error) return false;
    if (r.status == net::IoStatus::Ok) {
      bytes += r.bytes;
      size -= r.bytes;
    }
    if (size == 0) return true;
  }
  // The socket's buffer is full: keep the rest, in order, for the next frames.
  output_.insert(output_.end(), bytes, bytes + size);
  if (output_.size() > kMaxQueuedOutput) {
    os::DebugPrintf("sync: editor does not take data; connection dropped\n");
    return false;
  }
  return Flush();
}

bool SyncClient::Flush() {
  size_t sent = 0;
  while (sent < output_.size()) {
    net::IoResult r = socket_->Send(output_.data() + sent, output_.size() - sent);
    if (r.status == net::IoStatus::Error) return false;
    if (r.status == net::IoStatus::WouldBlock) break;
    sent += r.bytes;
  }
  output_.erase(output_.begin(), output_.begin() + static_cast<ptrdiff_t>(sent));
  return true;
}

bool SyncClient::Readable() { return socket_->WaitReadable(0); }

net::IoStatus SyncClient::ReceiveChunk() {
  size_t old = input_.size();
  input_.resize(old + kReceiveChunk);
  net::IoResult r = socket_->Receive(input_.data() + old, kReceiveChunk);
  input_.resize(old + (r.status == net::IoStatus::Ok ? r.bytes : 0));
  return r.status;
}

int SyncConnect(SyncDevice& device, const std::string& host, int port) {
  if (device.client) {
    device.client->Batch().Apply(device);
    device.client.reset();
    device.connector.reset();
  }
  if (!device.connector || device.connector->host != host || device.connector->requestedPort != port) {
    device.connector = std::make_unique<SyncConnector>();
    device.connector->host = host;
    device.connector->requestedPort = port;
    device.connector->port = EditorPort(port);
  }
  SyncConnector& c = *device.connector;
  using State = SyncConnector::State;

  if (c.state == State::Idle) {
    if (Clock::now() < c.retryAt) return 1;
    // Local names and numeric addresses resolve without waiting on a server.
    c.addresses = net::Resolve(host, c.port);
    c.next = 0;
    c.greetingSent = 0;
    c.reply.clear();
    if (ConnectNext(device, c) != 1 || c.state == State::Idle) return 1;
  }
  if (c.state == State::Connecting) {
    net::ConnectStatus status = c.socket->PollConnect();
    if (status == net::ConnectStatus::Failed) return ConnectNext(device, c);
    if (status == net::ConnectStatus::Pending) {
      if (Clock::now() >= c.deadline) return ConnectNext(device, c);
      return 1;
    }
    c.state = State::Greeting;
    c.deadline = Clock::now() + std::chrono::milliseconds(device.handshakeTimeoutMs);
  }
  if (c.state == State::Greeting) {
    net::IoResult r = c.socket->Send(kGreeting + c.greetingSent, kGreetingSize - c.greetingSent);
    if (r.status == net::IoStatus::Error) return GiveUp(device, c);
    if (r.status == net::IoStatus::Ok) c.greetingSent += r.bytes;
    if (c.greetingSent < kGreetingSize) {
      if (Clock::now() >= c.deadline) return GiveUp(device, c);
      return 1;
    }
    c.state = State::AwaitingReply;
  }
  // The reply may come in pieces like any stream data, over several frames;
  // the wait is for silence: each piece that arrives extends it.
  char buffer[kReplySize];
  for (;;) {
    net::IoResult r = c.socket->Receive(buffer, kReplySize - c.reply.size());
    if (r.status == net::IoStatus::WouldBlock) break;
    if (r.status != net::IoStatus::Ok) return GiveUp(device, c);
    c.reply.append(buffer, r.bytes);
    c.deadline = Clock::now() + std::chrono::milliseconds(device.handshakeTimeoutMs);
    if (c.reply.size() == kReplySize) {
      if (std::memcmp(c.reply.data(), kReply, kReplySize) != 0) return GiveUp(device, c);
      return Connected(device, c);
    }
  }
  if (Clock::now() >= c.deadline) return GiveUp(device, c);
  return 1;
}

bool SyncConnecting(const SyncDevice& device) {
  return device.connector && device.connector->state != SyncConnector::State::Idle;
}

bool SendGetTrack(SyncDevice& device, int index) {
  if (!device.client || index < 0 || static_cast<size_t>(index) >= device.tracks.size()) return false;
  const std::string& name = device.tracks[static_cast<size_t>(index)]->name;
  std::vector<uint8_t> message;
  message.reserve(9 + name.size());
  message.push_back(SYNC_GET_TRACK);
  WriteBe32(message, static_cast<uint32_t>(index));
  WriteBe32(message, static_cast<uint32_t>(name.size()));
  message.insert(message.end(), name.begin(), name.end());
  return device.client->Send(message.data(), message.size());
}

void SyncKeyBatch::Add(SyncDevice& device, uint32_t trackIndex, const SyncKeyEdit& edit) {
  if (trackIndex >= device.tracks.size()) {
    // A few are named; a flood of them is only counted.
    if (++ignored_ <= kNamedIgnoredEdits)
      os::DebugPrintf("sync: %s for track index %u, which names no track; ignored\n",
                      edit.erase ? "DELETE_KEY" : "SET_KEY", trackIndex);
    return;
  }
  if (edits_.size() <= trackIndex) edits_.resize(device.tracks.size());
  std::vector<SyncKeyEdit>& list = edits_[trackIndex];
  if (list.empty()) touched_.push_back(trackIndex);
  list.push_back(edit);
}

void SyncKeyBatch::Apply(SyncDevice& device, bool streamGoesOn) {
  size_t kept = 0;
  for (uint32_t index : touched_) {
    std::vector<SyncKeyEdit>& list = edits_[index];
    if (index >= device.tracks.size()) {
      list.clear();
      continue;
    }
    SyncTrack& track = *device.tracks[index];
    // Merging moves the whole track; while a flood goes on, a large track
    // takes its edits only once they are a fair share of it, so it is moved
    // a few times in all instead of once per frame.
    if (streamGoesOn && track.keys.size() >= kDeferFromKeys && list.size() * 4 < track.keys.size()) {
      touched_[kept++] = index;
      continue;
    }
    ApplyKeyEdits(track, list);
  }
  touched_.resize(kept);
  if (ignored_ > kNamedIgnoredEdits)
    os::DebugPrintf("sync: %zu more key edits for track indices that name no track; ignored\n",
                    ignored_ - kNamedIgnoredEdits);
  ignored_ = 0;
}

size_t ExecuteSyncCommands(SyncDevice& device, const uint8_t* data, size_t size, int* unknownCode,
                           SyncKeyBatch* batch) {
  SyncKeyBatch local;
  SyncKeyBatch& edits = batch ? *batch : local;
  const SyncClient* client = device.client.get();
  *unknownCode = -1;
  size_t pos = 0;
  while (pos < size) {
    uint8_t code = data[pos];
    size_t length = CommandSize(code);
    if (length == 0) {
      *unknownCode = code;
      break;
    }
    if (size - pos < length) break;  // the rest arrives in a later read
    const uint8_t* p = data + pos + 1;
    pos += length;
    switch (code) {
      case SYNC_SET_KEY: {
        SyncKeyEdit edit;
        edit.row = static_cast<int>(ReadBe32(p + 4));
        uint32_t bits = ReadBe32(p + 8);
        std::memcpy(&edit.value, &bits, sizeof bits);
        edit.interpolation = p[12];
        edits.Add(device, ReadBe32(p), edit);
        break;
      }
      case SYNC_DELETE_KEY: {
        SyncKeyEdit edit;
        edit.row = static_cast<int>(ReadBe32(p + 4));
        edit.erase = true;
        edits.Add(device, ReadBe32(p), edit);
        break;
      }
      case SYNC_SET_ROW:
        edits.Apply(device);
        if (device.callbacks && device.callbacks->setRow)
          device.callbacks->setRow(device.callbackData, static_cast<int>(ReadBe32(p)));
        break;
      case SYNC_PAUSE:
        edits.Apply(device);
        if (device.callbacks && device.callbacks->pause)
          device.callbacks->pause(device.callbackData, p[0]);
        break;
      case SYNC_SAVE_TRACKS:
        edits.Apply(device);
        SaveTracks(device);
        break;
    }
    // A callback may have replaced the connection (and the batch with it);
    // what follows belongs to the old one.
    if (code != SYNC_SET_KEY && code != SYNC_DELETE_KEY && device.client.get() != client) return pos;
  }
  local.Apply(device);
  return pos;
}

int SyncUpdate(SyncDevice& device, int row) {
  return SyncUpdate(device, [row] { return row; });
}

int SyncUpdate(SyncDevice& device, const std::function<int()>& currentRow) {
  SyncClient* client = device.client.get();
  if (!client) return 1;
  if (!client->Flush()) return Disconnect(device);

  // A flood of editor data is taken in over several frames: after the budget
  // the rest waits in the socket for the next update.
  const Clock::time_point stop = Clock::now() + std::chrono::milliseconds(device.receiveBudgetMs);
  bool streamGoesOn = false;  // the budget ended the reading, not the data
  while (client->Readable()) {
    net::IoStatus status = client->ReceiveChunk();
    if (status == net::IoStatus::WouldBlock) break;
    if (status != net::IoStatus::Ok) return Disconnect(device);

    // Executed from a local buffer: a callback may reconnect, which replaces
    // the client and its buffer.
    std::vector<uint8_t> input;
    input.swap(client->Input());
    int unknown = -1;
    size_t used = ExecuteSyncCommands(device, input.data(), input.size(), &unknown, &client->Batch());
    if (device.client.get() != client) return device.client ? 0 : 1;
    if (unknown >= 0) {
      std::fprintf(stderr, "unknown cmd: %02x\n", unknown);
      return Disconnect(device);
    }
    input.erase(input.begin(), input.begin() + static_cast<ptrdiff_t>(used));
    client->Input().swap(input);
    if (Clock::now() >= stop) {
      streamGoesOn = true;
      break;
    }
  }
  client->Batch().Apply(device, streamGoesOn);

  const SyncCallbacks* cb = device.callbacks;
  if (!cb || !cb->isPlaying || !cb->isPlaying(device.callbackData)) return 0;
  const int row = currentRow();
  if (row != device.lastSentRow) {
    std::vector<uint8_t> message;
    message.push_back(SYNC_SET_ROW);
    WriteBe32(message, static_cast<uint32_t>(row));
    if (!client->Send(message.data(), message.size())) return Disconnect(device);
    device.lastSentRow = row;
  }
  return 0;
}
