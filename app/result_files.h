// The result files of a legacy run (.ini, .log) and `finish`, through which every legacy
// run that passed its checks ends.
#pragma once

#include <string>

#include "app/message_log.h"
#include "app/result_claim.h"
#include "solve/tan_sip.h"

namespace vesquin {

// Refers to run state owned by the driver; owns nothing.
struct ResultFiles {
    bool legacy = false;
    const std::string* output_base = nullptr;
    MessageLog* log = nullptr;
    const std::string* command_line = nullptr;  // recorded once at the start of the run
    const std::string* warning = nullptr;
    bool write_log = false;                      // -log
    ResultClaim* claim = nullptr;                // nullptr: no other run is guarded against

    // Called before the first output of a legacy run. Returns false (with a message) when
    // another run published results after this one started: this run then writes nothing.
    bool claim_outputs() const;

    // Given the exit code and the centre WCS of a solved run (nullptr when not solved).
    // Writes .ini (and .log with -log) in a legacy run; returns the final exit code, 34
    // when the claim on the result files was lost to another run.
    int finish(int code, const CentreWcs* wcs) const;
};

// The .ini text of a run (CRLF line ends), for tests and for finish.
std::string ini_text(const CentreWcs* wcs, const std::string& command_line, const std::string& warning,
                     const std::string& error_line);

// A number in the .ini form "%c%.*sE%c%03d".
std::string ini_number(double value);

}  // namespace vesquin
