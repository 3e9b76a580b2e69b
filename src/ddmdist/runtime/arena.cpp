// Memory of one evaluation: R_alloc on the main thread, or a block the
// caller holds.
#include "ddmdist/runtime/runtime.h"

#include <R.h>

#include <cstdint>

namespace velkor {
namespace dist {

// p rounded up to a multiple of kAlign.
char *aligned(char *p) {
  const uintptr_t u = reinterpret_cast<uintptr_t>(p);
  return p + ((kAlign - u % kAlign) % kAlign);
}

// n elements of size bytes, kAlign-aligned (null where the block is
// short).
void *take(Arena *ar, size_t n, size_t size) {
  const size_t bytes = block_bytes(n, size);
  if (!ar->next)
    return aligned(R_alloc(bytes + kAlign, 1));
  if (size_t(ar->end - ar->next) < bytes)
    return nullptr;
  void *p = ar->next;
  ar->next += bytes;
  return p;
}

} // namespace dist
} // namespace velkor
