// The critical-error path of the DOS file calls: a hardware error is offered
// to interrupt vector 24h, which may ask for the call to be tried again.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos/dos.h"

namespace platform {

// What one try of a call gives: its result (>= 0, or minus a DOS error), or
// nothing after a hardware error whose critical-error code the try stored.
using Attempt = std::optional<int32_t>;

// Offers a hardware error to vector 24h; true when the handler asks for a retry.
bool offer_int24(uint8_t drive, bool write, uint16_t code);

// Runs attempt until it gives a result, offering each hardware error to
// vector 24h while the handler asks for a retry (a bounded number of times).
template <class Try>
int32_t guarded(uint8_t drive, bool write, Try attempt) {
    for (int tries = 0;; ++tries) {
        uint16_t code = 0;
        const Attempt result = attempt(code);
        if (result) return *result;
        if (!offer_int24(drive, write, code) || tries >= critical::kMaxRetries) return -doserr::kFailOnInt24;
    }
}

}  // namespace platform
