#include "platform/memory.h"

#include <malloc.h>

namespace orvane::platform {

// glibc raises its mmap threshold after a large block is freed, so the next
// blocks of that size come from the heap and stay resident once freed;
// malloc_trim gives back free pages anywhere in every arena, not only at the
// top.
void return_free_memory() {
  malloc_trim(0);
}

}  // namespace orvane::platform
