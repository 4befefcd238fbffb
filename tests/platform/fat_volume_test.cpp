// FAT volumes read back what the host's FAT tools wrote, and write what they
// and fsck.fat accept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/fat/fat.h"
#include "tests/platform/fat_fixture.h"
#include "tests/platform/dos_name_cases.h"

namespace platform::fat_test {
namespace {

using fat::Access;
using fat::Error;
using fat::Volume;
using Strings = std::vector<std::string>;

std::unique_ptr<Volume> mount(const fs::path& img, Access access) {
    std::string err;
    auto v = Volume::open(img.string(), access, &err);
    EXPECT_TRUE(v) << err;
    return v;
}

// The whole file, read in pieces that straddle cluster ends.
std::optional<std::string> slurp(Volume& v, const std::string& path) {
    fat::Handle h;
    if (v.open_file(path, false, &h) != Error::none) return std::nullopt;
    std::string s;
    uint8_t buf[777];
    uint32_t got = 0;
    while (v.read(h, buf, sizeof buf, &got) == Error::none && got > 0) s.append(reinterpret_cast<char*>(buf), got);
    v.close_file(h);
    return s;
}

Error spill(Volume& v, const std::string& path, const std::string& data, uint32_t* put = nullptr) {
    fat::Handle h;
    if (const Error e = v.create(path, false, &h); e != Error::none) return e;
    uint32_t n = 0;
    const Error e = v.write(h, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), &n);
    if (put) *put = n;
    v.close_file(h);
    return e;
}

Strings names(Volume& v, const std::string& dir) {
    std::vector<fat::Entry> entries;
    EXPECT_EQ(v.list(dir, &entries), Error::none) << dir;
    Strings n;
    for (const auto& e : entries) n.push_back(e.name);
    std::sort(n.begin(), n.end());
    return n;
}

// Everything the volume holds, read through it, in the form of read_tree.
Tree volume_tree(Volume& v, const std::string& dir = "") {
    Tree t;
    std::vector<fat::Entry> entries;
    EXPECT_EQ(v.list(dir, &entries), Error::none) << dir;
    for (const fat::Entry& e : entries) {
        const std::string path = dir.empty() ? e.name : dir + "/" + e.name;
        if (e.directory()) {
            t[path + "/"] = "";
            for (auto& [p, data] : volume_tree(v, path)) t[p] = data;
        } else {
            t[path] = slurp(v, path).value_or("(unreadable)");
        }
    }
    return t;
}

Strings split_words(const std::string& s) {
    Strings words;
    std::string w;
    for (char c : s + " ") {
        if (c != ' ') {
            w += c;
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    return words;
}

// The base files under the short names that mtools gave the long ones.
Tree base_short() {
    Tree t = base_files();
    t["GONEWI~1.TXT"] = t["Gone With Its Long Name.txt"];
    t["DIR/LONGFI~1.TXT"] = t["DIR/Long File Name.txt"];
    t.erase("Gone With Its Long Name.txt");
    t.erase("DIR/Long File Name.txt");
    return t;
}

TEST_F(FatImages, ReadsWhatTheHostToolsWroteByteForByte) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const fs::path img = make(f);
        const auto v = mount(img, Access::read_only);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->layout().bits, f.bits);
        EXPECT_EQ(v->layout().offset, f.partitioned ? 1024u * 1024u : 0u);
        EXPECT_FALSE(v->writable());
        EXPECT_EQ(volume_tree(*v), base_short());  // no label, no long-name parts
        EXPECT_EQ(slurp(*v, "dir\\sub\\..\\SUB\\.\\data.bin"), base_files().at("DIR/SUB/DATA.BIN"));
        const auto l = v->lookup("dir/sub/data.bin");
        EXPECT_TRUE(l.exists);
        EXPECT_EQ(l.entry.size, 7000u);
        EXPECT_EQ(l.names, (Strings{"DIR", "SUB", "DATA.BIN"}));
        EXPECT_EQ(v->lookup("DIR\\NONE\\X").error, Error::path_not_found);
        EXPECT_EQ(v->lookup("HELLO.TXT\\X").error, Error::path_not_found);
        EXPECT_FALSE(v->lookup("DIR\\NONE").exists);
        fat::Handle h;
        EXPECT_EQ(v->open_file("DIR", false, &h), Error::access_denied);
        EXPECT_EQ(v->open_file("HELLO.TXT", true, &h), Error::write_protected);
        EXPECT_EQ(v->mkdir("NEW"), Error::write_protected);
        EXPECT_EQ(v->free_bytes(), mtools_free(img));
    }
}

TEST_F(FatImages, WhatItWritesPassesFsckAndTheHostToolsReadItBack) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const fs::path img = make(f);
        auto v = mount(img, Access::read_write);
        ASSERT_TRUE(v);
        ASSERT_TRUE(v->writable());
        const uint32_t cs = v->layout().cluster_bytes;
        const uint32_t free_before = v->free_clusters();

        // A file written in pieces that straddle cluster ends.
        const std::string big = pattern(cs * 3 + 100, 4);
        fat::Handle h;
        ASSERT_EQ(v->create("new.bin", true, &h), Error::none);
        for (size_t at = 0; at < big.size(); at += 777) {
            uint32_t put = 0;
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(777, big.size() - at));
            ASSERT_EQ(v->write(h, reinterpret_cast<const uint8_t*>(big.data() + at), n, &put), Error::none);
            ASSERT_EQ(put, n);
        }
        ASSERT_EQ(v->close_file(h), Error::none);
        EXPECT_EQ(v->free_clusters(), free_before - 4);
        EXPECT_EQ(v->create("NEW.BIN", true, &h), Error::exists);

        // Past the end: the gap reads as zeros.
        ASSERT_EQ(v->create("GAP.BIN", false, &h), Error::none);
        ASSERT_EQ(v->seek(h, cs + 10), Error::none);
        uint32_t put = 0;
        ASSERT_EQ(v->write(h, reinterpret_cast<const uint8_t*>("end"), 3, &put), Error::none);
        ASSERT_EQ(v->set_time(h, 0x5021, 0x6000), Error::none);
        ASSERT_EQ(v->close_file(h), Error::none);

        ASSERT_EQ(v->mkdir("DIR\\SUB2"), Error::none);
        EXPECT_EQ(v->mkdir("DIR\\SUB2"), Error::access_denied);
        ASSERT_EQ(spill(*v, "DIR\\SUB2\\DEEP.TXT", "deep"), Error::none);
        ASSERT_EQ(spill(*v, "OLD.TXT", "short now"), Error::none);  // truncates, frees the rest
        ASSERT_EQ(v->remove("GONEWI~1.TXT"), Error::none);          // and its long name
        ASSERT_EQ(v->rename("NEW.BIN", "DIR\\MOVED.BIN"), Error::none);
        ASSERT_EQ(v->rename("DIR\\SUB2\\DEEP.TXT", "dir\\sub2\\shallow.txt"), Error::none);
        ASSERT_EQ(spill(*v, "TMP.$$$", "replacement"), Error::none);
        ASSERT_EQ(v->rename("TMP.$$$", "hello.txt"), Error::none);  // replaces it
        ASSERT_EQ(v->rename("DIR\\LONGFI~1.TXT", "DIR\\SHORT.TXT"), Error::none);
        ASSERT_EQ(v->mkdir("EMPTYDIR"), Error::none);
        ASSERT_EQ(v->mkdir("GONEDIR"), Error::none);
        EXPECT_EQ(v->rmdir("DIR"), Error::access_denied);  // not empty
        ASSERT_EQ(v->rmdir("GONEDIR"), Error::none);
        std::string err;
        ASSERT_EQ(v->close(&err), Error::none) << err;
        v.reset();

        EXPECT_EQ(fsck(img), "");
        Tree expected = base_files();
        expected.erase("Gone With Its Long Name.txt");
        expected.erase("DIR/Long File Name.txt");
        expected["DIR/SHORT.TXT"] = "long";
        expected["DIR/MOVED.BIN"] = big;
        expected["DIR/SUB2/"] = "";
        expected["DIR/SUB2/SHALLOW.TXT"] = "deep";
        expected["GAP.BIN"] = std::string(cs + 10, '\0') + "end";
        expected["OLD.TXT"] = "short now";
        expected["HELLO.TXT"] = "replacement";
        expected["EMPTYDIR/"] = "";
        EXPECT_EQ(mtools_tree(img), expected);

        v = mount(img, Access::read_only);
        ASSERT_TRUE(v);
        ASSERT_EQ(v->open_file("GAP.BIN", false, &h), Error::none);
        uint16_t date = 0, time = 0;
        v->get_time(h, &date, &time);
        EXPECT_EQ(date, 0x5021);
        EXPECT_EQ(time, 0x6000);
    }
}

TEST_F(FatImages, DirectoriesGrowPastOneClusterAndTheRootFillsUp) {
    const fs::path img = make(format("1440"));  // 512-byte clusters: 16 entries each
    auto v = mount(img, Access::read_write);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->mkdir("GROW"), Error::none);
    Tree expected = base_files();
    expected["GROW/"] = "";
    for (int i = 0; i < 40; ++i) {
        const std::string name = "F" + std::to_string(i) + ".TXT";
        ASSERT_EQ(spill(*v, "GROW\\" + name, name), Error::none) << name;
        expected["GROW/" + name] = name;
    }
    EXPECT_EQ(names(*v, "GROW").size(), 40u);
    // The root has 224 entries: the label, five names (one of them long, four
    // entries) and GROW are there already.
    int made = 0;
    Error e = Error::none;
    while (made < 300 && (e = spill(*v, "R" + std::to_string(made), "")) == Error::none) ++made;
    EXPECT_EQ(e, Error::dir_full);
    EXPECT_EQ(made, 224 - 10);
    ASSERT_EQ(v->remove("R7"), Error::none);
    EXPECT_EQ(spill(*v, "AGAIN", "x"), Error::none);  // its entry is free again
    for (int i = 0; i < made; ++i) expected["R" + std::to_string(i)] = "";
    expected.erase("R7");
    expected["AGAIN"] = "x";
    std::string err;
    ASSERT_EQ(v->close(&err), Error::none) << err;
    EXPECT_EQ(fsck(img), "");
    EXPECT_EQ(mtools_tree(img), expected);
}

TEST_F(FatImages, DiskFullIsAShortWriteAndTheImageStaysSound) {
    const fs::path img = make(format("360"));  // 1 KB clusters
    auto v = mount(img, Access::read_write);
    ASSERT_TRUE(v);
    const uint64_t room = v->free_bytes();
    const std::string data = pattern(room + 5000, 5);
    fat::Handle h;
    ASSERT_EQ(v->create("BIG.BIN", false, &h), Error::none);
    uint32_t put = 0;
    EXPECT_EQ(v->write(h, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()), &put),
              Error::disk_full);
    EXPECT_EQ(put, room);
    EXPECT_EQ(v->write(h, reinterpret_cast<const uint8_t*>("x"), 1, &put), Error::disk_full);
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(v->free_clusters(), 0u);
    v->close_file(h);
    EXPECT_EQ(v->mkdir("NODIR"), Error::disk_full);
    // A name still fits in a free entry, but a directory that needs a new
    // cluster for it does not grow.
    EXPECT_EQ(spill(*v, "SMALL.TXT", "y", &put), Error::disk_full);
    EXPECT_EQ(put, 0u);
    int made = 0;
    Error e = Error::none;
    while (made < 100 && (e = spill(*v, "DIR\\N" + std::to_string(made), "")) == Error::none) ++made;
    EXPECT_EQ(e, Error::disk_full);
    EXPECT_EQ(made, 1024 / 32 - 6);  // ".", "..", SUB and a long name (two parts, one short entry) were there
    std::string err;
    ASSERT_EQ(v->close(&err), Error::none) << err;
    EXPECT_EQ(fsck(img), "");
    const Tree t = mtools_tree(img);
    EXPECT_EQ(t.at("BIG.BIN"), data.substr(0, room));
    EXPECT_EQ(t.at("SMALL.TXT"), "");
    EXPECT_EQ(mtools_free(img), 0u);
}

TEST_F(FatImages, OldFloppiesWithoutABootSectorAreKnownByTheirMediaByte) {
    struct Case {
        const char* mkfs;
        uint8_t media;
    };
    const Case cases[] = {
        {"-s 1 -r 64 -M 0xFE -g 1/8 -C {} 160", 0xFE},
        {"-s 1 -r 64 -M 0xFC -g 1/9 -C {} 180", 0xFC},
        {"-s 2 -r 112 -M 0xFF -g 2/8 -C {} 320", 0xFF},
        {"-C {} 360", 0xFD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mkfs);
        const fs::path img = dir / "old.img";
        fs::remove(img);
        std::vector<std::string> args{"mkfs.fat"};
        for (std::string a : split_words(c.mkfs)) args.push_back(a == "{}" ? img.string() : a);
        ASSERT_EQ(run(args).rc, 0);
        const std::string data = pattern(3000, c.media);
        auto v = mount(img, Access::read_write);
        ASSERT_TRUE(v);
        ASSERT_EQ(spill(*v, "FIRST.BIN", data), Error::none);
        std::string err;
        ASSERT_EQ(v->close(&err), Error::none) << err;
        // A boot sector of a disk from before the BPB.
        std::string bytes = bytes_of(img);
        const std::string boot = bytes.substr(0, 512);
        std::fill(bytes.begin(), bytes.begin() + 512, '\0');
        put_bytes(img, bytes);

        v = mount(img, Access::read_write);
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->layout().from_media_byte);
        EXPECT_EQ(v->layout().media, c.media);
        EXPECT_EQ(slurp(*v, "FIRST.BIN"), data);
        ASSERT_EQ(spill(*v, "SECOND.TXT", "second"), Error::none);
        const uint32_t free = v->free_clusters();
        ASSERT_EQ(v->close(&err), Error::none) << err;
        // With its boot sector back, what was written lies where the BPB
        // says (the host tools judged the writing itself above).
        bytes = bytes_of(img);
        bytes.replace(0, 512, boot);
        put_bytes(img, bytes);
        v = mount(img, Access::read_write);  // checked whole
        ASSERT_TRUE(v);
        EXPECT_FALSE(v->layout().from_media_byte);
        EXPECT_EQ(volume_tree(*v), (Tree{{"FIRST.BIN", data}, {"SECOND.TXT", "second"}}));
        EXPECT_EQ(v->free_clusters(), free);
    }
}

TEST_F(FatImages, AKilledRunLeavesTheImageAsItWas) {
    const fs::path img = make(format("1440"));
    const fs::path journal = img.string() + "-journal";
    const std::string before = bytes_of(img);
    struct stat st0 {};
    ASSERT_EQ(::stat(img.c_str(), &st0), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto v = Volume::open(img.string(), Access::read_write, nullptr);
        if (!v) _exit(1);
        v->keep_in_memory(0);  // every change goes to the image at once, journaled
        const bool wrote = spill(*v, "NEW.TXT", "new") == Error::none && v->mkdir("NEWDIR") == Error::none &&
                           v->remove("HELLO.TXT") == Error::none;
        if (wrote) ::kill(::getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Changed in place, the old bytes in a hot journal.
    EXPECT_NE(bytes_of(img), before);
    EXPECT_TRUE(fs::exists(journal));

    // The next opener, a reader too, rolls it back before reading.
    auto v = mount(img, Access::read_only);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->lookup("NEW.TXT").exists);
    EXPECT_TRUE(v->lookup("HELLO.TXT").exists);
    v.reset();
    EXPECT_EQ(bytes_of(img), before);
    EXPECT_FALSE(fs::exists(journal));
    struct stat st1 {};
    ASSERT_EQ(::stat(img.c_str(), &st1), 0);
    EXPECT_EQ(st1.st_ino, st0.st_ino);
    // Changes without a close are dropped too, from memory and from the image.
    for (const size_t kept : {size_t{8} << 20, size_t{0}}) {
        SCOPED_TRACE(kept);
        v = mount(img, Access::read_write);
        ASSERT_TRUE(v);
        v->keep_in_memory(kept);
        ASSERT_EQ(spill(*v, "DROPPED.TXT", "x"), Error::none);
        EXPECT_EQ(fs::exists(journal), kept == 0);
        v.reset();
        EXPECT_EQ(bytes_of(img), before);
        EXPECT_FALSE(fs::exists(journal));
    }
    // A commit keeps what came before it, and files stay open across it.
    v = mount(img, Access::read_write);
    ASSERT_TRUE(v);
    fat::Handle h;
    ASSERT_EQ(v->create("KEPT.TXT", false, &h), Error::none);
    uint32_t put = 0;
    ASSERT_EQ(v->write(h, reinterpret_cast<const uint8_t*>("kept"), 4, &put), Error::none);
    std::string err;
    ASSERT_EQ(v->commit(&err), Error::none) << err;
    EXPECT_FALSE(fs::exists(journal));
    ASSERT_EQ(v->write(h, reinterpret_cast<const uint8_t*>(" and lost"), 9, &put), Error::none);
    v->close_file(h);
    v.reset();
    EXPECT_EQ(fsck(img), "");
    Tree expected = base_files();
    expected["KEPT.TXT"] = "kept";
    EXPECT_EQ(mtools_tree(img), expected);
    struct stat st2 {};
    ASSERT_EQ(::stat(img.c_str(), &st2), 0);
    EXPECT_EQ(st2.st_ino, st0.st_ino);
}

TEST_F(FatImages, OneWriterAtATimeAndAReadOnlyImageIsWriteProtected) {
    const fs::path img = make(format("720"));
    auto writer = mount(img, Access::read_write);
    ASSERT_TRUE(writer);
    std::string err;
    EXPECT_FALSE(Volume::open(img.string(), Access::read_write, &err));
    EXPECT_NE(err.find("another run is using it"), std::string::npos) << err;
    // A writer changes the image in place: no reader may see it half-way.
    EXPECT_FALSE(Volume::open(img.string(), Access::read_only, &err));
    EXPECT_NE(err.find("another run is changing it"), std::string::npos) << err;
    writer.reset();
    // Readers share it (two installers from one distribution image), and keep writers out.
    auto reader = mount(img, Access::read_only), second = mount(img, Access::read_only);
    EXPECT_TRUE(reader && second);
    EXPECT_FALSE(Volume::open(img.string(), Access::read_write, &err));
    EXPECT_NE(err.find("another run is using it"), std::string::npos) << err;
    reader.reset();
    second.reset();

    // Drives that may be written (as_allowed) read side by side, and take
    // the writer's lock at their first change: refused while the other reads.
    auto one = mount(img, Access::as_allowed), two = mount(img, Access::as_allowed);
    ASSERT_TRUE(one && two);
    const std::string before = bytes_of(img);
    EXPECT_EQ(spill(*one, "ONE.TXT", "one"), Error::write_protected);
    two.reset();
    EXPECT_EQ(spill(*one, "ONE.TXT", "one"), Error::none);
    EXPECT_FALSE(Volume::open(img.string(), Access::as_allowed, &err));
    EXPECT_NE(err.find("another run is changing it"), std::string::npos) << err;
    ASSERT_EQ(one->close(&err), Error::none) << err;
    EXPECT_NE(bytes_of(img), before);
    EXPECT_EQ(fsck(img), "");
    EXPECT_EQ(mtools_tree(img).at("ONE.TXT"), "one");

    // No write bit: read-only for everybody, whoever runs the program.
    fs::permissions(img, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(Volume::open(img.string(), Access::read_write, &err));
    EXPECT_NE(err.find("may not be written"), std::string::npos) << err;
    auto v = mount(img, Access::as_allowed);
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->writable());
    fat::Handle h;
    EXPECT_EQ(v->create("NEW.TXT", false, &h), Error::write_protected);
    EXPECT_EQ(v->remove("HELLO.TXT"), Error::write_protected);
    EXPECT_EQ(v->rename("HELLO.TXT", "X.TXT"), Error::write_protected);
    EXPECT_EQ(v->rmdir("DIR\\SUB"), Error::write_protected);
    ASSERT_EQ(v->open_file("HELLO.TXT", false, &h), Error::none);
    EXPECT_EQ(v->set_time(h, 1, 1), Error::write_protected);
    EXPECT_EQ(v->close(&err), Error::none);
}

TEST_F(FatImages, OpenFilesFollowRenamesAndAreNotDeletedUnderTheirHandles) {
    const fs::path img = make(format("1440"));
    auto v = mount(img, Access::read_write);
    ASSERT_TRUE(v);
    fat::Handle w, r;
    uint32_t n = 0;
    ASSERT_EQ(v->create("A.TXT", false, &w), Error::none);
    ASSERT_EQ(v->write(w, reinterpret_cast<const uint8_t*>("one"), 3, &n), Error::none);
    ASSERT_EQ(v->open_file("a.txt", false, &r), Error::none);
    EXPECT_EQ(v->remove("A.TXT"), Error::access_denied);
    ASSERT_EQ(v->rename("A.TXT", "DIR\\B.TXT"), Error::none);
    EXPECT_TRUE(v->same_file(w, "dir\\b.txt"));
    EXPECT_TRUE(v->same_file(r, "DIR\\SUB\\..\\B.TXT"));
    EXPECT_FALSE(v->same_file(w, "A.TXT"));
    EXPECT_FALSE(v->same_file(w, "HELLO.TXT"));
    ASSERT_EQ(v->write(w, reinterpret_cast<const uint8_t*>("two"), 3, &n), Error::none);
    uint8_t buf[16];
    ASSERT_EQ(v->read(r, buf, sizeof buf, &n), Error::none);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "onetwo");
    // A replacement may not take the place of a file that is open.
    ASSERT_EQ(spill(*v, "NEW.TXT", "new"), Error::none);
    EXPECT_EQ(v->rename("NEW.TXT", "DIR\\B.TXT"), Error::access_denied);
    v->close_file(w);
    v->close_file(r);
    EXPECT_EQ(v->rename("NEW.TXT", "DIR\\B.TXT"), Error::none);
    // Directories are renamed in place only, and only files replace files.
    EXPECT_EQ(v->rename("DIR\\SUB", "SUB"), Error::access_denied);
    EXPECT_EQ(v->rename("DIR\\B.TXT", "DIR\\SUB"), Error::access_denied);
    EXPECT_EQ(v->rename("DIR\\SUB", "DIR\\SUBDIR"), Error::none);
    EXPECT_EQ(v->rename("NONE.TXT", "X.TXT"), Error::not_found);
    EXPECT_EQ(v->rename("HELLO.TXT", "NODIR\\X.TXT"), Error::path_not_found);

    // New names follow the DOS rules and are never shortened.
    for (const DosNameCase& c : kDosNameCases) {
        SCOPED_TRACE(c.typed);
        const std::string path = std::string("DIR\\") + c.typed;
        EXPECT_EQ(spill(*v, path, "x"), c.made ? Error::none : Error::path_not_found);
        EXPECT_EQ(v->mkdir(std::string("DIR\\SUBDIR\\") + c.typed), c.made ? Error::none : Error::path_not_found);
        if (c.made) {
            EXPECT_TRUE(v->lookup(path).exists);  // the name as typed finds it
            EXPECT_EQ(v->lookup(path).names.back(), c.made);
        }
    }
    std::string err;
    ASSERT_EQ(v->close(&err), Error::none) << err;
    EXPECT_EQ(fsck(img), "");
    const Tree t = mtools_tree(img);
    EXPECT_EQ(t.at("DIR/B.TXT"), "new");
    EXPECT_EQ(t.at("DIR/LOWER.TXT"), "x");
    EXPECT_EQ(t.count("DIR/SUBDIR/ABCDEFGH.ABC/"), 1u);
    EXPECT_EQ(t.count("DIR/SUBDIR/SUB/"), 0u);
    EXPECT_EQ(t.at("DIR/SUBDIR/DATA.BIN"), base_files().at("DIR/SUB/DATA.BIN"));
}

// A change given a lookup acts on the entry it found; once the volume has
// changed since, the slot it names may hold another file, so the path is
// found again by its names.
TEST_F(FatImages, AChangeActsOnItsLookupOrFindsAStaleOneAgain) {
    const fs::path img = make(format("1440"));
    auto v = mount(img, Access::read_write);
    ASSERT_TRUE(v);
    ASSERT_EQ(spill(*v, "DIR\\B.TXT", "b"), Error::none);
    const Volume::Lookup b = v->lookup("dir\\b.txt");
    const Volume::Lookup fresh = v->lookup("DIR\\NEW.TXT");
    ASSERT_TRUE(b.exists);
    ASSERT_FALSE(fresh.exists);
    const Strings found_as = {"DIR", "NEW.TXT"};
    EXPECT_EQ(fresh.names, found_as);

    // B.TXT's slot now holds C.TXT, and B.TXT is another slot's.
    ASSERT_EQ(v->rename("DIR\\B.TXT", "DIR\\C.TXT"), Error::none);
    ASSERT_EQ(spill(*v, "DIR\\B.TXT", "b again"), Error::none);
    ASSERT_EQ(v->remove(b), Error::none);
    EXPECT_EQ(slurp(*v, "DIR\\C.TXT"), "b");
    EXPECT_FALSE(slurp(*v, "DIR\\B.TXT"));

    // A new name looked up before its directory filled takes a free slot, not the one it saw.
    fat::Handle h;
    ASSERT_EQ(spill(*v, "DIR\\OTHER.TXT", "other"), Error::none);
    ASSERT_EQ(v->create(fresh, true, &h), Error::none);
    v->close_file(h);
    EXPECT_EQ(slurp(*v, "DIR\\OTHER.TXT"), "other");
    EXPECT_EQ(v->create(fresh, true, &h), Error::exists);
    EXPECT_EQ(v->mkdir(fresh), Error::access_denied);

    // A fresh lookup of a name taken meanwhile by a folder is refused as one.
    const Volume::Lookup sub = v->lookup("DIR\\NEWSUB");
    ASSERT_EQ(v->mkdir("DIR\\NEWSUB"), Error::none);
    EXPECT_EQ(v->create(sub, false, &h), Error::access_denied);

    std::string err;
    ASSERT_EQ(v->close(&err), Error::none) << err;
    EXPECT_EQ(fsck(img), "");
    const Tree t = mtools_tree(img);
    EXPECT_EQ(t.at("DIR/C.TXT"), "b");
    EXPECT_EQ(t.count("DIR/B.TXT"), 0u);
    EXPECT_EQ(t.at("DIR/NEW.TXT"), "");
    EXPECT_EQ(t.at("DIR/OTHER.TXT"), "other");
}

// Changed in place: the same inode, its links, owner, mode and holes; a
// sparse hard disk grows only by what was written.
TEST_F(FatImages, TheImageKeepsItsInodeLinksModeAndHoles) {
    const fs::path img = make_empty(format("hd32"), dir / "sparse.img");
    const fs::path link = dir / "link.img";
    fs::create_hard_link(img, link);
    fs::permissions(img, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat before {};
    ASSERT_EQ(::stat(img.c_str(), &before), 0);
    Tree expected;
    size_t payload = 0;
    auto v = mount(img, Access::read_write);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->mkdir("NORV"), Error::none);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "NORV\\F" + std::to_string(i) + ".BIN",
                          data = pattern(25000, static_cast<unsigned>(i));
        ASSERT_EQ(spill(*v, name, data), Error::none);
        expected["NORV/F" + std::to_string(i) + ".BIN"] = data;
        payload += data.size();
    }
    std::string err;
    ASSERT_EQ(v->close(&err), Error::none) << err;
    struct stat after {};
    ASSERT_EQ(::stat(img.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_size, before.st_size);
    // The data, two FAT sectors, a root sector and a directory cluster, each
    // in a host block of at most 64 KiB.
    EXPECT_LE(uint64_t(after.st_blocks - before.st_blocks) * 512, payload + 5 * 65536);
    EXPECT_TRUE(bytes_of(link) == bytes_of(img));
    EXPECT_EQ(fsck(img), "");
    expected["NORV/"] = "";
    Tree got = mtools_tree(img);
    EXPECT_EQ(got, expected);
}

// A directory that cannot be entered (a full root) gives back its cluster
// and leaves the bytes there as they were.
TEST_F(FatImages, AFailedMkdirLeavesNothingBehind) {
    const fs::path img = make(format("360"));
    auto v = mount(img, Access::read_write);
    ASSERT_TRUE(v);
    Error e = Error::none;
    for (int i = 0; i < 200 && e == Error::none; ++i) e = spill(*v, "F" + std::to_string(i), "");
    ASSERT_EQ(e, Error::dir_full);
    std::string err;
    ASSERT_EQ(v->commit(&err), Error::none) << err;
    const std::string full = bytes_of(img);
    const uint32_t free = v->free_clusters();
    EXPECT_EQ(v->mkdir("NEWDIR"), Error::dir_full);
    EXPECT_EQ(v->free_clusters(), free);
    ASSERT_EQ(v->commit(&err), Error::none) << err;
    EXPECT_TRUE(bytes_of(img) == full) << "the failed mkdir left bytes behind";
    ASSERT_EQ(spill(*v, "DIR\\AFTER.TXT", "after"), Error::none);  // the volume goes on
    ASSERT_EQ(v->close(&err), Error::none) << err;
    EXPECT_EQ(mtools_tree(img).at("DIR/AFTER.TXT"), "after");
    EXPECT_EQ(fsck(img), "");
}

// Files made and deleted again in one run (window save files, a copy that
// failed when the disk filled up) leave the image byte for byte as it was,
// its time too, and no journal. Deleted in another order they leave a sound
// volume without them.
TEST_F(FatImages, FilesMadeAndDeletedAgainLeaveNoTrace) {
    const fs::path img = make(format("360"));
    const std::string before = bytes_of(img);
    {
        auto v = mount(img, Access::as_allowed);
        ASSERT_TRUE(v);
        ASSERT_EQ(spill(*v, "WTMP1.$$$", pattern(30000, 1)), Error::none);
        ASSERT_EQ(spill(*v, "DIR\\SUB\\WTMP2.$$$", pattern(3000, 2)), Error::none);
        ASSERT_EQ(spill(*v, "DIR\\WTMP3.$$$", pattern(5000, 3)), Error::none);  // grows DIR by a cluster
        uint32_t put = 0;
        EXPECT_EQ(spill(*v, "INST0000.$$$", pattern(v->free_bytes() + 100, 4), &put), Error::disk_full);
        EXPECT_GT(put, 0u);
        std::string err;
        ASSERT_EQ(v->commit(&err), Error::none) << err;  // a commit in the middle writes what is there by then
        EXPECT_FALSE(bytes_of(img) == before);
        for (const char* name : {"INST0000.$$$", "DIR\\WTMP3.$$$", "DIR\\SUB\\WTMP2.$$$", "WTMP1.$$$"})
            EXPECT_EQ(v->remove(name), Error::none) << name;
        ASSERT_EQ(v->close(&err), Error::none) << err;
    }
    EXPECT_EQ(fsck(img), "");
    EXPECT_EQ(mtools_tree(img), base_files());

    // Made and deleted between two commits: nothing at all reaches the image.
    const std::string committed = bytes_of(img);
    struct stat st_committed {};
    ASSERT_EQ(::stat(img.c_str(), &st_committed), 0);
    for (const bool in_order : {true, false}) {
        SCOPED_TRACE(in_order ? "deleted last made first" : "deleted first made first");
        auto v = mount(img, Access::as_allowed);
        ASSERT_TRUE(v);
        ASSERT_EQ(spill(*v, "WTMP1.$$$", pattern(30000, 1)), Error::none);
        ASSERT_EQ(spill(*v, "WTMP2.$$$", pattern(20000, 2)), Error::none);
        uint32_t put = 0;
        EXPECT_EQ(spill(*v, "INST0000.$$$", pattern(v->free_bytes() + 100, 4), &put), Error::disk_full);
        const std::vector<std::string> order = in_order
                                                   ? std::vector<std::string>{"INST0000.$$$", "WTMP2.$$$", "WTMP1.$$$"}
                                                   : std::vector<std::string>{"WTMP1.$$$", "WTMP2.$$$", "INST0000.$$$"};
        for (const std::string& name : order) EXPECT_EQ(v->remove(name), Error::none) << name;
        std::string err;
        ASSERT_EQ(v->close(&err), Error::none) << err;
        EXPECT_FALSE(fs::exists(img.string() + "-journal"));
        EXPECT_EQ(fsck(img), "");
        EXPECT_EQ(mtools_tree(img), base_files());
        if (in_order) {
            EXPECT_TRUE(bytes_of(img) == committed) << "a file made and deleted again left bytes behind";
            struct stat st {};
            ASSERT_EQ(::stat(img.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, st_committed.st_mtim.tv_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, st_committed.st_mtim.tv_nsec);
        }
    }

    // Deleted entries behind the root's end mark (left by some other
    // system), right behind it and further on: they come back as they were.
    const fs::path behind = make(format("360"), "behind.img");
    std::string bytes = bytes_of(behind);
    const auto u16 = [&](size_t at) {
        return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
    };
    const size_t root = (u16(14) + static_cast<uint8_t>(bytes[16]) * u16(22)) * u16(11);
    size_t end = root;
    while (bytes[end] != 0) end += 32;
    for (const size_t at : {end + 32, end + 5 * 32}) bytes.replace(at, 11, "\xE5HOST   TXT");
    put_bytes(behind, bytes);
    {
        auto v = mount(behind, Access::as_allowed);
        ASSERT_TRUE(v);
        ASSERT_EQ(spill(*v, "WTMP1.$$$", pattern(3000, 1)), Error::none);
        ASSERT_EQ(spill(*v, "WTMP2.$$$", pattern(3000, 2)), Error::none);
        EXPECT_EQ(v->remove("WTMP2.$$$"), Error::none);
        EXPECT_EQ(v->remove("WTMP1.$$$"), Error::none);
        std::string err;
        ASSERT_EQ(v->close(&err), Error::none) << err;
    }
    EXPECT_TRUE(bytes_of(behind) == bytes) << "the entries behind the end mark were not given back";
    EXPECT_EQ(fsck(behind), "");
}

// mtools takes no lock: a file it adds while a change is under way (or
// before the first) stops this run's changes, and what it wrote stays whole.
TEST_F(FatImages, AnotherProgramsChangeIsKeptAndOursRefused) {
    const std::string user = pattern(200000, 7);
    put_bytes(dir / "USER.BIN", user);
    const auto mcopy = [&](const fs::path& img) {
        const Ran r = run({"mcopy", "-i", mspec(img), (dir / "USER.BIN").string(), "::/USER.BIN"});
        EXPECT_EQ(r.rc, 0) << r.out;
    };
    // when: before the first change, during a change, or while a temporary
    // file of ours (a saved window) is there, deleted again afterwards.
    for (const char* when : {"before", "during", "temporary"}) {
        SCOPED_TRACE(when);
        const std::string w = when;
        const fs::path img = make(format("hd32"));
        auto v = mount(img, w == "temporary" ? Access::as_allowed : Access::read_write);
        ASSERT_TRUE(v);
        std::string err;
        if (w == "during") {
            ASSERT_EQ(v->mkdir("NORV"), Error::none);
            mcopy(img);
            ASSERT_EQ(spill(*v, "NORV\\BOARD.CFG", pattern(3000, 1)), Error::none);  // still in memory
            EXPECT_EQ(v->close(&err), Error::io);
        } else if (w == "temporary") {
            ASSERT_EQ(spill(*v, "WTMP1.$$$", pattern(30000, 1)), Error::none);
            mcopy(img);
            EXPECT_EQ(v->remove("WTMP1.$$$"), Error::none);
            EXPECT_EQ(v->close(&err), Error::io);
        } else {
            mcopy(img);
            EXPECT_EQ(v->mkdir("NORV"), Error::io);
            EXPECT_EQ(v->close(&err), Error::io);
        }
        EXPECT_NE(err.find("changed by another program"), std::string::npos) << err;
        EXPECT_NE(err.find("its changes were kept"), std::string::npos) << err;
        v.reset();
        EXPECT_FALSE(fs::exists(img.string() + "-journal"));
        EXPECT_EQ(fsck(img), "");
        Tree expected = base_files();
        expected["USER.BIN"] = user;
        EXPECT_EQ(mtools_tree(img), expected);
        const Ran typed = run({"mtype", "-i", mspec(img), "::/USER.BIN"});
        EXPECT_TRUE(typed.out == user) << typed.out.size() << " bytes";
    }
}

// Another program writes the volume's boot sector (a new OEM name: the
// unit a journal knows its image by) while this run's changes are half in
// the image: this run still takes its own units back, and the boot sector
// stays the other program's.
TEST_F(FatImages, ARunTakesItsChangesBackAfterAnotherProgramWroteTheBootSector) {
    const fs::path img = make(format("hd32"));
    auto v = mount(img, Access::read_write);
    ASSERT_TRUE(v);
    v->keep_in_memory(0);  // every change reaches the image at once, journaled
    ASSERT_EQ(spill(*v, "MINE.BIN", pattern(30000, 3)), Error::none);
    ASSERT_TRUE(fs::exists(img.string() + "-journal"));
    const uint64_t boot = v->layout().offset;
    {
        std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(boot + 3));
        f.write("OTHERS  ", 8);
    }
    std::string err;
    EXPECT_EQ(v->close(&err), Error::io);
    EXPECT_NE(err.find("another program"), std::string::npos) << err;
    EXPECT_NE(err.find("its changes were kept and this run's dropped"), std::string::npos) << err;
    v.reset();
    EXPECT_FALSE(fs::exists(img.string() + "-journal"));
    EXPECT_EQ(fsck(img), "");
    EXPECT_EQ(mtools_tree(img), base_files());
    EXPECT_EQ(bytes_of(img).substr(boot + 3, 8), "OTHERS  ");
}

// Another program renames a new image over ours while it is open: our
// changes would go to a file nobody can reach, so they are refused, and the
// new file is left as it came.
TEST_F(FatImages, AnImageReplacedWhileOpenTakesNoChanges) {
    const fs::path img = make(format("720")), other = make(format("720"), "other.img");
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "during a change" : "before the first change");
        fs::copy_file(other, img, fs::copy_options::overwrite_existing);
        auto v = mount(img, Access::read_write);
        ASSERT_TRUE(v);
        if (started) {
            ASSERT_EQ(spill(*v, "MINE.TXT", "mine"), Error::none);
        }
        const fs::path fresh = dir / "fresh.img";
        fs::copy_file(other, fresh, fs::copy_options::overwrite_existing);
        fs::rename(fresh, img);
        std::string err;
        if (!started) {
            EXPECT_EQ(spill(*v, "MINE.TXT", "mine"), Error::io);
        }
        EXPECT_EQ(v->close(&err), Error::io);
        EXPECT_NE(err.find("replaced by another file"), std::string::npos) << err;
        v.reset();
        EXPECT_TRUE(bytes_of(img) == bytes_of(other));
        EXPECT_FALSE(fs::exists(img.string() + "-journal"));
    }
}

}  // namespace
}  // namespace platform::fat_test
