// Finds the compression library at start-up. Without it the LZW method is unsupported and
// everything else works.
#include "codecs.h"
#include "engine.h"

namespace tarn {

void loadCompressionLibrary() {
    EngineState& s = engine();
    for (const std::string& name : platform::compressionLibraryNames()) {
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
