/* string-fill: short strings, each its own malloc'd block (length and bytes, as a
   Tesk String), appended to an array grown with realloc, then their bytes counted. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct { size_t len; char bytes[]; } Str;
typedef struct { Str **items; size_t len, cap; } Array;

static Str *make(size_t i) {
    char buf[32];
    int n = snprintf(buf, sizeof buf, "item%zu", i);
    Str *s = malloc(sizeof(Str) + (size_t)n + 1);
    if (!s) { fprintf(stderr, "out of memory\n"); exit(1); }
    s->len = (size_t)n;
    memcpy(s->bytes, buf, (size_t)n + 1);
    return s;
}

static void append(Array *a, Str *s) {
    if (a->len == a->cap) {
        a->cap = a->cap ? a->cap * 2 : 4;
        a->items = realloc(a->items, a->cap * sizeof(Str *));
        if (!a->items) { fprintf(stderr, "out of memory\n"); exit(1); }
    }
    a->items[a->len++] = s;
}

int main(int argc, char **argv) {
    size_t n = argc > 1 ? (size_t)atoll(argv[1]) : 20000;
    Array a = {0};
    for (size_t i = 0; i < n; i++) append(&a, make(i));
    size_t bytes = 0;
    for (size_t i = 0; i < a.len; i++) bytes += a.items[i]->len;
    printf("%zu %zu %s %s %s\n", a.len, bytes, a.items[0]->bytes, a.items[n / 2]->bytes, a.items[n - 1]->bytes);
    for (size_t i = 0; i < a.len; i++) free(a.items[i]);
    free(a.items);
    return 0;
}
