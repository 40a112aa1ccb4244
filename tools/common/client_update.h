// The firmware-update driver: the framed begin step with the block count, the reader's 'C', the
// blocks in the chosen format (each answered ACK, or NAK and sent again by the library), then the
// reader's reports up to the result. A failure or a cancellation tells the reader to abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client_update_format.h"
#include "pelta/session.h"

namespace client {

struct UpdateOptions {
    UpdateFormat format;       // xmodem-1k unless chosen
    uint8_t beginSub = 0x01;   // framed sub-command that begins the update
    uint8_t abortSub = 0x02;   // framed sub-command that abandons it
    bool sendCount = true;     // the begin step carries the 16-bit block count, high byte first
    bool endWithEot = false;   // after the last block, EOT awaiting ACK
    uint16_t stepMs = 10000;   // each step's limit, NAK repeats included
    uint16_t reportMs = 5000;  // each report's limit
};

struct UpdateProgress {
    enum class Phase { Begun, Blocks, Reports };
    Phase phase = Phase::Begun;
    size_t block = 0;   // blocks the reader has taken
    size_t blocks = 0;  // blocks in all
    size_t bytes = 0;   // image bytes in the blocks taken
    size_t imageBytes = 0;
    unsigned reports = 0;  // progress reports so far
};

struct UpdateResult {
    enum class Outcome { Updated, Failed, Refused, Cancelled };
    Outcome outcome = Outcome::Failed;
    int32_t rc = 0;        // the failed step's result (a positive value is the reader's status byte)
    std::string step;      // the step that failed, such as "sending block 3 of 9"
    std::string hint;      // what to check, when there is more to say than the result's own sentence
    size_t blocks = 0;     // blocks in all
    size_t sent = 0;       // blocks the reader took
    unsigned reports = 0;  // reports received, the result included
    uint8_t value = 0;     // the result report's value: 0 for success
    bool aborted = false;  // the abort step was sent
    int32_t abortRc = 0;   // its result
    double seconds = 0;
};

// Runs the whole update on an open session. `progress` is called after the begin step, after each
// block and after each report; `cancelled` is asked between steps and every 200 ms while the
// reader is awaited. The image must be non-empty and take at most 65535 blocks (the caller checks:
// UpdateBlocks).
UpdateResult RunUpdate(pelta_session* s, const std::vector<uint8_t>& image, const UpdateOptions& options,
                       const std::function<void(const UpdateProgress&)>& progress,
                       const std::function<bool()>& cancelled);

const char* OutcomeName(UpdateResult::Outcome outcome);  // "updated", "failed", "refused", "cancelled"

}  // namespace client
