// Throughput of the in-memory codec (whole-file writer and reader over memory
// streams) beside memcpy of the same bytes. Data: the files text.dat,
// binary.dat and mixed.dat from the folder in CODEC_BENCH_DATA (written by
// bench/codec/make-data.sh); without it, generated stand-ins of 4 MiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/cmp.h"
#include "codec/cmpfile.h"
#include "tests/support/codec_util.h"

namespace {

bytes generated(const std::string& kind) {
    const size_t size = 4u << 20;
    bytes out;
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    const char* words[] = {"the ", "driver ", "board ",     "memory ", "window ", "install ", "file ", "of ",
                           "and ", "setup ",  "directory ", "\r\n",    "copy ",   "block ",   "code "};
    while (out.size() < size) {
        const uint32_t r = next();
        if (kind == "text" || (kind == "mixed" && (out.size() >> 16) % 3 == 0)) {
            const std::string w = words[(r >> 8) % 15];
            out.insert(out.end(), w.begin(), w.end());
        } else if (kind == "binary" || (out.size() >> 16) % 3 == 1) {
            out.push_back(static_cast<uint8_t>((r >> 24) & ((r >> 20) & 1 ? 0x0F : 0xFF)));
        } else {
            out.push_back(static_cast<uint8_t>(r >> 24));
        }
    }
    out.resize(size);
    return out;
}

const bytes& data_set(const std::string& kind) {
    static std::map<std::string, bytes> cache;
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    bytes data;
    if (const char* dir = std::getenv("CODEC_BENCH_DATA")) {
        std::ifstream f(std::string(dir) + "/" + kind + ".dat", std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(f), {});
    }
    if (data.empty()) data = generated(kind);
    return cache[kind] = std::move(data);
}

// Compressed form: a block of m bytes is packed only when its codes c satisfy
// 11c/8 <= m, so a body is at most 12/11 of the block plus 2 bytes (stored:
// plus 2), and each record adds a 2-byte length.
size_t packed_capacity(size_t n) { return n + n / 11 + 4 * (n / 2000 + 1) + 4; }

void BM_memcpy(benchmark::State& st, const std::string& kind) {
    const bytes& in = data_set(kind);
    bytes out(in.size());
    for (auto _ : st) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

void BM_compress(benchmark::State& st, const std::string& kind) {
    const bytes& in = data_set(kind);
    bytes out;
    out.reserve(packed_capacity(in.size()));
    auto state = std::make_unique<cmp_stru>();
    for (auto _ : st) {
        mem_source src(&in);
        out.clear();
        if (cmp_compress_file(state.get(), cmp_reader{&src, mem_read}, cmp_writer{&out, mem_write}, 2000) != cmp_ok)
            st.SkipWithError("compress failed");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
    st.counters["ratio"] = static_cast<double>(out.size()) / static_cast<double>(in.size());
}

void BM_expand(benchmark::State& st, const std::string& kind) {
    const bytes& in = data_set(kind);
    auto state = std::make_unique<cmp_stru>();
    bytes packed;
    mem_source src0(&in);
    cmp_compress_file(state.get(), cmp_reader{&src0, mem_read}, cmp_writer{&packed, mem_write}, 2000);
    bytes out;
    out.reserve(in.size());
    for (auto _ : st) {
        mem_source src(&packed);
        out.clear();
        if (cmp_expand_file(state.get(), cmp_reader{&src, mem_read}, cmp_writer{&out, mem_write}) != cmp_ok ||
            out.size() != in.size())
            st.SkipWithError("expand failed");
    }
    if (out != in) st.SkipWithError("expand gave other bytes");
    // throughput counts uncompressed bytes, as for compress
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * in.size()));
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::string kind : {"text", "binary", "mixed"}) {
        benchmark::RegisterBenchmark(("memcpy/" + kind).c_str(), BM_memcpy, kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("compress/" + kind).c_str(), BM_compress, kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("expand/" + kind).c_str(), BM_expand, kind)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
