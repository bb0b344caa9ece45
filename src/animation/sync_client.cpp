// animation/sync_client: editor handshake, command stream and row reports.
#include "animation/sync_client.h"

#include <cstdio>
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
constexpr size_t kReceiveChunk = 4096;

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

// The track an editor command names, or nullptr (with a debug line).
SyncTrack* TrackAt(SyncDevice& device, uint32_t index, const char* command) {
  if (index < device.tracks.size()) return device.tracks[index].get();
  os::DebugPrintf("sync: %s for track index %u, which names no track; ignored\n", command, index);
  return nullptr;
}

int Disconnect(SyncDevice& device) {
  device.client.reset();
  return 1;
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
  device.client.reset();

  std::unique_ptr<net::TcpSocket> socket = net::TcpSocket::Connect(host, port);
  if (!socket) return 1;

  net::IoResult sent = socket->Send(kGreeting, kGreetingSize);
  if (sent.status != net::IoStatus::Ok || sent.bytes != kGreetingSize) return 1;
  // The reply may come in pieces like any stream data; it is read whole, but
  // only for a bounded time.
  char reply[kReplySize];
  if (!socket->ReceiveExact(reply, kReplySize, device.handshakeTimeoutMs)) return 1;
  if (std::memcmp(reply, kReply, kReplySize) != 0) return 1;
  if (!socket->SetNonBlocking(true)) return 1;

  device.client = std::make_unique<SyncClient>(std::move(socket));
  for (size_t i = 0; i < device.tracks.size(); ++i) {
    device.tracks[i]->keys.clear();
    if (!SendGetTrack(device, static_cast<int>(i))) return 1;
  }
  return 0;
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

size_t ExecuteSyncCommands(SyncDevice& device, const uint8_t* data, size_t size, int* unknownCode) {
  *unknownCode = -1;
  size_t pos = 0;
  while (pos < size) {
    uint8_t code = data[pos];
    size_t length = CommandSize(code);
    if (length == 0) {
      *unknownCode = code;
      return pos;
    }
    if (size - pos < length) break;  // the rest arrives in a later read
    const uint8_t* p = data + pos + 1;
    pos += length;
    switch (code) {
      case SYNC_SET_KEY: {
        SyncTrack* track = TrackAt(device, ReadBe32(p), "SET_KEY");
        if (!track) break;
        SyncKey key;
        key.row = static_cast<int>(ReadBe32(p + 4));
        uint32_t bits = ReadBe32(p + 8);
        std::memcpy(&key.value, &bits, sizeof bits);
        key.interpolation = p[12];
        SetKey(*track, key);
        break;
      }
      case SYNC_DELETE_KEY: {
        SyncTrack* track = TrackAt(device, ReadBe32(p), "DELETE_KEY");
        if (track) DeleteKey(*track, static_cast<int>(ReadBe32(p + 4)));
        break;
      }
      case SYNC_SET_ROW:
        if (device.callbacks && device.callbacks->setRow)
          device.callbacks->setRow(device.callbackData, static_cast<int>(ReadBe32(p)));
        break;
      case SYNC_PAUSE:
        if (device.callbacks && device.callbacks->pause)
          device.callbacks->pause(device.callbackData, p[0]);
        break;
      case SYNC_SAVE_TRACKS:
        SaveTracks(device);
        break;
    }
  }
  return pos;
}

int SyncUpdate(SyncDevice& device, int row) {
  SyncClient* client = device.client.get();
  if (!client) return 1;
  if (!client->Flush()) return Disconnect(device);

  while (client->Readable()) {
    net::IoStatus status = client->ReceiveChunk();
    if (status == net::IoStatus::WouldBlock) break;
    if (status != net::IoStatus::Ok) return Disconnect(device);

    // Executed from a local buffer: a callback may reconnect, which replaces
    // the client and its buffer.
    std::vector<uint8_t> input;
    input.swap(client->Input());
    int unknown = -1;
    size_t used = ExecuteSyncCommands(device, input.data(), input.size(), &unknown);
    if (device.client.get() != client) return device.client ? 0 : 1;
    if (unknown >= 0) {
      std::fprintf(stderr, "unknown cmd: %02x\n", unknown);
      return Disconnect(device);
    }
    input.erase(input.begin(), input.begin() + static_cast<ptrdiff_t>(used));
    client->Input().swap(input);
  }

  const SyncCallbacks* cb = device.callbacks;
  if (cb && cb->isPlaying && cb->isPlaying(device.callbackData) && row != device.lastSentRow) {
    std::vector<uint8_t> message;
    message.push_back(SYNC_SET_ROW);
    WriteBe32(message, static_cast<uint32_t>(row));
    if (!client->Send(message.data(), message.size())) return Disconnect(device);
    device.lastSentRow = row;
  }
  return 0;
}
