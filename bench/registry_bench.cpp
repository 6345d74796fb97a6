// The store's costs as the event service meets them every second: one GetExistControllers
// (an enumeration of the driver's root key, the caller's rooms checked) over N values, and
// an enumeration of names only. A pass reads the key's values once, so it grows linearly
// with N.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "tpx/platform/process/locations.h"
#include "tpx/platform/store/registry.h"
#include "tpx/protocol/registry_paths.h"
#include "tpxapi.h"

namespace {

namespace reg = tpx::reg;

// A private store whose driver key holds `count` values, made once per size.
void fillStore(int64_t count) {
  static int64_t filled = -1;
  if (filled == count) return;
  char dir[] = "/tmp/tpx-registry-bench-XXXXXX";
  if (!::mkdtemp(dir)) std::abort();
  tpx::locations::usePrivateRoot(dir);
  reg::Registry registry;
  reg::KeyPath path;
  reg::parseKeyPath(tpx::protocol::kTpxRootKey, path);
  reg::Key key;
  if (reg::Key::create(registry, path, reg::Access::All, key) != reg::Result::Success) std::abort();
  for (int64_t i = 0; i < count; ++i) key.setDword("Value" + std::to_string(i), static_cast<uint32_t>(i));
  key.setDword(tpx::protocol::controllerListValue(0), 1);
  filled = count;
}

void BM_ExistControllers(benchmark::State& state) {
  fillStore(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(GetExistControllers());
}
BENCHMARK(BM_ExistControllers)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EnumerateNames(benchmark::State& state) {
  fillStore(state.range(0));
  reg::Registry registry;
  reg::Key key;
  if (reg::openKey(registry, tpx::protocol::kTpxRootKey, reg::Access::Read, key) != reg::Result::Success) std::abort();
  std::string name;
  for (auto _ : state) {
    uint32_t n = 0;
    while (key.enumValueName(n, name) == reg::Result::Success) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_EnumerateNames)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
