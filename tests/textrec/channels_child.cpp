// A run of its own for the channel tests, as the library sets its channels up once per process:
// with the standard descriptors as the test leaves them it sets the channels up, then runs out
// of memory while it opens its first file, in the directory argv[1]. The report then comes while
// that file is open and not yet a connection, so the report's descriptor must not be the file's.
#include <unistd.h>

#include "tests/harness/run_process.h"
#include "textrec/textrec.h"

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) return 2;
  textrec::close_unit(9);  // sets the channels up and closes nothing
  harness::use_up_memory();
  textrec::open_unit(9, "first");  // a name short enough to need no memory
  return 3;
}
