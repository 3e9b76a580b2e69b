// cdfdif on odd parameter vectors and times chosen around the window's
// thresholds: it must return, write its result, and never leave a value
// in (-inf, 1e-16) other than 0.
#include "host/entry.h"
#include "input.h"

#include <cmath>

namespace {

double pick_time(fuzz::Input &in, const double *par) {
  const double Ter = par[1], st = par[5];
  const double lo = Ter - 0.5 * st, hi = 0.5 * st + Ter;
  switch (in.integer(0, 9)) {
  case 0: return lo + 0.001;
  case 1: return std::nextafter(lo + 0.001, HUGE_VAL);
  case 2: return std::nextafter(lo + 0.001, -HUGE_VAL);
  case 3: return hi;
  case 4: return std::nextafter(hi, HUGE_VAL);
  case 5: return hi + 1e-9;
  case 6: return lo + st * (in.byte() / 255.0);
  case 7: return hi + in.number();
  default: return in.number();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Input in{data, size};
  double par[7];
  for (double &p : par)
    p = in.number();
  const uint8_t sel = in.byte();
  const double x = sel < 100 ? 0 : sel < 200 ? 1 : in.number();
  const double t = pick_time(in, par);
  double out = fuzz::sentinel();
  cdfdif(&t, &x, par, &out);
  FUZZ_CHECK(!fuzz::same_bits(out, fuzz::sentinel()));
  FUZZ_CHECK(std::isnan(out) || out == 0 || out >= 1e-16);
  return 0;
}
