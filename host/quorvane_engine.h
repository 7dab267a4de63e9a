/* The narrow boundary between the Windows host program and the application library (the
 * "engine"). Plain C, so the host needs nothing of the UI toolkit: the host loads the library
 * from its own folder and resolves every function below by name; a library that lacks one of
 * them is refused as broken. Windows are passed as their native handles (HWND) in a void *. */
#ifndef QUORVANE_ENGINE_H
#define QUORVANE_ENGINE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(QUORVANE_ENGINE_BUILD)
#define QUORVANE_ENGINE_API __declspec(dllexport)
#else
#define QUORVANE_ENGINE_API __declspec(dllimport)
#endif
#else
#define QUORVANE_ENGINE_API __attribute__((visibility("default")))
#endif

/* Posted by the application to the host window when it wants that window gone. The host
 * destroys the window from its own message loop, so the window never disappears under a
 * handler of the toolkit that is still running. WM_APP + 0x51. */
#define QUORVANE_HOST_DESTROY_MESSAGE 0x8051u

typedef struct QuorvaneEngine QuorvaneEngine;

typedef struct QuorvaneEngineProject {
    /* UTF-8, absolute: the engine's asset folder ("data\kestrine_assets" beside the host). */
    const char *assetsFolder;
    /* The program's arguments after its path, each UTF-8. */
    int argumentCount;
    const char *const *arguments;
} QuorvaneEngineProject;

/* Starts the application for the project; null when it cannot. */
QUORVANE_ENGINE_API QuorvaneEngine *quorvane_engine_create(const QuorvaneEngineProject *project);

/* Creates the application's root view as a child of the parent window, at the given size in
 * device pixels, and answers its native window; null when the engine refuses. The view stays
 * owned by the engine. */
QUORVANE_ENGINE_API void *quorvane_engine_create_view(QuorvaneEngine *engine, void *parentWindow, int width,
                                                      int height);

/* Offers a message of the host's top-level window to the engine first. Non-zero when the engine
 * handled it; then *result is the window procedure's answer. */
QUORVANE_ENGINE_API int quorvane_engine_handle_top_level_message(QuorvaneEngine *engine, void *window, uint32_t message,
                                                                 uintptr_t wparam, intptr_t lparam, intptr_t *result);

/* The system's fonts changed (WM_FONTCHANGE). */
QUORVANE_ENGINE_API void quorvane_engine_reload_fonts(QuorvaneEngine *engine);

/* The host has just given the process a console; the engine re-binds its output streams. */
QUORVANE_ENGINE_API void quorvane_engine_resync_console(void);

/* Shuts the application down and releases its view; the engine is gone afterwards. */
QUORVANE_ENGINE_API void quorvane_engine_destroy(QuorvaneEngine *engine);

typedef QuorvaneEngine *(*QuorvaneEngineCreateFn)(const QuorvaneEngineProject *);
typedef void *(*QuorvaneEngineCreateViewFn)(QuorvaneEngine *, void *, int, int);
typedef int (*QuorvaneEngineHandleTopLevelMessageFn)(QuorvaneEngine *, void *, uint32_t, uintptr_t, intptr_t,
                                                     intptr_t *);
typedef void (*QuorvaneEngineReloadFontsFn)(QuorvaneEngine *);
typedef void (*QuorvaneEngineResyncConsoleFn)(void);
typedef void (*QuorvaneEngineDestroyFn)(QuorvaneEngine *);

#ifdef __cplusplus
}
#endif

#endif
