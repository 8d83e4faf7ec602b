// Handing memory the process has freed back to the system.
#pragma once

namespace orvane::platform {

// After a large free the allocator may keep the pages for later use; a
// desktop process that dropped tens of megabytes it will not need again
// calls this so its resident size falls back. Costs a walk over the heap:
// call it after dropping large buffers, not on every free.
void return_free_memory();

}  // namespace orvane::platform
