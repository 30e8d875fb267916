// POSIX side of the terminal seam.
#include <unistd.h>

#include "terminal.h"

namespace tarn::tool {

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void useBinaryStandardStreams() {}

}  // namespace tarn::tool
