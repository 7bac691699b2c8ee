// The moving averages' steps over any value type.  No include guard: each
// user includes it in its own namespace (averages_steps.h for the built-ins,
// the lane kernels for each target), compiled for the user's instructions.

// The simple average's window moved on by one element: the total kept in
// float, the entering element added before the leaving one is taken out.
template <class F>
inline F simple_moved(F total, F entering, F leaving)
{
    return total + entering - leaving;
}

// One step of an exponential average, store(LD(E) * beta + LD(alpha) * x),
// E kept in double (a float's value) from step to step.  Both products of
// two floats are exact in double, so their sum in double is the exact
// value rounded once; where it is clear of float midpoints, its float is
// the step's.
template <class R>
inline R smooth_sum(R E, R beta, R alpha, R x)
{
    return E * beta + alpha * x;
}


// One step of Wilder's average (rsi's), store((change + LD(A) * (n - 1)) /
// n), in double: A (n - 1) / n + change / n, `keep` the first factor and
// g the second term; Wilder::settle (rsi_steps.h) takes the sums that are
// not clear of midpoints.
template <class R>
inline R wilder_sum(R A, R keep, R g)
{
    return A * keep + g;
}
