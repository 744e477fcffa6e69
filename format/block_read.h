// One block of a descriptor's input for the readers of this folder (free
// format and CSV), read so that the program can always stop.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace format {

// Reads up to `size` bytes of `fd` into `buffer`: the count read, 0 at the
// end of the input, or -1 with `error_number` set when the system refuses
// the read. A read(2) that a signal interrupts is repeated unless
// `interrupted` (when given) says the program is stopping; it is asked
// before the read too, because input that never makes a read wait
// (/dev/zero, a FIFO fed without end, a huge file) gives no EINTR. Either
// way the read ends as refused with EINTR.
ssize_t read_block(int fd, char* buffer, std::size_t size, bool (*interrupted)(), int& error_number);

}  // namespace format
