# Cross toolchain for the 32-bit Windows build.
set(TARN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARN_WINE_BITS 32)
# Floating point in SSE2 registers, as the 64-bit tree has it: x87 code keeps intermediate
# results at 80 bits and rounds them when they are stored, so the same expression could give
# one answer held in a register and another once stored, and the 32-bit programs could read a
# number or compare two differently from the 64-bit ones.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
