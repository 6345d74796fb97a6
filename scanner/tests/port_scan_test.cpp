// The scan on an in-memory store, with fake ports, a fake driver and fake time. Every
// device operation and wait goes into one journal, so a test reads the whole conversation
// in order, byte for byte.
#include "port_scan.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "scan_texts.h"
#include "tpx/platform/serial/serial_port.h"
#include "tpx/protocol/control_codes.h"
#include "tpx/protocol/registry_paths.h"
#include "tpx/testing/manual_clock.h"

namespace tpx::scanner {
namespace {

namespace pc = protocol;
using Bytes = std::vector<uint8_t>;

// Joins the bytes as two-digit uppercase hex with single spaces, so {0x01, 'R', 0x0D} becomes "01
// 52 0D". The expected journals below are written in this form. Empty input gives an empty string,
// which the driver fake relies on to leave its input field out.
std::string hex(std::span<const uint8_t> bytes) {
  std::string s;
  // Room for exactly the longest piece: a space, two digits and the terminating zero.
  char b[4];
  for (uint8_t c : bytes) {
    std::snprintf(b, sizeof b, "%s%02X", s.empty() ? "" : " ", c);
    s += b;
  }
  return s;
}

// The second byte '0' is what marks a reply as an answer. Its three bytes also match the
// three-byte buffer ("out 3") of the driver's read request.
const Bytes kAck = {0x01, '0', 0x0D};

// Ports, driver and time of one scan.
struct FakeWorld : PortOpener, DriverOpener, TextSink {
  // Each line of the conversation, after a "wait N" line for the virtual time that passed
  // since the line before it.
  void note(const std::string& line) {
    // Waits are not noted when they happen; they are worked out from the clock when the next line
    // arrives. A write, 500 ms of virtual time and a read give "write ...", "wait 500", "read".
    // Consecutive waits merge into one line, and a wait after the last line never shows.
    const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - noted);
    if (passed.count() > 0) journal.push_back("wait " + std::to_string(passed.count()));
    noted = clock.now();
    journal.push_back(line);
    // Compared with the whole line, after that line is in the journal. The latch is therefore
    // already set when the operation returns to the scan.
    if (line == closeAt) closing.set();
  }

  tpx::testing::ManualClock clock{tpx::testing::ManualClock::Mode::AutoAdvanceWaits};
  // Must stay below the clock: members are initialized in order of declaration, and this one reads
  // it.
  Clock::TimePoint noted = clock.now();
  Latch closing;
  std::string closeAt;  // the program closes when this line is noted
  std::vector<std::string> journal;
  std::vector<std::string> texts;
  std::map<std::string, std::deque<Bytes>> replies;  // per device path, one per read
  std::set<std::string> openable;                    // device paths that open
  int openPorts = 0;
  bool driverPresent = true;
  uint8_t reportMode = 2;
  // The count and the bytes are separate because the driver's reported length and the buffer's
  // contents are scripted independently: {1, {1, 0, 0}} fills three bytes but reports one.
  std::deque<std::pair<uint32_t, Bytes>> driverReplies;  // per read request; else the acknowledgement

  // A controller answers "R" on that port; an empty port opens and stays silent.
  void controller(const std::string& name) {
    // Three answers are queued, one for each "R" a probe may send. The scan stops asking at the
    // first answer, so the others normally stay in the queue.
    replies["\\\\.\\" + name] = {kAck, kAck, kAck};
    openable.insert("\\\\.\\" + name);
  }
  void emptyPort(const std::string& name) { openable.insert("\\\\.\\" + name); }

  struct Port : ProbePort {
    FakeWorld& w;
    std::string path;
    Port(FakeWorld& world, std::string p) : w(world), path(std::move(p)) { ++w.openPorts; }
    // The close is noted from the destructor, so the journal shows the moment the scan really lets
    // go of the port. The tests use this to check that the port is free before the driver is told
    // of it.
    ~Port() override {
      --w.openPorts;
      w.note("close " + path);
    }
    void write(std::span<const uint8_t> bytes) override { w.note("write " + hex(bytes)); }
    void discardInput() override { w.note("discard"); }
    size_t read(std::span<uint8_t> buf) override {
      // Noted before the lookup, so that a read without an answer shows in the journal too.
      w.note("read");
      // A path without scripted replies gets an empty queue here and reads as zero bytes, which is
      // all a silent port needs.
      auto& q = w.replies[path];
      if (q.empty()) return 0;
      const Bytes r = q.front();
      q.pop_front();
      // Copies the whole reply without looking at the buffer's size, so a scripted reply must not
      // be longer than the buffer the scan passes.
      std::copy(r.begin(), r.end(), buf.begin());
      return r.size();
    }
  };
  std::unique_ptr<ProbePort> openPort(const std::string& path) override {
    // A refused port leaves an "open" line with no "close" after it, since no Port object comes
    // into being.
    note("open " + path);
    if (!openable.contains(path)) return nullptr;
    return std::make_unique<Port>(*this, path);
  }

  struct Handle : DriverHandle {
    FakeWorld& w;
    explicit Handle(FakeWorld& world) : w(world) {}
    ~Handle() override { w.note("driver close"); }
    uint32_t request(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) override {
      const auto f = *pc::touchFunction(code);
      static const std::map<uint32_t, std::string> names = {
          {pc::kFlushReadBuffer, "flush"}, {pc::kWriteBuffer, "write"},    {pc::kReadBuffer, "read"},
          {pc::kCloseComPort, "close"},    {pc::kChangeComPort, "change"}, {pc::kGetReportMode, "mode"}};
      // The line holds the function's name, the input bytes if there are some, and the size of the
      // output buffer: "driver read 01 out 3" on the NT path, "driver read out 3" on the legacy
      // one, which sends no controller number. A function absent from the table makes at() throw,
      // so an unexpected request cannot pass unnoticed.
      w.note("driver " + names.at(f) + (in.empty() ? "" : " " + hex(in)) + " out " + std::to_string(out.size()));
      if (f == pc::kGetReportMode) {
        out[0] = w.reportMode;
        return 1;
      }
      if (f == pc::kChangeComPort) {
        out[0] = 1;
        return 1;
      }
      // Flush, write and close hand nothing back, so they report zero output bytes and leave the
      // scripted replies alone.
      if (f != pc::kReadBuffer) return 0;
      // One branch is a temporary, so the conditional yields a copy of the pair, not a reference
      // into the queue. That is why the entry can be popped before its bytes are used. With
      // nothing scripted, the controller acknowledges at once.
      auto [count, bytes] = w.driverReplies.empty() ? std::pair<uint32_t, Bytes>{3, kAck} : w.driverReplies.front();
      if (!w.driverReplies.empty()) w.driverReplies.pop_front();
      std::copy(bytes.begin(), bytes.end(), out.begin());
      return count;
    }
  };
  std::unique_ptr<DriverHandle> openDevice(const std::string& name) override {
    note("driver open " + name);
    if (!driverPresent) return nullptr;
    return std::make_unique<Handle>(*this);
  }

  void show(const std::string& text) override { texts.push_back(text); }
};

const Platform kNt = platformOf(platformIdentity(nullptr));
const Platform kLegacy = platformOf(platformIdentity("legacy"));
// A platform on which the driver cannot be reached, built by hand with the same values that
// platformOf gives for NT 4.0.
const Platform kNone{400, DriverPath::None, 1};

class PortScanTest : public ::testing::Test {
 protected:
  bool scan(const Platform& platform, std::vector<std::string> ports) {
    // The one world stands in for the ports, the driver and the text sink, so all of them share a
    // journal and a clock.
    PortScan s(registry, platform, std::move(ports), {world, world, world.clock, world.closing, world});
    // run() does not show the first text itself. It is put in front here so that texts holds all
    // that a user would see, in order.
    world.texts.push_back(s.firstText());
    return s.run();
  }
  void deviceKey(unsigned n, uint32_t comPort) {
    // A fatal assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(reg::setDword(registry, pc::deviceKey(n), "COMPORT", comPort), reg::Result::Success);
  }
  uint32_t comPort(unsigned n) {
    // Stays 0xFFFF when the key or value cannot be read, which tells a missing key from a released
    // one (0).
    uint32_t v = 0xFFFF;
    reg::queryDword(registry, pc::deviceKey(n), "COMPORT", v);
    return v;
  }
  // The journal from the first line that starts with `from` (the whole journal when empty).
  std::vector<std::string> journalFrom(const std::string& from) {
    auto it = std::find_if(world.journal.begin(), world.journal.end(), [&](auto& l) { return l.starts_with(from); });
    return {it, world.journal.end()};
  }

  reg::Registry registry{reg::InMemory{}};
  FakeWorld world;
};

// The whole probe of a silent port: "Z", 50 ms, the input thrown away, then "R" three times with
// 500 ms before each read. That makes 1550 ms of virtual time.
const std::vector<std::string> kProbeOfEmptyPort(const std::string& path) {
  return {"open " + path,   "write 01 5A 0D", "wait 50",        "discard",      "write 01 52 0D",
          "wait 500",       "read",           "write 01 52 0D", "wait 500",     "read",
          "write 01 52 0D", "wait 500",       "read",           "close " + path};
}

TEST_F(PortScanTest, AControllerOnTheSecondPortGoesToTheDeviceKeyAndControllerNumberOfThatPlace) {
  world.emptyPort("COM1");
  world.controller("COM3");
  world.emptyPort("COM4");
  // The keys have to exist beforehand, because the scan stores a port only under a device key that
  // is already there.
  for (unsigned n : {0u, 1u, 2u}) deviceKey(n, 0);

  ASSERT_TRUE(scan(kNt, {"COM1", "COM3", "COM4"}));

  EXPECT_EQ(comPort(0), 0u);
  EXPECT_EQ(comPort(1), 3u);
  EXPECT_EQ(comPort(2), 0u);
  auto expected = kProbeOfEmptyPort("\\\\.\\COM1");
  // COM3 is closed before the driver is opened. The change request carries the controller number
  // 01 (the port's place, counted from 0), the port as 03 00 00 00 and the speed as 80 25 00 00,
  // which is 0x2580 or 9600, both with the low byte first. Report mode 2 is then followed by "MS".
  for (const std::string line :
       {"open \\\\.\\COM3", "write 01 5A 0D", "wait 50", "discard", "write 01 52 0D", "wait 500", "read",
        "close \\\\.\\COM3", "driver open \\\\.\\TpxRs232D", "driver change 01 03 00 00 00 80 25 00 00 out 1",
        "driver mode 01 out 1", "driver flush 01 out 0", "driver write 01 01 4D 53 0D out 0", "wait 50",
        "driver read 01 out 3", "driver close"})
    expected.push_back(line);
  for (const auto& line : kProbeOfEmptyPort("\\\\.\\COM4")) expected.push_back(line);
  EXPECT_EQ(world.journal, expected);

  EXPECT_EQ(world.texts, (std::vector<std::string>{
                             "COM1: detecting...\r\nCOM3:\r\nCOM4:\r\n",
                             "COM1: no device.\r\nCOM3: detecting...\r\nCOM4:\r\n",
                             "COM1: no device.\r\nCOM3: found a device.\r\nCOM4: detecting...\r\n",
                             "COM1: no device.\r\nCOM3: found a device.\r\nCOM4: no device.\r\n",
                             "COM1: no device.\r\nCOM3: found a device.\r\nCOM4: no device.\r\nFinished to scan\r\n"
                             "\r\nSelect close(x) to exit the program.\r\n",
                         }));
}

TEST_F(PortScanTest, TheLegacyPathStopsAtItsOneControllerAndTellsTheDeviceWithoutNumbers) {
  world.emptyPort("COM1");
  world.controller("COM2");
  world.controller("COM3");
  deviceKey(0, 0);
  // With mode 3 the scan sends "MP" (4D 50) to the controller where mode 2 gives "MS".
  world.reportMode = 3;

  ASSERT_TRUE(scan(kLegacy, {"COM1", "COM2", "COM3"}));

  // The maximum of one is reached at COM2, so the count replaces "Finished to scan" and COM3 does
  // not even get a line. COM2's result appears only in this final text, not in one of its own.
  EXPECT_EQ(world.texts.back(),
            "COM1: no device.\r\nCOM2: found a device.\r\nHad found 1 devices.\r\nMax supported Devices-->1\r\n"
            "\r\nSelect close(x) to exit the program.\r\n");
  EXPECT_EQ(world.texts.size(), 3u) << "first, after COM1, final";
  EXPECT_EQ(comPort(0), 2u);
  EXPECT_EQ(journalFrom("driver open"),
            (std::vector<std::string>{"driver open \\\\.\\TPX232.VXD", "driver change 02 00 00 00 80 25 00 00 out 1",
                                      "driver mode out 1", "driver flush out 0", "driver write 01 4D 50 0D out 0",
                                      "wait 50", "driver read out 3", "driver close"}));
  for (const auto& line : world.journal) EXPECT_NE(line, "open \\\\.\\COM3");
}

TEST_F(PortScanTest, PortsTheDriverHeldAreReleasedFirst) {
  deviceKey(0, 5);
  deviceKey(2, 7);
  deviceKey(3, 0);
  // Slot 0's controller answers at the third try; slot 2's never (the exchange gives up
  // after ten). A reply whose second byte is '0' ends an exchange however long it is.
  world.driverReplies = {{0, {0, 0, 0}}, {1, {1, 0, 0}}, {2, {1, '0', 0}}};
  // These silent replies must be scripted: once the queue is empty the fake acknowledges, and slot
  // 2 would end at its first try instead of its tenth.
  for (int i = 0; i < 10; ++i) world.driverReplies.push_back({0, {0, 0, 0}});

  // Without ports to probe, the journal holds nothing but the release. Slot 3 holds 0 and slot 1
  // has no key, so neither causes a driver request.
  ASSERT_TRUE(scan(kNt, {}));

  std::vector<std::string> expected = {"driver open \\\\.\\TpxRs232D"};
  auto attempt = [&](const std::string& n) {
    // The plain wait is wrapped in std::string because all elements of the braced list must have
    // one type for the loop to deduce it.
    for (const std::string& line : {"driver flush " + n + " out 0", "driver write " + n + " 01 4D 49 0D out 0",
                                    std::string("wait 50"), "driver read " + n + " out 3"})
      expected.push_back(line);
  };
  for (int i = 0; i < 3; ++i) attempt("00");
  expected.push_back("driver close 00 out 0");
  expected.push_back("driver close");
  expected.push_back("driver open \\\\.\\TpxRs232D");
  // The driver is opened anew for each held slot, and a slot that never answers is still closed
  // and set to 0.
  for (int i = 0; i < 10; ++i) attempt("02");
  expected.push_back("driver close 02 out 0");
  expected.push_back("driver close");
  EXPECT_EQ(world.journal, expected);
  for (unsigned n : {0u, 2u, 3u}) EXPECT_EQ(comPort(n), 0u) << n;
  EXPECT_EQ(comPort(1), 0xFFFFu) << "a missing device key is not created";
  EXPECT_EQ(world.texts.back(), "Finished to scan\r\n\r\nSelect close(x) to exit the program.\r\n");
}

TEST(PortScanFailureTest, WhatTheDriverCannotDoDoesNotHideAController) {
  struct Case {
    const char* what;
    Platform platform;
    bool driverPresent;
    bool keyExists;
    uint32_t comPortAfter;  // of the device key, 0xFFFF when it has none
    bool driverTold;
  };
  const std::string closing = "\r\nSelect close(x) to exit the program.\r\n";
  // Each case starts with COM4 holding a controller. Without the driver device the port is still
  // stored (9, released to 0, then 4). Without a key nothing is stored but the driver is told.
  // Without a driver path the old 9 is released and the new port is neither stored nor handed
  // over.
  for (const Case& c :
       {Case{"no driver device", kNt, false, true, 4, false}, Case{"no device key", kNt, true, false, 0xFFFF, true},
        Case{"no driver path", kNone, true, true, 0, false}}) {
    SCOPED_TRACE(c.what);
    reg::Registry registry{reg::InMemory{}};
    FakeWorld world;
    world.driverPresent = c.driverPresent;
    world.controller("COM4");
    // Held before: released whatever the path, even when the driver cannot be told.
    if (c.keyExists) {
      ASSERT_EQ(reg::setDword(registry, pc::deviceKey(0), "COMPORT", 9), reg::Result::Success);
    }

    ASSERT_TRUE(PortScan(registry, c.platform, {"COM4"}, {world, world, world.clock, world.closing, world}).run());

    EXPECT_EQ(world.texts.back(),
              c.platform.maximum == 1
                  ? "COM4: found a device.\r\nHad found 1 devices.\r\nMax supported Devices-->1\r\n" + closing
                  : "COM4: found a device.\r\nFinished to scan\r\n" + closing);
    uint32_t comPort = 0xFFFF;
    reg::queryDword(registry, pc::deviceKey(0), "COMPORT", comPort);
    EXPECT_EQ(comPort, c.comPortAfter);
    // Looks for the change request alone, since releasing the held port may put other driver lines
    // in the journal.
    const bool told =
        std::any_of(world.journal.begin(), world.journal.end(), [](auto& l) { return l.starts_with("driver change"); });
    EXPECT_EQ(told, c.driverTold);
  }
}

TEST_F(PortScanTest, TextsGrowWithLongNamesAndManyPortsAndAreNeverCut) {
  std::vector<std::string> ports;
  for (int n = 100; n < 108; ++n) ports.push_back("COM" + std::to_string(n));
  for (int n = 104; n < 108; ++n) world.controller("COM" + std::to_string(n));
  for (unsigned n = 0; n < 8; ++n) deviceKey(n, 0);

  ASSERT_TRUE(scan(kNt, ports));

  // The first text lists no more than four ports; from the second on, all eight are there.
  EXPECT_EQ(world.texts.front(), "COM100: detecting...\r\nCOM101:\r\nCOM102:\r\nCOM103:\r\n");
  EXPECT_EQ(world.texts[1],
            "COM100: no device.\r\nCOM101: detecting...\r\nCOM102:\r\nCOM103:\r\nCOM104:\r\nCOM105:\r\nCOM106:\r\n"
            "COM107:\r\n");
  std::string final;
  for (int n = 100; n < 104; ++n) final += "COM" + std::to_string(n) + ": no device.\r\n";
  for (int n = 104; n < 108; ++n) final += "COM" + std::to_string(n) + ": found a device.\r\n";
  final += "Had found 4 devices.\r\nMax supported Devices-->4\r\n\r\nSelect close(x) to exit the program.\r\n";
  // Guards the test itself: the text has 269 characters, so it is really longer than 256.
  EXPECT_GT(final.size(), 256u);
  EXPECT_EQ(world.texts.back(), final);
  // The whole number is stored and handed over; the port's place names the device key.
  EXPECT_EQ(comPort(7), 107u);
  // COM107 is the eighth port, hence controller number 07, and 107 is 6B in the low byte of the
  // port.
  EXPECT_EQ(journalFrom("driver change 07").front(), "driver change 07 6B 00 00 00 80 25 00 00 out 1");
}

TEST_F(PortScanTest, ClosingTheProgramMidScanEndsItWithThePortClosedAndNoFinalText) {
  world.emptyPort("COM1");
  world.emptyPort("COM2");
  world.closeAt = "write 01 52 0D";  // as the first "R" goes out

  EXPECT_FALSE(scan(kNt, {"COM1", "COM2"}));

  EXPECT_EQ(world.openPorts, 0);
  EXPECT_EQ(world.journal.back(), "close \\\\.\\COM1");
  // The single text is the one the scan() helper added; the run showed none before it stopped.
  EXPECT_EQ(world.texts.size(), 1u);
}

TEST(PortListTest, TakesEightNamesBeginningWithComInEnumerationOrder) {
  reg::Registry registry{reg::InMemory{}};
  reg::KeyPath path;
  ASSERT_TRUE(reg::parseKeyPath(commap::kKey, path));
  reg::Key key;
  ASSERT_EQ(reg::Key::create(registry, path, reg::Access::All, key), reg::Result::Success);
  const std::string longPath = "/dev/serial/by-id/" + std::string(200, 'x');
  // The value's name is the tty path and its data the port name. COM9 is written first and stays
  // first in the result, so the list is not sorted. COM13 and COM14 would qualify but come after
  // the eighth name.
  for (const auto& [name, data] : std::vector<std::pair<std::string, std::string>>{
           {"/dev/ttyS9", "COM9"},
           {"/dev/ttyS1", "COM"},                          // no number
           {"/dev/ttyS2", "XCOM2"},                        // not beginning with COM
           {"/dev/ttyS3", "com3"},                         // compared case-sensitively
           {longPath, "COM12"},                            // a long tty path is no reason to stop
           {"/dev/ttyS4", "COM" + std::string(120, '4')},  // no port name: passed over
           {"/dev/ttyS5", "COM5"},
           {"/dev/ttyS6", "COM6"},
           {"/dev/ttyS7", "COM7"},
           {"/dev/ttyS8", "COM8"},
           {"/dev/ttyS10", "COM10"},
           {"/dev/ttyS11", "COM11"},
           {"/dev/ttyS13", "COM13"},
           {"/dev/ttyS14", "COM14"}})
    ASSERT_EQ(key.setString(name, data), reg::Result::Success) << name;

  EXPECT_EQ(listPorts(registry),
            (std::vector<std::string>{"COM9", "COM12", "COM5", "COM6", "COM7", "COM8", "COM10", "COM11"}));
  reg::Registry empty{reg::InMemory{}};
  EXPECT_TRUE(listPorts(empty).empty()) << "no COM map: no ports";
}

TEST(PortListTest, TheControllerListLosesItsSerialEntriesForThePlatform) {
  // As many serial entries go as the platform's maximum, counted from RS232_DEVICE0: four on NT,
  // only the first on legacy. USB entries stay on both.
  for (const auto& [platform, kept] : {std::pair{kNt, std::vector<std::string>{"USB_DEVICE0"}},
                                       std::pair{kLegacy, std::vector<std::string>{"RS232_DEVICE1", "RS232_DEVICE2",
                                                                                   "RS232_DEVICE3", "USB_DEVICE0"}}}) {
    reg::Registry registry{reg::InMemory{}};
    for (const char* v : {"RS232_DEVICE0", "RS232_DEVICE1", "RS232_DEVICE2", "RS232_DEVICE3", "USB_DEVICE0"})
      ASSERT_EQ(reg::setDword(registry, pc::kTpxRootKey, v, 1), reg::Result::Success);
    forgetSerialControllers(registry, platform);
    std::vector<std::string> left;
    for (const char* v : {"RS232_DEVICE0", "RS232_DEVICE1", "RS232_DEVICE2", "RS232_DEVICE3", "USB_DEVICE0"}) {
      uint32_t x;
      if (reg::queryDword(registry, pc::kTpxRootKey, v, x) == reg::Result::Success) left.push_back(v);
    }
    EXPECT_EQ(left, kept) << platform.code;
  }
}

TEST(ScanSetupTest, PlatformVersionsChooseTheDriverPathAndMaximum) {
  struct Case {
    PlatformIdentity id;
    int32_t code;
    DriverPath path;
    uint8_t maximum;
  };
  using F = PlatformFamily;
  // The override is case-sensitive, so "LEGACY" gives the default. Version 4.0 means 95 or 400
  // depending on the family. A version the table does not know gets code 0, no driver path and a
  // maximum of one.
  for (const Case& c :
       {Case{platformIdentity(nullptr), 2003, DriverPath::Nt, 4},
        Case{platformIdentity("legacy"), 98, DriverPath::Legacy, 1},
        Case{platformIdentity("LEGACY"), 2003, DriverPath::Nt, 4}, Case{{4, 0, F::Consumer}, 95, DriverPath::Legacy, 1},
        Case{{4, 90, F::Consumer}, 99, DriverPath::Legacy, 1}, Case{{5, 0, F::Nt}, 2000, DriverPath::Nt, 4},
        Case{{4, 0, F::Nt}, 400, DriverPath::None, 1}, Case{{3, 51, F::Nt}, 351, DriverPath::None, 1},
        Case{{6, 1, F::Nt}, 0, DriverPath::None, 1}, Case{{5, 1, F::Consumer}, 0, DriverPath::None, 1}}) {
    const Platform p = platformOf(c.id);
    EXPECT_EQ(p.code, c.code) << c.id.major << "." << c.id.minor;
    EXPECT_EQ(p.path, c.path) << c.code;
    EXPECT_EQ(p.maximum, c.maximum) << c.code;
  }
}

TEST(ScanSetupTest, OnlyACommandLineOfExactlyDashUClosesByItself) {
  struct Case {
    std::vector<std::string> args;
    bool autoClose;
    bool text;
  };
  // "--text" and "--allow-pty" are set aside before the comparison, wherever they stand. Whatever
  // remains must be a single "-u", so even an additional empty argument prevents closing.
  for (const Case& c :
       {Case{{"-u"}, true, false}, Case{{}, false, false}, Case{{"-U"}, false, false}, Case{{"-u", ""}, false, false},
        Case{{"-u -u"}, false, false}, Case{{"-u", "x"}, false, false}, Case{{"--text", "-u"}, true, true},
        Case{{"-u", "--allow-pty", "--text"}, true, true}, Case{{"--text"}, false, true}}) {
    const Options o = parseOptions(c.args);
    EXPECT_EQ(o.autoClose, c.autoClose) << ::testing::PrintToString(c.args);
    EXPECT_EQ(o.text, c.text) << ::testing::PrintToString(c.args);
  }
  EXPECT_TRUE(runsWithoutWindow({}, nullptr, nullptr));
  // A display variable that is set but empty counts like one that is not set. Either display is
  // enough for a window, unless "--text" rules it out.
  EXPECT_TRUE(runsWithoutWindow({}, "", ""));
  EXPECT_FALSE(runsWithoutWindow({}, ":0", nullptr));
  EXPECT_FALSE(runsWithoutWindow({}, nullptr, "wayland-0"));
  EXPECT_TRUE(runsWithoutWindow({.text = true}, ":0", nullptr));
}

TEST(ScanTextsTest, NamesCannotForgeLines) {
  EXPECT_EQ(portLine("COM1\r\nCOM2: found a device.", PortState::NoDevice),
            "COM1\\r\\nCOM2: found a device.: no device.\r\n");
  // A waiting port has only its name and a colon. The escape byte comes out as the four visible
  // characters \x1b, so a terminal does not act on it.
  EXPECT_EQ(portLine("COM1\x1b[2J", PortState::Waiting), "COM1\\x1b[2J:\r\n");
}

}  // namespace
}  // namespace tpx::scanner
