/* The peer of kel's screen for make bench: Tulip Indicators' C library
 * computing the screen's six indicators (rsi 14, sma 10, ema 10, cci 20,
 * adx 14, macd 12/26/9) over the same quotes, held in memory as doubles.
 * Only the computation is timed: the CSV files are read and parsed first.
 *   usage: peer_tulip ROUNDS MAX_QUOTES FILE.csv...
 * Prints the quotes computed and the best round's seconds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "indicators.h"

struct security {
    int n;
    double *high, *low, *close;
};

/* The last max_quotes quotes of a CSV file of Date,Open,High,Low,Close,...
 * lines after a header. */
static int read_csv(const char *path, int max_quotes, struct security *s)
{
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    int cap = 1024, n = 0;
    double *h = malloc(cap * sizeof *h), *l = malloc(cap * sizeof *l), *c = malloc(cap * sizeof *c);
    char line[256];
    if (!fgets(line, sizeof line, f)) n = -1;
    while (n >= 0 && fgets(line, sizeof line, f)) {
        double o, hi, lo, cl;
        char date[32];
        if (sscanf(line, "%31[^,],%lf,%lf,%lf,%lf", date, &o, &hi, &lo, &cl) != 5) continue;
        if (n == cap) {
            cap *= 2;
            h = realloc(h, cap * sizeof *h);
            l = realloc(l, cap * sizeof *l);
            c = realloc(c, cap * sizeof *c);
        }
        h[n] = hi;
        l[n] = lo;
        c[n] = cl;
        ++n;
    }
    fclose(f);
    if (n <= 0) return 0;
    int from = n > max_quotes ? n - max_quotes : 0;
    s->n = n - from;
    s->high = h + from;
    s->low = l + from;
    s->close = c + from;
    return 1;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: peer_tulip ROUNDS MAX_QUOTES FILE.csv...\n");
        return 2;
    }
    int rounds = atoi(argv[1]), max_quotes = atoi(argv[2]);
    int count = 0, longest = 0;
    long long quotes = 0;
    struct security *s = calloc(argc, sizeof *s);
    for (int i = 3; i < argc; ++i)
        if (read_csv(argv[i], max_quotes, &s[count])) {
            quotes += s[count].n;
            if (s[count].n > longest) longest = s[count].n;
            ++count;
        }
    double *out[3];
    for (int k = 0; k < 3; ++k) out[k] = malloc((longest + 1) * sizeof(double));
    const double rsi_n[] = {14}, sma_n[] = {10}, ema_n[] = {10}, cci_n[] = {20}, adx_n[] = {14}, macd_n[] = {12, 26, 9};
    double best = 1e30, sum = 0;
    for (int r = 0; r < rounds; ++r) {
        double t0 = now();
        for (int j = 0; j < count; ++j) {
            const double *closes[] = {s[j].close};
            const double *hlc[] = {s[j].high, s[j].low, s[j].close};
            int n = s[j].n;
            if (n > ti_rsi_start(rsi_n)) ti_rsi(n, closes, rsi_n, out);
            if (n > ti_sma_start(sma_n)) ti_sma(n, closes, sma_n, out);
            if (n > ti_ema_start(ema_n)) ti_ema(n, closes, ema_n, out);
            if (n > ti_cci_start(cci_n)) ti_cci(n, hlc, cci_n, out);
            if (n > ti_adx_start(adx_n)) ti_adx(n, hlc, adx_n, out);
            if (n > ti_macd_start(macd_n)) ti_macd(n, closes, macd_n, out);
            sum += out[0][0];
        }
        double t = now() - t0;
        if (t < best) best = t;
    }
    printf("%lld %.4f\n", quotes, best);
    return sum != sum;   /* the results are used */
}
