/* The reference cost of a walk step: a bare loop of R uniform draws. */
#include <R_ext/Random.h>
#include <Rmath.h>

void runif_loop(const int *n, double *sum)
{
    GetRNGstate();
    double s = 0;
    for (int i = 0; i < *n; i++)
        s += Rf_runif(0, 1);
    *sum = s;
    PutRNGstate();
}
