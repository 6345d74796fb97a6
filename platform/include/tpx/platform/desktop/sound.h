// Sounds: tone beeps, the desktop's alert beeps and WAV files, on one audio output that a
// program opens once and keeps. A new sound cuts off the one still playing. Programs talk to
// the `Player` interface; tests put a recorder (tpx/testing/recording_player.h) in its place
// and test `SdlPlayer` itself on SDL's disk audio driver.
//
// Library `tpx_sound` (links SDL2); the rest of the platform knows nothing of SDL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tpx/platform/events/clock.h"

namespace tpx::sound {

// The alert beeps of message boxes (MessageBeep's kinds).
enum class Alert { Default, Information, Warning, Error, Question };

// The format every sound is made in and handed to the output: mono, signed 16-bit.
inline constexpr int kSampleRate = 48000;
// Samples per output buffer: about 10.7 ms, so a sound starts within one or two buffers.
inline constexpr uint16_t kBufferSamples = 512;
// How long the output stays open after a sound has ended. An open output wakes its
// program about a hundred times a second (SDL feeds it silence, paused or not), so a
// quiet program closes it and opens it again at its next sound.
inline constexpr Clock::Duration kIdleClose = std::chrono::seconds(5);

class Player {
 public:
  virtual ~Player() = default;
  // Sounds a tone of frequencyHz and returns when its time is over: the caller waits
  // durationMs, as with a tone beep. A frequency of 0, or at or above half the sample rate, is
  // silent (the wait stays).
  virtual void beep(uint32_t frequencyHz, uint32_t durationMs) = 0;
  // Starts the alert's tone and returns at once.
  virtual void alert(Alert kind) = 0;
  // Starts a WAV file and returns at once; the name is found by findSoundFile. False when
  // it is found nowhere or is not a WAV file this player decodes.
  virtual bool playFile(std::string_view name) = 0;
};

// Where a sound file's name leads: a name with a '/' as it is; a bare name in the current
// folder, then in $TPX_SYSTEM_DIR/sounds. Empty when no regular file is there.
std::string findSoundFile(std::string_view name);

// A tone as samples at kSampleRate: a sine of the frequency, with short ramps at both ends
// so it starts and stops without a click. Empty when the length is 0 or the frequency is 0
// or at or above half the sample rate.
std::vector<int16_t> tone(uint32_t frequencyHz, uint32_t durationMs);
// An alert's tone.
std::vector<int16_t> alertTone(Alert kind);
// The bytes of a WAV file (RIFF, PCM, mono, 16-bit, kSampleRate) holding these samples.
std::vector<uint8_t> wavFile(std::span<const int16_t> samples);

// The real output on SDL2 audio: opens the default output device (no device name) when it
// is made, closes it once it has been quiet for idleClose and opens it again at the next
// sound (the sound waits for the open). Without an audio device when it is made every sound
// is silent, said once in the log (stderr and syslog); nothing fails and nothing is
// retried; an output that does not open again is said once too.
// Thread-safe: any thread may play at any time. One lock (the player's own) guards the
// sound that is playing, taken briefly by callers and by SDL's audio thread; another
// guards the open output, taken by callers and by the player's closing thread, which
// sleeps until the output's quiet time is over and has no periodic wake-up.
class SdlPlayer final : public Player {
 public:
  // Called on SDL's audio thread, with the time, when the first samples of a new sound are
  // handed to the device. For measurement; keep it short.
  using StartObserver = std::function<void(Clock::TimePoint handedOver)>;

  explicit SdlPlayer(Clock& clock = Clock::real(), Clock::Duration idleClose = kIdleClose);
  ~SdlPlayer() override;
  SdlPlayer(const SdlPlayer&) = delete;
  SdlPlayer& operator=(const SdlPlayer&) = delete;

  // False when no audio device could be opened (sounds are then silent).
  bool hasDevice() const;
  // Set before the sounds it should see.
  void setStartObserver(StartObserver observer);

  void beep(uint32_t frequencyHz, uint32_t durationMs) override;
  void alert(Alert kind) override;
  bool playFile(std::string_view name) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The program's player: an SdlPlayer made at the first call and kept until the program
// ends. Any thread.
Player& systemPlayer();

}  // namespace tpx::sound
