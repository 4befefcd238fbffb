// The application's key hooks, which the window library links against. These
// tests read no keys, so a read is a fault; Esc ends whatever loop asked.
#include <gtest/gtest.h>

#include "lib/sys/sys.h"

int getkey() {
    ADD_FAILURE() << "a window test read a key";
    return KEY_ESC;
}

void wait_key() {}
