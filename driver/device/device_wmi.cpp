// The touch device's WMI block: its value, and the requests that read and change it.
#include <string>
#include <vector>

#include "admin_codes.h"
#include "device_life.h"
#include "tpx/platform/ntstatus.h"
#include "tpx/protocol/little_endian.h"

namespace tpx::driver {
namespace {

using protocol::appendU32;
using protocol::readU32;

// The registered WMI block: the 32-bit value, then a counted UTF-16 text.
constexpr char16_t kWmiText[] = u"232srxpt";
// The text's size includes its closing zero: 8 characters and the zero make 9 units, or 18 bytes,
// so 4 + 2 + 18 = 24.
constexpr uint32_t kWmiBlockSize = 4 + 2 + sizeof kWmiText;  // 24
constexpr const char* kWmiGuid = "{4731F89B-71CB-11D1-A52C-00A0C9062910}";

}  // namespace

// Answers from the block while it is registered; after that every minor code goes to the lower
// device, which refuses system control as an invalid request. An input under 4 bytes gets the
// index 0xFFFFFFFF, so it fails as an unknown GUID instead of reading past its end.
Completion DeviceLife::systemControl(uint8_t minor, std::span<const uint8_t> in, uint32_t outLength) {
  if (!wmiRegistered_) return lowerDevice(kMajorSystemControl, minor, in);
  // Input: [0..3] the GUID index (0 is this driver's block); items: [4..7] the item id.
  const uint32_t guid = in.size() >= 4 ? readU32(in, 0) : 0xFFFFFFFF;
  switch (minor) {
    case kQueryAllData:
    case kQuerySingleInstance: {
      if (guid != 0) return {status::kWmiGuidNotFound, {}};
      std::vector<uint8_t> out;
      if (outLength < kWmiBlockSize) {
        // The output is then just the 4-byte size needed, 24, so the caller can ask again with
        // enough room.
        appendU32(out, kWmiBlockSize);
        return {status::kBufferTooSmall, std::move(out)};
      }
      appendU32(out, wmiValue_.load());
      // The text's byte count as 16 bits, low byte first: 18 fits in one byte, so the high byte is
      // 0.
      out.push_back(sizeof kWmiText);
      out.push_back(0);
      for (char16_t ch : kWmiText) {
        out.push_back(static_cast<uint8_t>(ch));
        out.push_back(static_cast<uint8_t>(ch >> 8));
      }
      return {status::kSuccess, std::move(out)};
    }
    case kChangeSingleInstance:
      if (guid != 0) return {status::kWmiGuidNotFound, {}};
      if (in.size() < 8) return {status::kBufferTooSmall, {}};
      wmiValue_ = readU32(in, 4);
      return {status::kSuccess, {}};
    case kChangeSingleItem:
      if (guid != 0) return {status::kWmiGuidNotFound, {}};
      // Three 32-bit fields are needed: GUID index, item id, new value. The block has one item
      // that can be changed, number 1.
      if (in.size() < 12) return {status::kBufferTooSmall, {}};
      if (readU32(in, 4) != 1) return {status::kWmiItemIdNotFound, {}};
      wmiValue_ = readU32(in, 8);
      return {status::kSuccess, {}};
    case kEnableEvents:
    case kDisableEvents:
    case kEnableCollection:
    case kDisableCollection: return {status::kSuccess, {}};
    case kRegInfo: {
      // Starting from a std::string makes each '\0' an appended character, so the three names stay
      // separated and the last one is terminated too.
      const std::string info = std::string(kWmiGuid) + '\0' + "TpxRs232_0" + '\0' + "MofResourceName" + '\0';
      return {status::kSuccess, std::vector<uint8_t>(info.begin(), info.end())};
    }
    default: return lowerDevice(kMajorSystemControl, minor, in);
  }
}

}  // namespace tpx::driver
