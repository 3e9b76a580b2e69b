// The log density of the diffusion model for a Stan model fitted by brms:
// ddm_lpdf sums velkor's log densities over the trials and hands Stan their
// gradient in the linear predictors, computed in one call of velkor's
// routine (inst/include/velkor.h) for the whole vector of trials.
//
// rstan pastes this file into the model's namespace, after the model's
// own headers (and so R's and Stan's) and after the declaration that
// stanc made of ddm_lpdf: the file opens no namespace and includes
// nothing; the includes line of bayes_stan_model (R/fit-bayes-cache.R)
// puts velkor.h before it.
//
// The linear predictors are on unconstrained scales; per trial i, with
// tmin_i the fastest time of trial i's participant and s the diffusion
// coefficient:
//   v   = s mu                       drift
//   a   = s exp(la)                  boundary separation
//   z   = a plogis(lz)               start, 0 < z < a
//   st  = exp(lst)                   width of the non-decision range
//   Ter = tmin_i plogis(lter) + st/2 so the range starts in (0, tmin_i)
//   eta = s exp(leta)                sd of the drift
//   sz  = 2 min(z, a - z) plogis(lsz) width of the start range
// eta, sz and st are 0 where zero[0], zero[1] and zero[2] are nonzero
// (their predictors are then ignored). Every value of the predictors keeps
// every constraint and gives every trial a positive density; only values
// so large that exp or plogis round to a bound (a = Inf, z = a) leave the
// model, and those are rejected with std::domain_error, which Stan takes
// as a rejected draw.

// velkor's routine: looked up through R once per process, on the first
// evaluation, after loading velkor's namespace (a no-op where it is
// loaded; R worker processes that run chains may not have it). Stan runs
// the model on R's main thread: rstan runs chains in the R session, or
// with cores > 1 in forked R processes (which inherit any pointer already
// found, valid in their copy of the session's memory) or in R worker
// processes (which make their own lookup), so the lookup's calls of R are
// on a main thread and the cached pointer is valid in its process.
// An R error there (velkor not installed) is caught by R_ToplevelExec and
// becomes a C++ exception, so that no longjmp crosses Stan's frames.
inline void ddm_lookup_routine(void *out) {
  SEXP call = PROTECT(
      Rf_lang2(Rf_install("loadNamespace"), Rf_mkString("velkor")));
  Rf_eval(call, R_GlobalEnv);
  UNPROTECT(1);
  *static_cast<velkor_loglik_gradient_fn *>(out) =
      velkor_get_loglik_gradient();
}

inline velkor_loglik_gradient_fn ddm_routine() {
  static velkor_loglik_gradient_fn fn = nullptr;
  if (!fn) {
    velkor_loglik_gradient_fn found = nullptr;
    if (!R_ToplevelExec(ddm_lookup_routine, &found) || !found)
      throw std::runtime_error(
          "ddm_lpdf: velkor's routine velkor_loglik_gradient not found");
    fn = found;
  }
  return fn;
}

// Appends the operands of a vector of predictors and their partials;
// nothing for data.
inline void ddm_operands(const Eigen::Matrix<stan::math::var, -1, 1> &x,
                         const double *g, stan::math::vari **varis,
                         double *grads, size_t *k) {
  for (int i = 0; i < x.size(); ++i) {
    varis[*k] = x(i).vi_;
    grads[*k] = g[i];
    ++*k;
  }
}
inline void ddm_operands(const Eigen::Matrix<double, -1, 1> &, const double *,
                         stan::math::vari **, double *, size_t *) {}

template <typename T>
inline size_t ddm_count_vars(const Eigen::Matrix<T, -1, 1> &x) {
  return stan::is_var<T>::value ? x.size() : 0;
}

// The result: the value alone for data, a var whose partials are the
// precomputed ones otherwise.
template <typename T1, typename T2, typename T3, typename T4, typename T5,
          typename T6, typename T7>
struct ddm_result {
  typedef typename boost::math::tools::promote_args<
      T1, T2, T3, T4, typename boost::math::tools::promote_args<
                          T5, T6, T7>::type>::type type;
};

template <typename T1, typename T2, typename T3, typename T4, typename T5,
          typename T6, typename T7>
inline stan::math::var
ddm_var(double lp, const double *gx, int n,
        const Eigen::Matrix<T1, -1, 1> &mu, const Eigen::Matrix<T2, -1, 1> &la,
        const Eigen::Matrix<T3, -1, 1> &lz,
        const Eigen::Matrix<T4, -1, 1> &lter,
        const Eigen::Matrix<T5, -1, 1> &leta,
        const Eigen::Matrix<T6, -1, 1> &lsz,
        const Eigen::Matrix<T7, -1, 1> &lst) {
  using stan::math::ChainableStack;
  const size_t m = ddm_count_vars(mu) + ddm_count_vars(la) +
                   ddm_count_vars(lz) + ddm_count_vars(lter) +
                   ddm_count_vars(leta) + ddm_count_vars(lsz) +
                   ddm_count_vars(lst);
  stan::math::vari **varis =
      ChainableStack::instance_->memalloc_.alloc_array<stan::math::vari *>(m);
  double *grads = ChainableStack::instance_->memalloc_.alloc_array<double>(m);
  size_t k = 0;
  ddm_operands(mu, gx, varis, grads, &k);
  ddm_operands(la, gx + n, varis, grads, &k);
  ddm_operands(lz, gx + 2 * n, varis, grads, &k);
  ddm_operands(lter, gx + 3 * n, varis, grads, &k);
  ddm_operands(leta, gx + 4 * n, varis, grads, &k);
  ddm_operands(lsz, gx + 5 * n, varis, grads, &k);
  ddm_operands(lst, gx + 6 * n, varis, grads, &k);
  return stan::math::var(
      new stan::math::precomputed_gradients_vari(lp, m, varis, grads));
}

// The result for data (the value) and for vars (ddm_var).
template <typename R> struct ddm_make;
template <> struct ddm_make<double> {
  template <typename... P>
  static double make(double lp, const double *, int, const P &...) {
    return lp;
  }
};
template <> struct ddm_make<stan::math::var> {
  template <typename... P>
  static stan::math::var make(double lp, const double *gx, int n,
                              const P &... p) {
    return ddm_var(lp, gx, n, p...);
  }
};

inline double ddm_plogis(double x) { return 1 / (1 + std::exp(-x)); }

template <bool propto, typename T0__, typename T1__, typename T2__,
          typename T3__, typename T4__, typename T5__, typename T6__,
          typename T7__, typename T9__, typename T10__>
typename boost::math::tools::promote_args<
    T0__, T1__, T2__, T3__,
    typename boost::math::tools::promote_args<
        T4__, T5__, T6__, T7__,
        typename boost::math::tools::promote_args<T9__, T10__>::type>::type>::
    type
ddm_lpdf(const Eigen::Matrix<T0__, Eigen::Dynamic, 1> &y,
         const Eigen::Matrix<T1__, Eigen::Dynamic, 1> &mu,
         const Eigen::Matrix<T2__, Eigen::Dynamic, 1> &la,
         const Eigen::Matrix<T3__, Eigen::Dynamic, 1> &lz,
         const Eigen::Matrix<T4__, Eigen::Dynamic, 1> &lter,
         const Eigen::Matrix<T5__, Eigen::Dynamic, 1> &leta,
         const Eigen::Matrix<T6__, Eigen::Dynamic, 1> &lsz,
         const Eigen::Matrix<T7__, Eigen::Dynamic, 1> &lst,
         const std::vector<int> &resp, const std::vector<T9__> &tmin,
         const T10__ &s, const std::vector<int> &zero, const int &threads,
         std::ostream *pstream__) {
  using stan::math::value_of;
  typedef typename ddm_result<T1__, T2__, T3__, T4__, T5__, T6__, T7__>::type
      R;
  const int n = static_cast<int>(y.size());
  if (mu.size() != n || la.size() != n || lz.size() != n ||
      lter.size() != n || leta.size() != n || lsz.size() != n ||
      lst.size() != n || static_cast<int>(resp.size()) != n ||
      static_cast<int>(tmin.size()) != n || zero.size() != 3)
    throw std::invalid_argument("ddm_lpdf: arguments of unequal lengths");
  const double sv = value_of(s);
  const bool no_eta = zero[0] != 0, no_sz = zero[1] != 0,
             no_st = zero[2] != 0;
  // par: t, then a, v, z, Ter, eta, sz, st; grad: the routine's n x 7
  // partials in those; gx: the partials in the predictors mu, la, lz,
  // lter, leta, lsz, lst, in this order.
  std::vector<double> par(8 * static_cast<size_t>(n));
  std::vector<double> ld(n), grad(7 * static_cast<size_t>(n)),
      gx(7 * static_cast<size_t>(n));
  double *t = par.data(), *a = t + n, *v = a + n, *z = v + n, *Ter = z + n,
         *eta = Ter + n, *sz = eta + n, *st = sz + n;
  for (int i = 0; i < n; ++i) {
    t[i] = value_of(y(i));
    a[i] = sv * std::exp(value_of(la(i)));
    v[i] = sv * value_of(mu(i));
    const double w = ddm_plogis(value_of(lz(i)));
    z[i] = a[i] * w;
    st[i] = no_st ? 0 : std::exp(value_of(lst(i)));
    Ter[i] = value_of(tmin[i]) * ddm_plogis(value_of(lter(i))) + st[i] / 2;
    eta[i] = no_eta ? 0 : sv * std::exp(value_of(leta(i)));
    sz[i] = no_sz ? 0
                  : 2 * std::fmin(z[i], a[i] - z[i]) *
                        ddm_plogis(value_of(lsz(i)));
  }
  const bool want = stan::is_var<R>::value;
  const int flag = ddm_routine()(n, t, resp.data(), a, v, z, Ter, eta, sz,
                                 st, sv, threads, ld.data(),
                                 want ? grad.data() : nullptr);
  if (flag < 0)
    throw std::domain_error(
        flag == -1 ? "ddm_lpdf: parameters outside the model's constraints "
                     "(a predictor too large for its map)"
                   : "ddm_lpdf: out of memory");
  double lp = 0;
  for (int i = 0; i < n; ++i) {
    if (std::isnan(ld[i]))
      throw std::domain_error(
          "ddm_lpdf: a log density not computed to its accuracy");
    lp += ld[i];
  }
  if (!want || !(lp > -INFINITY))
    return ddm_make<R>::make(lp, gx.data(), n, mu, la, lz, lter, leta, lsz,
                             lst);
  // The chain rule through the map, trial by trial.
  const double *ga = grad.data(), *gv = ga + n, *gz = gv + n, *gT = gz + n,
               *ge = gT + n, *gsz = ge + n, *gst = gsz + n;
  for (int i = 0; i < n; ++i) {
    const double x = value_of(lz(i));
    const double w = ddm_plogis(x), w1 = ddm_plogis(-x);
    const double dz = a[i] * w * w1;  // dz/dlz
    // sz = 2 m q with m = min(z, a - z): dm/dla = m, dm/dlz = +-dz.
    double dsz_dla = 0, dsz_dlz = 0, dsz_dlsz = 0;
    if (!no_sz) {
      const double xs = value_of(lsz(i));
      const double q = ddm_plogis(xs), q1 = ddm_plogis(-xs);
      const double m = std::fmin(z[i], a[i] - z[i]);
      dsz_dla = sz[i];
      dsz_dlz = 2 * q * (w <= 0.5 ? dz : -dz);
      dsz_dlsz = 2 * m * q * q1;
    }
    const double xt = value_of(lter(i));
    const double dT = value_of(tmin[i]) * ddm_plogis(xt) * ddm_plogis(-xt);
    const double g_sz = no_sz ? 0 : gsz[i];
    gx[i] = sv * gv[i];
    gx[n + i] = ga[i] * a[i] + gz[i] * z[i] + g_sz * dsz_dla;
    gx[2 * n + i] = gz[i] * dz + g_sz * dsz_dlz;
    gx[3 * n + i] = gT[i] * dT;
    gx[4 * n + i] = no_eta ? 0 : ge[i] * eta[i];
    gx[5 * n + i] = g_sz * dsz_dlsz;
    gx[6 * n + i] = no_st ? 0 : gst[i] * st[i] + gT[i] * st[i] / 2;
  }
  for (size_t k = 0; k < gx.size(); ++k)
    if (!std::isfinite(gx[k]))
      throw std::domain_error("ddm_lpdf: a gradient not computed");
  return ddm_make<R>::make(lp, gx.data(), n, mu, la, lz, lter, leta, lsz,
                           lst);
}

// The same without propto, as the model calls it (target += ddm_lpdf(...)).
template <typename T0__, typename T1__, typename T2__, typename T3__,
          typename T4__, typename T5__, typename T6__, typename T7__,
          typename T9__, typename T10__>
typename boost::math::tools::promote_args<
    T0__, T1__, T2__, T3__,
    typename boost::math::tools::promote_args<
        T4__, T5__, T6__, T7__,
        typename boost::math::tools::promote_args<T9__, T10__>::type>::type>::
    type
ddm_lpdf(const Eigen::Matrix<T0__, Eigen::Dynamic, 1> &y,
         const Eigen::Matrix<T1__, Eigen::Dynamic, 1> &mu,
         const Eigen::Matrix<T2__, Eigen::Dynamic, 1> &la,
         const Eigen::Matrix<T3__, Eigen::Dynamic, 1> &lz,
         const Eigen::Matrix<T4__, Eigen::Dynamic, 1> &lter,
         const Eigen::Matrix<T5__, Eigen::Dynamic, 1> &leta,
         const Eigen::Matrix<T6__, Eigen::Dynamic, 1> &lsz,
         const Eigen::Matrix<T7__, Eigen::Dynamic, 1> &lst,
         const std::vector<int> &resp, const std::vector<T9__> &tmin,
         const T10__ &s, const std::vector<int> &zero, const int &threads,
         std::ostream *pstream__) {
  return ddm_lpdf<false>(y, mu, la, lz, lter, leta, lsz, lst, resp, tmin, s,
                         zero, threads, pstream__);
}
