#include "platform/bus_error_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vesquin {

namespace {

// A signal handler can only find the mappings through process-wide state: a table of slots
// read without locks by the handler, claimed and freed under a mutex. The table is a chain
// of blocks that grows by a block whenever every slot is taken (concurrent solves each map
// an image, so no fixed count would do) and is never shrunk or freed, so the handler can
// walk it at any moment.
struct GuardSlot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};  // page-rounded
    std::atomic<bool> cut{false};
};

constexpr int kBlockSlots = 64;
struct SlotBlock {
    GuardSlot slots[kBlockSlots];
    std::atomic<SlotBlock*> next{nullptr};
};

SlotBlock first_block;
std::mutex slot_mutex;
std::once_flag install_once;
struct sigaction previous_action{};
std::uintptr_t page_bytes = 4096;

// The slot of a number handed out by guard_mapping, or null.
GuardSlot* find_slot(int slot) {
    if (slot < 0) return nullptr;
    SlotBlock* block = &first_block;
    for (int b = slot / kBlockSlots; b > 0 && block != nullptr; --b) block = block->next.load(std::memory_order_acquire);
    return block == nullptr ? nullptr : &block->slots[slot % kBlockSlots];
}

// The kernel raises SIGBUS (BUS_ADRERR) for a page beyond the end of a mapped file. The
// rest of the mapping becomes private zero pages, so the faulting read completes and every
// later read of the cut part costs nothing more. A fault outside our mappings restores the
// earlier disposition and returns: the read faults again and gets the usual treatment.
void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (SlotBlock* block = &first_block; block != nullptr; block = block->next.load(std::memory_order_acquire)) {
        for (GuardSlot& slot : block->slots) {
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
            block = nullptr;  // leaves both loops: the earlier disposition takes over
            break;
        }
        if (block == nullptr) break;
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
    SlotBlock* block = &first_block;
    for (int b = 0;; ++b) {
        for (int i = 0; i < kBlockSlots; ++i) {
            GuardSlot& slot = block->slots[i];
            if (slot.begin.load(std::memory_order_relaxed) != 0) continue;
            slot.cut.store(false, std::memory_order_relaxed);
            slot.end.store(end, std::memory_order_relaxed);
            slot.begin.store(first, std::memory_order_release);
            return b * kBlockSlots + i;
        }
        SlotBlock* next = block->next.load(std::memory_order_relaxed);
        if (next == nullptr) {
            next = new SlotBlock;  // published complete; std::bad_alloc leaves the chain as it was
            block->next.store(next, std::memory_order_release);
        }
        block = next;
    }
}

void unguard_mapping(int slot) {
    std::lock_guard<std::mutex> lock(slot_mutex);
    GuardSlot* s = find_slot(slot);
    if (s == nullptr) return;
    s->begin.store(0, std::memory_order_release);
    s->end.store(0, std::memory_order_release);
}

bool mapping_was_cut(int slot) {
    const GuardSlot* s = find_slot(slot);
    return s != nullptr && s->cut.load(std::memory_order_acquire);
}

}  // namespace vesquin
