// animation/sync_client: the connection to the sync editor.
//
// The demo is the editor's client over TCP. It greets the editor, asks for
// every track it uses (GET_TRACK), then each frame takes the editor's key
// edits, row jumps, pause requests and save requests, and reports the row it
// plays. Integers and floats travel as 32-bit big-endian values after a
// one-byte command code; there is no other framing, so a command may arrive
// split over several reads and is executed only once it is complete.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/sync_device.h"

#include "platform/net/tcp_socket.h"

// Command codes of the editor protocol.
enum SyncCommand : uint8_t {
  SYNC_SET_KEY = 0,
  SYNC_DELETE_KEY = 1,
  SYNC_GET_TRACK = 2,
  SYNC_SET_ROW = 3,
  SYNC_PAUSE = 4,
  SYNC_SAVE_TRACKS = 5,
};

// SET_KEY and DELETE_KEY commands collected per track during one update and
// applied together (ApplyKeyEdits), so a flood of keys in any order is merged
// into each track once per frame instead of key by key.
class SyncKeyBatch {
 public:
  void Add(SyncDevice& device, uint32_t trackIndex, const SyncKeyEdit& edit);
  // Applies the collected edits to their tracks and forgets them. With
  // streamGoesOn (more data waits in the socket), a large track may keep a
  // small batch for a later update.
  void Apply(SyncDevice& device, bool streamGoesOn = false);
  bool Empty() const { return touched_.empty() && ignored_ == 0; }

 private:
  std::vector<std::vector<SyncKeyEdit>> edits_;  // by track index
  std::vector<uint32_t> touched_;               // indices with edits, first-edit order
  size_t ignored_ = 0;                          // edits naming no track
};

// The live connection: socket plus the bytes not yet processed or not yet
// accepted by the socket.
class SyncClient {
 public:
  explicit SyncClient(std::unique_ptr<net::TcpSocket> socket);
  ~SyncClient();

  // Queues bytes for the editor and sends what the socket takes now. False
  // when the connection is broken (or the editor stopped reading long ago).
  bool Send(const void* data, size_t size);
  // Sends queued bytes; false when the connection is broken.
  bool Flush();
  // Whether bytes (or the end of the stream) wait to be received; never waits.
  bool Readable();
  // Appends one receive's worth of bytes to the input buffer without waiting.
  net::IoStatus ReceiveChunk();
  // Received bytes of commands not yet complete.
  std::vector<uint8_t>& Input() { return input_; }
  // Number of bytes buffered and waiting for the rest of their command.
  size_t PendingInput() const { return input_.size(); }
  SyncKeyBatch& Batch() { return batch_; }

 private:
  std::unique_ptr<net::TcpSocket> socket_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> output_;
  SyncKeyBatch batch_;
};

// A connection attempt spread over frames: connecting, sending the greeting
// and waiting for the reply each only look at the socket and return, and the
// attempt gives up after a bounded silence.
class SyncConnector {
 public:
  using Clock = std::chrono::steady_clock;
  enum class State { Idle, Connecting, Greeting, AwaitingReply };

  std::string host;
  int requestedPort = 0;  // as SyncConnect was called
  int port = 0;           // where the attempt connects
  State state = State::Idle;
  std::vector<net::SocketAddress> addresses;  // of the attempt, tried in order
  size_t next = 0;                            // next address to try
  std::unique_ptr<net::TcpSocket> socket;
  size_t greetingSent = 0;
  std::string reply;        // bytes of the editor's answer so far
  Clock::time_point deadline;  // the attempt's current step gives up then
  Clock::time_point retryAt;   // no new attempt before then
  int retryDelayMs = 0;        // wait after the next failure (0: the shortest)
};

// Connects to the editor at host:port, greets it and re-requests every
// existing track (clearing its keys first). Never waits: each call takes the
// attempt as far as the network allows and returns 1 until the editor has
// answered, then 0 (1 again if re-requesting the tracks fails). A failed
// attempt is retried only after a delay that grows from retryDelayMinMs to
// retryDelayMaxMs. A connected device is disconnected first.
int SyncConnect(SyncDevice& device, const std::string& host, int port);
// Whether a connection attempt is under way (SyncConnect will go on with it).
bool SyncConnecting(const SyncDevice& device);
// Per-frame update: executes every complete command that has arrived and
// reports `row` while the demo plays. 0 while connected, 1 when there is no
// connection or it was lost (the caller then reconnects).
int SyncUpdate(SyncDevice& device, int row);
// The same, with the row to report asked for after the commands of this update ran: a
// SET_ROW or a resume that arrived in this update is already in the row that goes back,
// so the editor never sees the row from before its own jump.
int SyncUpdate(SyncDevice& device, const std::function<int()>& currentRow);
// Sends GET_TRACK for the track at that index; false on a send failure or
// without a connection.
bool SendGetTrack(SyncDevice& device, int index);

// Executes the complete commands at the front of data (size bytes) on the
// device and returns how many bytes they used; an incomplete command at the end
// is left. Stops at an unknown command code and stores it in *unknownCode
// (else -1). SET_KEY and DELETE_KEY naming no track are skipped with a debug
// line. Key edits go into `batch` when one is given (the caller applies it);
// without one they are applied before this returns. Either way they are
// applied before a save or a callback runs, so those see every earlier edit.
size_t ExecuteSyncCommands(SyncDevice& device, const uint8_t* data, size_t size, int* unknownCode,
                           SyncKeyBatch* batch = nullptr);
