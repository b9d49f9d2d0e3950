// Advice to the system about how the process will use its memory.
#pragma once

#include <cstdint>

namespace vesquin {

// Given a buffer about to be written for the first time (a working image plane). Asks the
// system to back it with huge pages where it can (Linux transparent huge pages): the buffer
// is then mapped in one fault per 2 MB instead of one per 4 KB page, which is most of the
// cost of a fresh plane where page faults are dear. Never fails and never changes contents;
// a system without the advice, or one that refuses it, maps the buffer as before.
void prefer_huge_pages(void* data, std::uint64_t bytes);

}  // namespace vesquin
