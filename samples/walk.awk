# The random walk behind kel's synthetic quotes, shared by samples/make_data.sh
# and bench/gen.sh.  A Park-Miller generator, exact in awk's doubles, so every
# awk writes the same numbers for the same seed.
function rnd() { seed = (16807 * seed) % 2147483647; return seed / 2147483647 }
function gauss(  s, i) { s = 0; for (i = 0; i < 12; i++) s += rnd(); return s - 6 }
function max(a, b) { return a > b ? a : b }
function min(a, b) { return a < b ? a : b }

# A new security: its starting price, drift, volatility and base volume.
function walk_start() {
    price = 5 + 195 * rnd()
    drift = (rnd() - 0.45) * 0.002
    vol = 0.01 + 0.02 * rnd()
    base = int(20000 + 2000000 * rnd())
}

# One trading day: sets op, high, low, cl and volume; the next day starts
# from this close.
function walk_day() {
    op = price * (1 + vol * 0.3 * gauss())
    cl = op * (1 + drift + vol * gauss())
    if (cl < 0.5) cl = 0.5
    if (op < 0.5) op = 0.5
    high = max(op, cl) * (1 + vol * 0.5 * rnd())
    low = min(op, cl) * (1 - vol * 0.5 * rnd())
    volume = int(base * (0.4 + 1.2 * rnd()))
    price = cl
}
