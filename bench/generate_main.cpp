// velmora-generate FILE [SETS [MIN [MAX [SEED]]]]: writes a generated input
// data file (defaults: 20000 data sets of 10 to 100 entries, the benchmark seed).
#include <cstdio>
#include <cstdlib>

#include "bench/generate.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velmora-generate FILE [SETS [MIN [MAX [SEED]]]]\n");
    return 2;
  }
  bench::GenerateOptions o;
  if (argc > 2) o.data_sets = std::atoi(argv[2]);
  if (argc > 3) o.min_entries = std::atoi(argv[3]);
  if (argc > 4) o.max_entries = std::atoi(argv[4]);
  if (argc > 5) o.seed = std::strtoull(argv[5], nullptr, 10);
  if (o.data_sets < 1 || o.min_entries < 0 || o.max_entries < o.min_entries || o.max_entries > 2500) {
    std::fprintf(stderr, "velmora-generate: need SETS >= 1 and 0 <= MIN <= MAX <= 2500\n");
    return 2;
  }
  if (!bench::write_input(argv[1], o)) {
    std::fprintf(stderr, "velmora-generate: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
