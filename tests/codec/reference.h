// A second, deliberately plain writer for the tests: the dictionary as five
// arrays of node numbers walked along sibling lists, no index, no bitmaps.
// The codec must produce the same bytes; a fault made the same way in the
// codec's encoder and decoder would still round-trip, but not match this.
#pragma once

#include <cstdint>
#include <vector>

namespace reference {

// Node numbers are the 12-bit codes: 0..255 are the one-byte roots. A node's children form a list
// that starts at next and runs through right, with left pointing back. ch holds the depth in its
// high bits and the last byte in its low 8.
struct dictionary {
    // node numbers; -1 = none
    int ch[4096], next[4096], parent[4096], right[4096], left[4096];
    // The node the next insert takes; insert unlinks it from its parent's list ahead of time.
    int free_node;

    // Every root starts with 15 depth-1 children: child r of root x is node x+256*r and ends in
    // byte (x+r-1) mod 256. Nodes 4094 and 4095 are then dropped from roots 254 and 255, so right
    // of 3838 and 3839 is cut, and 4094 becomes the first free node.
    void init() {
        for (int x = 0; x < 256; ++x) {
            ch[x] = x;
            next[x] = 256 + x;
            parent[x] = 0;
            right[x] = left[x] = -1;
            for (int r = 1; r <= 15; ++r) {
                const int n = x + 256 * r;
                ch[n] = 0x100 + ((x + r - 1) & 0xFF);
                next[n] = -1;
                parent[n] = x;
                left[n] = r > 1 ? n - 256 : -1;
                right[n] = r < 15 ? n + 256 : -1;
            }
        }
        for (int n : {4094, 4095}) next[n] = parent[n] = right[n] = left[n] = -1;
        right[3838] = right[3839] = -1;
        free_node = 4094;
    }

    void insert(int p, int b) {
        const int depth = (ch[p] >> 8) + 1;
        const int n = free_node;
        if (next[p] == -1) {
            // A childless node at depth 49 gets no child, so no string grows past 50 bytes;
            // free_node stays as it is.
            if (depth == 50) return;
            next[p] = n;
            left[n] = -1;
        } else {
            int last = next[p];
            while (right[last] != -1) last = right[last];
            right[last] = n;
            left[n] = last;
        }
        ch[n] = depth << 8 | b;
        parent[n] = p;
        next[n] = right[n] = -1;
        // Finds the next free node by stepping on from n, wrapping 4094 to 256 so that 4095 and
        // the roots are never taken, to the first node without children. It then unlinks that node
        // from its parent's list, or moves the parent's first-child pointer past it.
        int k = n;
        do {
            k = k == 4094 ? 256 : k + 1;
        } while (next[k] != -1);
        if (left[k] != -1) {
            right[left[k]] = right[k];
            if (right[k] != -1) left[right[k]] = left[k];
        } else {
            next[parent[k]] = right[k];
            if (right[k] != -1) left[right[k]] = -1;
        }
        free_node = k;
    }

    // Greedy longest match: cur is extended while one of its children holds the next byte. On a
    // miss, cur is emitted, cur plus that byte is added, and the walk restarts at that byte's
    // root. len must be at least 1.
    std::vector<int> parse(const uint8_t* data, int len) {
        std::vector<int> codes;
        int cur = data[0];
        for (int i = 1; i < len; ++i) {
            int c = next[cur];
            while (c != -1 && (ch[c] & 0xFF) != data[i]) c = right[c];
            if (c != -1) {
                cur = c;
                continue;
            }
            codes.push_back(cur);
            insert(cur, data[i]);
            cur = data[i];
        }
        codes.push_back(cur);
        return codes;
    }
};

// The compressed file of data cut into blocks of the given size.
inline std::vector<uint8_t> encode_file(const std::vector<uint8_t>& data, int block) {
    // Static, and init runs once per file, so the dictionary carries over from block to block.
    static dictionary d;
    d.init();
    std::vector<uint8_t> file;
    for (size_t pos = 0; pos < data.size(); pos += static_cast<size_t>(block)) {
        const int len = static_cast<int>(std::min(data.size() - pos, static_cast<size_t>(block)));
        const std::vector<int> codes = d.parse(data.data() + pos, len);
        std::vector<uint8_t> body;
        // Two 12-bit codes pack into three bytes, high nibbles first: 0x123 and 0x456 give 12 34
        // 56. A lone last code gives two bytes: 0x123 gives 12 30.
        for (size_t i = 0; i < codes.size(); i += 2) {
            const int a = codes[i];
            body.push_back(static_cast<uint8_t>(a >> 4));
            if (i + 1 < codes.size()) {
                body.push_back(static_cast<uint8_t>((a & 15) << 4 | codes[i + 1] >> 8));
                body.push_back(static_cast<uint8_t>(codes[i + 1]));
            } else {
                body.push_back(static_cast<uint8_t>((a & 15) << 4));
            }
        }
        // An even count of codes gets one more zero byte.
        if (codes.size() % 2 == 0) body.push_back(0);
        // A block is stored as the marker E0 FF followed by its raw bytes in two cases: when
        // codes*11/8, taken in 16 bits, exceeds its length, or when the packed bytes begin E0 FF
        // and would read as the marker. parse has updated the dictionary either way.
        const bool store = static_cast<uint16_t>(static_cast<uint16_t>(codes.size() * 11) / 8) > len ||
                           (body[0] == 0xE0 && body[1] == 0xFF);
        if (store) {
            body = {0xE0, 0xFF};
            body.insert(body.end(), data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos) + len);
        }
        // Each block is prefixed with its body's length, low byte first.
        file.push_back(static_cast<uint8_t>(body.size()));
        file.push_back(static_cast<uint8_t>(body.size() >> 8));
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

}  // namespace reference
