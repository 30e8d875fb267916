// Finds the compression library at start-up. Without it the LZW method is unsupported and
// everything else works.
#include <cstdlib>

#include "codecs.h"
#include "engine.h"

namespace tarn {

void loadCompressionLibrary() {
    EngineState& s = engine();
    std::vector<std::string> names = platform::compressionLibraryNames();
    // Test seam: TARN_ZLIB_NAME replaces the library names, so that a test can run the engine
    // in a process where the library cannot be found (a name that does not exist).
    if (const char* name = std::getenv("TARN_ZLIB_NAME")) names = {name};
    for (const std::string& name : names) {
        void* library = platform::loadLibrary(name);
        if (!library) continue;
        auto c2 = reinterpret_cast<ZlibCompress2>(platform::librarySymbol(library, "compress2"));
        auto cb = reinterpret_cast<ZlibCompressBound>(platform::librarySymbol(library, "compressBound"));
        auto un = reinterpret_cast<ZlibUncompress>(platform::librarySymbol(library, "uncompress"));
        if (c2 && cb && un) {
            s.compress2 = c2;
            s.compressBound = cb;
            s.uncompress = un;
            return;
        }
    }
}

}  // namespace tarn
