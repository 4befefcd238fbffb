// One DOS read into a far buffer.
#include <cerrno>

#include "lib/graph/graph.h"
#include "platform/dos/dos.h"

int16_t farread(int16_t handle, uint8_t* buffer, uint16_t n) {
    const int32_t got = platform::dos_read(static_cast<uint16_t>(handle), buffer, n);
    if (got < 0) {
        errno = -got;  // the DOS error code, as the runtime leaves it
        return -1;
    }
    // The count comes back in a 16-bit register.
    return static_cast<int16_t>(got);
}
