// Times what a user of the editor waits for, each figure beside a peer that
// does the least the same work needs, measured alike in the same run: the
// median of N runs with the fastest and the slowest, cold and warm apart,
// on all cores and on one. The editor works as it does for a user: a window,
// video bitmaps, its log lines written (to a file). Inputs are built from a
// fixed seed. Prints a table and writes the figures to a CSV file.
// The command line and the exit statuses are in the usage text below.

#include <allegro5/allegro.h>
#include <allegro5/allegro_image.h>
#include <allegro5/allegro_opengl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/library_startup.h"
#include "app/runtime_tuning.h"
#include "bench/editor_process.h"
#include "bench/inputs.h"
#include "bench/measure.h"
#include "bench/report.h"
#include "editor/editor.h"
#include "editor/keys.h"
#include "framework/resources.h"
#include "sprite/locked_pixels.h"
#include "sprite/palette.h"
#include "sprite/palette_reference.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

// Every input is drawn from one generator with this seed, in the order the figures run, so leaving
// a figure out with --only changes the inputs of the figures after it.
constexpr unsigned kSeed = 20261214;
constexpr int kSheetFrames = 10000;
constexpr int kSpriteSide = 64;
// The side of the saved photo-like frame and of the imported gradient; 4096 × 4096 × 4 bytes is 64
// MiB.
constexpr int kLargeSide = 4096;
// The side of the quantisation figure's image; 512 × 512 is 262,144 pixels.
constexpr int kQuantizeSide = 512;
// The strip figure's frame count; the frame selected in the middle is index 32,767.
constexpr int kZeroHeightFrames = 65535;
constexpr int kHugeSide = 16384;  // the largest frame a 24 GB machine opens
// The imported PNG's side; 10,000 × 10,000 × 4 bytes is the 400 MB that the section title gives.
constexpr int kHugeImportSide = 10000;
// With the default N of 5, the wall-time redraw figure times 120 redraws on each side, while the
// CPU figure keeps N samples.
constexpr int kRedrawsPerRun = 24;  // a redraw figure's runs: this many times N
constexpr double kMiB = 1024.0 * 1024.0;
// Its presence is checked with fs::exists before the ImageMagick rows are measured; without it,
// the quantisation section gets a note instead.
const char* const kImageMagick = "/usr/bin/convert";

// The figures, by the names --only takes, in the order they are measured.
const char* const kFigureNames[] = {"redraw",   "strip",      "open",     "save", "large", "import",
                                    "hugeopen", "hugeimport", "quantize", "idle", "memory"};

// Exit statuses, so that a script can tell a missed target from a broken run.
constexpr int kAllTargetsMet = 0;
constexpr int kRunFailed = 1;  // no start, a figure not measured as it should be, or no CSV
constexpr int kBadCommandLine = 2;
// Returned only when the run was healthy and the CSV was written; a broken run reports 1 even when
// a target was also missed.
constexpr int kTargetMissed = 3;

// The figure names come from kFigureNames, so the text lists exactly the names that --only
// accepts.
void printUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: pelmora_bench [--runs N] [--csv FILE] [--only NAME,NAME,...]\n"
               "       pelmora_bench --help\n"
               "\n"
               "  --runs N    runs of every figure, at least 1 (default 5)\n"
               "  --csv FILE  where the figures are also written (default pelmora-bench.csv)\n"
               "  --only      only the figures named, of:");
  for (const char* name : kFigureNames) std::fprintf(to, " %s", name);
  std::fprintf(to,
               "\n"
               "  --help      this text; nothing is measured\n"
               "\n"
               "Exit status: %d when every target was met, %d when it could not start or\n"
               "measure a figure as it should (or write the CSV file), %d for a command line\n"
               "it does not take, %d when a target was missed.\n",
               kAllTargetsMet, kRunFailed, kBadCommandLine, kTargetMissed);
}

struct Settings {
  // Kept to 1 .. 1,000,000 by readCommandLine.
  int runs = 5;
  std::string csvPath = "pelmora-bench.csv";
  std::string only;  // comma-separated figure names; empty for all

  // Both lists are wrapped in commas so that only whole names match: with only set to
  // "hugeopen,idle", ",open," is not found, so the open figure is skipped.
  bool wants(const std::string& figure) const {
    return only.empty() || ("," + only + ",").find("," + figure + ",") != std::string::npos;
  }
};

// Everything the figures share: the editor, its window, the files.
struct Bench {
  Settings settings;
  // A folder under the temporary directory, named by the process id; it is removed, with
  // everything in it, at the end of main.
  fs::path folder;
  std::FILE* out = stdout;  // the terminal; the editor's log lines go to a file
  Report report;
  // Shared by every figure that makes inputs, so each draw depends on all the draws made before
  // it.
  std::mt19937 random{kSeed};
  bool healthy = true;  // every timed operation did what it should
};

// Flushed at once, because the table is printed only at the end.
void progress(const Bench& bench, const char* what) {
  std::fprintf(bench.out, "... %s\n", what);
  std::fflush(bench.out);
}

// The run carries on, but the cleared healthy flag makes the exit status kRunFailed whatever the
// targets show.
void fail(Bench& bench, const std::string& what) {
  std::fprintf(bench.out, "FAILED: %s\n", what.c_str());
  bench.healthy = false;
}

// ---- the least the same work needs ----

// write(2) of the bytes into a new file, closed.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // write may take fewer bytes than asked, so the loop writes the rest; a failed open or write
  // ends it without a report.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) break;
    done += static_cast<std::size_t>(written);
  }
  if (fd >= 0) close(fd);
}

// read(2) of a whole file into a buffer that is already there.
void readBytes(const std::string& path, std::vector<uint8_t>& buffer) {
  // Reads at most buffer.size() bytes; a shorter file leaves the rest of the buffer as it was.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  for (std::size_t done = 0; fd >= 0 && done < buffer.size();) {
    const ssize_t got = read(fd, buffer.data() + done, buffer.size() - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (fd >= 0) close(fd);
}

std::vector<uint8_t> patternBytes(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  // Byte i is bits 24 to 31 of i times the constant, with the product computed in std::size_t.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  return bytes;
}

// ---- driving the editor as a user does ----

void pressCtrlS(editor::Editor& editor) {
  // A key-char event of the kind the library delivers for Ctrl+S: its unichar, 's' & 0x1F, is 19,
  // the control character, and it carries the Ctrl modifier and names the global window as its
  // display.
  ALLEGRO_EVENT event{};
  event.type = ALLEGRO_EVENT_KEY_CHAR;
  event.keyboard.keycode = ALLEGRO_KEY_S;
  event.keyboard.unichar = 's' & 0x1F;
  event.keyboard.modifiers = editor::CTRL;
  event.keyboard.display = display.get();
  editor.onEvent(vell::Event(event));
}

// An unsaved change that leaves the frames as they were, so that a save
// shows that it saved by clearing it.
void makeUnsaved(editor::Editor& editor) {
  // The two moves cancel each other out, so a save that worked shows only in modified() turning
  // false afterwards.
  editor.document.moveCurrentOrigin(1, 0);
  editor.document.moveCurrentOrigin(-1, 0);
}

Row row(std::string setting, Stats ours, std::string peer, Stats peerStats, double target = 0) {
  return Row{std::move(setting), ours, std::move(peer), peerStats, target};
}

void addOneCoreRow(Bench& bench, Section& section, const std::string& peer,
                   const std::function<void()>& ours, const std::function<void()>& peerWork,
                   const std::function<void()>& settle, double target) {
  // Pinned for these warm runs only; when oneCore is destroyed, every thread gets its own cores
  // back before the next figure.
  const OneCore oneCore;
  const Pair one = timeWarmPair(bench.settings.runs, ours, peerWork, settle);
  section.rows.push_back(row("warm, one core", one.ours, peer, one.peer, target));
}

// Between runs, and untimed, whatever a run left for the disk is written out,
// so that a save's fsync never waits for the pages of the run before it.
Hooks syncedBetweenRuns(const Bench& bench) {
  Hooks hooks;
  // The folder is copied into the lambda as a string, so the hook does not refer to bench.
  hooks.settle = [folder = bench.folder.string()] { syncFileSystemOf(folder); };
  return hooks;
}

const char* const kSyncNote =
    "the save waits for its file to reach the disk (fsync), the peer does not; between runs, "
    "untimed, the file system's dirty pages are written out, so no run pays for the one before";

// Cold and warm, for work on one thread.
void addColdWarmRows(Bench& bench, Section& section, const std::string& peer,
                     const std::function<void()>& ours, const std::function<void()>& peerWork,
                     const Hooks& hooks = {}, double target = 0) {
  const Pair timed = timePair(bench.settings.runs, ours, peerWork, hooks);
  // The cold rows carry no target; only the warm row gets one.
  section.rows.push_back(row("cold", single(timed.oursCold), peer, single(timed.peerCold)));
  section.rows.push_back(row("warm", timed.ours, peer, timed.peer, target));
}

// Cold, warm on all cores and warm on one core, for work that uses threads.
void addThreadedRows(Bench& bench, Section& section, const std::string& peer,
                     const std::function<void()>& ours, const std::function<void()>& peerWork,
                     const Hooks& hooks, double target) {
  const Pair all = timePair(bench.settings.runs, ours, peerWork, hooks);
  section.rows.push_back(row("cold", single(all.oursCold), peer, single(all.peerCold)));
  section.rows.push_back(row("warm, all cores", all.ours, peer, all.peer, target));
  // The one-core runs reuse the settle hook but not beforeCold, since they time warm runs only.
  addOneCoreRow(bench, section, peer, ours, peerWork, hooks.settle, target);
}

// ---- figures ----

// One redraw of the editor's window, beside the least a redraw costs: clearing
// the window and presenting it.
void redrawFigures(Bench& bench, editor::Editor& editor) {
  progress(bench, "one redraw");
  const int redraws = kRedrawsPerRun * bench.settings.runs;
  auto drawEditor = [&] { editor.draw(); };
  // The peer draws nothing but still presents the window, so both sides pay for the flip.
  auto clearAndFlip = [] {
    al_clear_to_color(al_map_rgba(255, 255, 255, 255));
    al_flip_display();
  };
  Section& wall = bench.report.add(
      "One redraw of the window, one frame open",
      "Editor::draw (the whole window, presented), wall time on the drawing thread");
  // Default hooks: the cold figure is the first draw of each side in this process.
  const Pair timed = timePair(redraws, drawEditor, clearAndFlip);
  wall.rows.push_back(row("cold", single(timed.oursCold), "al_clear_to_color + al_flip_display",
                          single(timed.peerCold)));
  wall.rows.push_back(row("warm", timed.ours, "al_clear_to_color + al_flip_display", timed.peer));

  // CPU of every thread, so that work handed to the driver's threads counts.
  auto cpuPerRedraw = [&](const std::function<void()>& redraw) {
    const double start = processCpuSeconds();
    // 60 redraws between the two readings, so each sample is the CPU time of one redraw: 0.3 s
    // over 60 gives 5 ms.
    for (int i = 0; i < 60; ++i) redraw();
    return (processCpuSeconds() - start) / 60;
  };
  std::vector<double> ours, peer;
  for (int run = 0; run < bench.settings.runs; ++run) {
    // The two sides take turns in every run, as in timeWarmPair.
    ours.push_back(cpuPerRedraw(drawEditor));
    peer.push_back(cpuPerRedraw(clearAndFlip));
  }
  Section& cpu =
      bench.report.add("CPU time of one redraw, one frame open",
                       "Editor::draw, CPU time of all threads, averaged over 60 redraws a run");
  cpu.rows.push_back(
      row("warm", statsOf(ours), "al_clear_to_color + al_flip_display", statsOf(peer)));
}

// The frame strip walks from the current frame to the band's edges; frames of
// no height never reach an edge.
void zeroHeightStripFigure(Bench& bench, editor::Editor& editor) {
  progress(bench, "redraw with 65,535 frames of no height");
  // The document is copied here and put back at the end, so later figures find the editor as it
  // was.
  const editor::Document saved = editor.document;
  // A bitmap 64 wide and 0 high; if it cannot be created, the figure ends as a failed run.
  const Frame flat{Bitmap(al_create_bitmap(kSpriteSide, 0), al_destroy_bitmap), 0, 0};
  if (!flat.bitmap) {
    fail(bench, "could not create a bitmap of no height");
    return;
  }
  // 65,535 copies of the same Frame value.
  const std::vector<Frame> many(kZeroHeightFrames, flat);
  // Draws one sprite from the shared generator.
  const std::vector<Frame> one{
      Frame{bitmapOf(makeSpriteFrames(1, kSpriteSide, bench.random)[0]), 0, 0}};
  // Giving the editor the frames is not the redraw: time only the draw.
  std::vector<double> manySamples, oneSamples;
  for (int run = 0; run < bench.settings.runs; ++run) {
    // The Document is built outside secondsOf in every run, so only the draw is timed.
    editor.document = editor::Document(many);
    // The middle index, 32,767, leaves 32,767 frames on each side of the current frame.
    editor.document.select(kZeroHeightFrames / 2);
    manySamples.push_back(secondsOf([&] { editor.draw(); }));
    editor.document = editor::Document(one);
    oneSamples.push_back(secondsOf([&] { editor.draw(); }));
  }
  Section& section =
      bench.report.add("One redraw with 65,535 frames of no height, the middle one current",
                       "Editor::draw, wall time");
  section.rows.push_back(row("warm", statsOf(manySamples), "one redraw with one 64 x 64 frame",
                             statsOf(oneSamples), 2));
  editor.document = saved;
}

void openFigure(Bench& bench, editor::Editor& editor, const std::string& sheetPath,
                std::size_t fileBytes) {
  progress(bench, "open of 10,000 frames");
  // Sized to the file once, so the peer's reads never allocate.
  std::vector<uint8_t> buffer(fileBytes);
  auto open = [&] {
    editor.load(sheetPath);
    // An open that loads fewer frames marks the run as failed rather than counting as a faster
    // figure.
    if (editor.document.frameCount() != kSheetFrames) fail(bench, "the sheet did not open whole");
  };
  // Tried once to learn whether this file system can drop the file; the answer chooses which note
  // is added below.
  const bool evicts = evictFromPageCache(sheetPath);
  Section& section =
      bench.report.add("Open of 10,000 frames of 64 x 64 (24 MB file)",
                       "Editor::load: a window, video bitmaps, the log lines written");
  Hooks hooks;
  // Where eviction works, each cold run reads from the disk, while warm runs read from the page
  // cache.
  hooks.beforeCold = [&] { evictFromPageCache(sheetPath); };
  addColdWarmRows(
      bench, section, "read(2) of the same file", open, [&] { readBytes(sheetPath, buffer); },
      hooks);
  section.notes.push_back(
      evicts ? "the reader runs on one thread; cold is the first run in this process, the file "
               "dropped from the page cache first"
             : "the reader runs on one thread; cold is the first run in this process, on a file "
               "system that keeps the file in memory");
}

// Why a saved file is not the expected one, or empty when it is.
std::string differenceFrom(const std::string& path, const std::vector<uint8_t>& expected) {
  const std::vector<uint8_t> saved = readFile(path);
  if (saved == expected) return "";
  // mismatch stops at the shorter end, so a saved file that is a prefix of the expected one
  // reports its own length: 100 bytes against 120 gives byte 100.
  const auto [at, _] = std::mismatch(saved.begin(), saved.end(), expected.begin(), expected.end());
  return path + " holds " + std::to_string(saved.size()) + " bytes instead of " +
         std::to_string(expected.size()) + ", the first difference at byte " +
         std::to_string(at - saved.begin());
}

// Saves the sheet that openFigure loaded, to the path it was loaded from, so this figure must
// follow openFigure on the same editor.
void saveSheetFigure(Bench& bench, editor::Editor& editor, const std::vector<uint8_t>& expected) {
  progress(bench, "Ctrl+S of 10,000 frames");
  const std::string path = editor.document.path();
  // 10,000 × 64 × 64 × 4 = 163,840,000 bytes, the 156 MiB of the title.
  const std::size_t pixelBytes = std::size_t{kSheetFrames} * kSpriteSide * kSpriteSide * 4;
  const std::vector<uint8_t> pixels = patternBytes(pixelBytes);
  // The peer writes the pixel bytes and reads them back into this buffer, which is allocated once.
  std::vector<uint8_t> readBack(pixelBytes);
  const std::string peerPath = (bench.folder / "peer.bytes").string();
  auto save = [&] {
    makeUnsaved(editor);
    pressCtrlS(editor);
    if (editor.document.modified()) fail(bench, "Ctrl+S did not save the sheet");
  };
  auto writeAndRead = [&] {
    writeBytes(peerPath, pixels);
    readBytes(peerPath, readBack);
  };
  Section& section = bench.report.add(
      "Ctrl+S of 10,000 frames of 64 x 64 held as video bitmaps (156 MiB of pixels)",
      "Editor::save through the Ctrl+S shortcut: the notice drawn, the file written, the log "
      "lines");
  // Saving counts as threaded work, so it is timed on all cores and again pinned to one core.
  addThreadedRows(bench, section, "write(2) + read(2) of the pixel bytes", save, writeAndRead,
                  syncedBetweenRuns(bench), 3);
  section.notes.push_back(kSyncNote);
  // After all the runs, the file on disk must equal the opened file byte for byte: saving an
  // unchanged sheet must write the model's own file.
  const std::string difference = differenceFrom(path, expected);
  if (!difference.empty())
    fail(bench, "the saved sheet is not the file that was opened: " + difference);
  fs::remove(peerPath);
}

void saveLargeFrameFigure(Bench& bench, editor::Editor& editor) {
  progress(bench, "save of one 4096 x 4096 frame");
  // Draws the photo-like frame from the shared generator.
  const IndexFrame frame = makePhotoFrame(kLargeSide, bench.random);
  // The model's file of this frame is what both saves below must write.
  const std::vector<uint8_t> expected = zelFileOf({frame});
  const Bitmap video = bitmapOf(frame);
  // The same pixels held as a memory bitmap, for the second section's save, which has no texture
  // to read back.
  const Bitmap memory = copyWithFlags(video, ALLEGRO_MEMORY_BITMAP);
  const std::size_t pixelBytes = std::size_t{kLargeSide} * kLargeSide * 4;
  const std::vector<uint8_t> pixels = patternBytes(pixelBytes);
  std::vector<uint8_t> copy(pixelBytes);
  const std::string path = (bench.folder / "large.zel").string();
  const std::string peerPath = (bench.folder / "peer.bytes").string();
  // The document holds the video bitmap at the frame's position and is saved to large.zel in the
  // bench folder.
  editor.document = editor::Document({Frame{video, frame.x, frame.y}}, path, "large.zel");
  auto save = [&] {
    makeUnsaved(editor);
    pressCtrlS(editor);
    if (editor.document.modified()) fail(bench, "Ctrl+S did not save the frame");
  };
  auto copyAndWrite = [&] {
    // The peer copies the 64 MiB once and writes the copy.
    std::memcpy(copy.data(), pixels.data(), pixelBytes);
    writeBytes(peerPath, copy);
  };
  Section& section = bench.report.add("Save of one 4096 x 4096 frame (64 MiB of pixels)",
                                      "Editor::save through Ctrl+S, the frame a video bitmap");
  const Hooks synced = syncedBetweenRuns(bench);
  addThreadedRows(bench, section, "memcpy + write(2) of the pixel bytes", save, copyAndWrite,
                  synced, 3);
  section.notes.push_back(kSyncNote);
  std::string difference = differenceFrom(path, expected);
  if (!difference.empty()) fail(bench, "the saved video frame: " + difference);

  // The pixels are the same, so the expected file is the same; only the way the frame is held
  // changes.
  editor.document = editor::Document({Frame{memory, frame.x, frame.y}}, path, "large.zel");
  // Warm runs only: the cold save of this frame was timed above with the video bitmap.
  const Pair all = timeWarmPair(bench.settings.runs, save, copyAndWrite, synced.settle);
  Section& writer = bench.report.add("Save of one 4096 x 4096 frame held as a memory bitmap",
                                     "Editor::save through Ctrl+S, no texture to read back");
  writer.rows.push_back(
      row("warm, all cores", all.ours, "memcpy + write(2) of the pixel bytes", all.peer, 3));
  addOneCoreRow(bench, writer, "memcpy + write(2) of the pixel bytes", save, copyAndWrite,
                synced.settle, 3);
  difference = differenceFrom(path, expected);
  if (!difference.empty()) fail(bench, "the saved memory frame: " + difference);
  fs::remove(peerPath);
  fs::remove(path);
}

// std::system returns 0 only when the shell ran and the command exited with 0.
bool runCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The palette's 255 opaque colours as a strip, the map ImageMagick's -remap takes.
std::string writePaletteImage(const Bench& bench) {
  Bitmap palette;
  {
    // A memory bitmap, so its pixels are locked and saved without a texture.
    const vell::NewBitmapFlagsGuard memoryBitmaps(ALLEGRO_MEMORY_BITMAP);
    palette = Bitmap(al_create_bitmap(255, 1), al_destroy_bitmap);
  }
  {
    const LockedPixels pixels(palette.get(), ALLEGRO_LOCK_WRITEONLY);
    // Index x + 1 for x from 0 to 254 gives indices 1 .. 255, leaving index 0 out.
    for (int x = 0; x < 255; ++x)
      pixels.row(0)[x] = paletteColor(static_cast<uint8_t>(x + 1)).word();
  }
  const std::string path = (bench.folder / "palette.png").string();
  // The image addon chooses the format from the .png extension.
  al_save_bitmap(path.c_str(), palette.get());
  return path;
}

const char* const kDecodeAlone = "al_load_bitmap of the PNG alone";

std::string distinctColours(std::vector<uint32_t> pixels) {
  std::sort(pixels.begin(), pixels.end());
  const auto count = std::unique(pixels.begin(), pixels.end()) - pixels.begin();
  // Printed with a thousands comma: 110,432 gives "110", then "1432" with its first digit dropped,
  // so "110,432".
  return std::to_string(count / 1000) + "," + std::to_string(count % 1000 + 1000).substr(1);
}

void importFigure(Bench& bench, editor::Editor& editor) {
  progress(bench, "import of a 4096 x 4096 PNG");
  const Bitmap image = makeNoisyGradient(kLargeSide, bench.random);
  const std::string png = (bench.folder / "import.png").string();
  // The gradient is written as a PNG once, and every import reads this file.
  al_save_bitmap(png.c_str(), image.get());
  editor.document =
      editor::Document({Frame{bitmapOf(makeSpriteFrames(1, kSpriteSide, bench.random)[0]), 0, 0}});
  auto import = [&] {
    if (!editor.importImage(png, true)) fail(bench, "the PNG was not imported");
  };
  // The bitmap is decoded and destroyed within the same statement, so both happen inside the
  // timing.
  auto decode = [&] { Bitmap(al_load_bitmap(png.c_str()), al_destroy_bitmap); };
  Section& section = bench.report.add(
      "Import of a 4096 x 4096 PNG of " + distinctColours(pixelsOf(image)) + " colours",
      "Editor::importImage: decoded, snapped to the palette, as a video bitmap");
  // No hooks: the cold figure is this process's first import, which the note below ties to
  // building the palette search's tables.
  addColdWarmRows(bench, section, kDecodeAlone, import, decode);
  section.notes.push_back(
      "the import runs on one thread; cold is the first import in this process, which builds the "
      "palette search's tables; ImageMagick's remap of an image this size takes minutes, so it is "
      "compared on a smaller image below");
}

// Frames of a gigabyte and images of 400 MB, beside the least their work
// needs.

// The 18 bytes of a sheet of one all-transparent frame: its record, no data.
std::vector<uint8_t> transparentFrameFile(int side) { return zelmodel::sheetOf(1, side, side, 0); }

// The least that showing a frame needs: its pixel bytes allocated and cleared,
// and uploaded once into a texture of the GL driver.
void allocateClearAndUpload(int side) {
  // Value-initialised, so every pixel is zero; this is the clear.
  std::vector<uint32_t> pixels(static_cast<std::size_t>(side) * side);
  GLint bound = 0;
  // The current context's texture binding is saved and restored, so the peer leaves the GL state
  // as it found it.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  // glFinish waits until the driver has finished with the upload, so the timing includes it.
  glFinish();
  glDeleteTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

// Between runs, untimed, the document goes back to one small frame, so that
// no run pays for letting the last one's frame go.
std::function<void()> smallFrameBack(Bench& bench, editor::Editor& editor) {
  // The small frame is built once, when the hook is made, drawing one sprite from the generator;
  // the lambda keeps a copy of the frame and holds the editor by reference, so the editor must
  // outlive the hook.
  const Frame small{bitmapOf(makeSpriteFrames(1, kSpriteSide, bench.random)[0]), 0, 0};
  return [&editor, small] { editor.document = editor::Document({small}); };
}

void hugeOpenFigure(Bench& bench, editor::Editor& editor) {
  progress(bench, "open of a 16384 x 16384 frame");
  const std::string path = (bench.folder / "huge.zel").string();
  // The 18-byte file of one all-transparent 16384 × 16384 frame; once opened, 16384 × 16384 × 4
  // bytes is 1 GiB.
  writeFile(path, transparentFrameFile(kHugeSide));
  auto open = [&] {
    editor.load(path);
    const std::vector<Frame>& frames = editor.document.frames();
    if (frames.size() != 1 || al_get_bitmap_width(frames[0].bitmap.get()) != kHugeSide)
      fail(bench, "the 16384 x 16384 frame did not open");
  };
  Hooks hooks;
  hooks.settle = smallFrameBack(bench, editor);
  // Run once before timing, so the cold open starts from the same small document as every warm
  // one.
  hooks.settle();
  Section& section = bench.report.add(
      "Open of one all-transparent 16384 x 16384 frame (18-byte file, 1 GiB of pixels)",
      "Editor::load: a window, a video bitmap, the log lines written");
  addColdWarmRows(
      bench, section, "allocate and clear 1 GiB, upload it once (glTexImage2D)", open,
      [] { allocateClearAndUpload(kHugeSide); }, hooks, 3);
  section.notes.push_back(
      "the frame's rows are written to the driver's texture a few MiB at a time; between runs, "
      "untimed, the document goes back to one small frame");
  fs::remove(path);
}

// Rows of palette colours, each row the same: a PNG of a few hundred KB.
Bitmap stripedImage(int side) {
  Bitmap image;
  {
    const vell::NewBitmapFlagsGuard memoryBitmap(ALLEGRO_MEMORY_BITMAP);
    image = Bitmap(al_create_bitmap(side, side), al_destroy_bitmap);
  }
  const LockedPixels pixels(image.get(), ALLEGRO_LOCK_WRITEONLY);
  for (int y = 0; y < side; ++y) {
    // Column x takes index 1 + x % 255 in every row, so column 255 repeats the colour of column 0.
    for (int x = 0; x < side; ++x) pixels.row(y)[x] = paletteColor(1 + x % 255).word();
  }
  return image;
}

void hugeImportFigure(Bench& bench, editor::Editor& editor) {
  progress(bench, "import of a 10000 x 10000 PNG");
  const std::string png = (bench.folder / "huge.png").string();
  // Written once; if the PNG cannot be written, the figure ends as a failed run.
  if (!al_save_bitmap(png.c_str(), stripedImage(kHugeImportSide).get())) {
    fail(bench, "could not write the 10000 x 10000 PNG");
    return;
  }
  auto import = [&] {
    if (!editor.importImage(png, true)) fail(bench, "the 10000 x 10000 PNG was not imported");
  };
  auto decode = [&] {
    // The decode goes into a memory bitmap, so the peer pays for no upload.
    const vell::NewBitmapFlagsGuard memoryBitmap(ALLEGRO_MEMORY_BITMAP);
    Bitmap(al_load_bitmap(png.c_str()), al_destroy_bitmap);
  };
  Hooks hooks;
  hooks.settle = smallFrameBack(bench, editor);
  hooks.settle();
  // The file size in thousands of bytes, truncated.
  Section& section = bench.report.add(
      "Import of a 10000 x 10000 PNG (" + std::to_string(fs::file_size(png) / 1000) +
          " KB, 400 MB of pixels)",
      "Editor::importImage: checked, decoded, snapped to the palette, made a video bitmap");
  // Cold is the first import of this image; between runs, the document goes back to one small
  // frame.
  addColdWarmRows(bench, section, "al_load_bitmap of the PNG into a memory bitmap alone", import,
                  decode, hooks, 2);
  section.notes.push_back(
      "the decoder's own time is the floor: the snapping and the upload in bands of rows come "
      "on top");
  fs::remove(png);
}

// The palette search alone: the fast path against the plain scan that defines
// it, and against ImageMagick's remap of the same pixels.
void quantizeFigure(Bench& bench) {
  progress(bench, "quantisation of a 512 x 512 image");
  const Bitmap image = makeNoisyGradient(kQuantizeSide, bench.random);
  const std::vector<uint32_t> original = pixelsOf(image);
  std::vector<uint32_t> reference;
  Bitmap fresh;
  // Each run copies the unquantised image first, inside the timing, so quantizeToPalette never
  // works on pixels it has already snapped.
  auto quantize = [&] {
    fresh = copyWithFlags(image, ALLEGRO_MEMORY_BITMAP);
    quantizeToPalette(fresh);
  };
  // The reference sends every pixel through nearestPaletteIndexLinear and back to the word of that
  // palette colour.
  auto linear = [&] {
    reference = original;
    for (uint32_t& pixel : reference) {
      pixel = paletteColor(nearestPaletteIndexLinear(vell::Color::fromWord(pixel))).word();
    }
  };
  Section& section =
      bench.report.add("Quantisation of a 512 x 512 image of 110,000 colours",
                       "quantizeToPalette on a fresh memory copy, the copy timed too (one thread)");
  const Pair scan = timeWarmPair(bench.settings.runs, quantize, linear);
  section.rows.push_back(row("warm", scan.ours, "the plain scan of the palette", scan.peer));
  // The last result of each side is compared pixel for pixel, and any difference marks the run as
  // failed.
  if (pixelsOf(fresh) != reference) fail(bench, "quantizeToPalette differs from the plain scan");
  if (!fs::exists(kImageMagick)) {
    section.notes.push_back("ImageMagick's convert is not installed: no figure beside it");
    return;
  }

  const fs::path raw = bench.folder / "in.rgba";
  {
    std::vector<uint8_t> rgba;
    for (uint32_t pixel : original) {
      // The words are ARGB; the raw file holds R, G, B and A bytes for each pixel, the layout the
      // rgba: input of the command reads.
      rgba.insert(rgba.end(), {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel),
                               uint8_t(pixel >> 24)});
    }
    writeFile(raw.string(), rgba);
  }
  const std::string palette = writePaletteImage(bench);
  const std::string size = std::to_string(kQuantizeSide) + "x" + std::to_string(kQuantizeSide);
  // -size and -depth 8 tell convert how to read the raw input, which has no header.
  const std::string input =
      std::string(kImageMagick) + " -size " + size + " -depth 8 rgba:" + shellQuoted(raw);
  const std::string output = " rgba:" + shellQuoted(bench.folder / "out.rgba");
  // With -dither None, each pixel becomes the palette colour convert judges nearest, with no error
  // spread to its neighbours.
  const std::string remap = input + " -dither None -remap " + shellQuoted(palette) + output;
  // The same read and write without -remap, timed below for the note: the cost of starting convert
  // and moving the raw pixels.
  const std::string copyOnly = input + output;
  const char* const peer = "ImageMagick -remap, no dither, raw in and out";
  auto magick = [&] {
    if (!runCommand(remap)) fail(bench, "ImageMagick's remap failed");
  };
  const Pair magickAll = timeWarmPair(bench.settings.runs, quantize, magick);
  section.rows.push_back(row("warm, all cores", magickAll.ours, peer, magickAll.peer));
  // Under OneCore the convert child runs on the one core too, since a child process inherits its
  // parent's affinity.
  addOneCoreRow(
      bench, section, peer, quantize, magick, [] {}, 0);
  std::vector<double> starts;
  for (int run = 0; run < bench.settings.runs; ++run) {
    starts.push_back(secondsOf([&] { runCommand(copyOnly); }));
  }
  // snprintf cuts the note off at 239 characters.
  char note[240];
  std::snprintf(note, sizeof note,
                "ImageMagick runs as a process of its own, which may use every core: starting it "
                "and reading and writing the raw pixels without -remap take %.3f s (median of "
                "%d); its nearest colour is by its own distance",
                statsOf(starts).median, bench.settings.runs);
  section.notes.push_back(note);
}

// The built editor in the build folder, a path fixed when the benchmark is compiled.
std::string programPath() { return std::string(PELMORA_BUILD_DIR) + "/pelmora"; }

// The real editor, left alone with its one blank frame: the share of a core
// its redraws take, read from /proc.
void idleFigure(Bench& bench) {
  progress(bench, "idle editor");
  // Started in the build folder, where its fonts are, with no sheet, so it holds its one blank
  // frame.
  const EditorProcess editor(programPath(), PELMORA_BUILD_DIR, {},
                             (bench.folder / "idle.log").string());
  // Two seconds for start-up before the first sample, so that starting is not counted as idle
  // time.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<double> shares;
  for (int run = 0; run < bench.settings.runs && editor.alive(); ++run) {
    const double cpu = editor.cpuSeconds();
    const double wall = secondsOf([] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    // CPU seconds over wall seconds, as a percentage of one core: 0.05 s over 2.0 s gives 2.5.
    shares.push_back(100 * (editor.cpuSeconds() - cpu) / wall);
  }
  // The loop stops early once the editor has exited, so fewer samples than N means it closed.
  if (static_cast<int>(shares.size()) != bench.settings.runs) {
    fail(bench, "the editor did not stay open");
    return;
  }
  Section& section =
      bench.report.add("The idle editor, one frame open, redrawing 60 times a second",
                       "pelmora under this X server: CPU time of all its threads over 2 s a run",
                       Unit::PercentOfCore);
  // The peer is a constant: a whole core, 100 in every statistic.
  const Stats core{bench.settings.runs, 100, 100, 100};
  section.rows.push_back(row("warm", statsOf(shares), "a whole core", core, 0.10));
}

// The real editor's peak memory with a sheet open, above the same editor
// with nothing open, against the frames' pixel bytes.
void memorySection(Bench& bench, const std::string& sheetPath, const std::string& title,
                   double pixelBytes) {
  // Both editors of a run log to the same file, and the second one truncates it when it starts.
  const std::string log = (bench.folder / "memory.log").string();
  std::vector<double> above, empty, full;
  for (int run = 0; run < bench.settings.runs; ++run) {
    double emptyPeak = 0, fullPeak = 0;
    {
      // The empty editor ends with its block, before the sheet's editor starts, so the two never
      // run at the same time.
      const EditorProcess editor(programPath(), PELMORA_BUILD_DIR, {}, log);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      emptyPeak = editor.peakResidentBytes();
    }
    {
      const EditorProcess editor(programPath(), PELMORA_BUILD_DIR, {sheetPath}, log);
      // Waits up to 120 s for a log line that reads exactly Success; without it the figure fails
      // and no section is added.
      if (!editor.waitForLine("Success", 120)) {
        fail(bench, "the editor did not open the sheet");
        return;
      }
      // One more second after that line before the peak is read.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      fullPeak = editor.peakResidentBytes();
    }
    empty.push_back(emptyPeak / kMiB);
    full.push_back(fullPeak / kMiB);
    // What opening the sheet added above the empty editor's peak, in MiB.
    above.push_back((fullPeak - emptyPeak) / kMiB);
  }
  const double pixels = pixelBytes / kMiB;
  Section& section = bench.report.add(
      title, "pelmora's peak resident memory (VmHWM) above the same editor with nothing open",
      Unit::MiB);
  const Stats pixelStats{bench.settings.runs, pixels, pixels, pixels};
  section.rows.push_back(
      row("after the open", statsOf(above), "the frames' pixel bytes", pixelStats, 1.5));
  char note[160];
  std::snprintf(note, sizeof note,
                "peaks: %.1f MiB with nothing open, %.1f MiB with the sheet (medians)",
                statsOf(empty).median, statsOf(full).median);
  section.notes.push_back(note);
}

void memoryFigure(Bench& bench, const std::string& sheetPath) {
  progress(bench, "peak memory with 10,000 frames");
  // The sheet's pixel bytes: 10,000 × 64 × 64 × 4 = 156.25 MiB.
  memorySection(bench, sheetPath, "Peak memory with 10,000 frames of 64 x 64 open",
                double{kSheetFrames} * kSpriteSide * kSpriteSide * 4);
  progress(bench, "peak memory with a 16384 x 16384 frame");
  const std::string hugePath = (bench.folder / "huge.zel").string();
  // The file is written here, so this figure does not depend on any other figure having run.
  writeFile(hugePath, transparentFrameFile(kHugeSide));
  memorySection(bench, hugePath, "Peak memory with one all-transparent 16384 x 16384 frame open",
                double{kHugeSide} * kHugeSide * 4);
  fs::remove(hugePath);
}

// ---- set-up ----

// The editor's own start-up, with the fonts from the build folder; the step
// that failed, or null.
const char* startEditorLibrary() {
  // The same steps as the editor's main, except that the fonts come from the build folder and a
  // failed step's text is returned rather than ending the process.
  if (const char* failed = startLibrary()) return failed;
  if (const char* failed = loadGlobalFonts(PELMORA_BUILD_DIR)) return failed;
  return openEditorWindow();
}

bool isFigureName(const std::string& name) {
  return std::find(std::begin(kFigureNames), std::end(kFigureNames), name) !=
         std::end(kFigureNames);
}

// Why the names of --only are not a list of figures, or empty when they are.
std::string problemWithFigures(const std::string& names) {
  // An empty value names no figure, and each name between the commas must be in kFigureNames, so
  // "open,,save" fails on the empty name.
  if (names.empty()) return "--only names no figure";
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = names.find(',', start);
    // When no comma is left, substr takes the rest of the string.
    const std::string name = names.substr(start, comma - start);
    if (!isFigureName(name)) return "--only: there is no figure named '" + name + "'";
    if (comma == std::string::npos) return "";
    start = comma + 1;
  }
}

enum class CommandLine { Run, Help, Refused };

// Fills settings from the options; on a refusal, `problem` says why.
CommandLine readCommandLine(int argc, char** argv, Settings& settings, std::string& problem) {
  // A first pass looks for --help or -h anywhere, so help wins over any option the second pass
  // would refuse.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") return CommandLine::Help;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option != "--runs" && option != "--csv" && option != "--only") {
      problem = "unknown option '" + option + "'";
      return CommandLine::Refused;
    }
    if (i + 1 >= argc) {
      problem = option + " needs a value";
      return CommandLine::Refused;
    }
    // Every option takes the next argument as its value; a repeated option keeps its last value.
    const std::string value = argv[++i];
    if (option == "--runs") {
      char* end = nullptr;
      const long runs = std::strtol(value.c_str(), &end, 10);
      // strtol must use up the whole value: "5x" leaves end at 'x' and is refused, as are 0 and
      // anything above 1,000,000.
      if (value.empty() || *end != '\0' || runs < 1 || runs > 1000000) {
        problem = "--runs takes a whole number of at least 1, not '" + value + "'";
        return CommandLine::Refused;
      }
      settings.runs = static_cast<int>(runs);
    } else if (option == "--csv") {
      settings.csvPath = value;
    } else {
      problem = problemWithFigures(value);
      if (!problem.empty()) return CommandLine::Refused;
      settings.only = value;
    }
  }
  return CommandLine::Run;
}

// The editor's log lines go where its standard output goes; here that is a
// file, and the table goes to the terminal.
std::FILE* sendOutputToFile(const fs::path& log) {
  // Flushed first, so whatever stdio still holds for the terminal goes there and not into the log.
  std::fflush(stdout);
  // A duplicate of the terminal's descriptor keeps the terminal reachable once standard output
  // points at the file.
  const int terminal = dup(STDOUT_FILENO);
  const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (terminal < 0 || file < 0 || dup2(file, STDOUT_FILENO) < 0) return nullptr;
  // Standard output now refers to the file, so the descriptor returned by open is no longer
  // needed.
  close(file);
  return fdopen(terminal, "w");
}

int runBenchmarks(Bench& bench) {
  // The editor's library, fonts and window start before any figure; a failure here ends the run
  // before anything is measured.
  if (const char* failed = startEditorLibrary()) {
    std::fprintf(stderr, "could not start the editor: %s failed (is there an X server?)\n", failed);
    return kRunFailed;
  }
  std::fprintf(bench.out,
               "Pelmora benchmark: seed %u, %u cores, median of %d runs [fastest .. slowest]\n",
               kSeed, std::thread::hardware_concurrency(), bench.settings.runs);
  // The 10,000 sprites are drawn before any figure runs, so the sheet is the same whichever
  // figures are chosen.
  const std::vector<IndexFrame> sprites = makeSpriteFrames(kSheetFrames, kSpriteSide, bench.random);
  const std::vector<uint8_t> sheetFile = zelFileOf(sprites);
  const std::string sheetPath = (bench.folder / "sheet.zel").string();
  // Written once and shared by the open, save and memory figures.
  writeFile(sheetPath, sheetFile);

  const Settings& wanted = bench.settings;
  {
    // The editor and the documents it holds are destroyed at the end of this block, before the
    // figures that run without it.
    editor::Editor editor;
    if (wanted.wants("redraw")) redrawFigures(bench, editor);
    if (wanted.wants("strip")) zeroHeightStripFigure(bench, editor);
    // Ctrl+S saves the sheet that the open figure opened.
    if (wanted.wants("open") || wanted.wants("save"))
      openFigure(bench, editor, sheetPath, sheetFile.size());
    // save comes after open, which has just loaded the sheet that save writes.
    if (wanted.wants("save")) saveSheetFigure(bench, editor, sheetFile);
    if (wanted.wants("large")) saveLargeFrameFigure(bench, editor);
    if (wanted.wants("import")) importFigure(bench, editor);
    if (wanted.wants("hugeopen")) hugeOpenFigure(bench, editor);
    if (wanted.wants("hugeimport")) hugeImportFigure(bench, editor);
  }
  if (wanted.wants("quantize")) quantizeFigure(bench);
  if (wanted.wants("idle")) idleFigure(bench);
  if (wanted.wants("memory")) memoryFigure(bench, sheetPath);

  bench.report.print(bench.out);
  const bool written = bench.report.writeCsv(bench.settings.csvPath);
  std::fprintf(bench.out, "\nFigures written to %s%s\n", bench.settings.csvPath.c_str(),
               written ? "" : " (FAILED)");
  const bool targetsMet = bench.report.targetsMet();
  std::fprintf(bench.out, "Targets: %s\n", targetsMet ? "all met" : "NOT all met");
  // A broken run or an unwritten CSV file gives status 1 before the targets are looked at.
  if (!bench.healthy || !written) return kRunFailed;
  return targetsMet ? kAllTargetsMet : kTargetMissed;
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  std::string problem;
  switch (readCommandLine(argc, argv, bench.settings, problem)) {
    case CommandLine::Help:
      printUsage(stdout);
      return kAllTargetsMet;
    case CommandLine::Refused:
      std::fprintf(stderr, "pelmora_bench: %s\n\n", problem.c_str());
      printUsage(stderr);
      return kBadCommandLine;
    case CommandLine::Run:
      break;
  }
  // Called before the library starts, as the editor's main does.
  tuneProcessForRedraws();
  // Resolved against the working directory the benchmark started in.
  bench.settings.csvPath = fs::absolute(bench.settings.csvPath).string();
  // A folder named by this process's id, so two runs at the same time do not share files.
  bench.folder = fs::temp_directory_path() / ("pelmora-bench-" + std::to_string(getpid()));
  fs::create_directories(bench.folder);
  // From here on, the editor's log lines go to editor.log in that folder, and the table goes to
  // bench.out.
  bench.out = sendOutputToFile(bench.folder / "editor.log");
  if (!bench.out) {
    std::fprintf(stderr, "could not send the editor's log lines to a file\n");
    return kRunFailed;
  }
  const int status = runBenchmarks(bench);
  std::fflush(bench.out);
  // Every input and log file is removed with the folder, whatever the status.
  fs::remove_all(bench.folder);
  // Library objects go before the library's own shutdown at exit.
  releaseGlobals();
  return status;
}
