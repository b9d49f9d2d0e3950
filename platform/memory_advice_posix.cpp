#include "platform/memory_advice.h"

#include <sys/mman.h>
#include <unistd.h>

namespace vesquin {

void prefer_huge_pages(void* data, std::uint64_t bytes) {
#ifdef MADV_HUGEPAGE
    if (data == nullptr || bytes == 0) return;
    // The advice takes whole pages; those at the ends may hold other small allocations,
    // which the advice does not change either.
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);  // refused: nothing changes
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace vesquin
