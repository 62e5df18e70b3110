/* map-count: 50,000 kinds of words, "w<(k * 7919) % 50000>x", counted N times in
   all (each word picked by the same pseudo-random numbers as the Tesk version) in a
   table of open addressing with FNV-1a, one lookup per word; then a checksum of the
   counts in the order of the words. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct { size_t bytes; char *data; } Str;
typedef struct { const Str *key; uint64_t hash; int64_t count; } Slot;
typedef struct { Slot *slots; size_t mask, length; } Table;

static uint64_t seed = 42;

static uint64_t next_random(void) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
}

static uint64_t fnv1a(const Str *s) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < s->bytes; i++) h = (h ^ (unsigned char)s->data[i]) * 0x100000001B3ULL;
    return h;
}

static int same(const Str *a, const Str *b) {
    return a->bytes == b->bytes && memcmp(a->data, b->data, a->bytes) == 0;
}

static void grow(Table *t) {
    size_t size = t->slots ? (t->mask + 1) * 2 : 8;
    Slot *slots = calloc(size, sizeof *slots);
    for (size_t i = 0; t->slots && i <= t->mask; i++) {
        if (!t->slots[i].key) continue;
        size_t j = t->slots[i].hash & (size - 1);
        while (slots[j].key) j = (j + 1) & (size - 1);
        slots[j] = t->slots[i];
    }
    free(t->slots);
    t->slots = slots;
    t->mask = size - 1;
}

/* The count of the key, made 0 when it is new: one hash and one probe. */
static int64_t *count_of(Table *t, const Str *key) {
    if (!t->slots || (t->length + 1) * 4 > (t->mask + 1) * 3) grow(t);
    uint64_t h = fnv1a(key);
    size_t i = h & t->mask;
    for (;;) {
        Slot *s = &t->slots[i];
        if (!s->key) {
            s->key = key;
            s->hash = h;
            t->length++;
            return &s->count;
        }
        if (s->hash == h && same(s->key, key)) return &s->count;
        i = (i + 1) & t->mask;
    }
}

static int64_t get(Table *t, const Str *key) {
    if (!t->slots) return 0;
    uint64_t h = fnv1a(key);
    for (size_t i = h & t->mask; t->slots[i].key; i = (i + 1) & t->mask) {
        if (t->slots[i].hash == h && same(t->slots[i].key, key)) return t->slots[i].count;
    }
    return 0;
}

int main(int argc, char **argv) {
    size_t n = argc > 1 ? strtoull(argv[1], NULL, 10) : 200000;
    size_t kinds = argc > 2 ? strtoull(argv[2], NULL, 10) : 50000;
    Str *words = malloc(kinds * sizeof *words);
    char buf[32];
    for (size_t k = 0; k < kinds; k++) {
        int len = snprintf(buf, sizeof buf, "w%zux", (k * 7919) % kinds);
        words[k].bytes = (size_t)len;
        words[k].data = malloc((size_t)len + 1);
        memcpy(words[k].data, buf, (size_t)len + 1);
    }
    Table counts = {0};
    for (size_t i = 0; i < n; i++) ++*count_of(&counts, &words[next_random() % kinds]);
    uint64_t check = 0;
    for (size_t k = 0; k < kinds; k++) check = check * 1000003 + (uint64_t)get(&counts, &words[k]);
    printf("kinds %zu check %llu\n", counts.length, (unsigned long long)check);
    return 0;
}
