// Mapped files that shrink under a run. A read of a mapped page that another process cut
// off the file raises SIGBUS, which would end the process. A guarded mapping instead gets
// zero pages from the faulting page to its end and is marked cut; its owner asks after
// reading and fails with its own message.
#pragma once

#include <cstddef>

namespace vesquin {

// Given the start and length of a read-only file mapping. Installs the SIGBUS handler on
// first use. Returns the guard slot; -1 only for a null or empty mapping. There is no limit
// on the number of guarded mappings: the table grows as needed. Throws std::bad_alloc when
// it cannot grow (the mapping is then not guarded, and its owner must not keep it).
// Thread-safe.
int guard_mapping(const void* begin, std::size_t size);

// Ends the guard of a slot (before the mapping is unmapped). -1 is ignored.
void unguard_mapping(int slot);

// True when a read of the slot's mapping ran past the end of its shrunken file since it
// was guarded. False for -1.
bool mapping_was_cut(int slot);

}  // namespace vesquin
