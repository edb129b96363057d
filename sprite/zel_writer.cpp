#include "sprite/zel_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/parallel.h"
#include "sprite/zel_format.h"

namespace zel {
namespace {

// ---- limits of the format ----

std::string frameLimitViolation(const Frame& frame, std::size_t number) {
  const std::string prefix = "frame #" + std::to_string(number) + ": ";
  if (!frame.bitmap) return prefix + "has no image";
  constexpr int kMaxSide = std::numeric_limits<uint16_t>::max();
  constexpr int kMinOrigin = std::numeric_limits<int16_t>::min();
  constexpr int kMaxOrigin = std::numeric_limits<int16_t>::max();
  const std::string originRange =
      " is outside " + std::to_string(kMinOrigin) + ".." + std::to_string(kMaxOrigin);
  const int width = al_get_bitmap_width(frame.bitmap.get());
  const int height = al_get_bitmap_height(frame.bitmap.get());
  if (width > kMaxSide) return prefix + "width " + std::to_string(width) + " is above 65535";
  if (height > kMaxSide) return prefix + "height " + std::to_string(height) + " is above 65535";
  if (frame.x < kMinOrigin || frame.x > kMaxOrigin) {
    return prefix + "origin x " + std::to_string(frame.x) + originRange;
  }
  if (frame.y < kMinOrigin || frame.y > kMaxOrigin) {
    return prefix + "origin y " + std::to_string(frame.y) + originRange;
  }
  return "";
}

}  // namespace

// A file that stored the low 16 bits of these values would read back as a
// different sheet.
std::string limitViolation(const std::vector<Frame>& frames) {
  constexpr std::size_t kMaxFrames = std::numeric_limits<uint16_t>::max();
  if (frames.size() > kMaxFrames) {
    return "the sheet has " + std::to_string(frames.size()) + " frames; a file holds at most 65535";
  }
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::string violation = frameLimitViolation(frames[i], i);
    if (!violation.empty()) return violation;
  }
  return "";
}

namespace {

// Builds the packets of rows: literal packets of non-zero indices and
// transparent packets, each at most 127 pixels, none crossing the end of a
// row. `out` has room for two bytes a pixel, the most packets can take, and
// kSlack bytes more.
class RowPackets {
 public:
  explicit RowPackets(uint8_t* out) : start_(out), next_(out) {}

  // Appends `length` pixels of one index.
  void add(uint8_t index, int length) {
    const bool transparent = index == kTransparentIndex;
    while (length > 0) {
      if (open_ == 0 || transparent != openTransparent_ || open_ == kMaxRun) {
        startPacket(transparent);
      }
      const int taken = std::min(length, kMaxRun - open_);
      if (!transparent) putIndices(index, taken);
      open_ += taken;
      length -= taken;
    }
  }

  // Closes the row's last packet: the next row begins a packet of its own.
  void endRow() { closePacket(); }

  std::size_t bytes() const { return static_cast<std::size_t>(next_ - start_); }

  // Bytes that writing a short run may store past the packets' end.
  static constexpr std::size_t kSlack = 8;

 private:
  // Runs in sprites and photographs are mostly a few pixels long, where one
  // 8-byte store beats a call to fill memory; the bytes it writes past the
  // run are written again by what follows, or lie in the slack.
  void putIndices(uint8_t index, int count) {
    if (count <= static_cast<int>(kSlack)) {
      const uint64_t eight = index * 0x0101010101010101ull;
      std::memcpy(next_, &eight, sizeof eight);
      next_ += count;
    } else {
      next_ = std::fill_n(next_, count, index);
    }
  }

  void startPacket(bool transparent) {
    closePacket();
    header_ = next_++;
    openTransparent_ = transparent;
  }
  void closePacket() {
    if (open_ == 0) return;
    *header_ = static_cast<uint8_t>(openTransparent_ ? kTransparentRun + open_ : open_);
    open_ = 0;
  }

  uint8_t* start_;
  uint8_t* next_;
  uint8_t* header_ = nullptr;
  int open_ = 0;  // pixels in the packet being built
  bool openTransparent_ = false;
};

// Pixels of a colour outside the palette: stored as transparent, and each
// reported once the frame's own log line is out.
struct PaletteMiss {
  uint32_t word;
  int pixels;
};

// The index of every colour a thread meets, remembered in a small table: a
// sheet uses few colours, and a look-up here costs less than a search of the
// palette. Word 0 is transparent, index 0, so the zeroed table starts right.
class IndexCache {
 public:
  uint8_t of(uint32_t word) {
    Entry& entry = entries_[(word * 2654435761u) >> (32 - kSlotBits)];
    if (entry.word != word) entry = Entry{word, findPaletteIndexOfWord(word)};
    return entry.index;
  }

 private:
  static constexpr int kSlotBits = 8;
  struct Entry {
    uint32_t word = 0;
    uint8_t index = 0;
  };
  std::array<Entry, 1 << kSlotBits> entries_{};
};

// Packets of one row of pixel words. Sprites are runs of one colour, so each
// run is looked up once.
void encodeRow(const uint32_t* pixels, int width, IndexCache& indices, RowPackets& packets,
               std::vector<PaletteMiss>& misses) {
  int pos = 0;
  while (pos < width) {
    const uint32_t word = pixels[pos];
    int end = pos + 1;
    while (end < width && pixels[end] == word) ++end;
    const uint8_t index = indices.of(word);
    if (index == kTransparentIndex && isOpaqueWord(word)) misses.push_back({word, end - pos});
    packets.add(index, end - pos);
    pos = end;
  }
  packets.endRow();
}

// The rows of a frame that are locked and encoded together. A frame larger
// than a batch is cut into bands of rows, each a batch of its own, so that no
// lock of a video bitmap needs room for more than a batch's pixels.
struct Piece {
  std::size_t frame = 0;
  int top = 0;
  int rows = 0;
  bool whole = true;  // the frame's every row, locked as a whole bitmap
  bool last = true;   // the frame's last rows
};

// Enough pixels to keep every core busy, few enough that not too many are
// locked at once.
constexpr long kBatchPixels = 1 << 22;

std::vector<Piece> piecesOf(const std::vector<Frame>& frames) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const int width = al_get_bitmap_width(frames[i].bitmap.get());
    const int height = al_get_bitmap_height(frames[i].bitmap.get());
    if (static_cast<long>(width) * height <= kBatchPixels) {
      pieces.push_back(Piece{i, 0, height, true, true});
      continue;
    }
    const int rows = static_cast<int>(std::max(1L, kBatchPixels / width));
    for (int top = 0; top < height; top += rows) {
      const int band = std::min(rows, height - top);
      pieces.push_back(Piece{i, top, band, false, top + band == height});
    }
  }
  return pieces;
}

long pixelCount(const std::vector<Frame>& frames, const Piece& piece) {
  return static_cast<long>(al_get_bitmap_width(frames[piece.frame].bitmap.get())) * piece.rows;
}

// The pieces that one batch takes, from `first` on: whole frames up to the
// batch's pixels, or one band of a frame on its own.
std::size_t batchEnd(const std::vector<Frame>& frames, const std::vector<Piece>& pieces,
                     std::size_t first) {
  if (!pieces[first].whole) return first + 1;
  long pixels = 0;
  std::size_t end = first;
  while (end < pieces.size() && pieces[end].whole && pixels < kBatchPixels) {
    pixels += pixelCount(frames, pieces[end]);
    ++end;
  }
  return end;
}

// The pieces [first, end) with their pixels locked: here, on the calling
// thread, since a window's bitmaps can be locked only on the thread that owns
// them, while their locked memory can be read from any. Whole frames may
// share a bitmap, which takes one lock for all of them.
class LockedBatch {
 public:
  LockedBatch(const std::vector<Frame>& frames, const std::vector<Piece>& pieces, std::size_t first,
              std::size_t end) {
    for (std::size_t k = first; k < end; ++k) {
      const Piece& piece = pieces[k];
      ALLEGRO_BITMAP* bitmap = frames[piece.frame].bitmap.get();
      if (!piece.whole) {
        locks_.push_back(
            std::make_unique<LockedPixels>(bitmap, ALLEGRO_LOCK_READONLY, piece.top, piece.rows));
        pieceLocks_.push_back(locks_.back().get());
      } else {
        auto [found, added] = lockOf_.emplace(bitmap, nullptr);
        if (added) {
          locks_.push_back(std::make_unique<LockedPixels>(bitmap, ALLEGRO_LOCK_READONLY));
          found->second = locks_.back().get();
        }
        pieceLocks_.push_back(found->second);
      }
      pixels_ += pixelCount(frames, piece);
    }
  }

  // The locked rows of the batch's k-th piece.
  const LockedPixels& pixelsOf(std::size_t k) const { return *pieceLocks_[k]; }
  long pixels() const { return pixels_; }

 private:
  std::vector<std::unique_ptr<LockedPixels>> locks_;
  std::unordered_map<ALLEGRO_BITMAP*, const LockedPixels*> lockOf_;
  std::vector<const LockedPixels*> pieceLocks_;
  long pixels_ = 0;
};

// Where one thread puts the bytes it encodes: blocks of memory filled one
// after the other, so that bytes once written never move. A span needs room
// for two bytes a pixel at most, and a span has at most kPixelsPerThread
// pixels or one row (of at most 65535 pixels), so a block holds several.
class Arena {
 public:
  struct Place {
    std::size_t block = 0;
    std::size_t offset = 0;
  };

  // Room for `bytes` bytes at the end of the arena, and where it is.
  uint8_t* room(std::size_t bytes, Place& place) {
    if (blocks_.empty() || blocks_.back().size() - used_ < bytes) {
      blocks_.emplace_back(std::max(kBlockBytes, bytes));
      used_ = 0;
    }
    place = Place{blocks_.size() - 1, used_};
    return blocks_.back().data() + used_;
  }
  // Keeps `bytes` bytes of the room last given.
  void keep(std::size_t bytes) { used_ += bytes; }

  const uint8_t* at(const Place& place) const { return blocks_[place.block].data() + place.offset; }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 20;

  std::vector<std::vector<uint8_t>> blocks_;
  std::size_t used_ = 0;  // bytes kept in the last block
};

// Rows [firstRow, endRow) of one piece: the work one thread takes at a time.
// Every row begins a packet of its own, so the rows of a large frame can be
// encoded apart and their bytes put one after the other.
struct RowSpan {
  std::size_t piece = 0;  // within the batch
  int firstRow = 0;
  int endRow = 0;
  // Filled in by the thread that encodes it: where its bytes are.
  std::size_t worker = 0;
  Arena::Place place;
  std::size_t size = 0;
  std::vector<PaletteMiss> misses;  // in pixel order
};

// Rows of about as many pixels as a thread is worth.
void addSpans(std::size_t piece, const LockedPixels& pixels, std::vector<RowSpan>& spans) {
  if (pixels.width() <= 0 || pixels.height() <= 0) return;
  const int rows = static_cast<int>(std::max(1L, kPixelsPerThread / pixels.width()));
  for (int row = 0; row < pixels.height(); row += rows) {
    RowSpan span;
    span.piece = piece;
    span.firstRow = row;
    span.endRow = std::min(pixels.height(), row + rows);
    spans.push_back(std::move(span));
  }
}

void encodeSpan(const LockedPixels& pixels, IndexCache& indices, Arena& arena, RowSpan& span) {
  const std::size_t room = 2 * static_cast<std::size_t>(pixels.width()) *
                               static_cast<std::size_t>(span.endRow - span.firstRow) +
                           RowPackets::kSlack;
  RowPackets packets(arena.room(room, span.place));
  for (int y = span.firstRow; y < span.endRow; ++y) {
    encodeRow(pixels.row(y), pixels.width(), indices, packets, span.misses);
  }
  span.size = packets.bytes();
  arena.keep(span.size);
}

// Encodes every span of the batch on every core that the pixels are worth,
// each thread taking the next span as it gets free.
void encodeSpans(const LockedBatch& batch, std::vector<RowSpan>& spans,
                 std::vector<Arena>& arenas) {
  std::atomic<std::size_t> next{0};
  auto encodeNext = [&](std::size_t worker, std::size_t) {
    IndexCache indices;
    for (std::size_t k = next++; k < spans.size(); k = next++) {
      spans[k].worker = worker;
      encodeSpan(batch.pixelsOf(spans[k].piece), indices, arenas[worker], spans[k]);
    }
  };
  const std::size_t workers = std::min({workersFor(batch.pixels()), spans.size(), arenas.size()});
  runInParallel(workers, encodeNext);
}

FrameInfo frameInfoOf(const Frame& frame, std::size_t number) {
  FrameInfo info;
  info.width = static_cast<uint16_t>(al_get_bitmap_width(frame.bitmap.get()));
  info.height = static_cast<uint16_t>(al_get_bitmap_height(frame.bitmap.get()));
  info.originX = static_cast<int16_t>(frame.x);
  info.originY = static_cast<int16_t>(frame.y);
  info.magic = number == 0 ? kZelMagic : 0;
  return info;
}

// The sheet as it is encoded: where every frame's bytes are, in frame order,
// and what the frame being finished has so far.
struct EncodedSheet {
  std::vector<Arena> arenas;
  std::vector<RowSpan> spans;  // every frame's spans, frame after frame
  uint32_t frameBytes = 0;
  std::vector<PaletteMiss> frameMisses;
};

// Encodes the pieces of one batch; once a frame's last piece is done, writes
// its log line and the lines of the colours it missed, and its record.
bool encodeBatch(const std::vector<Frame>& frames, const std::vector<Piece>& pieces,
                 std::size_t first, std::size_t end, EncodedSheet& sheet, uint8_t* records,
                 std::string& error) {
  const LockedBatch batch(frames, pieces, first, end);
  std::vector<RowSpan> spans;
  for (std::size_t k = first; k < end; ++k) {
    if (batch.pixelsOf(k - first).locked()) addSpans(k - first, batch.pixelsOf(k - first), spans);
  }
  encodeSpans(batch, spans, sheet.arenas);
  auto span = spans.begin();
  for (std::size_t k = first; k < end; ++k) {
    const Piece& piece = pieces[k];
    const LockedPixels& pixels = batch.pixelsOf(k - first);
    const bool unreadable = !pixels.locked() && pixels.width() > 0 && pixels.height() > 0;
    for (; span != spans.end() && span->piece == k - first; ++span) {
      sheet.frameBytes += static_cast<uint32_t>(span->size);
      sheet.frameMisses.insert(sheet.frameMisses.end(), span->misses.begin(), span->misses.end());
      span->misses.clear();
      sheet.spans.push_back(std::move(*span));
    }
    if (!piece.last && !unreadable) continue;
    std::cout << "encoding frame #" << piece.frame << std::endl;
    if (unreadable) {
      error = "could not read the pixels of frame #" + std::to_string(piece.frame);
      return false;
    }
    for (const PaletteMiss& miss : sheet.frameMisses) {
      for (int pixel = 0; pixel < miss.pixels; ++pixel) reportPaletteMiss(miss.word);
    }
    FrameInfo info = frameInfoOf(frames[piece.frame], piece.frame);
    info.size = sheet.frameBytes;
    putRecord(records + kRecordBytes * piece.frame, info);
    sheet.frameBytes = 0;
    sheet.frameMisses.clear();
  }
  return true;
}

}  // namespace

bool encodeSheet(const std::vector<Frame>& frames, std::vector<uint8_t>& bytes,
                 std::string& error) {
  const std::size_t count = frames.size();
  std::vector<uint8_t> head(kCountBytes + kRecordBytes * count, 0);
  putLittle(head.data(), static_cast<uint32_t>(count), 2);
  const std::vector<Piece> pieces = piecesOf(frames);
  EncodedSheet sheet;
  sheet.arenas.resize(static_cast<std::size_t>(usableCores()));
  for (std::size_t first = 0; first < pieces.size();) {
    const std::size_t end = batchEnd(frames, pieces, first);
    if (!encodeBatch(frames, pieces, first, end, sheet, head.data() + kCountBytes, error)) {
      return false;
    }
    first = end;
  }
  // One block of the file's exact size, filled without being cleared first.
  std::size_t size = head.size();
  for (const RowSpan& span : sheet.spans) size += span.size;
  bytes.clear();
  bytes.reserve(size);
  bytes.insert(bytes.end(), head.begin(), head.end());
  for (const RowSpan& span : sheet.spans) {
    const uint8_t* from = sheet.arenas[span.worker].at(span.place);
    bytes.insert(bytes.end(), from, from + span.size);
  }
  return true;
}

}  // namespace zel
