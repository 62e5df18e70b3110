/* word-count: the words of a generated text counted in a hash table laid out as the
   Tesk library's HashMap (entries in insertion order in parallel key, value and hash
   arrays; a table of u32 slots probed linearly, doubled at 3/4 full) with the same
   hash function; each word is looked up, then stored, as `counts[w] = counts[w] + 1`
   does. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct { uint64_t bytes; char *data; } Str;

typedef struct {
    Str *keys;
    int64_t *values;
    uint32_t *hashes;
    uint32_t *slots;
    size_t length, used, mask;
} Map;

static uint64_t seed = 42;

static uint64_t next_random(void) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
}

/* The library's hash of bytes, with a fixed seed. */
static uint64_t hash_bytes(const char *data, size_t length) {
    uint64_t h = 0x2545F4914F6CDD1DULL;
    const uint64_t k = 0x9E3779B97F4A7C15ULL;
    h ^= length * k;
    uint64_t word = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        memcpy(&word, data + i, 8);
        h = (h ^ word) * k;
        h ^= h >> 29;
    }
    if (i < length) {
        word = 0;
        memcpy(&word, data + i, length - i);
        h = (h ^ word) * k;
        h ^= h >> 29;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return h;
}

static uint32_t key_hash(Str key) {
    uint64_t h = hash_bytes(key.data, key.bytes) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 32;
    uint32_t small = (uint32_t)h;
    return small ? small : 1;
}

static int same(Str a, Str b) { return a.bytes == b.bytes && memcmp(a.data, b.data, a.bytes) == 0; }

/* Slot of the key, or the empty slot that ends its probe; *found tells which. */
static size_t find(const Map *m, Str key, uint32_t h, int *found) {
    *found = 0;
    if (!m->slots) return 0;
    size_t slot = h & m->mask;
    for (;;) {
        uint32_t mark = m->slots[slot];
        if (mark == 0) return slot;
        size_t e = mark - 1;
        if (m->hashes[e] == h && same(m->keys[e], key)) {
            *found = 1;
            return slot;
        }
        slot = (slot + 1) & m->mask;
    }
}

static void rebuild(Map *m, size_t slots) {
    size_t room = slots / 4 * 3;
    Str *keys = calloc(room, sizeof *keys);
    int64_t *values = calloc(room, sizeof *values);
    uint32_t *hashes = calloc(room, sizeof *hashes);
    uint32_t *index = calloc(slots, sizeof *index);
    size_t mask = slots - 1;
    for (size_t e = 0; e < m->used; e++) {
        uint32_t h = m->hashes[e];
        keys[e] = m->keys[e];
        values[e] = m->values[e];
        hashes[e] = h;
        size_t slot = h & mask;
        while (index[slot]) slot = (slot + 1) & mask;
        index[slot] = (uint32_t)(e + 1);
    }
    free(m->keys);
    free(m->values);
    free(m->hashes);
    free(m->slots);
    m->keys = keys;
    m->values = values;
    m->hashes = hashes;
    m->slots = index;
    m->mask = mask;
}

static int64_t get(const Map *m, Str key) {
    if (m->length == 0) return 0;
    int found;
    size_t slot = find(m, key, key_hash(key), &found);
    return found ? m->values[m->slots[slot] - 1] : 0;
}

static void set(Map *m, Str key, int64_t value) {
    uint32_t h = key_hash(key);
    int found;
    size_t slot = find(m, key, h, &found);
    if (found) {
        m->values[m->slots[slot] - 1] = value;
        return;
    }
    if (m->used >= (m->slots ? (m->mask + 1) / 4 * 3 : 0)) {
        rebuild(m, m->slots ? (m->mask + 1) * 2 : 8);
        slot = find(m, key, h, &found);
    }
    size_t e = m->used;
    m->keys[e] = key;
    m->values[e] = value;
    m->hashes[e] = h;
    m->slots[slot] = (uint32_t)(e + 1);
    m->used = e + 1;
    m->length++;
}

static void release(Map *m) {
    free(m->keys);
    free(m->values);
    free(m->hashes);
    free(m->slots);
}

static Str text(const char *s) { return (Str){strlen(s), (char *)s}; }

int main(int argc, char **argv) {
    size_t n = argc > 1 ? strtoull(argv[1], NULL, 10) : 20000;
    /* One word in forty is new, so that most are counted again. */
    size_t vocabulary = n / 40 + 1;
    Str *words = malloc(n * sizeof *words);
    char buf[32];
    for (size_t i = 0; i < n; i++) {
        int len = snprintf(buf, sizeof buf, "w%llu", (unsigned long long)(next_random() % vocabulary));
        words[i].bytes = (uint64_t)len;
        words[i].data = malloc((size_t)len + 1);
        memcpy(words[i].data, buf, (size_t)len + 1);
    }
    size_t distinct = 0;
    int64_t check = 0;
    for (int round = 0; round < 5; round++) {
        Map counts = {0};
        for (size_t i = 0; i < n; i++) set(&counts, words[i], get(&counts, words[i]) + 1);
        distinct += counts.length;
        snprintf(buf, sizeof buf, "w%llu", (unsigned long long)(vocabulary - 1));
        check += get(&counts, text("w0")) + get(&counts, text("w1")) + get(&counts, text(buf));
        release(&counts);
    }
    printf("distinct %zu check %lld\n", distinct, (long long)check);
    return 0;
}
