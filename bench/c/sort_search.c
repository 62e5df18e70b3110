/* sort-search: an array of pseudo-random numbers sorted with the Tesk library's
   algorithm (bottom-up merge sort through a second array, stable), then searched by
   bisection, every read checked as the Tesk library checks it. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct { int64_t *data; size_t length, capacity; } Array;

static uint64_t seed = 42;

static uint64_t next_random(void) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
}

static void index_panic(size_t index, size_t length) {
    fprintf(stderr, "panic: index out of range: %zu (length %zu)\n", index, length);
    exit(1);
}

/* Capacity below 4 becomes 4, otherwise it doubles; the old items are copied into a fresh block. */
static void append(Array *a, int64_t item) {
    if (a->length == a->capacity) {
        size_t size = a->capacity < 4 ? 4 : a->capacity * 2;
        int64_t *data = malloc(size * sizeof *data);
        if (a->length) memcpy(data, a->data, a->length * sizeof *data);
        free(a->data);
        a->data = data;
        a->capacity = size;
    }
    a->data[a->length++] = item;
}

static int64_t at(const Array *a, size_t index) {
    if (index >= a->length) index_panic(index, a->length);
    return a->data[index];
}

/* Bottom-up merge: each pass merges neighbouring runs of `width` from `from` into `to`, then the
   two buffers swap roles. n = 5 takes widths 1, 2 and 4, an odd number of passes, so the result
   ends in tmp. */
static void sort(Array *a) {
    size_t n = a->length;
    if (n < 2) return;
    int64_t *tmp = malloc(n * sizeof *tmp);
    int64_t *from = a->data, *to = tmp;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n;) {
            /* mid and hi are clamped to n. A final run with an empty right half is copied across
               unchanged. */
            size_t mid = lo + width < n ? lo + width : n;
            size_t hi = mid + width < n ? mid + width : n;
            size_t i = lo, j = mid;
            for (size_t k = lo; k < hi; k++) {
                /* The left item is taken when the right run is used up or its head is not smaller,
                   so equal items keep their order (stable). */
                if (i < mid && (j >= hi || !(from[j] < from[i])))
                    to[k] = from[i++];
                else
                    to[k] = from[j++];
            }
            lo = hi;
        }
        int64_t *swap = from;
        from = to;
        to = swap;
    }
    /* After an even number of passes the result is already in a->data and no copy is needed. */
    if (from != a->data) memcpy(a->data, from, n * sizeof *from);
    free(tmp);
}

/* The first position whose item is not below `key` (the length when there is none). */
static size_t lower_bound(const Array *a, int64_t key) {
    size_t lo = 0, hi = a->length;
    while (lo < hi) {
        /* mid is always below hi, which is at most the length, so at never panics here. */
        size_t mid = (lo + hi) / 2;
        if (at(a, mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int main(int argc, char **argv) {
    size_t n = argc > 1 ? strtoull(argv[1], NULL, 10) : 20000;
    size_t searches = n * 2;
    Array a = {0};
    for (size_t i = 0; i < n; i++) append(&a, (int64_t)(next_random() % 1000000000));
    sort(&a);
    long found = 0;
    size_t positions = 0;
    for (size_t q = 0; q < searches; q++) {
        int64_t key = (int64_t)(next_random() % 1000000000);
        size_t pos = lower_bound(&a, key);
        /* pos may equal the length when every item is below key, so it is tested before reading. */
        if (pos < a.length && at(&a, pos) == key) found++;
        positions += pos;
    }
    /* Needs n of at least 1: on an empty array, at(&a, 0) panics. */
    printf("first %lld last %lld found %ld positions %zu\n", (long long)at(&a, 0),
           (long long)at(&a, a.length - 1), found, positions);
    return 0;
}
