/* libzopra: Zopra's GIF optimizer as a C library.
 *
 * Makes GIF files smaller without changing how they play, with the engine
 * of zopra-cli: zopra_optimize gives, for the same options, exactly the
 * bytes that "zopra-cli optimize [OPTIONS] -" writes. Also reads a GIF's
 * outline (screen, loop, frames) without decoding its pixels, and tells
 * whether two GIFs play the same.
 *
 * Conventions
 * - Every object is opaque and made by a zopra_*_new or by a call that
 *   gives it through an out-parameter; the caller frees it with its
 *   zopra_*_free (each accepts NULL). Strings and bytes an object gives
 *   belong to it and live until it is freed.
 * - Calls that can fail return zopra_error (ZOPRA_OK, 0, on success).
 *   Details of a failure travel with the object given back (for example
 *   zopra_result_message): the library keeps no state between calls, global
 *   or per thread.
 * - Any number of threads may call at once. An options object may be shared
 *   by calls on several threads while none of them changes it; a zopra_stop
 *   may be requested from any thread. Other objects are used by one thread
 *   at a time.
 * - Nothing is thrown or aborted across this interface; memory that runs
 *   out is ZOPRA_ERR_OUT_OF_MEMORY.
 */
#ifndef ZOPRA_ZOPRA_H
#define ZOPRA_ZOPRA_H

#include <stddef.h>
#include <stdint.h>

#include "zopra/zopra_version.h"

#if defined(__GNUC__)
#define ZOPRA_API __attribute__((visibility("default")))
#else
#define ZOPRA_API
#endif

/* In C++ the enumerations take every int, as in C, so that any value a
 * caller passes is a value of its type. */
#ifdef __cplusplus
#define ZOPRA_ENUM_INT : int
#else
#define ZOPRA_ENUM_INT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Errors ------------------------------------------------------------
 * One kind per failure Zopra knows; the values never change, new kinds get
 * new numbers. zopra_error_name gives the kind's stable snake-case name
 * (the "kind" of zopra-cli's JSON report), zopra_strerror the text users
 * see. Kinds of file and folder handling do not arise from these calls but
 * are listed so that the numbers stay those of every Zopra report. */
typedef enum zopra_error ZOPRA_ENUM_INT {
    ZOPRA_OK = 0,
    /* reading a file */
    ZOPRA_ERR_NO_SUCH_FILE = 1,
    ZOPRA_ERR_CANNOT_OPEN = 2,
    ZOPRA_ERR_NOT_REGULAR = 3,
    ZOPRA_ERR_NOT_OPEN = 4,
    ZOPRA_ERR_FILE_TOO_LARGE = 5,
    ZOPRA_ERR_READ_FAILED = 6,
    ZOPRA_ERR_CHANGED_WHILE_READ = 7,
    ZOPRA_ERR_EMPTY_FILE = 8,
    /* writing a file */
    ZOPRA_ERR_EXISTS = 9,
    ZOPRA_ERR_WRITE_FAILED = 10,
    ZOPRA_ERR_READ_ONLY = 11,
    ZOPRA_ERR_HARD_LINKS = 12,
    ZOPRA_ERR_TARGET_IS_LINK = 13,
    ZOPRA_ERR_SYMBOLIC_LINK = 14,
    ZOPRA_ERR_CHANGED = 15,
    /* GIF data */
    ZOPRA_ERR_NOT_GIF = 16,           /* no GIF87a/GIF89a header */
    ZOPRA_ERR_DAMAGED = 17,           /* damage other decoders treat otherwise */
    ZOPRA_ERR_LZW_END_CODE = 18,      /* image data ends before its last pixel */
    ZOPRA_ERR_LZW_OUT_OF_DATA = 19,   /* image data ends before its last pixel */
    ZOPRA_ERR_LZW_BAD_CODE = 20,      /* a code past the next free table entry */
    ZOPRA_ERR_LZW_BAD_CODE_SIZE = 21, /* a minimum code size above 8 */
    ZOPRA_ERR_NOT_INDEXED = 22,
    ZOPRA_ERR_CANNOT_ENCODE = 23,
    ZOPRA_ERR_PLAYS_DIFFERENTLY = 24, /* pixels beyond the colour table */
    ZOPRA_ERR_BEYOND_LIMITS = 25,     /* valid, but more frames or pixels than Zopra reads */
    /* video */
    ZOPRA_ERR_NOT_VIDEO = 26,
    ZOPRA_ERR_VIDEO_UNREADABLE = 27,
    ZOPRA_ERR_TOO_LARGE_FOR_GIF = 28,
    /* batch runs */
    ZOPRA_ERR_FOLDER_UNUSABLE = 29,
    ZOPRA_ERR_LISTED_TWICE = 30,
    ZOPRA_ERR_ONTO_ITSELF = 31,
    ZOPRA_ERR_SAME_DESTINATION = 32,
    ZOPRA_ERR_CANNOT_READ = 33,
    ZOPRA_ERR_TOO_LARGE = 34,           /* more than the memory limit */
    ZOPRA_ERR_OPTIMIZATION_FAILED = 35,
    ZOPRA_ERR_DIFFERS = 36,             /* a result played differently */
    ZOPRA_ERR_TOO_LARGE_TO_VERIFY = 37, /* too large to play side by side */
    ZOPRA_ERR_CANNOT_BACKUP = 38,
    ZOPRA_ERR_CANNOT_REPLACE = 39,
    ZOPRA_ERR_CANNOT_WRITE_RESULT = 40,
    /* anywhere */
    ZOPRA_ERR_OUT_OF_MEMORY = 41,
    ZOPRA_ERR_CANCELLED = 42,         /* a stop was asked for */
    ZOPRA_ERR_INVALID_ARGUMENT = 43,  /* a null pointer or a value out of range */
    ZOPRA_ERR_INTERNAL_ERROR = 44
} zopra_error;

/* The text users see for a kind ("not a GIF file"); "" for ZOPRA_OK,
 * "unknown error" for a value that is no kind. Static storage. */
ZOPRA_API const char* zopra_strerror(zopra_error error);
/* The kind's stable snake-case name ("not_gif", "none" for ZOPRA_OK,
 * "unknown" for a value that is no kind). Static storage. */
ZOPRA_API const char* zopra_error_name(zopra_error error);

/* ---- Version ------------------------------------------------------------
 * The library's version ("0.1.0"), which may be newer than the header's
 * ZOPRA_VERSION_STRING. Static storage. */
ZOPRA_API const char* zopra_version(void);

/* ---- Stop requests ------------------------------------------------------
 * A flag that stops the calls given it (through zopra_options_set_stop)
 * within a moment; they then fail with ZOPRA_ERR_CANCELLED. Request it from
 * any thread. A requested flag stays requested. */
typedef struct zopra_stop zopra_stop;

ZOPRA_API zopra_stop* zopra_stop_new(void); /* NULL when memory ran out */
ZOPRA_API void zopra_stop_request(zopra_stop* stop);
ZOPRA_API int zopra_stop_requested(const zopra_stop* stop);
/* Only once no call uses it any more. */
ZOPRA_API void zopra_stop_free(zopra_stop* stop);

/* ---- Options ------------------------------------------------------------ */
typedef enum zopra_method ZOPRA_ENUM_INT {
    ZOPRA_METHOD_MBR = 0,  /* minimum bounding rectangle (the default) */
    ZOPRA_METHOD_DIFF = 1, /* frame differencing */
    ZOPRA_METHOD_BEST = 2, /* both, the smaller result */
    ZOPRA_METHOD_MAX = 3   /* maximum compression: best, the animation
                              rebuilt, and searching encoders */
} zopra_method;

/* The largest bound of zopra_options_set_lossy: the RGB distance from
 * black to white, rounded up. */
#define ZOPRA_LOSSY_MAX 442

/* The progress of one call: permille rises from 0 toward 1000. Called on
 * the thread that made the call, never after the call returned. A non-zero
 * return asks the call to stop (it then fails with ZOPRA_ERR_CANCELLED). */
typedef int (*zopra_progress_fn)(void* user, int permille);

typedef struct zopra_options zopra_options;

/* Options with zopra-cli's defaults: method MBR, no LZW compatibility
 * tables, lossless, results verified, second palette pass on, interlacing
 * removed, comments kept, memory limit half the machine's memory, no
 * progress, no stop flag. NULL when memory ran out. */
ZOPRA_API zopra_options* zopra_options_new(void);
ZOPRA_API void zopra_options_free(zopra_options* options);

/* Each setter fails with ZOPRA_ERR_INVALID_ARGUMENT (changing nothing) for
 * NULL options or a value out of range; flags take 0 for off, anything
 * else for on. */
ZOPRA_API zopra_error zopra_options_set_method(zopra_options* options, zopra_method method);
/* With ZOPRA_METHOD_MAX: string tables that very old decoders read safely
 * (capped at 4,093 entries, cleared when full); --lzw-compat. */
ZOPRA_API zopra_error zopra_options_set_lzw_compat(zopra_options* options, int on);
/* 0: lossless (the default). 1 to ZOPRA_LOSSY_MAX: a result may also move
 * each pixel of every picture up to this RGB distance (Euclidean, 0-255 a
 * channel); --lossy. */
ZOPRA_API zopra_error zopra_options_set_lossy(zopra_options* options, unsigned bound);
/* Play each result against the original before keeping it (on by
 * default); off is --no-verify. */
ZOPRA_API zopra_error zopra_options_set_verify(zopra_options* options, int on);
/* The second palette pass (on by default); off is --no-second-palette. */
ZOPRA_API zopra_error zopra_options_set_second_palette(zopra_options* options, int on);
/* Keep interlaced frames interlaced (off by default); --keep-interlace. */
ZOPRA_API zopra_error zopra_options_set_keep_interlace(zopra_options* options, int on);
/* Leave comment extensions out of results (off by default). */
ZOPRA_API zopra_error zopra_options_set_remove_comments(zopra_options* options, int on);
/* The memory in bytes a call may take; a file that needs more fails with
 * ZOPRA_ERR_TOO_LARGE before anything is decoded. 0: half the machine's
 * memory (the default). */
ZOPRA_API zopra_error zopra_options_set_memory_limit(zopra_options* options, uint64_t bytes);
/* NULL fn: no progress. */
ZOPRA_API zopra_error zopra_options_set_progress(zopra_options* options, zopra_progress_fn fn, void* user);
/* Not owned: the flag must outlive the calls made with these options. NULL:
 * none. */
ZOPRA_API zopra_error zopra_options_set_stop(zopra_options* options, zopra_stop* stop);

/* ---- Optimizing ---------------------------------------------------------- */
typedef enum zopra_kind ZOPRA_ENUM_INT {
    ZOPRA_FAILED = 0,    /* see zopra_result_error and zopra_result_message */
    ZOPRA_OPTIMIZED = 1, /* a smaller result that plays the same */
    ZOPRA_SKIPPED = 2,   /* no result was smaller: the data is the input's */
    ZOPRA_LOSSY = 3      /* a smaller result within the lossy bound */
} zopra_kind;

typedef struct zopra_result zopra_result;

/* Optimizes the GIF in data[0..size) with options (NULL: the defaults).
 * *out always gets a result, also when the call fails (it then carries the
 * error and its message); it is NULL only when out is NULL or memory ran
 * out for the result itself. Returns the result's error. The input is only
 * read, and may be freed as soon as the call returns. */
ZOPRA_API zopra_error zopra_optimize(const zopra_options* options, const uint8_t* data, size_t size,
                                     zopra_result** out);

ZOPRA_API zopra_kind zopra_result_kind(const zopra_result* result);
/* ZOPRA_OK, or why the call failed. */
ZOPRA_API zopra_error zopra_result_error(const zopra_result* result);
/* The failure in words ("damaged file, not optimized: ..."); "" on
 * success. */
ZOPRA_API const char* zopra_result_message(const zopra_result* result);
/* The GIF to keep: the smaller result (OPTIMIZED, LOSSY), or a copy of the
 * input (SKIPPED), so that it can always be written out as it is. Nothing
 * (NULL, 0) for a failure. */
ZOPRA_API const uint8_t* zopra_result_data(const zopra_result* result);
ZOPRA_API size_t zopra_result_size(const zopra_result* result);
ZOPRA_API size_t zopra_result_original_size(const zopra_result* result);
/* The smallest result made, also when it was not smaller (SKIPPED); 0 when
 * none was made. */
ZOPRA_API size_t zopra_result_smallest_size(const zopra_result* result);
/* The frame optimization the result comes from: ZOPRA_METHOD_MBR or
 * ZOPRA_METHOD_DIFF (rebuilt and lossy results count as DIFF); -1 when no
 * result was made. */
ZOPRA_API int zopra_result_method(const zopra_result* result);
ZOPRA_API void zopra_result_free(zopra_result* result);

/* ---- Files in place -----------------------------------------------------
 * Optimizes files where they lie, replacing each with its result, exactly as
 * "zopra-cli optimize [OPTIONS] FILE..." does with the files named on its
 * command line: a result is kept only when it is smaller and plays the same
 * (or, with a lossy bound, within it); it is written to a temporary file
 * beside the original and renamed over it, so that a file is either whole
 * and old or whole and new; a symbolic link, a file with other hard links
 * and a read-only file are left alone, and so is a file that changed while
 * it was optimized (its size, time or bytes differ from what was read). The
 * progress callback is not called; a stop ends the run, leaving the files
 * not yet done as they were (ZOPRA_ERR_CANCELLED). */
typedef struct zopra_run zopra_run;

/* Files a run of zopra_optimize_files works on at once (at least 1; 1 by
 * default). */
ZOPRA_API zopra_error zopra_options_set_jobs(zopra_options* options, int jobs);

/* What runs of zopra_optimize_files remember (off by default): NULL or ""
 * nothing; "xattr" each file's extended attribute user.zopra.state;
 * anything else (but "-") the path of a record file, which runs at the same
 * time may share. A file unchanged since a run with the same settings and
 * state is read and hashed, not decoded, and reported skipped. */
ZOPRA_API zopra_error zopra_options_set_state(zopra_options* options, const char* state);

/* Runs the count files paths names (each a non-empty path). Fails only
 * for invalid arguments or memory that ran out (*out NULL then); each file's
 * own failure is in the run. */
ZOPRA_API zopra_error zopra_optimize_files(const zopra_options* options, const char* const* paths, size_t count,
                                           zopra_run** out);
ZOPRA_API size_t zopra_run_count(const zopra_run* run);
/* ZOPRA_OPTIMIZED, ZOPRA_LOSSY, ZOPRA_SKIPPED, or ZOPRA_FAILED (a failure,
 * or a file a stop kept from its work: zopra_run_error tells). */
ZOPRA_API zopra_kind zopra_run_kind(const zopra_run* run, size_t index);
ZOPRA_API zopra_error zopra_run_error(const zopra_run* run, size_t index);
/* The file's record as zopra-cli's --report json prints it: one JSON object
 * (path, status, original_bytes, result_bytes, method, error, seconds),
 * without a line end. */
ZOPRA_API const char* zopra_run_report(const zopra_run* run, size_t index);
/* What went wrong with the run's state (it could not be read or written,
 * the file system keeps no extended attributes), "" when nothing did. */
ZOPRA_API const char* zopra_run_state_problem(const zopra_run* run);
ZOPRA_API void zopra_run_free(zopra_run* run);

/* The memory in bytes optimizing data[0..size) with options is planned to
 * take (what zopra_options_set_memory_limit and zopra-cli's memory budget
 * are measured against), read from the GIF's structure without decoding
 * its pixels; 0 for bytes that are no GIF. */
ZOPRA_API zopra_error zopra_memory_need(const zopra_options* options, const uint8_t* data, size_t size,
                                        uint64_t* need);

/* ---- Outline ------------------------------------------------------------
 * A GIF's screen, loop and frames, read without keeping any pixels (the
 * image data is decoded into nothing, to find where it is damaged). */
typedef struct zopra_info zopra_info;

/* Reads the outline of data[0..size) within the memory limit of options
 * (NULL: the defaults). A damaged file, or one past what Zopra reads, still
 * gives an outline (see zopra_info_damage). Fails (with *out NULL) for
 * bytes that are no GIF (ZOPRA_ERR_NOT_GIF, ZOPRA_ERR_EMPTY_FILE), more than
 * the memory limit (ZOPRA_ERR_TOO_LARGE), a stop flag of options requested
 * before the call (ZOPRA_ERR_CANCELLED; the outline is read in one go) or
 * memory that ran out. */
ZOPRA_API zopra_error zopra_info_read(const zopra_options* options, const uint8_t* data, size_t size,
                                      zopra_info** out);
ZOPRA_API void zopra_info_free(zopra_info* info);

ZOPRA_API int zopra_info_screen_width(const zopra_info* info);
ZOPRA_API int zopra_info_screen_height(const zopra_info* info);
/* 1 when the file has a loop extension, 0 when it has none (it plays once). */
ZOPRA_API int zopra_info_has_loop(const zopra_info* info);
/* With a loop extension: 0 for forever, otherwise the count it holds. */
ZOPRA_API int zopra_info_loop_count(const zopra_info* info);
/* Entries of the global colour table; 0 when there is none. */
ZOPRA_API int zopra_info_global_palette_entries(const zopra_info* info);
/* The frames described below (at most 32,767). */
ZOPRA_API int zopra_info_frame_count(const zopra_info* info);
/* Every image the file holds, also those past what Zopra reads. */
ZOPRA_API uint64_t zopra_info_declared_frames(const zopra_info* info);
/* ZOPRA_OK; ZOPRA_ERR_BEYOND_LIMITS for a valid file past what Zopra reads
 * (its later frames are not described); or the kind of the first damage
 * found: ZOPRA_ERR_LZW_END_CODE, _OUT_OF_DATA, _BAD_CODE or _BAD_CODE_SIZE
 * in a frame's image data, ZOPRA_ERR_DAMAGED elsewhere (zopra_optimize
 * fails with ZOPRA_ERR_DAMAGED for any of them). */
ZOPRA_API zopra_error zopra_info_damage(const zopra_info* info);
/* The damage or limit in words; "" when there is none. */
ZOPRA_API const char* zopra_info_damage_message(const zopra_info* info);

/* Frame index runs from 0 to zopra_info_frame_count() - 1; out of range,
 * each gives 0 (zopra_info_frame_transparent -1). */
ZOPRA_API int zopra_info_frame_left(const zopra_info* info, int index);
ZOPRA_API int zopra_info_frame_top(const zopra_info* info, int index);
ZOPRA_API int zopra_info_frame_width(const zopra_info* info, int index);
ZOPRA_API int zopra_info_frame_height(const zopra_info* info, int index);
/* In hundredths of a second, as stored. */
ZOPRA_API int zopra_info_frame_delay(const zopra_info* info, int index);
/* The disposal method as stored (0 to 7). */
ZOPRA_API int zopra_info_frame_disposal(const zopra_info* info, int index);
/* The transparent colour index, -1 when the frame has none. */
ZOPRA_API int zopra_info_frame_transparent(const zopra_info* info, int index);
/* Entries of the frame's local colour table; 0 when it uses the global one. */
ZOPRA_API int zopra_info_frame_local_palette_entries(const zopra_info* info, int index);
ZOPRA_API int zopra_info_frame_interlaced(const zopra_info* info, int index);

/* ---- Playback comparison ------------------------------------------------
 * Sets *same to 1 when the two GIFs play the same: every picture, how long
 * it shows and the loop count, under every way browsers read them (canvas
 * size, disposals 4 to 7); 0 otherwise. Comment extensions do not count.
 * Fails, leaving *same as it was, for bytes that are no GIF, a file that is
 * damaged or past what Zopra reads (its kind), pictures too large to
 * compare (ZOPRA_ERR_TOO_LARGE_TO_VERIFY) or memory that ran out. */
ZOPRA_API zopra_error zopra_same(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size, int* same);

#ifdef __cplusplus
}
#endif

#endif /* ZOPRA_ZOPRA_H */
