/* column-sum: a large comma-separated text cut into lines and each line into fields
   (each piece a copy, as a split gives), the third field read as a number with the
   checks of the Tesk library's `to_int` and summed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct { char *data; size_t len; } Str;
typedef struct { Str *items; size_t len, cap; } Parts;

static uint64_t seed = 42;

/* A 64-bit linear congruential step that returns the top 31 bits. The fixed starting seed makes
   the generated text the same on every run. */
static uint64_t next_random(void) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
}

/* Capacity doubles, starting at 64, until the n new bytes fit. */
static void append(char **buf, size_t *len, size_t *cap, const char *s, size_t n) {
    if (*len + n > *cap) {
        while (*len + n > *cap) *cap = *cap ? *cap * 2 : 64;
        *buf = realloc(*buf, *cap);
    }
    memcpy(*buf + *len, s, n);
    *len += n;
}

/* Builds lines of the form "index,item<name>,<amount>,<flag>\n", with amount under 100000 and flag
   0 or 1. The result has no terminating NUL; only len bytes count. */
static Str make_text(size_t lines) {
    char *buf = NULL, line[96];
    size_t len = 0, cap = 0;
    for (size_t i = 0; i < lines; i++) {
        unsigned long long name = next_random() % 1000;
        unsigned long long amount = next_random() % 100000;
        unsigned long long flag = next_random() % 2;
        /* The longest possible line (20 index digits, "item" plus 3 digits, 5 digits, 1 digit,
           three commas and a newline) fits easily in 96 bytes. */
        int n = snprintf(line, sizeof line, "%zu,item%llu,%llu,%llu\n", i, name, amount, flag);
        append(&buf, &len, &cap, line, (size_t)n);
    }
    return (Str){buf, len};
}

static void index_panic(size_t index, size_t length) {
    fprintf(stderr, "panic: index out of range: %zu (length %zu)\n", index, length);
    exit(1);
}

/* Each piece is copied into its own NUL-terminated block owned by the Parts and freed by release.
   The items array starts at 8 and doubles. */
static void push(Parts *p, const char *data, size_t len) {
    if (p->len == p->cap) {
        p->cap = p->cap ? p->cap * 2 : 8;
        p->items = realloc(p->items, p->cap * sizeof(Str));
    }
    char *copy = malloc(len + 1);
    memcpy(copy, data, len);
    copy[len] = 0;
    p->items[p->len++] = (Str){copy, len};
}

/* The pieces between occurrences of a one-byte separator, each a copy. */
static Parts split(Str s, char sep) {
    Parts p = {0};
    size_t start = 0;
    for (;;) {
        /* Searches only the bytes after `start`. For "a,b" with ',' this pushes "a", and the tail
           "b" is pushed after the loop. */
        const char *at = memchr(s.data + start, sep, s.len - start);
        if (!at) break;
        size_t end = (size_t)(at - s.data);
        push(&p, s.data + start, end - start);
        start = end + 1;
    }
    /* The piece after the last separator is always pushed. Text ending in '\n' therefore yields an
       empty last piece, and empty text yields one empty piece; main skips empty lines for this
       reason. */
    push(&p, s.data + start, s.len - start);
    return p;
}

static void release(Parts *p) {
    for (size_t i = 0; i < p->len; i++) free(p->items[i].data);
    free(p->items);
}

/* Space, plus the control characters tab through carriage return (9 to 13). */
static int is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

/* The decimal integer in the text (blanks around it, an optional sign); 0 when it is
   not one or is out of range, as `to_int` fails. */
static int to_int(Str s, int64_t *out) {
    size_t start = 0, end = s.len;
    while (start < end && is_blank(s.data[start])) start++;
    while (end > start && is_blank(s.data[end - 1])) end--;
    int negative = 0;
    if (start < end && (s.data[start] == '-' || s.data[start] == '+')) {
        negative = s.data[start] == '-';
        start++;
    }
    /* Empty text, blanks only, or a lone sign fails. */
    if (start == end) return 0;
    /* The negative limit is 2^63, so -9223372036854775808 still parses. */
    uint64_t limit = negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL, value = 0;
    for (; start < end; start++) {
        char c = s.data[start];
        if (c < '0' || c > '9') return 0;
        uint64_t digit = (uint64_t)(c - '0');
        /* value*10 + digit stays within the limit exactly when value <= (limit - digit)/10. With
           the positive limit and value 922337203685477580, digit 7 passes ((limit-7)/10 equals
           value) while digit 8 fails. */
        if (value > (limit - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    *out = negative ? (int64_t)(0 - value) : (int64_t)value;
    return 1;
}

int main(int argc, char **argv) {
    size_t lines = argc > 1 ? strtoull(argv[1], NULL, 10) : 10000;
    /* Each pass splits the whole text again from scratch. */
    int passes = argc > 2 ? atoi(argv[2]) : 5;
    Str text = make_text(lines);
    long rows = 0, total = 0, bad = 0;
    for (int pass = 0; pass < passes; pass++) {
        Parts all = split(text, '\n');
        for (size_t i = 0; i < all.len; i++) {
            Str line = all.items[i];
            if (line.len == 0) continue;
            Parts fields = split(line, ',');
            /* Reading field 2 needs at least three fields, otherwise the run stops with the index
               panic. */
            if (fields.len <= 2) index_panic(2, fields.len);
            int64_t amount;
            /* Unparsable text becomes -1, so it counts as bad, as a genuinely negative amount
               would. */
            if (!to_int(fields.items[2], &amount)) amount = -1;
            if (amount < 0)
                bad++;
            else
                total += amount;
            rows++;
            /* Fields are freed after every line and the line pieces after every pass, so memory
               does not pile up across passes. */
            release(&fields);
        }
        release(&all);
    }
    printf("rows %ld total %ld bad %ld\n", rows, total, bad);
    free(text.data);
    return 0;
}
