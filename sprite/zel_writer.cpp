/*
 * Checks that a sheet fits the field widths of the Zel format, and builds the file's bytes.
 * encodeSheet fills `bytes` with zeros as long as the count and the records, then hands the frames
 * to encodeFrames, which appends each frame's packets and calls back once per frame in frame
 * order. The callback tells the listener and writes that frame's record into a separate head
 * buffer. That buffer is copied over the zeros only after every frame is coded. recordOf narrows
 * without checks, so the ranges that limitViolation tests are the ones the records can hold.
 */
#include "sprite/zel_writer.h"

#include <algorithm>
#include <limits>

#include "sprite/zel_batches.h"
#include "sprite/zel_format.h"

namespace zel {
namespace {

// ---- limits of the format ----

std::string frameLimitViolation(const Frame& frame, std::size_t number) {
  const std::string prefix = "frame #" + std::to_string(number) + ": ";
  // The checks below read the bitmap's size, so a frame without a bitmap is reported first.
  if (!frame.bitmap) return prefix + "has no image";
  // These are the ranges of the record's uint16_t sides and int16_t origins: 0..65535 and
  // -32768..32767.
  constexpr int kMaxSide = std::numeric_limits<uint16_t>::max();
  constexpr int kMinOrigin = std::numeric_limits<int16_t>::min();
  constexpr int kMaxOrigin = std::numeric_limits<int16_t>::max();
  const std::string originRange =
      " is outside " + std::to_string(kMinOrigin) + ".." + std::to_string(kMaxOrigin);
  const int width = al_get_bitmap_width(frame.bitmap.get());
  const int height = al_get_bitmap_height(frame.bitmap.get());
  // For example, frame 3 with width 70000 gives "frame #3: width 70000 is above 65535".
  if (width > kMaxSide) return prefix + "width " + std::to_string(width) + " is above 65535";
  if (height > kMaxSide) return prefix + "height " + std::to_string(height) + " is above 65535";
  if (frame.x < kMinOrigin || frame.x > kMaxOrigin) {
    return prefix + "origin x " + std::to_string(frame.x) + originRange;
  }
  if (frame.y < kMinOrigin || frame.y > kMaxOrigin) {
    return prefix + "origin y " + std::to_string(frame.y) + originRange;
  }
  // An empty string means this frame fits.
  return "";
}

}  // namespace

// A file that stored the low 16 bits of these values would read back as a
// different sheet.
std::string limitViolation(const std::vector<Frame>& frames) {
  constexpr std::size_t kMaxFrames = std::numeric_limits<uint16_t>::max();
  // The count field is 16 bits wide, so 65536 frames or more cannot be stored.
  if (frames.size() > kMaxFrames) {
    return "the sheet has " + std::to_string(frames.size()) + " frames; a file holds at most 65535";
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Only the first violation is returned, in frame order, and later frames go unchecked.
    std::string violation = frameLimitViolation(frames[i], i);
    if (!violation.empty()) return violation;
  }
  return "";
}

namespace {

FrameInfo recordOf(const Frame& frame, std::size_t number, uint32_t size) {
  FrameInfo info;
  info.width = static_cast<uint16_t>(al_get_bitmap_width(frame.bitmap.get()));
  info.height = static_cast<uint16_t>(al_get_bitmap_height(frame.bitmap.get()));
  info.originX = static_cast<int16_t>(frame.x);
  info.originY = static_cast<int16_t>(frame.y);
  info.size = size;
  // Only frame 0's record carries the tag.
  info.magic = number == 0 ? kZelMagic : 0;
  return info;
}

}  // namespace

// Each record carries the size of its frame's packets, and the records come
// first: they are filled in as the frames are coded, and put in front once
// all are.
bool encodeSheet(const std::vector<Frame>& frames, std::vector<uint8_t>& bytes, std::string& error,
                 EncodeListener& listener) {
  // The head has the layout of the file's front: with 3 frames it is 2 + 3 * 16 = 50 bytes.
  std::vector<uint8_t> head(kCountBytes + kRecordBytes * frames.size());
  putLittle(head.data(), static_cast<uint32_t>(frames.size()), 2);
  // encodeFrames calls this once per coded frame, in frame order, so each record's slot in the
  // head is written exactly once.
  const FrameCoded frameCoded = [&](std::size_t number, uint32_t size,
                                    const std::vector<PaletteMiss>& misses) {
    listener.encodingFrame(number);
    for (const PaletteMiss& miss : misses) listener.missedColour(miss);
    putRecord(head.data() + kCountBytes + kRecordBytes * number,
              recordOf(frames[number], number, size));
  };
  // The zeros hold the place of the count and the records, so the packets that encodeFrames
  // appends start where the file needs them.
  bytes.assign(head.size(), 0);
  std::size_t unreadable = 0;
  if (!encodeFrames(frames, frameCoded, bytes, unreadable)) {
    // The frames before this one were already told through the callback, so this tells only the
    // failing frame's turn.
    listener.encodingFrame(unreadable);
    error = "could not read the pixels of frame #" + std::to_string(unreadable);
    return false;
  }
  // Every record now holds its frame's packet size, so the head can replace the placeholder zeros.
  std::copy(head.begin(), head.end(), bytes.begin());
  return true;
}

}  // namespace zel
