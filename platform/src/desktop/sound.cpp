#include "tpx/platform/desktop/sound.h"

#include <SDL.h>
#include <syslog.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <thread>

#include "tpx/platform/process/locations.h"
#include "tpx/platform/thread_annotations.h"

namespace tpx::sound {
namespace {

constexpr double kAmplitude = 0.3 * 32767.0;
constexpr uint32_t kRampMs = 2;

bool isRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

void logNotice(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  ::syslog(LOG_USER | LOG_NOTICE, "%s", text.c_str());
}

// SDL keeps per-thread data (its error text) for any thread that calls it and frees it
// only for its own threads: callers' threads (which may end) let theirs go on the way out.
struct SdlThreadData {
  SdlThreadData() = default;
  SdlThreadData(const SdlThreadData&) = delete;
  SdlThreadData& operator=(const SdlThreadData&) = delete;
  ~SdlThreadData() { SDL_TLSCleanup(); }
};

// The whole WAV file at kSampleRate, mono, 16-bit; empty when SDL cannot decode it.
std::vector<int16_t> decodeWav(const std::string& path) {
  SDL_AudioSpec fileFormat{};
  Uint8* data = nullptr;
  Uint32 length = 0;
  if (!SDL_LoadWAV(path.c_str(), &fileFormat, &data, &length)) return {};
  std::vector<int16_t> samples;
  SDL_AudioCVT cvt{};
  // The conversion works in place, in a buffer len_mult times the input, and counts in int.
  if (SDL_BuildAudioCVT(&cvt, fileFormat.format, fileFormat.channels, fileFormat.freq, AUDIO_S16SYS, 1, kSampleRate) >=
          0 &&
      uint64_t{length} * static_cast<uint64_t>(std::max(cvt.len_mult, 1)) <= INT_MAX) {
    std::vector<Uint8> buffer(static_cast<size_t>(length) * static_cast<size_t>(std::max(cvt.len_mult, 1)));
    std::memcpy(buffer.data(), data, length);
    cvt.buf = buffer.data();
    cvt.len = static_cast<int>(length);
    if (SDL_ConvertAudio(&cvt) == 0 && cvt.len_cvt > 0) {
      samples.resize(static_cast<size_t>(cvt.len_cvt) / sizeof(int16_t));
      std::memcpy(samples.data(), buffer.data(), samples.size() * sizeof(int16_t));
    }
  }
  SDL_FreeWAV(data);
  return samples;
}

}  // namespace

std::string findSoundFile(std::string_view name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) return isRegularFile(name) ? std::string(name) : std::string();
  for (const std::filesystem::path& folder :
       {std::filesystem::path("."), std::filesystem::path(locations::systemDir()) / "sounds"}) {
    std::filesystem::path candidate = folder / name;
    if (isRegularFile(candidate)) return candidate.string();
  }
  return {};
}

std::vector<int16_t> tone(uint32_t frequencyHz, uint32_t durationMs) {
  if (durationMs == 0 || frequencyHz == 0 || frequencyHz >= kSampleRate / 2) return {};
  const size_t count = static_cast<size_t>(durationMs) * kSampleRate / 1000;
  const size_t ramp = std::min<size_t>(count / 2, kRampMs * kSampleRate / 1000);
  const double step = 2.0 * std::numbers::pi * frequencyHz / kSampleRate;
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t edge = std::min(i, count - 1 - i);
    const double gain = edge < ramp ? static_cast<double>(edge) / static_cast<double>(ramp) : 1.0;
    samples[i] = static_cast<int16_t>(std::lround(kAmplitude * gain * std::sin(step * static_cast<double>(i))));
  }
  return samples;
}

std::vector<int16_t> alertTone(Alert kind) {
  struct Note {
    uint32_t hz, ms;
  };
  // Each alert: one or two short notes, told apart by pitch and fall.
  auto notes = [](std::initializer_list<Note> list) {
    std::vector<int16_t> samples;
    for (const Note& n : list) {
      std::vector<int16_t> t = tone(n.hz, n.ms);
      samples.insert(samples.end(), t.begin(), t.end());
    }
    return samples;
  };
  switch (kind) {
    case Alert::Information: return notes({{1320, 90}, {1760, 110}});
    case Alert::Warning: return notes({{880, 120}, {880, 120}});
    case Alert::Error: return notes({{660, 140}, {440, 220}});
    case Alert::Question: return notes({{990, 90}, {1320, 140}});
    case Alert::Default: break;
  }
  return notes({{880, 150}});
}

std::vector<uint8_t> wavFile(std::span<const int16_t> samples) {
  std::vector<uint8_t> bytes;
  auto put = [&](uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto tag = [&](std::string_view fourCc) {
    for (char c : fourCc) bytes.push_back(static_cast<uint8_t>(c));
  };
  const auto dataBytes = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
  tag("RIFF");
  put(36 + dataBytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);  // the format chunk's size
  put(1, 2);   // PCM
  put(1, 2);   // mono
  put(kSampleRate, 4);
  put(kSampleRate * sizeof(int16_t), 4);  // bytes per second
  put(sizeof(int16_t), 2);                // bytes per frame
  put(16, 2);                             // bits per sample
  tag("data");
  put(dataBytes, 4);
  for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
  return bytes;
}

struct SdlPlayer::Impl {
  Impl(Clock& c, Clock::Duration quiet) : clock(c), idleClose(quiet) {}

  // Replaces the sound that is playing (cutting it off) with these samples, opening the
  // output first when it was closed for quiet.
  void start(std::vector<int16_t> samples) TPX_EXCLUDES(mu, outputMu) {
    if (!available || samples.empty()) return;
    const auto length = std::chrono::duration_cast<Clock::Duration>(
        std::chrono::duration<double>(static_cast<double>(samples.size()) / static_cast<double>(kSampleRate)));
    {
      MutexLock lock(mu);
      playing = std::move(samples);
      position = 0;
      announced = false;
    }
    MutexLock lock(outputMu);
    if (device == 0) {
      SdlThreadData scratch;
      openOutput();
    }
    quietFrom = clock.now() + length;
    changed.set();
  }

  // Opens the default output and starts it; says once when it does not open.
  bool openOutput() TPX_REQUIRES(outputMu) {
    SDL_AudioSpec wanted{};
    wanted.freq = kSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = kBufferSamples;
    wanted.callback = &Impl::fill;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the device takes.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
      if (!saidNoReopen) logNotice(std::string("sound: the audio device did not open again (") + SDL_GetError() + ")");
      saidNoReopen = true;
      return false;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
  }

  // The closing thread: closes the output once it has been quiet for idleClose; sleeps
  // until then, or until a sound starts or the player ends.
  void closeWhenQuiet() TPX_EXCLUDES(outputMu) {
    for (;;) {
      Clock::TimePoint deadline = Clock::TimePoint::max();
      {
        MutexLock lock(outputMu);
        if (ending) return;
        if (device != 0 && clock.now() >= quietFrom + idleClose) {
          SDL_CloseAudioDevice(device);  // ends the audio thread
          device = 0;
        }
        if (device != 0) deadline = quietFrom + idleClose;
        changed.reset();  // under the lock: a sound that starts from here on sets it again
      }
      clock.waitUntil(changed, deadline);
    }
  }

  // SDL's audio thread: the next buffer of the playing sound, silence after it.
  static void SDLCALL fill(void* self, Uint8* stream, int length) {
    static_cast<Impl*>(self)->fillBuffer(stream, length > 0 ? static_cast<size_t>(length) : 0);
  }
  void fillBuffer(Uint8* stream, size_t length) TPX_EXCLUDES(mu) {
    MutexLock lock(mu);
    const size_t wanted = length / sizeof(int16_t);
    const size_t taken = std::min(wanted, playing.size() - position);
    if (taken > 0) std::memcpy(stream, playing.data() + position, taken * sizeof(int16_t));
    std::memset(stream + taken * sizeof(int16_t), 0, length - taken * sizeof(int16_t));
    position += taken;
    if (taken > 0 && !announced) {
      announced = true;
      if (observer) observer(clock.now());
    }
  }

  Clock& clock;
  const Clock::Duration idleClose;
  bool available = false;  // set by the constructor: an output opened when the player was made
  Mutex mu;
  std::vector<int16_t> playing TPX_GUARDED_BY(mu);
  size_t position TPX_GUARDED_BY(mu) = 0;    // next sample of `playing` to hand over
  bool announced TPX_GUARDED_BY(mu) = true;  // the observer has seen the sound start
  StartObserver observer TPX_GUARDED_BY(mu);
  Mutex outputMu;
  SDL_AudioDeviceID device TPX_GUARDED_BY(outputMu) = 0;
  Clock::TimePoint quietFrom TPX_GUARDED_BY(outputMu);  // when the last sound ends
  bool ending TPX_GUARDED_BY(outputMu) = false;
  bool saidNoReopen TPX_GUARDED_BY(outputMu) = false;
  Latch changed;  // a sound started, or the player ends
  std::thread closer;
};

SdlPlayer::SdlPlayer(Clock& clock, Clock::Duration idleClose) : impl_(std::make_unique<Impl>(clock, idleClose)) {
  SdlThreadData scratch;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    logNotice(std::string("sound: no audio output (") + SDL_GetError() + "); sounds are silent");
    return;
  }
  {
    MutexLock lock(impl_->outputMu);
    impl_->saidNoReopen = true;  // the first open says it below
    if (!impl_->openOutput()) {
      logNotice(std::string("sound: no audio device (") + SDL_GetError() + "); sounds are silent");
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    impl_->saidNoReopen = false;
    impl_->quietFrom = clock.now();
  }
  impl_->available = true;
  impl_->closer = std::thread([impl = impl_.get()] {
    SdlThreadData threadData;
    impl->closeWhenQuiet();
  });
}

SdlPlayer::~SdlPlayer() {
  SdlThreadData scratch;
  if (!impl_->available) return;
  {
    MutexLock lock(impl_->outputMu);
    impl_->ending = true;
    impl_->changed.set();
  }
  impl_->closer.join();
  {
    MutexLock lock(impl_->outputMu);
    if (impl_->device != 0) SDL_CloseAudioDevice(impl_->device);  // ends the audio thread
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlPlayer::hasDevice() const { return impl_->available; }

void SdlPlayer::setStartObserver(StartObserver observer) {
  MutexLock lock(impl_->mu);
  impl_->observer = std::move(observer);
}

void SdlPlayer::beep(uint32_t frequencyHz, uint32_t durationMs) {
  impl_->start(tone(frequencyHz, durationMs));
  impl_->clock.sleepFor(std::chrono::milliseconds(durationMs));
}

void SdlPlayer::alert(Alert kind) { impl_->start(alertTone(kind)); }

bool SdlPlayer::playFile(std::string_view name) {
  const std::string path = findSoundFile(name);
  if (path.empty()) return false;
  SdlThreadData scratch;
  std::vector<int16_t> samples = decodeWav(path);
  if (samples.empty()) return false;
  impl_->start(std::move(samples));
  return true;
}

Player& systemPlayer() {
  static SdlPlayer player;
  return player;
}

}  // namespace tpx::sound
