// Wall time of `distpack disk` on the demo disk folder, the whole program
// as a user runs it: once with the compressed files present, once with only
// their originals, so that the run compresses them too. Ten repetitions;
// the median is the figure to quote.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path& work_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("distpack_bench_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The demo folder with each compressed file replaced by its original.
const fs::path& originals_folder() {
    static const fs::path src = [] {
        const fs::path d = work_dir() / "originals";
        fs::copy(DEMO_DISK, d, fs::copy_options::recursive);
        const char* packed[][2] = {{"BIN/SETUP.EX~", "BIN/SETUP.EXE"},
                                   {"DRV/BOARD.SY~", "DRV/BOARD.SYS"},
                                   {"UTIL/BOARDCFG.EX~", "UTIL/BOARDCFG.EXE"},
                                   {"DOC/README.TX~", "DOC/README.TXT"}};
        for (const auto& p : packed) {
            fs::remove(d / p[0]);
            fs::copy_file(fs::path(DEMO_EXPANDED) / p[1], d / p[1]);
        }
        return d;
    }();
    return src;
}

bool run_disk(const fs::path& src) {
    const std::string out = (work_dir() / "bench.img").string();
    std::vector<std::string> args = {DISTPACK_BIN, "disk", src.string(), out, "-f", "-q"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int st = 0;
    return ::waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

void disk(benchmark::State& state, const fs::path& src) {
    for (auto _ : state) {
        if (!run_disk(src)) {
            state.SkipWithError("distpack disk failed");
            break;
        }
    }
}

void BM_DiskDemoFolder(benchmark::State& state) { disk(state, DEMO_DISK); }
void BM_DiskDemoFolderFromOriginals(benchmark::State& state) { disk(state, originals_folder()); }

BENCHMARK(BM_DiskDemoFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly();
BENCHMARK(BM_DiskDemoFolderFromOriginals)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
    return 0;
}
