#include "tools/distpack/distpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = sys_error("cannot open", path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "cannot open " + quoted(path) + ": not a regular file";
        return false;
    }
    in->f.reset(std::fopen(path.c_str(), "rb"));
    if (!in->f) {
        *error = sys_error("cannot open", path);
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

// A temporary file beside OUT, removed unless committed.
struct temp_output {
    std::vector<char> buffer;  // before f: outlives the FILE that uses it
    std::string final_path;
    std::string path;
    file_ptr f;
    bool committed = false;

    ~temp_output() {
        f.reset();
        if (!path.empty() && !committed) ::unlink(path.c_str());
    }

    bool open(const std::string& out, std::string* error) {
        final_path = out;
        std::vector<char> name(out.begin(), out.end());
        for (char c : std::string(".distpack-XXXXXX")) name.push_back(c);
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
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
        return true;
    }
};

bool check_out(const std::string& in, const std::string& out, const options& opt, std::string* error) {
    if (out.empty() || base_name(out).empty()) {
        *error = "no output name for " + quoted(in) + ": give OUT";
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
        return open_input(in, &src, error) && check_out(in, out, opt, error) && tmp.open(out, error);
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
