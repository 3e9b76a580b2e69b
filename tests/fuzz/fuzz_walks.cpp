// zigpath and zigpath2 on odd arguments (one target each, chosen by
// VELKOR_FUZZ_ZIGPATH2 at compile time). Checked: every call returns (a
// walk that never ends exhausts the draw budget and aborts); refusals draw
// nothing and leave the vectors and the generator state alone; a normal
// call stores the state once and records each trial exactly once; nothing
// is written past n; polls come once per trial and once per 2^20 steps of
// a trial that goes on; an interrupt leaves without storing the state.
#include "host/entry.h"
#include "input.h"

#include <cmath>
#include <csetjmp>
#include <cstring>

namespace {

constexpr int kRoom = 12;
constexpr double kMaxSpan = 500; // a / step: keeps accepted walks short
constexpr long long kPollSteps = 1 << 20; // the walks' steps between polls

#ifdef VELKOR_FUZZ_ZIGPATH2
constexpr bool kVariable = true;
#else
constexpr bool kVariable = false;
#endif

const char *const kMessages[] = {
    "Upper bound a should be greater than lower bound 0.",
    "Upper bound a should be finite.", "s should be greater than 0.",
    "The step s * sqrt(dt) should be greater than 0."};

bool known_message(const char *m) {
  for (const char *k : kMessages)
    if (m && std::strcmp(m, k) == 0)
      return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in{data, size};
  double v = in.number(), a = in.number(), z = in.number(), s = in.number(),
         eta2 = in.number(), sz = in.number(), Ter = in.number(),
         st = in.number(), dt = in.number();
  const int n = in.integer(-2, 6);
  const int interrupt_at = in.integer(0, 8);
  if (std::getenv("VELKOR_FUZZ_VERBOSE"))
    std::fprintf(stderr,
                 "v %a a %a z %a s %a eta2 %a sz %a Ter %a st %a dt %a n %d "
                 "interrupt %d\n",
                 v, a, z, s, eta2, sz, Ter, st, dt, n, interrupt_at);

  // Accepted walks between boundaries many steps apart may legitimately
  // run for as long as the model says; they are left out.
  const double dtp = kVariable ? (dt > 0 ? dt : 5e-5) : 5e-5;
  const double step = std::sqrt(dtp) * s;
  if (std::isfinite(a) && a > 0 && std::isfinite(step) && step > 0 &&
      a / step > kMaxSpan)
    return 0;

  double upper[kRoom], lower[kRoom];
  for (int i = 0; i < kRoom; ++i)
    upper[i] = lower[i] = fuzz::sentinel();
  int status = 99;
  standin::reset(static_cast<uint64_t>(in.byte()) + 1, interrupt_at);
  volatile int exit_kind = 0;
  const int jumped = setjmp(standin::state.leave);
  if (jumped == 0) {
    if (kVariable)
      zigpath2(&v, &a, &z, &s, &eta2, &sz, &Ter, &st, &n, &status, &dt, upper,
               lower);
    else
      zigpath(&v, &a, &z, &s, &eta2, &sz, &Ter, &st, &n, &status, upper,
              lower);
  } else {
    exit_kind = jumped;
  }
  const standin::State &h = standin::state;
  FUZZ_CHECK(h.loads == 1);

  if (exit_kind == static_cast<int>(standin::Exit::error)) {
    FUZZ_CHECK(kVariable && known_message(h.message) && status == 0);
    FUZZ_CHECK(h.draws == 0 && h.stores == 0);
    return 0;
  }
  if (exit_kind == static_cast<int>(standin::Exit::interrupt)) {
    // Polls: one per trial, and one per 2^20 steps of a trial that goes on.
    FUZZ_CHECK(h.stores == 0 && h.polls == interrupt_at &&
               interrupt_at <= n + h.draws / kPollSteps);
    return 0;
  }
  if (status != 0) {
    FUZZ_CHECK(!kVariable && (status == -1 || status == -2 || status == -3));
    FUZZ_CHECK(h.draws == 0 && h.stores == 0 && h.polls == 0);
    for (int i = 0; i < kRoom; ++i)
      FUZZ_CHECK(fuzz::same_bits(upper[i], fuzz::sentinel()) &&
                 fuzz::same_bits(lower[i], fuzz::sentinel()));
    return 0;
  }
  FUZZ_CHECK(h.stores == 1 && h.stored_last);
  const int trials = n > 0 ? n : 0;
  FUZZ_CHECK(h.polls >= trials && h.polls <= trials + h.draws / kPollSteps);
  // A zigpath time equals the -1 marker when Ter <= -1: counts unknown.
  if (!kVariable && Ter <= -1)
    return 0;
  // Entries without a time: -1 for zigpath, untouched for zigpath2.
  auto empty = [](double e) {
    return kVariable ? fuzz::same_bits(e, fuzz::sentinel()) : e == -1;
  };
  int nU = 0, nL = 0;
  while (nU < trials && !empty(upper[nU]))
    ++nU;
  while (nL < trials && !empty(lower[nL]))
    ++nL;
  FUZZ_CHECK(nU + nL == trials);
  for (int i = 0; i < kRoom; ++i) {
    if (i >= trials) {
      FUZZ_CHECK(fuzz::same_bits(upper[i], fuzz::sentinel()) &&
                 fuzz::same_bits(lower[i], fuzz::sentinel()));
    } else {
      FUZZ_CHECK(i < nU || empty(upper[i]));
      FUZZ_CHECK(i < nL || empty(lower[i]));
    }
  }
  return 0;
}
