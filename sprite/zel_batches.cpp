#include "sprite/zel_batches.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <utility>

#include "sprite/locked_pixels.h"
#include "sprite/parallel.h"
#include "sprite/zel_packets.h"

namespace zel {
namespace {

// The rows of a frame that are locked and coded together.
struct Piece {
  std::size_t frame = 0;
  int top = 0;
  int rows = 0;
  bool whole = true;  // the frame's every row, locked as a whole bitmap
  bool last = true;   // the frame's last rows
};

// Enough pixels to keep every core busy, few enough that not too many are
// locked at once: no lock of a video bitmap needs room for more than these.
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

// Where one thread puts the bytes it codes: blocks of memory filled one after
// the other, so that bytes once written never move. A span needs room for two
// bytes a pixel at most, and a span has at most kPixelsPerThread pixels or one
// row (of at most 65535 pixels), so a block holds several.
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
struct RowSpan {
  std::size_t piece = 0;  // within the batch
  int firstRow = 0;
  int endRow = 0;
  // Filled in by the thread that codes it: where its bytes are.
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
  const std::size_t width = static_cast<std::size_t>(pixels.width());
  uint8_t* out = arena.room(packetRoomFor(width * (span.endRow - span.firstRow)), span.place);
  span.size = encodeRows(pixels, span.firstRow, span.endRow, indices, out, span.misses);
  arena.keep(span.size);
}

// Codes every span of the batch on every core that the pixels are worth,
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

// The sheet as it is coded: where every frame's bytes are, in frame order,
// and what the frame being finished has so far.
class SheetCoding {
 public:
  SheetCoding(const std::vector<Frame>& frames, const FrameCoded& frameCoded)
      : frames_(frames),
        frameCoded_(frameCoded),
        pieces_(piecesOf(frames)),
        arenas_(static_cast<std::size_t>(usableCores())) {}

  bool run(std::size_t& unreadable) {
    for (std::size_t first = 0; first < pieces_.size();) {
      const std::size_t end = batchEnd(frames_, pieces_, first);
      if (!codeBatch(first, end, unreadable)) return false;
      first = end;
    }
    return true;
  }

  // One block of the packets' exact size, filled without being cleared first.
  void appendTo(std::vector<uint8_t>& bytes) const {
    std::size_t size = bytes.size();
    for (const RowSpan& span : spans_) size += span.size;
    bytes.reserve(size);
    for (const RowSpan& span : spans_) {
      const uint8_t* from = arenas_[span.worker].at(span.place);
      bytes.insert(bytes.end(), from, from + span.size);
    }
  }

 private:
  // Codes the pieces [first, end); tells of each frame whose last piece is
  // among them.
  bool codeBatch(std::size_t first, std::size_t end, std::size_t& unreadable) {
    const LockedBatch batch(frames_, pieces_, first, end);
    std::vector<RowSpan> spans;
    for (std::size_t k = first; k < end; ++k) {
      if (batch.pixelsOf(k - first).locked()) addSpans(k - first, batch.pixelsOf(k - first), spans);
    }
    encodeSpans(batch, spans, arenas_);
    auto span = spans.begin();
    for (std::size_t k = first; k < end; ++k) {
      const Piece& piece = pieces_[k];
      const LockedPixels& pixels = batch.pixelsOf(k - first);
      if (!pixels.locked() && pixels.width() > 0 && pixels.height() > 0) {
        unreadable = piece.frame;
        return false;
      }
      for (; span != spans.end() && span->piece == k - first; ++span) {
        frameBytes_ += static_cast<uint32_t>(span->size);
        frameMisses_.insert(frameMisses_.end(), span->misses.begin(), span->misses.end());
        span->misses.clear();
        spans_.push_back(std::move(*span));
      }
      if (!piece.last) continue;
      frameCoded_(piece.frame, frameBytes_, frameMisses_);
      frameBytes_ = 0;
      frameMisses_.clear();
    }
    return true;
  }

  const std::vector<Frame>& frames_;
  const FrameCoded& frameCoded_;
  const std::vector<Piece> pieces_;
  std::vector<Arena> arenas_;   // one for each thread
  std::vector<RowSpan> spans_;  // every frame's spans, frame after frame
  uint32_t frameBytes_ = 0;
  std::vector<PaletteMiss> frameMisses_;
};

}  // namespace

bool encodeFrames(const std::vector<Frame>& frames, const FrameCoded& frameCoded,
                  std::vector<uint8_t>& bytes, std::size_t& unreadable) {
  SheetCoding coding(frames, frameCoded);
  if (!coding.run(unreadable)) return false;
  coding.appendTo(bytes);
  return true;
}

}  // namespace zel
