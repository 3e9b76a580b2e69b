// cdfdifn: each stored value equals cdfdif's for its time, nothing is
// written past n or for n <= 0, one poll per element, and an interrupt at
// a poll leaves exactly the elements before it written.
#include "host/entry.h"
#include "input.h"

#include <csetjmp>

namespace {
constexpr int kRoom = 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in{data, size};
  double par[7];
  for (double &p : par)
    p = in.number();
  const double x = in.byte() < 128 ? 0 : 1;
  const int n = in.integer(-3, 12);
  double t[kRoom];
  for (double &ti : t)
    ti = in.byte() < 128 ? par[1] + in.number() : in.number();
  const int interrupt_at = in.integer(0, 12);
  if (std::getenv("VELKOR_FUZZ_VERBOSE"))
    std::fprintf(stderr, "n %d interrupt %d x %g par %a %a %a %a %a %a %a\n",
                 n, interrupt_at, x, par[0], par[1], par[2], par[3], par[4],
                 par[5], par[6]);

  double out[kRoom];
  for (double &o : out)
    o = fuzz::sentinel();
  standin::reset(1, interrupt_at);
  volatile int written = n > 0 ? n : 0;
  if (setjmp(standin::state.leave) == 0) {
    cdfdifn(t, &n, &x, par, out);
    FUZZ_CHECK(standin::state.polls == written);
  } else {
    written = interrupt_at;
    FUZZ_CHECK(interrupt_at >= 1 && interrupt_at <= n);
  }
  for (int i = 0; i < kRoom; ++i) {
    if (i < written) {
      double one;
      cdfdif(&t[i], &x, par, &one);
      FUZZ_CHECK(fuzz::same(out[i], one));
    } else {
      FUZZ_CHECK(fuzz::same_bits(out[i], fuzz::sentinel()));
    }
  }
  FUZZ_CHECK(standin::state.draws == 0 && standin::state.loads == 0);
  return 0;
}
