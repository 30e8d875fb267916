// Record codecs: run-length ("RL") and zlib ("LZ") compression and RC4 encryption of the
// stored bytes of a record, and the run-time lookup of the compression library.
#pragma once

namespace tarn {

// Looks up compress2, compressBound and uncompress once ("ZLIB.DLL" on Windows, the system
// zlib elsewhere); all three are found or none is kept.
void loadCompressionLibrary();

}  // namespace tarn
