#include "platform/bus_error_guard.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vesquin {

namespace {

// A read of a mapped page that the system cannot bring in (a network file gone, a removed
// disk, an I/O error) raises EXCEPTION_IN_PAGE_ERROR instead of SIGBUS; a vectored handler,
// which MinGW g++ supports where SEH blocks are not, finds the mapping through a fixed table
// of slots, read without locks by the handler and claimed and freed under a mutex.
struct GuardSlot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

constexpr int kSlots = 64;
GuardSlot slots[kSlots];
std::mutex slot_mutex;
std::once_flag install_once;

// The whole view is replaced by zero memory at the same address: the file behind it cannot
// be read any more, and Windows cannot map part of a view anew. The faulting read then
// completes with zeros, as every later one does; the owner sees the cut and fails. Another
// thread reading the view between the unmap and the zero memory gets an access violation
// instead; it waits on the same spin lock and then reads zeros too.
std::atomic_flag replacing = ATOMIC_FLAG_INIT;

LONG CALLBACK on_in_page_error(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const DWORD code = record->ExceptionCode;
    if ((code != EXCEPTION_IN_PAGE_ERROR && code != EXCEPTION_ACCESS_VIOLATION) || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const auto address = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
    for (GuardSlot& slot : slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end) continue;
        while (replacing.test_and_set(std::memory_order_acquire)) ::SwitchToThread();
        LONG result = EXCEPTION_CONTINUE_EXECUTION;
        if (!slot.cut.load(std::memory_order_acquire)) {
            void* view = reinterpret_cast<void*>(begin);
            if (code == EXCEPTION_IN_PAGE_ERROR && ::UnmapViewOfFile(view) &&
                ::VirtualAlloc(view, end - begin, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) == view)
                slot.cut.store(true, std::memory_order_release);
            else
                result = EXCEPTION_CONTINUE_SEARCH;  // a plain bad access, or no memory to put there
        }
        replacing.clear(std::memory_order_release);
        return result;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void install_handler() { ::AddVectoredExceptionHandler(1, on_in_page_error); }

}  // namespace

int guard_mapping(const void* begin, std::size_t size) {
    if (begin == nullptr || size == 0) return -1;
    std::call_once(install_once, install_handler);
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    std::lock_guard<std::mutex> lock(slot_mutex);
    for (int i = 0; i < kSlots; ++i) {
        GuardSlot& slot = slots[i];
        if (slot.begin.load(std::memory_order_relaxed) != 0) continue;
        slot.cut.store(false, std::memory_order_relaxed);
        slot.end.store(first + size, std::memory_order_relaxed);
        slot.begin.store(first, std::memory_order_release);
        return i;
    }
    return -1;
}

void unguard_mapping(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    std::lock_guard<std::mutex> lock(slot_mutex);
    slots[slot].begin.store(0, std::memory_order_release);
    slots[slot].end.store(0, std::memory_order_release);
}

bool mapping_was_cut(int slot) {
    if (slot < 0 || slot >= kSlots) return false;
    return slots[slot].cut.load(std::memory_order_acquire);
}

}  // namespace vesquin
