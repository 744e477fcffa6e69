#include "format/free_reader.h"

namespace format {

struct FreeReader::Impl {
  std::string_view text;
  int fd = -1;
  int line = 1;
};

FreeReader::FreeReader(std::string_view text) : impl_(new Impl{text, -1, 1}) {}
FreeReader::FreeReader(int fd) : impl_(new Impl{{}, fd, 1}) {}
FreeReader::~FreeReader() { delete impl_; }

ReadStop FreeReader::read(std::span<const Target>) { return {}; }
ReadStop FreeReader::read_reals(std::span<float>) { return {}; }
ReadStop FreeReader::read_line(std::span<char>) { return {}; }
int FreeReader::line() const { return impl_->line; }

}  // namespace format
