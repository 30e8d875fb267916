// The compression library (zlib), looked up at run time when the engine starts: "ZLIB.DLL" on
// Windows, the system zlib elsewhere. Without it the zlib method is unsupported and everything
// else works.
#pragma once

namespace tarn {

using ZlibCompress2 = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long, int);
using ZlibCompressBound = unsigned long (*)(unsigned long);
using ZlibUncompress = int (*)(unsigned char*, unsigned long*, const unsigned char*, unsigned long);

struct ZlibFunctions {
    ZlibCompress2 compress2 = nullptr;
    ZlibCompressBound compressBound = nullptr;
    ZlibUncompress uncompress = nullptr;
};

// Looks up compress2, compressBound and uncompress once; all three are found or none is kept.
void loadCompressionLibrary();
// The functions found (all null when the library is missing).
const ZlibFunctions& zlibFunctions();
bool compressionAvailable();

}  // namespace tarn
