/* ZLIB.DLL: Debian's mingw zlib (libz.a) linked whole into a DLL that exports its functions.
   This file only gives the DLL a translation unit of its own. */
int tarnZlibDllMarker;
