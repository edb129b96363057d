/*
 * Encodes a bitmap into a byte vector through an ALLEGRO_FILE whose callbacks grow that vector,
 * then hands the bytes to FileReplacement. writeImageFile opens the target first, encodes next,
 * and replaces last. The MemoryFile is shared by every callback: it holds the caller's vector, a
 * position, and a flag that writeMemory sets when allocation fails and that the error callbacks
 * report.
 */
#include "sprite/image_encoding.h"

#include <allegro5/allegro_image.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "sprite/file_replacement.h"

namespace {

// An ALLEGRO_FILE that only grows a byte vector: what the image writers need.
struct MemoryFile {
  // Not owned: it points at the caller's vector, which must outlive the file handle.
  std::vector<uint8_t>* bytes;
  std::size_t position = 0;
  bool failed = false;
};

MemoryFile& memoryOf(ALLEGRO_FILE* file) {
  return *static_cast<MemoryFile*>(al_get_file_userdata(file));
}

bool closeMemory(ALLEGRO_FILE*) { return true; }

size_t readMemory(ALLEGRO_FILE* file, void* into, size_t size) {
  MemoryFile& memory = memoryOf(file);
  // After a seek the position may lie past the end, and then nothing is available.
  const std::size_t available =
      memory.position < memory.bytes->size() ? memory.bytes->size() - memory.position : 0;
  const std::size_t count = size < available ? size : available;
  if (count > 0) std::memcpy(into, memory.bytes->data() + memory.position, count);
  memory.position += count;
  return count;
}

size_t writeMemory(ALLEGRO_FILE* file, const void* from, size_t size) {
  MemoryFile& memory = memoryOf(file);
  try {
    // A write past the end after a seek zero-fills the gap: at position 10, writing 4 bytes into a
    // 6-byte vector resizes it to 14 and leaves bytes 6 to 9 as zero.
    if (memory.bytes->size() < memory.position + size) memory.bytes->resize(memory.position + size);
  } catch (const std::bad_alloc&) {
    // The exception is caught so it never crosses the library's C callback; the flag makes
    // memoryError report ENOMEM and encodeImage fail.
    memory.failed = true;
    return 0;
  }
  if (size > 0) std::memcpy(memory.bytes->data() + memory.position, from, size);
  memory.position += size;
  return size;
}

bool flushMemory(ALLEGRO_FILE*) { return true; }

int64_t tellMemory(ALLEGRO_FILE* file) { return static_cast<int64_t>(memoryOf(file).position); }

bool seekMemory(ALLEGRO_FILE* file, int64_t offset, int whence) {
  MemoryFile& memory = memoryOf(file);
  int64_t base = 0;
  if (whence == ALLEGRO_SEEK_CUR) base = static_cast<int64_t>(memory.position);
  if (whence == ALLEGRO_SEEK_END) base = static_cast<int64_t>(memory.bytes->size());
  // A target before the start is refused; a target past the end is allowed.
  if (base + offset < 0) return false;
  memory.position = static_cast<std::size_t>(base + offset);
  return true;
}

bool atEndOfMemory(ALLEGRO_FILE* file) {
  const MemoryFile& memory = memoryOf(file);
  return memory.position >= memory.bytes->size();
}

int memoryError(ALLEGRO_FILE* file) { return memoryOf(file).failed ? ENOMEM : 0; }

const char* memoryErrorText(ALLEGRO_FILE* file) {
  return memoryOf(file).failed ? "out of memory" : "";
}

void clearMemoryError(ALLEGRO_FILE* file) { memoryOf(file).failed = false; }

off_t memorySize(ALLEGRO_FILE* file) { return static_cast<off_t>(memoryOf(file).bytes->size()); }

// The entries follow the interface's field order. There is no open-by-name callback, since the
// handle is made with al_create_file_handle, and no ungetc callback.
const ALLEGRO_FILE_INTERFACE kMemoryInterface = {
    nullptr,          closeMemory, readMemory,    writeMemory, flushMemory,
    tellMemory,       seekMemory,  atEndOfMemory, memoryError, memoryErrorText,
    clearMemoryError, nullptr,     memorySize,
};

// The bytes al_save_bitmap would write for the bitmap at path, in the type
// that the text from the path's last '.' names. False when the image library
// has no writer for that type or its writer failed.
bool encodeImage(ALLEGRO_BITMAP* bitmap, const std::string& path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  MemoryFile memory{&bytes};
  const std::shared_ptr<ALLEGRO_FILE> file(al_create_file_handle(&kMemoryInterface, &memory),
                                           al_fclose);
  if (!file) return false;
  // The type passed includes its dot, so "a/b.png" gives ".png". Checking the flag also catches a
  // writer that ignored a short write.
  return al_save_bitmap_f(file.get(), path.c_str() + dot, bitmap) && !memory.failed;
}

}  // namespace

bool writeImageFile(ALLEGRO_BITMAP* bitmap, const std::string& path, std::string& failure) {
  failure.clear();
  // Opened first: a pipe nobody reads fails at once, before the image is encoded.
  FileReplacement file;
  if (!file.open(path)) {
    failure = file.failure();
    return false;
  }
  std::vector<uint8_t> bytes;
  // Here failure stays empty, and the destructor abandons the replacement, so the old file stays
  // as it was.
  if (!encodeImage(bitmap, path, bytes)) return false;
  if (!file.replaceWith(bytes)) {
    failure = file.failure();
    return false;
  }
  return true;
}
