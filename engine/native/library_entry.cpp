// libtarn32.so start-up: initialise the engine when the library is loaded.
#include "engine_state.h"

namespace {
__attribute__((constructor)) void tarnLibraryLoad() { tarn::initialiseEngine(); }
}  // namespace
