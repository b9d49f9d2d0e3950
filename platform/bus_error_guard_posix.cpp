#include "platform/bus_error_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vesquin {

namespace {

// A signal handler can only find the mappings through process-wide state: a fixed table
// of slots, read without locks by the handler, claimed and freed under a mutex. A run maps
// at most three files (image, stars.bin, quad file); 64 slots leave room for tests.
struct GuardSlot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};  // page-rounded
    std::atomic<bool> cut{false};
};

constexpr int kSlots = 64;
GuardSlot slots[kSlots];
std::mutex slot_mutex;
std::once_flag install_once;
struct sigaction previous_action{};
std::uintptr_t page_bytes = 4096;

// The kernel raises SIGBUS (BUS_ADRERR) for a page beyond the end of a mapped file. The
// rest of the mapping becomes private zero pages, so the faulting read completes and every
// later read of the cut part costs nothing more. A fault outside our mappings restores the
// earlier disposition and returns: the read faults again and gets the usual treatment.
void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardSlot& slot : slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end) continue;
        const std::uintptr_t page = address & ~(page_bytes - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            slot.cut.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    (void)signal_number;
    (void)context;
    ::sigaction(SIGBUS, &previous_action, nullptr);
}

void install_handler() {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) page_bytes = static_cast<std::uintptr_t>(page);
    struct sigaction action{};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

int guard_mapping(const void* begin, std::size_t size) {
    if (begin == nullptr || size == 0) return -1;
    std::call_once(install_once, install_handler);
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t end = first + ((size + page_bytes - 1) & ~(page_bytes - 1));
    std::lock_guard<std::mutex> lock(slot_mutex);
    for (int i = 0; i < kSlots; ++i) {
        GuardSlot& slot = slots[i];
        if (slot.begin.load(std::memory_order_relaxed) != 0) continue;
        slot.cut.store(false, std::memory_order_relaxed);
        slot.end.store(end, std::memory_order_relaxed);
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
