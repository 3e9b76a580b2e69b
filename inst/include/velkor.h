/* velkor: the log densities of the drift-diffusion model and their
   gradient, for compiled code outside the package (a Stan model, say).

   The routine lives in the installed package and is reached through R's
   registry of C-callable routines:

     #include <velkor.h>
     velkor_loglik_gradient_fn f = velkor_get_loglik_gradient();
     int flag = f(n, t, response, a, v, z, Ter, eta, sz, st, 0.1, 1,
                  logdens, grad);

   Compile against this header with the include directory of the installed
   package, system.file("include", package = "velkor"), e.g. through
   LinkingTo: velkor. Nothing needs to be linked.

   Arguments (n trials; every array has length n unless said otherwise):
     t         response times, in seconds (the unit of Ter and st).
     response  1 for the lower boundary, 2 for the upper.
     a         boundary separation, a > 0.
     v         drift rate, finite.
     z         starting point, 0 < z < a.
     Ter       mean non-decision time (s), Ter >= st/2.
     eta       standard deviation of the drift across trials, eta >= 0.
     sz        width of the uniform starting range, 0 <= sz <= 2 min(z, a - z).
     st        width of the uniform non-decision range (s), st >= 0.
     s         the diffusion coefficient, one number, s > 0 (0.1 is
               common); a, v, z, eta and sz are on its scale.
     threads   threads to use, 1 (or less) for the calling thread alone;
               more are taken only where the trials' distinct parameter
               sets make them pay at the cost of threads on an idle
               machine (the routine keeps nothing between calls, so it
               does not measure the cost as velkor's R functions do: on
               a busy machine pass 1). The results are the same for any
               count.
     logdens   out: the n log densities of the trials' response times and
               responses.
     grad      out, or NULL for none: an n x 7 column-major matrix, row i
               the partial derivatives of logdens[i] in trial i's own a, v,
               z, Ter, eta, sz and st (s held), in that column order. Sums
               over trials and chain rules are the caller's.
   The values are those of velkor's dddm(log = TRUE, gradient = TRUE) and
   ddm_loglik(gradient = TRUE), bit for bit.

   Returns 0 when every value and derivative was computed; otherwise
     -1  an argument is invalid (n < 0, a null pointer, a response other
         than 1 or 2, a parameter outside its constraints or not finite,
         s not positive): nothing is written;
     -2  out of memory: nothing is written;
     or the bits, where some values are NaN (R's NA):
     1, 2, 4    log densities not computed: 1 the quadrature or time table
                did not reach its accuracy, 2 the parameters are out of the
                scale of doubles, 4 decision times too long to tabulate;
     8, 16, 32  gradient rows not computed where the log density is
                finite, for the same causes.
   A gradient row is also NaN where the log density is -Inf (density 0) or
   was not computed.

   Thread safety: the routine keeps no state, reads nothing of R's and
   never raises an R error or checks for interrupts (so it never jumps out
   of its caller, and no C++ exception leaves it); it may run on any
   thread, on several at once. With threads > 1 it starts threads of its
   own and joins them before it returns. It allocates its work memory with
   malloc and frees it. velkor_get_loglik_gradient calls R: call it on R's
   main thread, where an R error may be raised (e.g. once when the model
   is loaded) and keep the pointer. */
#ifndef VELKOR_H
#define VELKOR_H

#include <R_ext/Rdynload.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*velkor_loglik_gradient_fn)(
    int n, const double *t, const int *response, const double *a,
    const double *v, const double *z, const double *Ter, const double *eta,
    const double *sz, const double *st, double s, int threads,
    double *logdens, double *grad);

/* The routine, from R's registry (loading velkor's namespace if needed;
   an R error if velkor is not installed). */
static inline velkor_loglik_gradient_fn velkor_get_loglik_gradient(void) {
  return (velkor_loglik_gradient_fn)R_GetCCallable("velkor",
                                                   "velkor_loglik_gradient");
}

#ifdef __cplusplus
}
#endif

#endif
