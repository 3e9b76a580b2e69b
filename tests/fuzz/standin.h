// A stand-in for the R services used by the numerical core, for fuzzing
// without R: a seeded generator, counted draws and polls, and Rf_error and
// interrupts that leave by longjmp as R's do.
#ifndef VELKOR_FUZZ_STANDIN_H
#define VELKOR_FUZZ_STANDIN_H

#include <csetjmp>
#include <cstdint>

namespace standin {

enum class Exit { normal, error, interrupt };

struct State {
  std::jmp_buf leave;      // where Rf_error and interrupts return to
  uint64_t rng;            // xorshift64* state
  long long draws;         // Rf_runif and Rf_rnorm calls this run
  long long draw_budget;   // abort past this: a walk that does not end
  long long polls;         // R_CheckUserInterrupt calls
  long long interrupt_at;  // poll that interrupts (0: never)
  int loads, stores;       // GetRNGstate, PutRNGstate calls
  bool stored_last;        // PutRNGstate came after every draw
  const char *message;     // Rf_error's message
};

extern State state;

// Resets the counters and seeds the generator for one run.
void reset(uint64_t seed, long long interrupt_at);

// The odd values the decoders favour, by index (taken modulo the count).
double odd_value(unsigned index);
unsigned odd_count();

} // namespace standin

#endif
