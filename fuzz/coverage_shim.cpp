// Coverage feedback for libFuzzer from GCC-built code.
//
// GCC instruments every edge with a call to __sanitizer_cov_trace_pc; the
// libFuzzer runtime of clang 14 refuses that hook, but it does read 8-bit
// counter arrays registered at start-up. This file registers one array and
// bumps a counter chosen by the caller's address. It is linked before the
// runtime (with --allow-multiple-definition) so its hook wins.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* end);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t* start, const uintptr_t* end);

namespace {

constexpr std::size_t kCounters = 1 << 18;
alignas(64) uint8_t g_counters[kCounters];
uintptr_t g_pc_table[kCounters * 2];

struct Register {
  Register() {
    for (std::size_t i = 0; i < kCounters; ++i) {
      g_pc_table[2 * i] = i + 1;
      g_pc_table[2 * i + 1] = 0;
    }
    __sanitizer_cov_8bit_counters_init(g_counters, g_counters + kCounters);
    __sanitizer_cov_pcs_init(g_pc_table, g_pc_table + 2 * kCounters);
  }
};
Register g_register __attribute__((init_priority(101)));

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
  auto pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  pc ^= pc >> 18;
  ++g_counters[pc & (kCounters - 1)];
}

// GCC also traces floating-point comparisons; libFuzzer has no use for them.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
