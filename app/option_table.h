// The one table of the command line's options: how many values each takes and what each
// means. The parser recognises options from it, --help prints its native part, and a test
// holds the manual page and docs/command-line.md to it.
#pragma once

#include <string>
#include <vector>

namespace vesquin {

struct OptionInfo {
    const char* name;     // as typed, case-sensitive
    int values;           // values taken behind the name: 0, 1 or 2
    const char* args;     // the values as --help names them ("" for none)
    const char* meaning;  // one line; "" for the legacy options described in the manual only
    bool legacy;          // a single-dash option of the legacy command line
};

// Every option, native ones first in --help order, then the legacy ones. -analyse,
// -extract and -extract2 are not options but refused words (command_line.cpp).
const std::vector<OptionInfo>& option_table();

// The option of that name, or null.
const OptionInfo* find_option(const std::string& name);

// The native options as --help lists them: "  NAME ARGS" padded to a column, then the meaning.
std::string native_option_lines();

}  // namespace vesquin
