// A machine with the BIOS keyboard, the mouse driver and program-load state
// of the keyboard, mouse and DOS services; the application hooks are the
// test's.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/graph/graph.h"
#include "lib/sys/sys.h"
#include "platform/input/keyboard.h"
#include "platform/input/keys.h"
#include "platform/run/machine_exit.h"
#include "platform/input/mouse_driver.h"
#include "platform/machine.h"
#include "tests/support/program_reset.h"

// What the application's wait_key does in a test, and how often it ran.
extern int g_wait_calls;
extern std::function<void()> g_wait_action;

class SysTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::machine_start();
        platform::keyboard_install();
        platform::mouse_driver_install(true);
        program_reset();
        g_wait_calls = 0;
        g_wait_action = nullptr;
    }
    void TearDown() override { g_wait_action = nullptr; }

    static void type(const std::string& key) {
        const auto k = platform::key_by_name(key);
        ASSERT_TRUE(k) << key;
        platform::keyboard_send(platform::key_bytes(*k));
    }
};
