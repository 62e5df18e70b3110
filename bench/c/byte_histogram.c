/* byte-histogram: bytes appended to a growable buffer, then counted into a growable
   array indexed by the byte, every access checked as the Tesk library checks it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct { uint8_t *data; size_t length, capacity; } Buffer;
typedef struct { uint64_t *data; size_t length, capacity; } Array;

static void index_panic(size_t index, size_t length) {
    fprintf(stderr, "panic: index out of range: %zu (length %zu)\n", index, length);
    exit(1);
}

/* Grows only when fewer than `more` bytes are free. The new size is the largest of double the
   capacity, 16, and exactly length + more, so capacity 0 with more 1 gives 16. The old bytes are
   copied into a fresh block. */
static void buffer_reserve(Buffer *b, size_t more) {
    if (more <= b->capacity - b->length) return;
    size_t size = b->capacity * 2;
    if (size < 16) size = 16;
    if (size < b->length + more) size = b->length + more;
    uint8_t *data = malloc(size);
    if (b->length) memcpy(data, b->data, b->length);
    free(b->data);
    b->data = data;
    b->capacity = size;
}

static void append_byte(Buffer *b, uint8_t byte) {
    buffer_reserve(b, 1);
    b->data[b->length++] = byte;
}

static uint8_t buffer_at(const Buffer *b, size_t index) {
    if (index >= b->length) index_panic(index, b->length);
    return b->data[index];
}

static void array_append(Array *a, uint64_t item) {
    if (a->length == a->capacity) {
        /* Capacity below 4 becomes 4, otherwise it doubles: 4, 8, 16 and so on. */
        size_t size = a->capacity < 4 ? 4 : a->capacity * 2;
        uint64_t *data = malloc(size * sizeof *data);
        if (a->length) memcpy(data, a->data, a->length * sizeof *data);
        free(a->data);
        a->data = data;
        a->capacity = size;
    }
    a->data[a->length++] = item;
}

static uint64_t array_at(const Array *a, size_t index) {
    if (index >= a->length) index_panic(index, a->length);
    return a->data[index];
}

static void array_put(Array *a, size_t index, uint64_t item) {
    if (index >= a->length) index_panic(index, a->length);
    a->data[index] = item;
}

int main(int argc, char **argv) {
    size_t n = argc > 1 ? strtoull(argv[1], NULL, 10) : 100000;
    /* Capacity starts at n, so the n appends below never regrow. When n is 0, one byte is
       allocated but capacity stays 0. */
    Buffer b = {malloc(n ? n : 1), 0, n};
    /* The byte pattern: i = 13 gives 13*7 + 13/13 = 92. */
    for (size_t i = 0; i < n; i++) append_byte(&b, (uint8_t)((i * 7 + i / 13) & 255));
    /* Length 0 with capacity 256: the 256 zero appends fill a count for every byte value without
       regrowing, so any uint8_t passes the checks of array_at and array_put. */
    Array counts = {malloc(256 * sizeof(uint64_t)), 0, 256};
    for (size_t k = 0; k < 256; k++) array_append(&counts, 0);
    for (int rounds = 0; rounds < 5; rounds++) {
        for (size_t j = 0; j < n; j++) {
            uint8_t c = buffer_at(&b, j);
            /* The count is read, then written back. Each of the 5 rounds adds n to the sum of all
               counts. */
            array_put(&counts, c, array_at(&counts, c) + 1);
        }
    }
    printf("%llu %llu %llu\n", (unsigned long long)array_at(&counts, 0),
           (unsigned long long)array_at(&counts, 255), (unsigned long long)array_at(&counts, 77));
    return 0;
}
