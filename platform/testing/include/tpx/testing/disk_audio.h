// Reading what SDL's disk audio driver wrote (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE): the
// raw output of a player, mono 16-bit at the player's rate, split into the sounds it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tpx::testing {

// Points SDL's audio at the disk driver writing to `path` (for this process and the
// programs it starts).
void useDiskAudio(const std::string& path);

std::vector<int16_t> readDiskAudio(const std::string& path);
// The samples of a 16-bit mono wave file as a player hands them over: its 44-byte header left out.
std::vector<int16_t> waveSamples(const std::string& path);

struct SoundSpan {
  size_t start = 0;   // first sample
  size_t length = 0;  // samples up to the last non-zero one
};
// The stretches of sound, separated by at least `gap` zero samples (the player hands over
// exact zeros between sounds).
std::vector<SoundSpan> soundsIn(std::span<const int16_t> samples, size_t gap);

// The frequency of a tone from its zero crossings.
double frequencyOf(std::span<const int16_t> samples, int sampleRate);

// Where `needle` first occurs in `haystack`, or npos.
size_t find(std::span<const int16_t> haystack, std::span<const int16_t> needle);

// Waits up to `seconds` until the output at `path` holds these sounds in this order from
// sample `from` on; the position after the last of them, or npos.
size_t waitForSounds(const std::string& path, const std::vector<std::vector<int16_t>>& sounds, size_t from = 0,
                     int seconds = 10);

}  // namespace tpx::testing
