#include "tools/distpack/distpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/cmp.h"
#include "codec/cmpfile.h"
#include "tools/distpack/codec_io.h"
#include "platform/hostfile/same_file.h"
#include "platform/hostfile/temp_file.h"

namespace distpack {
namespace {

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_std(const std::string& path) { return path == standard_stream; }

// IN or OUT as messages name it: "-" is a stream, not a file of that name.
// Every message starts with the name it is about: "NAME: reason".
std::string shown_in(const std::string& in) { return is_std(in) ? "standard input" : in; }
std::string shown_out(const std::string& out) { return is_std(out) ? "standard output" : out; }

// what: "cannot read" and the like; name: as shown in messages.
std::string sys_error_shown(const std::string& what, const std::string& name) {
    return name + ": " + what + ": " + std::strerror(errno);
}

std::string sys_error(const std::string& what, const std::string& path) { return sys_error_shown(what, path); }

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Size of the stdio buffers. glibc ignores the size given to setvbuf
// without a buffer and keeps 4 KiB, one system call per 4 KiB, so the
// buffers are ours.
constexpr size_t io_buffer_size = size_t{1} << 16;
using io_buffer = std::unique_ptr<char[]>;

// Gives f a buffer of ours. Not zero-filled: stdio writes before it reads,
// and zeroing it costs page faults in every short run.
void own_buffer(FILE* f, io_buffer* buffer) {
    *buffer = std::make_unique_for_overwrite<char[]>(io_buffer_size);
    std::setvbuf(f, buffer->get(), _IOFBF, io_buffer_size);
}

// Input file as a cmp_reader; counts the bytes taken for messages.
struct Input {
    io_buffer buffer;  // before f: outlives the FILE that uses it
    FilePtr f;
    struct stat id {};  // of the open file: device and inode tell it apart from OUT
    FileSource bytes;   // reads f
};

// Where the codec's output goes, counted.
struct Sink {
    FILE* f = nullptr;
    // When set, the output is kept here instead, to be checked before any
    // of it goes to a stream that cannot take it back.
    std::vector<uint8_t>* held = nullptr;
    uint64_t written = 0;
};

int16_t sink_write(void* ctx, const uint8_t* buf, int32_t n) {
    auto* s = static_cast<Sink*>(ctx);
    if (s->held) {
        s->held->insert(s->held->end(), buf, buf + n);
    } else if (std::fwrite(buf, 1, static_cast<size_t>(n), s->f) != static_cast<size_t>(n)) {
        return -1;
    }
    s->written += static_cast<uint64_t>(n);
    return 0;
}

int16_t count_only(void* ctx, const uint8_t*, int32_t n) {
    static_cast<Sink*>(ctx)->written += static_cast<uint64_t>(n);
    return 0;
}

// Why IN did not expand: the codec's result r after taken bytes read and
// written bytes made.
std::string not_expanded(const std::string& in, int16_t r, uint64_t taken, uint64_t written) {
    // A length field no writer makes, at the very start: text or some other
    // file, not a damaged compressed one.
    if (r == cmp_bad_length && taken == 2 && written == 0) return shown_in(in) + ": not a compressed file";
    return shown_in(in) + ": " + cmp_message(r) + " (near byte " + std::to_string(taken) + ")";
}

// Reads fd through a buffer of our own; when that fails, fd is closed and the
// message says what could not be done to `shown`.
bool attach_input(int fd, Input* in, const std::string& what, const std::string& shown, std::string* error) {
    in->f.reset(::fdopen(fd, "rb"));
    if (!in->f) {
        *error = sys_error_shown(what, shown);
        ::close(fd);
        return false;
    }
    own_buffer(in->f.get(), &in->buffer);
    in->bytes.f = in->f.get();
    return true;
}

// follow: a symbolic link named IN is read as the file it names; else it
// is refused, as gzip refuses one unless -f, -c or -t says otherwise (a
// link is easily the wrong file, or one of another user).
bool open_input(const std::string& path, bool follow, Input* in, std::string* error) {
    // O_NONBLOCK: a FIFO must not hold the open until a writer comes; the
    // flag means nothing to the regular files that pass the check below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        struct stat st {};
        if (errno == ELOOP && !follow && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            *error = path + ": a symbolic link, not followed (use -f to read the file it names)";
        else
            *error = sys_error("cannot open", path);
        return false;
    }
    if (::fstat(fd, &in->id) != 0 || !S_ISREG(in->id.st_mode)) {
        *error = path + ": not a regular file";
        ::close(fd);
        return false;
    }
    return attach_input(fd, in, "cannot open", path, error);
}

// Standard input, which may be a pipe or a terminal: read as it comes.
// Through a duplicate, so that the buffer is ours and stdin stays open.
bool open_stdin(Input* in, std::string* error) {
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::fstat(fd, &in->id) != 0) {
        *error = sys_error_shown("cannot read", "standard input");
        if (fd >= 0) ::close(fd);
        return false;
    }
    return attach_input(fd, in, "cannot read", "standard input", error);
}

// Standard output through a duplicate with our own buffer; closed with its
// errors reported, so that a full disk or a broken device is not silent.
struct StdoutOutput {
    io_buffer buffer;  // before f: outlives the FILE that uses it
    FilePtr f;

    bool open(std::string* error) {
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) f.reset(::fdopen(fd, "wb"));
        if (!f) {
            *error = sys_error_shown("cannot write", "standard output");
            if (fd >= 0) ::close(fd);
            return false;
        }
        own_buffer(f.get(), &buffer);
        return true;
    }

    bool close(std::string* error) {
        const bool flushed = std::fflush(f.get()) == 0;
        const bool closed = std::fclose(f.release()) == 0;
        if (flushed && closed) return true;
        *error = sys_error_shown("cannot write", "standard output");
        return false;
    }
};

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A temporary file beside OUT written through stdio.
struct TempOutput {
    io_buffer buffer;        // before f: outlives the FILE that uses it
    platform::TempFile tmp;  // before f: the FILE is closed before the file goes
    FilePtr f;
    std::string final_path;

    bool open(const std::string& out, std::string* error) {
        final_path = out;
        if (!tmp.create(out, "distpack")) {
            *error = sys_error("cannot create", out);
            return false;
        }
        f.reset(::fdopen(tmp.fd(), "wb"));
        if (!f) {
            *error = sys_error("cannot create", out);
            return false;
        }
        tmp.release_fd();  // the FILE closes it
        own_buffer(f.get(), &buffer);
        return true;
    }
    const std::string& path() const { return tmp.path(); }

    // Flushes and moves the file to OUT; without force an existing OUT stays.
    // With like, OUT takes that file's permission bits and times (the input's,
    // as a file and its compressed form belong together).
    bool commit(bool force, const struct stat* like, std::string* error) {
        bool flushed = std::fflush(f.get()) == 0;
        if (flushed && like) {
            // Owner and group first, as a change of owner clears the set-id
            // bits. Only root may give a file away and a user keeps only a
            // group of their own: what cannot be kept is left, as gzip does.
            if (::fchown(::fileno(f.get()), like->st_uid, like->st_gid) != 0)
                (void)::fchown(::fileno(f.get()), static_cast<uid_t>(-1), like->st_gid);
            const timespec times[2] = {like->st_atim, like->st_mtim};
            flushed =
                ::fchmod(::fileno(f.get()), like->st_mode & 0777) == 0 && ::futimens(::fileno(f.get()), times) == 0;
        }
        const bool closed = std::fclose(f.release()) == 0;
        if (!flushed || !closed) {
            *error = sys_error("cannot write", final_path);
            return false;
        }
        if (tmp.commit(force)) return true;
        *error = errno == EEXIST && !force ? final_path + ": already exists (use -f to overwrite)"
                                           : sys_error("cannot write", final_path);
        return false;
    }
};

bool same_regular_file(const struct stat& a, const struct stat& b) {
    return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && platform::same_file(a, b);
}

bool check_out(const std::string& in, const struct stat& in_id, const std::string& out, const Options& opt,
               std::string* error) {
    struct stat st {};
    if (is_std(out)) {
        // "distpack compress A -c >>A" would read what it has just written
        if (::fstat(STDOUT_FILENO, &st) == 0 && same_regular_file(st, in_id)) {
            *error = shown_in(in) + ": the same file as standard output";
            return false;
        }
        return true;
    }
    if (out.empty() || base_name(out).empty()) {
        *error = shown_in(in) + ": no output name (give -o FILE)";
        return false;
    }
    // Any spelling, symbolic or hard link of IN: the run would replace its own input.
    const bool out_exists = ::stat(out.c_str(), &st) == 0;
    if (out_exists && same_regular_file(st, in_id)) {
        *error = out + ": the same file as the input " + shown_in(in);
        return false;
    }
    // The rename at the end would put a plain file in the place of a device
    // (as root even /dev/null), a pipe or a folder.
    if (out_exists && !S_ISREG(st.st_mode)) {
        *error = out + ": not a regular file (use -c for standard output)";
        return false;
    }
    if (!opt.force && exists(out)) {
        *error = out + ": already exists (use -f to overwrite)";
        return false;
    }
    return true;
}

// One run of the codec: IN open for reading, OUT (a temporary file beside
// it, or standard output) and a fresh state.
struct Transfer {
    Input src;
    TempOutput tmp;
    StdoutOutput std_out;
    bool to_stdout = false;
    Sink dst;
    // not zero-filled: the codec sets what it reads, and half a megabyte of
    // zeros costs page faults in every short run
    std::unique_ptr<cmp_stru> state = std::make_unique_for_overwrite<cmp_stru>();

    bool open(const std::string& in, const std::string& out, const Options& opt, std::string* error) {
        const bool follow = opt.force || is_std(out);
        if (!(is_std(in) ? open_stdin(&src, error) : open_input(in, follow, &src, error))) return false;
        if (!check_out(in, src.id, out, opt, error)) return false;
        to_stdout = is_std(out);
        if (!(to_stdout ? std_out.open(error) : tmp.open(out, error))) return false;
        dst.f = to_stdout ? std_out.f.get() : tmp.f.get();
        return true;
    }
    cmp_reader reader() { return src.bytes.reader(); }
    cmp_writer writer() { return cmp_writer{&dst, sink_write}; }
    // The message for a stream error: reading IN or writing OUT.
    std::string io_error(const std::string& in, const std::string& out) const {
        return src.bytes.failed ? sys_error_shown("cannot read", shown_in(in))
                                : sys_error_shown("cannot write", shown_out(out));
    }
    // OUT complete: the file moved into place, or standard output flushed.
    // A file OUT made from a file IN takes its mode and times.
    bool finish(const std::string& in, bool force, std::string* error) {
        if (to_stdout) return std_out.close(error);
        return tmp.commit(force, is_std(in) ? nullptr : &src.id, error);
    }
};

// A file read a second time for the check, or the bytes kept of a stream.
struct SecondRead {
    Input file;
    MemorySource memory;

    bool open(const std::string& path, const std::vector<uint8_t>* kept, std::string* error) {
        memory.data = kept;
        return kept || open_input(path, true, &file, error);
    }
    cmp_reader reader() { return memory.data ? memory.reader() : file.bytes.reader(); }
};

// Compares the expansion of the written file with the input, piece by piece.
struct Comparer {
    cmp_reader original;
    std::vector<uint8_t> want;
    bool same = true;
};

// Exactly n bytes unless the stream ends or fails first; the count read.
size_t read_full(const cmp_reader& r, uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        const int32_t k = r.read(r.ctx, buf + got, static_cast<int32_t>(n - got));
        if (k <= 0) break;
        got += static_cast<size_t>(k);
    }
    return got;
}

int16_t compare_write(void* ctx, const uint8_t* buf, int32_t n) {
    auto* c = static_cast<Comparer*>(ctx);
    c->want.resize(static_cast<size_t>(n));
    if (read_full(c->original, c->want.data(), c->want.size()) != c->want.size() ||
        std::memcmp(c->want.data(), buf, c->want.size()) != 0)
        c->same = false;
    return c->same ? 0 : -1;
}

bool verify(const std::string& in, SecondRead& original, SecondRead& packed, std::string* error) {
    Comparer cmp{original.reader(), {}, true};
    auto state = std::make_unique_for_overwrite<cmp_stru>();  // the codec sets what it reads
    const int16_t r = cmp_expand_file(state.get(), packed.reader(), cmp_writer{&cmp, compare_write});
    uint8_t extra = 0;
    if (r != cmp_ok || !cmp.same || read_full(cmp.original, &extra, 1) != 0) {
        *error = shown_in(in) + ": verify failed: its compressed form does not expand to it";
        return false;
    }
    return true;
}

}  // namespace

void remove_temp_on_signals() {
    platform::remove_temp_files_on_signals();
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

int compress(const std::string& in, const std::string& out_arg, const Options& opt, std::string* error, Summary* done) {
    const std::string out = !out_arg.empty() ? out_arg : is_std(in) ? standard_stream : compressed_name(in);
    if (out_arg.empty() && out == in && !is_std(in)) {
        *error = in + ": already ends in \"~\" (give -o FILE to compress it again)";
        return 1;
    }
    if (opt.block < 1 || opt.block > cmp_block_max) {
        *error = "block size must be 1 to 2000";
        return 1;
    }
    // Unreadable on a screen, and it could leave the terminal in a strange state.
    if (is_std(out) && !opt.force && ::isatty(STDOUT_FILENO)) {
        *error = "standard output: compressed data not written to a terminal (use -f to force, or redirect the output)";
        return 1;
    }
    Transfer t;
    if (!t.open(in, out, opt, error)) return 1;
    // The check reads IN and the compressed form again: a stream is kept in
    // memory for it, and standard output gets nothing before it passed.
    std::vector<uint8_t> kept, held;
    if (opt.verify && is_std(in)) t.src.bytes.keep = &kept;
    if (opt.verify && t.to_stdout) t.dst.held = &held;
    const int16_t r = cmp_compress_file(t.state.get(), t.reader(), t.writer(), static_cast<int16_t>(opt.block));
    if (r != cmp_ok) {
        *error = t.io_error(in, out);
        return 1;
    }
    if (!t.to_stdout && std::fflush(t.tmp.f.get()) != 0) {
        *error = sys_error("cannot write", out);
        return 1;
    }
    if (opt.verify) {
        SecondRead original, packed;
        if (!original.open(in, t.src.bytes.keep, error) || !packed.open(t.tmp.path(), t.dst.held, error) ||
            !verify(in, original, packed, error))
            return 1;
        if (t.to_stdout && std::fwrite(held.data(), 1, held.size(), t.dst.f) != held.size()) {
            *error = sys_error_shown("cannot write", "standard output");
            return 1;
        }
    }
    if (!t.finish(in, opt.force, error)) return 1;
    if (done) *done = Summary{out, t.src.bytes.taken, t.dst.written};
    return 0;
}

int expand(const std::string& in, const std::string& out_arg, const Options& opt, std::string* error, Summary* done) {
    const std::string out = !out_arg.empty() ? out_arg : is_std(in) ? standard_stream : expanded_name(in);
    if (out.empty()) {
        *error = in + ": does not end in \"~\" (give -o FILE, or -c for standard output)";
        return 1;
    }
    // Typed keys are no compressed file; a forgotten redirection would hang.
    if (is_std(in) && !opt.force && ::isatty(STDIN_FILENO)) {
        *error = "standard input: compressed data not read from a terminal (use -f to force, or redirect the input)";
        return 1;
    }
    Transfer t;
    if (!t.open(in, out, opt, error)) return 1;
    const int16_t r = cmp_expand_file(t.state.get(), t.reader(), t.writer());
    if (r == cmp_io_error) {
        *error = t.io_error(in, out);
        return 1;
    }
    if (r != cmp_ok) {
        *error = not_expanded(in, r, t.src.bytes.taken, t.dst.written);
        // a file OUT is left as it was; standard output has had the records before
        if (t.to_stdout) *error += "; standard output has only the part before it";
        return 1;
    }
    if (!t.finish(in, opt.force, error)) return 1;
    if (done) *done = Summary{out, t.src.bytes.taken, t.dst.written};
    return 0;
}

int test(const std::string& in, const Options& opt, std::string* error, Summary* done) {
    if (is_std(in) && !opt.force && ::isatty(STDIN_FILENO)) {
        *error = "standard input: compressed data not read from a terminal (use -f to force, or redirect the input)";
        return 1;
    }
    Input src;
    if (!(is_std(in) ? open_stdin(&src, error) : open_input(in, true, &src, error))) return 1;
    Sink counted;                                             // no stream: only counted
    auto state = std::make_unique_for_overwrite<cmp_stru>();  // the codec sets what it reads
    const int16_t r = cmp_expand_file(state.get(), src.bytes.reader(), cmp_writer{&counted, count_only});
    if (r == cmp_io_error) {
        *error = sys_error_shown("cannot read", shown_in(in));
        return 1;
    }
    if (r != cmp_ok) {
        *error = not_expanded(in, r, src.bytes.taken, counted.written);
        return 1;
    }
    if (done) *done = Summary{"", src.bytes.taken, counted.written};
    return 0;
}

}  // namespace distpack
