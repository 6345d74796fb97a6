// Completion statuses of device requests, with the values programs and drivers exchange.
#pragma once

#include <cstdint>

namespace tpx::status {

inline constexpr uint32_t kSuccess = 0x00000000;
// This and kTimeout are not kSuccess, yet their top two bits are clear (0x103 >> 30 is 0), so a
// test for error severity misses both.
inline constexpr uint32_t kPending = 0x00000103;
inline constexpr uint32_t kTimeout = 0x00000102;
// From here down both top bits are set, NTSTATUS error severity (0xC0000001 >> 30 is 3). The type
// is unsigned, so a "below zero" test needs a cast to int32_t first.
inline constexpr uint32_t kUnsuccessful = 0xC0000001;
inline constexpr uint32_t kNotImplemented = 0xC0000002;
inline constexpr uint32_t kInvalidHandle = 0xC0000008;
inline constexpr uint32_t kInvalidParameter = 0xC000000D;
inline constexpr uint32_t kNoSuchDevice = 0xC000000E;
inline constexpr uint32_t kInvalidDeviceRequest = 0xC0000010;
inline constexpr uint32_t kAccessDenied = 0xC0000022;
inline constexpr uint32_t kBufferTooSmall = 0xC0000023;
inline constexpr uint32_t kObjectNameNotFound = 0xC0000034;
inline constexpr uint32_t kSharingViolation = 0xC0000043;
inline constexpr uint32_t kDeletePending = 0xC0000056;
inline constexpr uint32_t kInsufficientResources = 0xC000009A;
inline constexpr uint32_t kDeviceNotConnected = 0xC000009D;
// Not interchangeable with kTimeout: this one carries error severity, 0x00000102 does not.
inline constexpr uint32_t kIoTimeout = 0xC00000B5;
inline constexpr uint32_t kCancelled = 0xC0000120;
inline constexpr uint32_t kWmiGuidNotFound = 0xC0000295;
inline constexpr uint32_t kWmiItemIdNotFound = 0xC00002C6;

}  // namespace tpx::status
