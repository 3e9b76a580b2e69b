// Decoding of fuzz input bytes into arguments that favour odd values.
#ifndef VELKOR_FUZZ_INPUT_H
#define VELKOR_FUZZ_INPUT_H

#include "standin.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

struct Input {
  const uint8_t *p;
  size_t n;

  uint8_t byte() {
    if (n == 0)
      return 0;
    --n;
    return *p++;
  }
  // Mostly a value from the odd table; sometimes any 8-byte double.
  double number() {
    const uint8_t b = byte();
    if (b < 232)
      return standin::odd_value(b);
    double d = 0;
    unsigned char raw[8] = {0};
    for (unsigned char &c : raw)
      c = byte();
    std::memcpy(&d, raw, sizeof d);
    return d;
  }
  int integer(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
};

// Same bits, or both NaN.
inline bool same(double x, double y) {
  return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
}

inline bool same_bits(double x, double y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// A NaN payload that no arithmetic produces: marks entries never written.
inline double sentinel() {
  const uint64_t bits = 0x7ff4deadbeef0001ULL;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

#define FUZZ_CHECK(cond)                                                       \
  do {                                                                         \
    if (!(cond)) {                                                             \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__,      \
                   __LINE__);                                                  \
      std::abort();                                                            \
    }                                                                          \
  } while (0)

} // namespace fuzz

#endif
