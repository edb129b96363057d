/*
 * Reads a file descriptor as an input stream buffer. underflow refills a 64 KiB buffer through
 * readSome. xsgetn first hands out whatever is already buffered, then reads the rest through that
 * buffer or straight into the caller's memory. The descriptor is closed on destruction.
 */
#include "sprite/descriptor_buffer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

}  // namespace

DescriptorBuffer::DescriptorBuffer(int descriptor)
    : descriptor_(descriptor), buffer_(kBufferBytes) {
  // The get area starts empty, so the first read calls underflow.
  setg(buffer_.data(), buffer_.data(), buffer_.data());
}

DescriptorBuffer::~DescriptorBuffer() {
  if (descriptor_ >= 0) close(descriptor_);
}

std::size_t DescriptorBuffer::readSome(char* to, std::size_t count) {
  if (descriptor_ < 0) return 0;
  for (;;) {
    const ssize_t got = read(descriptor_, to, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

DescriptorBuffer::int_type DescriptorBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t got = readSome(buffer_.data(), buffer_.size());
  setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
  // readSome gives 0 both at end of file and on a failed read, so either one ends the stream here.
  return got == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

std::streamsize DescriptorBuffer::xsgetn(char* to, std::streamsize count) {
  std::streamsize done = std::min<std::streamsize>(count, egptr() - gptr());
  std::copy_n(gptr(), done, to);
  gbump(static_cast<int>(done));
  while (done < count) {
    const std::size_t wanted = static_cast<std::size_t>(count - done);
    // With the 65536-byte buffer, a remaining 1000 bytes refill the buffer and are copied out of
    // it, while 70000 bytes are read directly into `to`.
    if (wanted < buffer_.size()) {
      if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
      const std::streamsize taken = std::min<std::streamsize>(count - done, egptr() - gptr());
      std::copy_n(gptr(), taken, to + done);
      gbump(static_cast<int>(taken));
      done += taken;
    } else {
      const std::size_t got = readSome(to + done, wanted);
      if (got == 0) break;
      done += static_cast<std::streamsize>(got);
    }
  }
  return done;
}
