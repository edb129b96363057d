#pragma once
// Reads an open file descriptor as a stream buffer, and closes it at the
// end. The standard file streams open a file by its name only, while a file
// must be checked and read through one and the same descriptor.

#include <cstddef>
#include <streambuf>
#include <vector>

class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int descriptor);
  ~DescriptorBuffer() override;
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

 protected:
  int_type underflow() override;
  // Large reads go straight to the caller's memory, past the buffer.
  std::streamsize xsgetn(char* to, std::streamsize count) override;

 private:
  // What one read(2) gives, tried again when a signal interrupts it; 0 at the
  // end of the file and on a failed read alike.
  std::size_t readSome(char* to, std::size_t count);

  int descriptor_;
  std::vector<char> buffer_;
};
