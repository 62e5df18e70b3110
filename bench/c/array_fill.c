/* array-fill: numbers appended one by one to an array grown by doubling with realloc,
   then summed ten times with the bounds check that Tesk's indexing makes. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct { int64_t *items; size_t len, cap; } Array;

static void index_panic(size_t index, size_t length) {
    fprintf(stderr, "panic: index out of range: %zu (length %zu)\n", index, length);
    exit(1);
}

static void append(Array *a, int64_t v) {
    if (a->len == a->cap) {
        a->cap = a->cap ? a->cap * 2 : 4;
        a->items = realloc(a->items, a->cap * sizeof(int64_t));
        if (!a->items) { fprintf(stderr, "out of memory\n"); exit(1); }
    }
    a->items[a->len++] = v;
}

static int64_t at(const Array *a, size_t i) {
    if (i >= a->len) index_panic(i, a->len);
    return a->items[i];
}

static void fill(Array *a, int64_t n) {
    for (int64_t i = 0; i < n; i++) append(a, (i * 7919) % 10007);
}

int main(int argc, char **argv) {
    int64_t n = argc > 1 ? atoll(argv[1]) : 100000;
    Array a = {0};
    fill(&a, n);
    int64_t total = 0;
    for (int r = 0; r < 10; r++)
        for (size_t i = 0; i < a.len; i++) total += at(&a, i);
    printf("%lld\n", (long long)total);
    free(a.items);
    return 0;
}
