#include "tools/distpack/distpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/cmp.h"
#include "codec/cmpfile.h"

namespace distpack {
namespace {

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string sys_error(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": " + std::strerror(errno);
}

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// Size of the stdio buffers. glibc ignores the size given to setvbuf
// without a buffer and keeps 4 KiB, one system call per 4 KiB, so the
// buffers are ours.
constexpr size_t io_buffer_size = size_t{1} << 18;

// Input file as a cmp_reader; counts the bytes taken for messages.
struct input {
    std::vector<char> buffer;  // before f: outlives the FILE that uses it
    file_ptr f;
    struct stat id {};  // of the open file: device and inode tell it apart from OUT
    long taken = 0;
    bool failed = false;
};

int32_t input_read(void* ctx, uint8_t* buf, int32_t n) {
    auto* in = static_cast<input*>(ctx);
    const size_t got = std::fread(buf, 1, static_cast<size_t>(n), in->f.get());
    if (got == 0 && std::ferror(in->f.get())) {
        in->failed = true;
        return -1;
    }
    in->taken += static_cast<long>(got);
    return static_cast<int32_t>(got);
}

int16_t output_write(void* ctx, const uint8_t* buf, int32_t n) {
    FILE* f = static_cast<FILE*>(ctx);
    return std::fwrite(buf, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n) ? 0 : -1;
}

bool open_input(const std::string& path, input* in, std::string* error) {
    // O_NONBLOCK: a FIFO must not hold the open until a writer comes; the
    // flag means nothing to the regular files that pass the check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = sys_error("cannot open", path);
        return false;
    }
    if (::fstat(fd, &in->id) != 0 || !S_ISREG(in->id.st_mode)) {
        *error = "cannot open " + quoted(path) + ": not a regular file";
        ::close(fd);
        return false;
    }
    in->f.reset(::fdopen(fd, "rb"));
    if (!in->f) {
        *error = sys_error("cannot open", path);
        ::close(fd);
        return false;
    }
    in->buffer.resize(io_buffer_size);
    std::setvbuf(in->f.get(), in->buffer.data(), _IOFBF, in->buffer.size());
    return true;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The temporary file of the run, for the signal handlers, which must not
// touch a std::string. Empty when there is none. It changes only while the
// cleanup signals are blocked, so a handler never sees half a name.
char g_temp_path[PATH_MAX];

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    return set;
}

struct signals_blocked {
    sigset_t old;
    signals_blocked() {
        const sigset_t set = cleanup_set();
        ::sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~signals_blocked() { ::sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void remove_temp_and_end(int sig) {
    if (g_temp_path[0] != '\0') ::unlink(g_temp_path);
    // SA_RESETHAND has put back the default action: the signal raised again
    // ends the program as it would have without us, and the status says so.
    ::raise(sig);
}

// A temporary file beside OUT, removed unless committed, also when a
// cleanup signal ends the program.
struct temp_output {
    std::vector<char> buffer;  // before f: outlives the FILE that uses it
    std::string final_path;
    std::string path;
    file_ptr f;
    bool committed = false;

    ~temp_output() {
        f.reset();
        const signals_blocked guard;
        if (!path.empty() && !committed) ::unlink(path.c_str());
        g_temp_path[0] = '\0';
    }

    bool open(const std::string& out, std::string* error) {
        final_path = out;
        std::vector<char> name(out.begin(), out.end());
        for (char c : std::string(".distpack-XXXXXX")) name.push_back(c);
        name.push_back('\0');
        if (name.size() > sizeof g_temp_path) {
            errno = ENAMETOOLONG;
            *error = sys_error("cannot create", out);
            return false;
        }
        int fd;
        {
            // a signal between creating the file and noting its name would leave it
            const signals_blocked guard;
            fd = ::mkstemp(name.data());
            if (fd >= 0) std::memcpy(g_temp_path, name.data(), name.size());
        }
        if (fd < 0) {
            *error = sys_error("cannot create", out);
            return false;
        }
        path = name.data();
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        f.reset(::fdopen(fd, "wb"));
        if (!f) {
            ::close(fd);
            *error = sys_error("cannot create", out);
            return false;
        }
        buffer.resize(io_buffer_size);
        std::setvbuf(f.get(), buffer.data(), _IOFBF, buffer.size());
        return true;
    }

    // Flushes and moves the file to OUT; without force an existing OUT stays.
    bool commit(bool force, std::string* error) {
        const bool flushed = std::fflush(f.get()) == 0;
        const bool closed = std::fclose(f.release()) == 0;
        if (!flushed || !closed) {
            *error = sys_error("cannot write", final_path);
            return false;
        }
        // OUT in place and the name forgotten in one step, as the handlers see it
        const signals_blocked guard;
        if (force) {
            if (::rename(path.c_str(), final_path.c_str()) != 0) {
                *error = sys_error("cannot write", final_path);
                return false;
            }
        } else {
            // link() fails instead of replacing a file that appeared meanwhile
            if (::link(path.c_str(), final_path.c_str()) != 0) {
                *error = errno == EEXIST ? quoted(final_path) + " exists (use -f to overwrite)"
                                         : sys_error("cannot write", final_path);
                return false;
            }
            ::unlink(path.c_str());
        }
        committed = true;
        g_temp_path[0] = '\0';
        return true;
    }
};

bool check_out(const std::string& in, const struct stat& in_id, const std::string& out, const options& opt,
               std::string* error) {
    if (out.empty() || base_name(out).empty()) {
        *error = "no output name for " + quoted(in) + ": give OUT";
        return false;
    }
    // Any spelling, symbolic or hard link of IN: the run would replace its own input.
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0 && st.st_dev == in_id.st_dev && st.st_ino == in_id.st_ino) {
        *error = quoted(in) + " and " + quoted(out) + " are the same file";
        return false;
    }
    if (!opt.force && exists(out)) {
        *error = quoted(out) + " exists (use -f to overwrite)";
        return false;
    }
    return true;
}

// One run of the codec: IN open for reading, a temporary file beside OUT and
// a fresh state.
struct transfer {
    input src;
    temp_output tmp;
    std::unique_ptr<cmp_stru> state = std::make_unique<cmp_stru>();

    bool open(const std::string& in, const std::string& out, const options& opt, std::string* error) {
        return open_input(in, &src, error) && check_out(in, src.id, out, opt, error) && tmp.open(out, error);
    }
    cmp_reader reader() { return cmp_reader{&src, input_read}; }
    cmp_writer writer() { return cmp_writer{tmp.f.get(), output_write}; }
    // The message for a stream error: reading IN or writing OUT.
    std::string io_error(const std::string& in, const std::string& out) const {
        return src.failed ? sys_error("cannot read", in) : sys_error("cannot write", out);
    }
};

// Compares the expansion of the written file with the input, piece by piece.
struct comparer {
    input original;
    bool same = true;
};

int16_t compare_write(void* ctx, const uint8_t* buf, int32_t n) {
    auto* c = static_cast<comparer*>(ctx);
    std::vector<uint8_t> want(static_cast<size_t>(n));
    const size_t got = std::fread(want.data(), 1, want.size(), c->original.f.get());
    if (got != want.size() || std::memcmp(want.data(), buf, want.size()) != 0) c->same = false;
    return c->same ? 0 : -1;
}

bool verify(const std::string& in, const std::string& packed, std::string* error) {
    comparer cmp;
    input reread;
    if (!open_input(in, &cmp.original, error) || !open_input(packed, &reread, error)) return false;
    auto state = std::make_unique<cmp_stru>();
    const int16_t r = cmp_expand_file(state.get(), cmp_reader{&reread, input_read}, cmp_writer{&cmp, compare_write});
    uint8_t extra = 0;
    if (r != cmp_ok || !cmp.same || std::fread(&extra, 1, 1, cmp.original.f.get()) != 0) {
        *error = "verify failed: the compressed form of " + quoted(in) + " does not expand to it";
        return false;
    }
    return true;
}

}  // namespace

void remove_temp_on_signals() {
    struct sigaction act {};
    act.sa_handler = remove_temp_and_end;
    act.sa_mask = cleanup_set();
    act.sa_flags = SA_RESETHAND;
    for (int sig : cleanup_signals) {
        struct sigaction old {};
        // a signal the caller ignores (nohup, a background job) stays ignored
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::sigaction(sig, &act, nullptr);
    }
    // Past a file size limit write() then fails with EFBIG, reported and
    // cleaned up like a full disk, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

std::string compressed_name(const std::string& in) {
    const std::string base = base_name(in);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0 && base.size() - dot - 1 == 3) return in.substr(0, in.size() - 1) + "~";
    return in + "~";
}

std::string expanded_name(const std::string& in) {
    if (in.empty() || in.back() != '~') return "";
    const std::string out = in.substr(0, in.size() - 1);
    return base_name(out).empty() ? "" : out;
}

int compress(const std::string& in, const std::string& out_arg, const options& opt, std::string* error) {
    const std::string out = out_arg.empty() ? compressed_name(in) : out_arg;
    if (out_arg.empty() && out == in) {
        *error = "the default output name of " + quoted(in) + " is the input itself: give OUT";
        return 1;
    }
    if (opt.block < 1 || opt.block > cmp_block_max) {
        *error = "block size must be 1 to 2000";
        return 1;
    }
    transfer t;
    if (!t.open(in, out, opt, error)) return 1;
    const int16_t r = cmp_compress_file(t.state.get(), t.reader(), t.writer(), static_cast<int16_t>(opt.block));
    if (r != cmp_ok) {
        *error = t.io_error(in, out);
        return 1;
    }
    if (std::fflush(t.tmp.f.get()) != 0) {
        *error = sys_error("cannot write", out);
        return 1;
    }
    if (opt.verify && !verify(in, t.tmp.path, error)) return 1;
    return t.tmp.commit(opt.force, error) ? 0 : 1;
}

int expand(const std::string& in, const std::string& out_arg, const options& opt, std::string* error) {
    const std::string out = out_arg.empty() ? expanded_name(in) : out_arg;
    if (out.empty()) {
        *error = quoted(in) + " does not end in \"~\": give OUT";
        return 1;
    }
    transfer t;
    if (!t.open(in, out, opt, error)) return 1;
    const int16_t r = cmp_expand_file(t.state.get(), t.reader(), t.writer());
    if (r == cmp_io_error) {
        *error = t.io_error(in, out);
        return 1;
    }
    if (r != cmp_ok) {
        *error = quoted(in) + ": " + cmp_message(r) + " (near byte " + std::to_string(t.src.taken) + ")";
        return 1;
    }
    return t.tmp.commit(opt.force, error) ? 0 : 1;
}

}  // namespace distpack
