/*
 * Runs the board utility over the global card table: boardcfg_run checks for a PCI BIOS, then
 * either shows the menu or does one scripted action (text list, JSON list, EEPROM dump or
 * rewrite). card_table_init must come first, since it sets each type's device identifier that the
 * scans search by. read_eeprom_configs comes before any listing or rewrite that uses
 * eeprom_config. The menu and the set action both end in rewrite, which asks may_rewrite, calls
 * set_all_boards, runs save_boards, and then reports a stop signal, failed boards, or boards past
 * the table, using update_failure_count, update_failures and update_board_count.
 */
#include "boardcfg/boardcfg.h"

#include <cinttypes>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "platform/run/stop_signals.h"

#include "boardcfg/cards.h"
#include "boardcfg/eeprom.h"

namespace {

// Calls each(row, location) for every board that lies past the table's
// MAX_BOARDS of its card type; returns how many there are.
template <class Each>
int for_each_board_past_table(Each each) {
    int count = 0;
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) {
        // The loop has no bound of its own. It ends on the first 0xFFFF, which board_past_table
        // also returns once MAX_BOARDS + k reaches 0xFFFF, so a row takes at most 65505 queries.
        for (int k = 0;; ++k) {
            uint16_t location = board_past_table(row, k);
            if (location == 0xFFFF) break;
            each(row, location);
            ++count;
        }
    }
    return count;
}

// Prints no line end; each caller adds its own.
void print_location(platform::Console& con, int row, uint16_t location) {
    con.print("%s (bus no=%u, device no=%u, function no=%u)", card_types[row].model_name, location_bus(location),
              location_device(location), location_function(location));
}

// The table holds MAX_BOARDS per card type; the user must learn which boards
// the listing and a rewrite leave out.
void name_boards_past_table(platform::Console& con) {
    // The heading is printed only before the first board past the table, so nothing at all is
    // printed when there is none.
    bool first = true;
    for_each_board_past_table([&](int row, uint16_t location) {
        if (first)
            con.print("\nOver %d boards of one card type: these are not listed and will not be changed:\n", MAX_BOARDS);
        first = false;
        print_location(con, row, location);
        con.print("\n");
    });
}

// scan_card_type refills location and config from the BIOS for this type, and derive_board_values
// turns config into irq and mem_bank. eeprom_config is printed as the caller's earlier
// read_eeprom_configs left it; card_table_init sets it to -1.
void list_boards(platform::Console& con) {
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) {
        const CardType& t = card_types[row];
        int n = scan_card_type(row);
        if (n == 0) continue;
        con.print("\nCard Type -- %s\n", t.model_name);
        derive_board_values(row, n);
        for (int j = 0; j < n; ++j) {
            con.print("cards %d: (bus no=%u, device no=%u) ", j + 1, location_bus(t.location[j]),
                      location_device(t.location[j]));
            con.print(" IRQ=%d, Memory Bank=%" PRIX32 "\n", t.irq[j], t.mem_bank[j]);
            switch (t.eeprom_config[j]) {
            case 0: con.print("\t\tEEprom Config: Above 1MB"); break;
            case 1: con.print("\t\tEEprom Config: Under 1MB"); break;
            default:
                // The host could not reach the board's port.
                if (const char* fault = eeprom_read_fault(row, j); fault[0] != 0)
                    con.print("\t\tEEprom Config: not read (%s)", fault);
                // Word 9 holds neither setting (or the EEPROM did not answer).
                else
                    con.print("\t\tEEprom Config: Unknown");
                break;
            }
            // Ends the line that each case of the switch leaves open.
            con.print("\n");
        }
    }
}

// Returns 0 only when no board failed and no board lies past the table; anything else gives status
// 1. The power-off advice is repeated only while update_failure_count is below update_board_count,
// e.g. 1 failure against 3.
int report_update(platform::Console& con) {
    // The callback does nothing, since only the count is wanted here; the walk further down asks
    // the BIOS again in order to name each board.
    int left_out = for_each_board_past_table([](int, uint16_t) {});
    if (update_failure_count == 0 && left_out == 0) {
        con.print("\nUpdate OK.\n");
        con.print("Please POWER OFF your PC, and POWER ON your PC to let\n");
        con.print("the change take effect.\n");
        return 0;
    }
    con.print("\nUpdate FAILED on these boards:\n");
    for (int i = 0; i < update_failure_count; ++i) {
        const BoardFailure& f = update_failures[i];
        con.print("%s (bus no=%u, device no=%u): ", card_types[f.row].model_name, location_bus(f.location),
                  location_device(f.location));
        switch (f.result) {
        case EEPROM_NOT_READY: con.print("EEPROM not ready after a write\n"); break;
        case EEPROM_PORT_FAILED: con.print("not updated: %s\n", f.fault); break;
        case EEPROM_NOT_READ: con.print("not updated, its EEPROM could not be read: %s\n", f.fault); break;
        default: con.print("EEPROM words differ from what was written\n"); break;
        }
    }
    for_each_board_past_table([&](int row, uint16_t location) {
        print_location(con, row, location);
        con.print(": not changed, over %d boards of one card type\n", MAX_BOARDS);
    });
    if (update_failure_count < update_board_count) {
        con.print("The other boards were updated.\n");
        con.print("Please POWER OFF your PC, and POWER ON your PC to let\n");
        con.print("the change take effect.\n");
    }
    return 1;
}

}  // namespace

namespace {

// A rewrite that a stop signal ended between two boards.
int report_stopped(platform::Console& con, int sig, int boards_before) {
    // update_board_count is reported as the number done and boards_before as the total; the exit
    // status comes from the signal.
    con.print("\nUpdate STOPPED by %s: %d of %d boards were rewritten, the others were not touched.\n",
              platform::stop_signal_name(sig), update_board_count, boards_before);
    con.print("Run the program again to set them all alike.\n");
    return platform::stop_signal_status(sig);
}

// Counts at most MAX_BOARDS per type, and as a side effect refills location and config for every
// type.
int count_listed_boards() {
    int n = 0;
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) n += scan_card_type(row);
    return n;
}

}  // namespace

namespace {

// The rewrite of every board to setting, and its report.
int rewrite(platform::Console& con, const BoardcfgRun& run, uint16_t setting) {
    // An empty may_rewrite allows the rewrite; false returns status 2 before any board is touched.
    if (run.may_rewrite && !run.may_rewrite()) return 2;
    // The count is taken before set_all_boards so that the stop check can compare the boards
    // rewritten with the boards there were.
    const int boards = count_listed_boards();
    set_all_boards(setting);
    // The boards rewritten so far are kept whatever comes next: the file
    // must match the boards.
    if (update_board_count > 0 && run.save_boards && !run.save_boards()) {
        // Reached only when at least one board was rewritten and save_boards returned false; an
        // empty save_boards skips the save.
        con.print("\nUpdate FAILED: the boards were rewritten but the new settings could not be saved.\n");
        return 2;
    }
    // A signal is reported only if it cut the rewrite short, e.g. 2 rewritten out of 4. A signal
    // that comes after every board was rewritten falls through to the normal report.
    if (const int sig = platform::stop_signal(); sig && update_board_count < boards)
        return report_stopped(con, sig, boards);
    return report_update(con);
}

// A read fault wins over whatever value eeprom_config holds.
const char* setting_word(int row, int j) {
    if (eeprom_read_fault(row, j)[0] != 0) return "not read";
    switch (card_types[row].eeprom_config[j]) {
    case 0: return "above";
    case 1: return "under";
    default: return "unknown";
    }
}

// One object per listed board, for scripts.
void list_json(platform::Console& con) {
    // ordered_json keeps the keys in insertion order. text[16] is enough for the longest field,
    // "0x" plus 8 hex digits and the terminator.
    nlohmann::ordered_json boards = nlohmann::ordered_json::array();
    char text[16];
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) {
        const CardType& t = card_types[row];
        const int n = scan_card_type(row);
        derive_board_values(row, n);
        for (int j = 0; j < n; ++j) {
            nlohmann::ordered_json b;
            std::snprintf(text, sizeof text, "%02x:%02x.%u", location_bus(t.location[j]),
                          location_device(t.location[j]), location_function(t.location[j]));
            b["location"] = text;
            b["card_type"] = t.model_name;
            std::snprintf(text, sizeof text, "0x%04X", t.device_id);
            b["device_id"] = text;
            b["irq"] = t.irq[j];
            std::snprintf(text, sizeof text, "0x%08" PRIX32, t.mem_bank[j]);
            b["memory_bank"] = text;
            // board_io_base reads register 0x14 from the BIOS again, not from the stored config.
            std::snprintf(text, sizeof text, "0x%04X", board_io_base(t.location[j]));
            b["io_base"] = text;
            b["setting"] = setting_word(row, j);
            // The error key appears only for a board whose EEPROM read faulted.
            if (const char* fault = eeprom_read_fault(row, j); fault[0] != 0) b["error"] = fault;
            boards.push_back(std::move(b));
        }
    }
    con.print("%s\n", boards.dump(2).c_str());
}

// Each board's whole EEPROM, 8 words to a line; nothing is written.
void dump_boards(platform::Console& con) {
    bool any = false;
    for (int row = 0; row < CARD_TYPE_COUNT; ++row) {
        const CardType& t = card_types[row];
        const int n = scan_card_type(row);
        for (int j = 0; j < n; ++j) {
            uint16_t words[EEPROM_WORDS];
            const char* fault = eeprom_dump(t.location[j], words);
            // Puts a blank line between boards, but not before the first.
            con.print("%s", any ? "\n" : "");
            any = true;
            print_location(con, row, t.location[j]);
            if (fault[0] != 0) {
                con.print(": not read (%s)\n", fault);
                continue;
            }
            con.print(", EEPROM words:\n");
            // Each line is labelled with its first word address in hex, e.g. a = 8 prints "0x08:"
            // and then words 8 to 15.
            for (int a = 0; a < EEPROM_WORDS; a += 8) {
                con.print("0x%02x:", a);
                for (int k = a; k < a + 8; ++k) con.print(" %04x", words[k]);
                con.print("\n");
            }
        }
    }
    if (!any) con.print("No board found.\n");
}

// Asks only for index 0 of each type and leaves the table untouched.
bool any_board() {
    for (int row = 0; row < CARD_TYPE_COUNT; ++row)
        if (pcibios_locate(BOARD_VENDOR_ID, card_types[row].device_id, 0) != 0xFFFF) return true;
    return false;
}

// The program as it always was: listing, menu, one key.
int run_menu(platform::Console& con, const BoardcfgRun& run) {
    con.clear_screen();
    card_table_init();
    read_eeprom_configs();
    list_boards(con);
    name_boards_past_table(con);

    con.print("\n");
    con.print("(1) Modify all boards to \"above 1MB\"\n");
    con.print("(2) Modify all boards to \"under 1MB\"(for using DOS driver only)\n");
    con.print("(3) Exit\n");
    con.print("Select :");

    // A negative key means the input has ended.
    int key = con.read_key();
    // Ctrl+C (code 3 from a terminal in raw mode, or SIGINT while reading
    // another input) ends the program here, nothing touched.
    if (key == 3 || platform::stop_signal()) {
        con.print("^C\n");
        // Returns the signal's status when a signal came, otherwise 130 for the raw code 3.
        const int sig = platform::stop_signal();
        return sig ? platform::stop_signal_status(sig) : kStatusInterrupted;
    }
    if (key < 0)
        con.print("\n");  // input ended: nothing to echo
    else
        con.print("%c\n", key);
    // Any other key, and the end of input too, leaves with status 0 and nothing changed.
    if (key != '1' && key != '2') {
        con.print("bye!\n");
        return 0;
    }
    return rewrite(con, run, key == '1' ? MEM_ABOVE_1MB : MEM_UNDER_1MB);
}

}  // namespace

// Without a PCI BIOS it still returns status 0.
int boardcfg_run(platform::Console& con, const BoardcfgRun& run) {
    if (!pcibios_installed()) {
        con.print("No support PCI BIOS !!\n");
        return 0;
    }
    // The menu does its own table setup and EEPROM read.
    if (run.action == BoardcfgAction::menu) return run_menu(con, run);
    card_table_init();
    switch (run.action) {
    case BoardcfgAction::list:
        read_eeprom_configs();
        // The message is printed beside the listing, which then prints nothing for types with no
        // boards.
        if (!any_board()) con.print("No board found.\n");
        list_boards(con);
        name_boards_past_table(con);
        return 0;
    case BoardcfgAction::json:
        read_eeprom_configs();
        // With no board this prints an empty array and no message.
        list_json(con);
        return 0;
    case BoardcfgAction::dump: dump_boards(con); return 0;
    case BoardcfgAction::set:
        if (!any_board()) {
            con.print("No board found: nothing was changed.\n");
            return 0;
        }
        // Each board keeps its own words: they are read first.
        if (run.may_rewrite && !run.may_rewrite()) return 2;
        read_eeprom_configs();
        // The copy has an empty may_rewrite, so rewrite does not ask a second time.
        return rewrite(con, BoardcfgRun{run.action, run.setting, run.save_boards, {}}, run.setting);
    // Handled above; listed so the switch names every action.
    case BoardcfgAction::menu: break;
    }
    return 0;
}

// Builds a menu run whose only hook is save_boards.
int boardcfg_run(platform::Console& con, const std::function<bool()>& save_boards) {
    BoardcfgRun run;
    run.save_boards = save_boards;
    return boardcfg_run(con, run);
}

// Clears both the board table and the EEPROM state.
void boardcfg_reset() {
    cards_reset();
    eeprom_reset();
}
