// A sync editor for tests: a real listening TCP socket on the loopback that
// speaks the editor's side of the protocol, byte by byte as written down.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "animation/sync_device.h"
#include "platform/net/tcp_socket.h"

class TestSyncEditor {
 public:
  TestSyncEditor();
  int Port() const { return listener_->Port(); }

  // What the editor answers to the greeting (default "hello, demo!"); with
  // `silent` it answers nothing and keeps the connection open.
  std::string reply = "hello, demo!";
  bool silent = false;
  // Sends the answer in two writes with a pause between, so that it reaches
  // the demo in two pieces.
  bool splitReply = false;

  // Runs SyncConnect on the device, call after call as the frames would,
  // while this editor accepts and answers the greeting, until the attempt
  // succeeds or gives up; returns SyncConnect's last result. greetingSeen tells whether the
  // demo's 19-byte greeting arrived intact.
  int Connect(SyncDevice& device);
  bool greetingSeen = false;
  bool Connected() const { return peer_ != nullptr; }

  // Editor -> demo commands.
  void SetKey(uint32_t track, uint32_t row, float value, uint8_t interpolation);
  void DeleteKey(uint32_t track, uint32_t row);
  void SetRow(uint32_t row);
  void Pause(uint8_t flag);
  void SaveTracks();
  void SendRaw(const std::vector<uint8_t>& bytes);
  // The bytes of a SET_KEY command.
  static std::vector<uint8_t> SetKeyBytes(uint32_t track, uint32_t row, float value, uint8_t interpolation);

  // Demo -> editor: reads one GET_TRACK (index and name) or fails the test.
  bool ReadGetTrack(uint32_t* index, std::string* name);
  // Reads one SET_ROW and returns its row, or nothing.
  std::optional<uint32_t> ReadSetRow();
  // Reads every SET_ROW that has arrived already, without waiting for more.
  std::vector<uint32_t> RowsWaiting();
  // True when the demo sent nothing within a short wait.
  bool NothingReceived();
  // True when the demo closed the connection (end of stream seen).
  bool PeerClosed();
  // Drops the connection from the editor's side.
  void Drop() { peer_.reset(); }

 private:
  bool ReadExact(void* data, size_t size);
  std::unique_ptr<net::TcpListener> listener_;
  std::unique_ptr<net::TcpSocket> peer_;
};

// Calls SyncUpdate(device, row) until done() holds or about two seconds pass
// (loopback bytes are usually there at once; the loop only absorbs
// scheduling delays). Returns whether done() held; *result gets the last
// SyncUpdate result.
bool UpdateUntil(SyncDevice& device, int row, const std::function<bool()>& done, int* result = nullptr);
