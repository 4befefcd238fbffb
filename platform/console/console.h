// Console services of the virtual PC for text-mode programs: output to
// standard output, clearing the text screen, one key without echo.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace platform {

class Console {
public:
    virtual ~Console() = default;
    virtual void write(std::string_view text) = 0;
    // Clears the text screen and puts the cursor at the top-left corner.
    virtual void clear_screen() = 0;
    // One key without echo and without break checking (Ctrl+C is code 3);
    // -1 when the input has ended or a stop signal came while waiting
    // (platform/run/stop_signals.h).
    virtual int read_key() = 0;

    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Standard output and standard input of the host process. The screen is
// cleared only on a terminal; keys come raw from a terminal, otherwise one
// byte at a time from whatever standard input is.
class HostConsole : public Console {
public:
    void write(std::string_view text) override;
    void clear_screen() override;
    int read_key() override;
    // The first write's error (errno), 0 while every write went out. A
    // closed pipe is an error here, not a signal, when SIGPIPE is ignored.
    int write_error() const { return write_error_; }
    void note_write_error(int err) {
        if (write_error_ == 0) write_error_ = err;
    }

private:
    int write_error_ = 0;
};

// A console in memory: output is kept, keys come from a fixed string.
class BufferConsole : public Console {
public:
    explicit BufferConsole(std::string keys = {}) : keys_(std::move(keys)) {}
    void write(std::string_view text) override { output_ += text; }
    void clear_screen() override { ++clears_; }
    int read_key() override;

    const std::string& output() const { return output_; }
    int clears() const { return clears_; }

private:
    std::string keys_;
    size_t next_key_ = 0;
    std::string output_;
    int clears_ = 0;
};

}  // namespace platform
