// winkit_api.h - export marker for the window kit's public functions.
// The explorer program exports the dock-bar and menu functions from its own image: it builds
// the kit with WINKIT_EXPORTS defined. Everything else links the kit as a plain static library.
#pragma once

#ifdef WINKIT_EXPORTS
#define WINKIT_API __declspec(dllexport)
#else
#define WINKIT_API
#endif
