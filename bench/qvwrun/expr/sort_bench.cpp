// Sorting 1,000,000 records by a 20-character key and by a numeric key with the external sort,
// side by side with GNU sort (LC_ALL=C) on the same keys written as text.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qvwrun/data/query/sort.h"

// Sorts one set of random keys in two ways. TheKeys() builds the keys once for all benchmarks.
// RunOurSort() feeds them from memory through a KeySource into a QvSortJob, while RunGnuSort()
// writes them to a text file before the timing starts and then runs the sort program on it.
// Scratch files carry the process id and are removed after the loops.
extern char** environ;

namespace {

using namespace qvscan;
using namespace qvexpr;

constexpr int kRecords = 1000000;

struct Keys {
  std::vector<std::string> texts;
  std::vector<double> numbers;
  Keys() {
    std::mt19937_64 rng(20240615);
    texts.reserve(kRecords);
    numbers.reserve(kRecords);
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < kRecords; ++i) {
      std::string t(20, ' ');
      // sizeof counts the closing zero of the string, so 1 is taken off and the index stays within
      // the 62 letters and digits.
      for (char& c : t) c = letters[rng() % (sizeof letters - 1)];
      texts.push_back(std::move(t));
      // Gives -500000.00 to 499999.99 in steps of a hundredth, so the two decimals written for GNU
      // sort keep the order of the values.
      numbers.push_back(static_cast<double>(rng() % 100000000) / 100.0 - 500000.0);
    }
  }
};

const Keys& TheKeys() {
  static const Keys keys;
  return keys;
}

// NextRecord() must return 0 before BuildRecord() is called, as it chooses the record that
// BuildRecord() writes. A source runs through the keys once, so each round makes a new one.
class KeySource : public QvSortSource {
 public:
  KeySource(const Keys& keys, bool text) : keys_(keys), text_(text) {}
  int NextRecord() override {
    if (next_ >= static_cast<std::size_t>(kRecords)) return SORT_END_OF_DATA;
    current_ = next_++;
    return 0;
  }
  std::size_t BuildRecord(uint8_t* buffer, std::size_t capacity, int slots) override {
    QvSortRecordWriter w(buffer, capacity, slots);
    // Slot 0 carries the record number counted from 1: the first key, at index 0, gets 1.
    w.SetSlot(0, static_cast<uint32_t>(current_ + 1));
    if (text_) w.AddText(keys_.texts[current_]);
    else w.AddNumber(keys_.numbers[current_]);
    return w.Finish();
  }

 private:
  const Keys& keys_;
  bool text_;
  std::size_t next_ = 0, current_ = 0;
};

std::filesystem::path Scratch(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("qvsortbench-" + std::to_string(::getpid()) + "-" + name);
}

void RunOurSort(benchmark::State& state, bool text) {
  const Keys& keys = TheKeys();
  const std::size_t pool = static_cast<std::size_t>(state.range(0));
  auto out = Scratch("out");
  int runs = 0;
  for (auto _ : state) {
    KeySource source(keys, text);
    // The key type given here must agree with what KeySource adds, text or number; both follow the
    // same flag.
    QvSortJob job({{text ? SK_CHARACTER : SK_NUMERIC, true}}, 1, pool);
    if (job.Run(source, out.string()) != 0) {
      state.SkipWithError("sort failed");
      break;
    }
    runs = job.RunsWritten();
  }
  std::filesystem::remove(out);
  state.counters["runs"] = runs;
}

void BM_SortText20(benchmark::State& state) { RunOurSort(state, true); }
void BM_SortNumeric(benchmark::State& state) { RunOurSort(state, false); }

// GNU sort started directly (absolute path, no shell) on the keys written one per line.
void RunGnuSort(benchmark::State& state, bool text) {
  const Keys& keys = TheKeys();
  auto input = Scratch("in.txt");
  auto output = Scratch("sorted.txt");
  {
    // The enclosing block closes the stream, so the whole file is written out before sort reads
    // it.
    std::ofstream f(input);
    char buf[64];
    for (int i = 0; i < kRecords; ++i) {
      if (text) {
        f << keys.texts[i] << '\n';
      } else {
        std::snprintf(buf, sizeof buf, "%.2f\n", keys.numbers[i]);
        f << buf;
      }
    }
  }
  std::vector<std::string> args = {"/usr/bin/sort"};
  if (!text) args.push_back("-n");
  args.push_back("-o");
  args.push_back(output.string());
  args.push_back(input.string());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not grow or change from here until the last
  // spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = {"LC_ALL=C"};
  // Inherited LC_ and LANG settings are left out, the second test also catching LANGUAGE, so
  // LC_ALL=C stands alone and the text is compared byte by byte.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0) envStrings.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, "/usr/bin/sort", nullptr, nullptr, argv.data(), envp.data()) != 0) {
      state.SkipWithError("cannot start /usr/bin/sort");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit code exists only if the program ended by itself, so that is tested first; an end by
    // signal counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("/usr/bin/sort failed");
      break;
    }
  }
  std::filesystem::remove(input);
  std::filesystem::remove(output);
}

void BM_GnuSortText20(benchmark::State& state) { RunGnuSort(state, true); }
void BM_GnuSortNumeric(benchmark::State& state) { RunGnuSort(state, false); }

// The default sort pool (SortPoolSize 524,288) and a larger one a site may set.
BENCHMARK(BM_SortText20)->Arg(524288)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// The sorting happens in a child process, so the wall clock is used and the rounds are fixed.
BENCHMARK(BM_GnuSortText20)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SortNumeric)->Arg(524288)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_GnuSortNumeric)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
