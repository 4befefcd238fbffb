// The program as a fresh start finds it, for the tests, benches and fuzzers
// that run it more than once in one process: every library the program links
// back to its program-load state, lowest layer first (graph, text, sys, win,
// install). Link the test_reset_* library named for the program's top layer.
// The virtual PC is not touched (platform::machine_start brings that up).
#pragma once

void program_reset();
