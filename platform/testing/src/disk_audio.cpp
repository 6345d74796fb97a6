/*
 * Has SDL play into a file instead of a sound card and measures what lands there as 16-bit
 * samples. The environment has to be set before the program under test opens its audio. Readers
 * then load the whole file afresh on each call, so a wait can follow it while it grows. Positions
 * and lengths count samples, not bytes.
 */
#include "tpx/testing/disk_audio.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tpx/testing/sandbox.h"

namespace tpx::testing {

void useDiskAudio(const std::string& path) {
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
}

std::vector<int16_t> readDiskAudio(const std::string& path) {
  const std::string bytes = readFile(path);
  // Samples are stored low byte first: 0x34 0x12 becomes 0x1234. An odd last byte, as from a
  // half-written sample, is left out.
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

std::vector<SoundSpan> soundsIn(std::span<const int16_t> samples, size_t gap) {
  std::vector<SoundSpan> spans;
  // With a gap of 3, the samples 5 0 0 7 0 0 0 9 give {0, 4} and {7, 1}: two zeros stay inside a
  // sound, three end it.
  size_t zeros = gap;  // zeros since the last sound sample
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= gap || spans.empty())
      spans.push_back({i, 1});
    else
      spans.back().length = i - spans.back().start + 1;
    zeros = 0;
  }
  return spans;
}

double frequencyOf(std::span<const int16_t> samples, int sampleRate) {
  size_t crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i)
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  if (samples.empty()) return 0;
  // A cycle changes sign twice, so 100 crossings in 4800 samples at 48000 Hz make 500 Hz.
  return static_cast<double>(crossings) / 2.0 * sampleRate / static_cast<double>(samples.size());
}

std::vector<int16_t> waveSamples(const std::string& path) {
  constexpr size_t kHeaderSamples = 22;
  std::vector<int16_t> samples = readDiskAudio(path);
  samples.erase(samples.begin(),
                samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), kHeaderSamples)));
  return samples;
}

size_t find(std::span<const int16_t> haystack, std::span<const int16_t> needle) {
  auto at = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
  return at == haystack.end() ? std::string::npos : static_cast<size_t>(at - haystack.begin());
}

size_t waitForSounds(const std::string& path, const std::vector<std::vector<int16_t>>& sounds, size_t from,
                     int seconds) {
  for (int i = 0; i < seconds * 50; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    const std::vector<int16_t> out = readDiskAudio(path);
    size_t at = from;
    bool all = true;
    for (const auto& s : sounds) {
      // Each sound is sought behind the end of the one before, so their order counts. The size
      // check keeps subspan in range while the file is still shorter than `from`.
      const size_t p = at <= out.size() ? find(std::span(out).subspan(at), s) : std::string::npos;
      if (p == std::string::npos) {
        all = false;
        break;
      }
      at += p + s.size();
    }
    if (all) return at;
  }
  return std::string::npos;
}

}  // namespace tpx::testing
