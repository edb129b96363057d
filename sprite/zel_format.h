#pragma once
// The Zel file's layout: a 16-bit frame count, one 16-byte record per frame,
// then each frame's packets. Every number is little-endian.

#include <cstddef>
#include <cstdint>

// One frame's 16-byte record.
struct FrameInfo {
  uint16_t width = 0;
  uint16_t height = 0;
  int16_t originX = 0;
  int16_t originY = 0;
  uint32_t size = 0;   // bytes of this frame's packet data
  uint32_t magic = 0;  // kZelMagic in frame 0's record, else 0
};

// The tag of a Zel file, in its first record only. Readers do not check it.
constexpr uint32_t kZelMagic = 0xBEEFED02;

namespace zel {

constexpr std::size_t kCountBytes = 2;
constexpr std::size_t kRecordBytes = 16;
constexpr int kMaxRun = 127;
constexpr uint8_t kTransparentRun = 0x80;

inline void putLittle(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t getLittle(const uint8_t* at, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

inline void putRecord(uint8_t* at, const FrameInfo& info) {
  putLittle(at, info.width, 2);
  putLittle(at + 2, info.height, 2);
  putLittle(at + 4, static_cast<uint16_t>(info.originX), 2);
  putLittle(at + 6, static_cast<uint16_t>(info.originY), 2);
  putLittle(at + 8, info.size, 4);
  putLittle(at + 12, info.magic, 4);
}

inline FrameInfo getRecord(const uint8_t* at) {
  FrameInfo info;
  info.width = static_cast<uint16_t>(getLittle(at, 2));
  info.height = static_cast<uint16_t>(getLittle(at + 2, 2));
  info.originX = static_cast<int16_t>(getLittle(at + 4, 2));
  info.originY = static_cast<int16_t>(getLittle(at + 6, 2));
  info.size = getLittle(at + 8, 4);
  info.magic = getLittle(at + 12, 4);
  return info;
}

}  // namespace zel
