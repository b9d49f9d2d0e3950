#include "platform/memory_advice.h"

namespace vesquin {

// Windows gives large pages only to processes holding a privilege, and only through
// VirtualAlloc at allocation: no advice for a buffer already allocated.
void prefer_huge_pages(void*, std::uint64_t) {}

}  // namespace vesquin
