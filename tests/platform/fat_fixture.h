// Disk images made and judged by the host's own FAT tools (mkfs.fat, mtools,
// fsck.fat). Each format's filled image is made once per test program and
// copied for every test, since every tool run costs a process.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"

namespace platform::fat_test {

namespace fs = std::filesystem;

struct Format {
    const char* name;
    int kb;            // image size
    const char* mkfs;  // extra mkfs.fat options
    bool partitioned;  // an MBR with the volume in partition 1 at 1 MiB
    int bits;
};

// Floppies and a hard disk with a partition table.
inline const Format kFormats[] = {
    {"1440", 1440, "", false, 12},
    {"720", 720, "", false, 12},
    {"360", 360, "", false, 12},
    {"hd32", 32768, "-F 16", true, 16},
};
inline const Format& format(const std::string& name) {
    for (const Format& f : kFormats)
        if (name == f.name) return f;
    return kFormats[0];
}

inline std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::error_code ec;
    std::string s(static_cast<size_t>(fs::file_size(p, ec)), '\0');
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    return s;
}

inline void put_bytes(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

// Bytes that show where each one went.
inline std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// A tree of files: path ("DIR/FILE.TXT", a directory as "DIR/") to contents.
using Tree = std::map<std::string, std::string>;

// What every base image holds besides its label TESTDISK (an entry that
// readers must skip): short and long names, an empty file, files of many
// clusters, nested directories.
inline const Tree& base_files() {
    static const Tree files = {
        {"HELLO.TXT", "hello\r\n"},
        {"EMPTY", ""},
        {"OLD.TXT", pattern(5000, 2)},
        {"Gone With Its Long Name.txt", pattern(3000, 3)},
        {"DIR/", ""},
        {"DIR/Long File Name.txt", "long"},
        {"DIR/SUB/", ""},
        {"DIR/SUB/DATA.BIN", pattern(7000, 1)},
    };
    return files;
}

using Ran = ToolRun;
inline Ran run(const std::vector<std::string>& args) { return run_tool(args); }

inline void write_tree(const fs::path& root, const Tree& tree) {
    for (const auto& [path, data] : tree) {
        if (path.back() == '/') {
            fs::create_directories(root / path);
        } else {
            fs::create_directories((root / path).parent_path());
            put_bytes(root / path, data);
        }
    }
}

inline Tree read_tree(const fs::path& root) {
    Tree t;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).generic_string();
        if (e.is_directory())
            t[rel + "/"] = "";
        else
            t[rel] = bytes_of(e.path());
    }
    return t;
}

inline void set_partition(std::string* mbr, int i, uint8_t type, uint32_t start, uint32_t sectors) {
    char* p = mbr->data() + 446 + 16 * i;
    p[0] = i == 0 ? '\x80' : 0;
    p[4] = static_cast<char>(type);
    for (int b = 0; b < 4; ++b) {
        p[8 + b] = static_cast<char>(start >> (8 * b));
        p[12 + b] = static_cast<char>(sectors >> (8 * b));
    }
}

// The bytes of from after offset, without writing its runs of zeros.
inline void copy_sparse(const fs::path& from, uint64_t offset, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::string block(65536, '\0');
    const std::string zeros(block.size(), '\0');
    uint64_t size = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        const auto n = static_cast<size_t>(in.gcount());
        if (block.compare(0, n, zeros, 0, n) != 0) {
            out.seekp(static_cast<std::streamoff>(size));
            out.write(block.data(), static_cast<std::streamsize>(n));
        }
        size += n;
    }
    out.close();
    fs::resize_file(to, size);
}

inline bool partitioned(const fs::path& img) {
    std::ifstream in(img, std::ios::binary);
    char head[512] = {};
    return in.read(head, sizeof head) && head[0] == 0 && head[510] == '\x55';
}
// How mtools names the image (a partition at 1 MiB by its offset).
inline std::string mspec(const fs::path& img) { return img.string() + (partitioned(img) ? "@@1M" : ""); }

class FatImages : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("fattest" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        static const bool tools = run({"mkfs.fat", "--help"}).rc == 0 && run({"mcopy", "--version"}).rc == 0;
        ASSERT_TRUE(tools) << "dosfstools and mtools judge these tests (scripts/deps.sh)";
    }
    void TearDown() override { fs::remove_all(dir); }

    // An empty image of the format, labelled TESTDISK.
    fs::path make_empty(const Format& f, const fs::path& img) {
        fs::remove(img);
        if (!f.partitioned) {
            EXPECT_EQ(run({"mkfs.fat", "-n", "TESTDISK", "-C", img.string(), std::to_string(f.kb)}).rc, 0);
            return img;
        }
        const uint32_t start = 2048, sectors = static_cast<uint32_t>(f.kb) * 2 - start;
        std::string mbr(512, '\0');
        set_partition(&mbr, 0, 0x06, start, sectors);
        mbr[510] = '\x55';
        mbr[511] = '\xAA';
        put_bytes(img, mbr);
        fs::resize_file(img, static_cast<uintmax_t>(f.kb) * 1024);
        EXPECT_EQ(run({"mkfs.fat", "-n", "TESTDISK", "-F", std::to_string(f.bits), "--offset", std::to_string(start),
                       img.string(), std::to_string(sectors / 2)})
                      .rc,
                  0);
        return img;
    }

    // A copy of the format's base image (base_files put in by mtools).
    fs::path make(const Format& f, const std::string& name = "disk.img") {
        static const fs::path cache = fs::temp_directory_path() / ("fatbase" + std::to_string(::getpid()));
        static const struct Cleanup {
            ~Cleanup() {
                std::error_code ec;
                fs::remove_all(cache, ec);
            }
        } cleanup;
        const fs::path base = cache / (std::string(f.name) + ".img");
        if (!fs::exists(base)) {
            fs::create_directories(cache / "stage");
            write_tree(cache / "stage", base_files());
            make_empty(f, base);
            std::vector<std::string> args{"mcopy", "-s", "-i", mspec(base)};
            for (const auto& e : fs::directory_iterator(cache / "stage")) args.push_back(e.path().string());
            args.push_back("::");
            const Ran r = run(args);
            EXPECT_EQ(r.rc, 0) << r.out;
            fs::remove_all(cache / "stage");
        }
        const fs::path img = dir / name;
        fs::copy_file(base, img, fs::copy_options::overwrite_existing);
        return img;
    }

    // Every file and directory mtools finds, with its bytes; names as mtools
    // gives them (a long name where there is one).
    Tree mtools_tree(const fs::path& img) {
        const fs::path out = dir / "mtools-out";
        fs::remove_all(out);
        fs::create_directories(out);
        const Ran r = run({"mcopy", "-s", "-n", "-i", mspec(img), "::*", out.string()});
        EXPECT_EQ(r.rc, 0) << r.out;
        Tree t = read_tree(out);
        fs::remove_all(out);
        return t;
    }
    // The bytes free that mtools counts ("361 472 bytes free").
    uint64_t mtools_free(const fs::path& img) {
        const Ran r = run({"mdir", "-i", mspec(img), "::"});
        const size_t end = r.out.find("bytes free");
        if (end == std::string::npos) return UINT64_MAX;
        const size_t start = r.out.rfind('\n', end);
        std::string digits;
        for (char c : r.out.substr(start == std::string::npos ? 0 : start, end))
            if (c >= '0' && c <= '9') digits += c;
        return digits.empty() ? UINT64_MAX : std::stoull(digits);
    }
    // fsck.fat's findings; empty when it reports none. A partitioned image is
    // checked through a copy of its partition (fsck.fat takes no offset).
    std::string fsck(const fs::path& img) {
        fs::path target = img;
        if (partitioned(img)) {
            target = dir / "part.tmp";
            copy_sparse(img, 1024 * 1024, target);
        }
        const Ran r = run({"fsck.fat", "-n", target.string()});
        // A clean run prints its version and one summary line.
        int lines = 0;
        for (char c : r.out) lines += c == '\n';
        return r.rc == 0 && lines == 2 ? "" : r.out;
    }
};

}  // namespace platform::fat_test
