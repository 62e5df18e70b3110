#include <malloc.h>

#include <csignal>

#include "driver/cli.h"

int main(int argc, char** argv) {
  // Every new malloc heap is mapped read-write whole, so huge pages can back it (see
  // Arena::advise_huge_pages).
  mallopt(M_TOP_PAD, 64 << 20);
  // A write past the file size limit fails with a reason the compiler reports, naming
  // the file, instead of ending the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  return tesk::process_main(argc, argv);
}
