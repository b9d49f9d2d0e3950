// Standard output and error as the program's callers read them.
#pragma once

namespace vesquin {

// Makes standard output and standard error pass bytes as written, so that every system
// gives the same report and messages, lines ending in a line feed (the Windows C runtime
// would turn each into a carriage return and a line feed). Call once at process start,
// before anything is printed. Does not fail.
void plain_standard_streams();

}  // namespace vesquin
