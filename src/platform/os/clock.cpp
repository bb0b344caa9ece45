// platform/os/clock: real and stepped millisecond clocks.
#include "platform/os/clock.h"

#include <chrono>
#include <thread>

namespace os {
namespace {
// Supplies the process-wide clock through a pointer to an optional replacement; while that pointer
// is null, callers get the real clock.
class SteadyClock final : public Clock {
 public:
  uint32_t Milliseconds() override {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so a count of 4294967296 reads as 0.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SteadyClock g_real;
Clock* g_current = nullptr;
}  // namespace

Clock& RealClock() { return g_real; }
Clock& CurrentClock() { return g_current ? *g_current : g_real; }
void SetClock(Clock* clock) { g_current = clock; }

}  // namespace os
