// Makes the two touch sounds the project ships, DownSound.wav and UpSound.wav, into the
// folder given: short struck notes, the down sound bright and rising, the up sound softer
// and lower, so an ear tells them apart. Usage: tpx_make_sounds FOLDER
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tpx/platform/desktop/sound.h"

namespace {

struct Partial {
  double hz, level;
};

// A struck note: partials with a 3 ms attack and an exponential decay, the pitch gliding
// by `glide` (a factor) over the note.
std::vector<int16_t> note(std::initializer_list<Partial> partials, double seconds, double decay, double glide) {
  const int rate = tpx::sound::kSampleRate;
  const auto count = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> samples(count);
  std::vector<double> phase(partials.size(), 0.0);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = std::min(1.0, t / 0.003) * std::exp(-t / decay) * std::min(1.0, (seconds - t) / 0.004);
    const double bend = std::pow(glide, t / seconds);
    double value = 0;
    size_t k = 0;
    for (const Partial& p : partials) {
      phase[k] += 2 * std::numbers::pi * p.hz * bend / rate;
      value += p.level * std::sin(phase[k++]);
    }
    samples[i] = static_cast<int16_t>(std::lround(0.45 * 32767 * envelope * value));
  }
  return samples;
}

bool write(const std::string& path, const std::vector<int16_t>& samples) {
  const std::vector<uint8_t> bytes = tpx::sound::wavFile(samples);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tpx_make_sounds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Down: E6 with its octave and twelfth, bright, rising a little.
  const auto down = note({{1318.5, 0.7}, {2637.0, 0.2}, {3955.5, 0.1}}, 0.090, 0.030, 1.06);
  // Up: A5 with a soft octave, darker, falling a little.
  const auto up = note({{880.0, 0.85}, {1760.0, 0.15}}, 0.070, 0.022, 0.94);
  if (!write(folder + "/DownSound.wav", down) || !write(folder + "/UpSound.wav", up)) {
    std::fprintf(stderr, "tpx_make_sounds: cannot write to %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
