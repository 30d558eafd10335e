/* A C11 program that uses libzopra as its users do: it writes a small
 * animated GIF (its own minimal encoder), reads it back, describes it,
 * optimizes it, checks that the result plays the same and writes it.
 * Usage: c_client FOLDER. Exit status 0 when every check holds. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zopra/zopra.h>

/* Counted by CHECK and turned into the exit status at the end of main. */
static int failures = 0;

/* A failed check is reported and the program goes on, so one run can list several failures. The
   do/while wrapper makes the macro a single statement that takes its semicolon, also under an if. */
#define CHECK(cond)                                                   \
    do {                                                              \
        if (!(cond)) {                                                \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                               \
        }                                                             \
    } while (0)

typedef struct {
    uint8_t bytes[4096];
    size_t size;
} buffer;

static void put(buffer* b, const void* data, size_t n) {
    /* Running out of room stops the program before the copy, so a file is never written with bytes
       missing. */
    if (b->size + n > sizeof b->bytes) abort();
    memcpy(b->bytes + b->size, data, n);
    b->size += n;
}

static void put_byte(buffer* b, unsigned v) {
    const uint8_t byte = (uint8_t)v;
    put(b, &byte, 1);
}

/* LZW data of the pixels (minimum code size 2) that any decoder reads:
 * every pixel a literal 3-bit code, the table cleared every two pixels so
 * that the codes never widen. */
static void put_image_data(buffer* b, const uint8_t* pixels, size_t count) {
    /* 64 pixels, 32 clears and the end code are 97 codes of 3 bits: 291 bits, or 37 bytes. A
       larger picture needs this size checked again. */
    uint8_t packed[512];
    size_t n = 0;
    uint32_t acc = 0;
    unsigned bits = 0;
    size_t i;
#define CODE(c)                                  \
    do {                                         \
        acc |= (uint32_t)(c) << bits;            \
        bits += 3;                               \
        while (bits >= 8) {                      \
            packed[n++] = (uint8_t)(acc & 0xFF); \
            acc >>= 8;                           \
            bits -= 8;                           \
        }                                        \
    } while (0)
    for (i = 0; i < count; ++i) {
        /* With four colours the literals are 0 to 3, clear is 4 and end is 5. After a clear the
           decoder adds at most one entry for two pixels, which is too few to call for 4-bit codes. */
        if (i % 2 == 0) CODE(4); /* clear */
        CODE(pixels[i]);
    }
    CODE(5); /* end */
    /* Codes are packed from the low bit up, and the last byte may be partly filled. The 291 bits
       here leave 3 over, which would lose the end code without this step. */
    if (bits > 0) packed[n++] = (uint8_t)acc;
#undef CODE
    put_byte(b, 2);
    /* GIF carries image data in blocks of at most 255 bytes, each led by its length. A block of
       length zero ends them. */
    for (i = 0; i < n; i += 255) {
        const size_t len = n - i < 255 ? n - i : 255;
        put_byte(b, (unsigned)len);
        put(b, packed + i, len);
    }
    put_byte(b, 0);
}

/* An 8 x 8 animation of three full frames over four colours that differ
 * in one pixel each, looping forever. */
static void write_animation(buffer* b) {
    static const uint8_t palette[12] = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    static const uint8_t loop[19] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                     '2', '.', '0', 3, 1, 0, 0, 0};
    uint8_t pixels[64];
    int frame, i;
    b->size = 0;
    put(b, "GIF89a", 6);
    /* Width and height are 16-bit numbers with the low byte first, so 8 is written as 8, 0. */
    put_byte(b, 8), put_byte(b, 0), put_byte(b, 8), put_byte(b, 0);
    put_byte(b, 0x81); /* global table of 4 entries */
    put_byte(b, 0), put_byte(b, 0);
    put(b, palette, sizeof palette);
    put(b, loop, sizeof loop);
    /* As 7 leaves 1 when divided by 3, this is i % 3: colours 0 to 2 only. Colour 3 is kept for
       the pixels that change. */
    for (i = 0; i < 64; ++i) pixels[i] = (uint8_t)((i * 7) % 3);
    for (frame = 0; frame < 3; ++frame) {
        static const uint8_t gce[8] = {0x21, 0xF9, 4, 0, 10, 0, 0, 0};
        static const uint8_t descriptor[10] = {0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0};
        /* Positions 9, 18 and 27 lie on the diagonal and held colour 0. The pixels are not reset
           between frames, so each frame keeps the earlier marks and differs from the one before in
           a single pixel. */
        pixels[9 * (frame + 1)] = 3;
        put(b, gce, sizeof gce);
        put(b, descriptor, sizeof descriptor);
        put_image_data(b, pixels, sizeof pixels);
    }
    put_byte(b, 0x3B);
}

static int write_file(const char* path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path, "wb");
    int ok = f != NULL && fwrite(data, 1, size, f) == size;
    /* Buffered bytes may reach the disk only on closing, so a failing fclose counts as a failed
       write. */
    if (f && fclose(f) != 0) ok = 0;
    return ok;
}

static size_t read_file(const char* path, uint8_t* data, size_t capacity) {
    FILE* f = fopen(path, "rb");
    size_t n;
    /* A file that cannot be opened reads as size 0, which the size comparison in main then
       reports. */
    if (!f) return 0;
    n = fread(data, 1, capacity, f);
    fclose(f);
    return n;
}

static int on_progress(void* user, int permille) {
    /* Only values from 0 to 1000 are counted, so if all calls were out of range the later check
       for progress would fail. */
    if (permille >= 0 && permille <= 1000) ++*(int*)user;
    return 0;
}

int main(int argc, char** argv) {
    static buffer gif;
    static uint8_t input[4096];
    char in_path[1024], out_path[1024];
    size_t size;
    zopra_info* info = NULL;
    zopra_options* options;
    zopra_result* result = NULL;
    /* Neither yes nor no, so a comparison that never stores its answer cannot pass for equality. */
    int same = -1;
    int progress_calls = 0;

    if (argc != 2) {
        fprintf(stderr, "usage: c_client FOLDER\n");
        return 2;
    }
    snprintf(in_path, sizeof in_path, "%s/c_client_in.gif", argv[1]);
    snprintf(out_path, sizeof out_path, "%s/c_client_out.gif", argv[1]);
    write_animation(&gif);
    CHECK(write_file(in_path, gif.bytes, gif.size));
    size = read_file(in_path, input, sizeof input);
    CHECK(size == gif.size);

    CHECK(strcmp(zopra_version(), ZOPRA_VERSION_STRING) == 0);
    /* Two decimal digits each for minor and patch: a version 1.2.3 would be 10203. */
    CHECK(ZOPRA_VERSION_NUMBER == ZOPRA_VERSION_MAJOR * 10000 + ZOPRA_VERSION_MINOR * 100 + ZOPRA_VERSION_PATCH);

    CHECK(zopra_info_read(NULL, input, size, &info) == ZOPRA_OK);
    CHECK(zopra_info_screen_width(info) == 8 && zopra_info_screen_height(info) == 8);
    CHECK(zopra_info_frame_count(info) == 3);
    CHECK(zopra_info_has_loop(info) == 1 && zopra_info_loop_count(info) == 0);
    CHECK(zopra_info_damage(info) == ZOPRA_OK);
    /* Frames count from 0, so 2 is the last. The delay of 10 is the one written in its control
       block, and -1 stands for no transparent colour. */
    CHECK(zopra_info_frame_delay(info, 2) == 10 && zopra_info_frame_transparent(info, 2) == -1);
    zopra_info_free(info);

    options = zopra_options_new();
    CHECK(options != NULL);
    CHECK(zopra_options_set_method(options, ZOPRA_METHOD_BEST) == ZOPRA_OK);
    CHECK(zopra_options_set_progress(options, on_progress, &progress_calls) == ZOPRA_OK);
    /* One above the limit must be refused. The options stay in use afterwards, and the result
       below still has to play the same. */
    CHECK(zopra_options_set_lossy(options, ZOPRA_LOSSY_MAX + 1) == ZOPRA_ERR_INVALID_ARGUMENT);
    CHECK(zopra_optimize(options, input, size, &result) == ZOPRA_OK);
    CHECK(zopra_result_kind(result) == ZOPRA_OPTIMIZED);
    CHECK(zopra_result_size(result) < size && zopra_result_original_size(result) == size);
    CHECK(strcmp(zopra_result_message(result), "") == 0);
    CHECK(progress_calls > 0);
    CHECK(zopra_same(input, size, zopra_result_data(result), zopra_result_size(result), &same) == ZOPRA_OK);
    CHECK(same == 1);
    CHECK(write_file(out_path, zopra_result_data(result), zopra_result_size(result)));
    /* The data pointer belongs to the result, so this comes after the comparison and the file
       write that use it. */
    zopra_result_free(result);

    /* Cleared so that the checks below see what the failing call stores. Even a failure yields a
       result, with its error and message but no data, and it has to be freed as well. */
    result = NULL;
    CHECK(zopra_optimize(options, (const uint8_t*)"GIF", 3, &result) == ZOPRA_ERR_NOT_GIF);
    CHECK(zopra_result_kind(result) == ZOPRA_FAILED && zopra_result_data(result) == NULL);
    CHECK(strcmp(zopra_error_name(zopra_result_error(result)), "not_gif") == 0);
    CHECK(strlen(zopra_result_message(result)) > 0 && strlen(zopra_strerror(ZOPRA_ERR_NOT_GIF)) > 0);
    zopra_result_free(result);
    zopra_options_free(options);
    /* Freeing NULL must be harmless, as with free itself. */
    zopra_options_free(NULL);
    zopra_result_free(NULL);

    if (failures == 0) printf("libzopra %s: all checks passed\n", zopra_version());
    return failures == 0 ? 0 : 1;
}
