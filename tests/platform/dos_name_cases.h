// New names as DOS takes or refuses them: one table that every layer making
// names runs (the name rule itself, the DOS calls on each kind of drive, a
// FAT volume called directly), so that a rule changed in one place shows at
// every layer.
#pragma once

namespace platform {

struct DosNameCase {
    const char* typed;
    const char* made;  // the name DOS gives it; nullptr: refused
};

inline constexpr DosNameCase kDosNameCases[] = {
    {"lower.txt", "LOWER.TXT"}, {"setup.exe", "SETUP.EXE"},    {"NORV.", "NORV"},      {"ABCDEFGH.ABC", "ABCDEFGH.ABC"},
    {"A.B.C", nullptr},         {"ABCDEFGHI", nullptr},        {"NORV.ABCD", nullptr}, {".TXT", nullptr},
    {"A B", nullptr},           {"LONG NAME", nullptr},        {"A+B", nullptr},       {"A;B", nullptr},
    {"A[1]", nullptr},          {"LONGFILENAME.TXT", nullptr},
};

}  // namespace platform
