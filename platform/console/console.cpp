#include "console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/run/stop_signals.h"

namespace platform {

void Console::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        write(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    va_end(args);
}

void HostConsole::write(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        note_write_error(errno);
}

void HostConsole::clear_screen() {
    if (isatty(STDOUT_FILENO)) write("\x1b[H\x1b[2J");
}

namespace {

int read_byte() {
    // The wait is in poll(), which a stop signal interrupts; read() would be
    // restarted.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    while (::poll(&in, 1, -1) < 0) {
        if (errno != EINTR || stop_signal()) return -1;
    }
    unsigned char c;
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR && !stop_signal());  // a stop signal ends the wait
    return n == 1 ? c : -1;
}

}  // namespace

int HostConsole::read_key() {
    termios saved;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return read_byte();
    termios raw = saved;
    // No line editing, no echo, and no signals: Ctrl+C must arrive as code 3.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int key = read_byte();
    // A function key sends several bytes; the rest must not leak to the shell.
    tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return key;
}

int BufferConsole::read_key() {
    if (next_key_ >= keys_.size()) return -1;
    return static_cast<unsigned char>(keys_[next_key_++]);
}

}  // namespace platform
