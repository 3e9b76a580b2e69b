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
// The linear predictors are on unconstrained scales, each named after its
// parameter (x. below is the predictor of x); per trial, with s the
// diffusion coefficient and [lo, hi] = cb the bounds of the contaminant
// share:
//   v   = s mu                          drift
//   a   = s exp(a.)                     boundary separation
//   z   = a plogis(z.)                  start, 0 < z < a
//   st  = exp(st.)                      width of the non-decision range
//   Ter = st/2 + exp(Ter.)              the range starts at exp(Ter.) > 0
//   eta = s exp(eta.)                   sd of the drift
//   sz  = 2 min(z, a - z) plogis(sz.)   width of the start range
//   w   = lo + (hi - lo) plogis(contaminant.)   contaminant share
// eta, sz and st are 0 where zero[0], zero[1] and zero[2] are nonzero
// (their predictors are then ignored), and the share is 0 where hi is 0.
// Every value of the predictors keeps every constraint of the parameters;
// a trial whose time lies before its non-decision range has density 0,
// its log density -Inf (a draw the sampler rejects), unless a contaminant
// share gives it the contaminant's density c0 (uniform over the observed
// times at either response): each trial's density is (1 - w) f + w c0.
// Values so large that exp or plogis round to a bound (a = Inf, z = a)
// leave the model and are rejected with std::domain_error, which Stan
// takes as a rejected draw.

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

// The number of operands of the predictors p..., and their appending in
// order, the partials of predictor j at gx + j n.
inline size_t ddm_count_all() { return 0; }
template <typename P, typename... Q>
inline size_t ddm_count_all(const P &p, const Q &... q) {
  return ddm_count_vars(p) + ddm_count_all(q...);
}
inline void ddm_append_all(const double *, int, stan::math::vari **, double *,
                           size_t *) {}
template <typename P, typename... Q>
inline void ddm_append_all(const double *gx, int n, stan::math::vari **varis,
                           double *grads, size_t *k, const P &p,
                           const Q &... q) {
  ddm_operands(p, gx, varis, grads, k);
  ddm_append_all(gx + n, n, varis, grads, k, q...);
}

// The result: the value alone for data, a var whose partials are the
// precomputed ones otherwise.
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
    using stan::math::ChainableStack;
    const size_t m = ddm_count_all(p...);
    stan::math::vari **varis =
        ChainableStack::instance_->memalloc_.alloc_array<stan::math::vari *>(
            m);
    double *grads =
        ChainableStack::instance_->memalloc_.alloc_array<double>(m);
    size_t k = 0;
    ddm_append_all(gx, n, varis, grads, &k, p...);
    return stan::math::var(
        new stan::math::precomputed_gradients_vari(lp, m, varis, grads));
  }
};

inline double ddm_plogis(double x) { return 1 / (1 + std::exp(-x)); }

// log(exp(x) + exp(y)), either of them -Inf.
inline double ddm_log_sum(double x, double y) {
  const double m = std::fmax(x, y);
  if (m == -INFINITY)
    return -INFINITY;
  return m + std::log1p(std::exp(std::fmin(x, y) - m));
}

// The sum of the trials' log densities and (when want) its partials gx in
// the predictors, n per predictor in the order mu, a, z, Ter, eta, sz, st,
// contaminant. The predictors' values come in x (8 n, in that order).
// Returns -Inf (gx unset) where some trial has density 0.
inline double ddm_sum(int n, const double *y, const double *x,
                      const int *resp, double s, const std::vector<int> &zero,
                      double lo, double hi, double c0, int threads,
                      bool want, double *gx) {
  const bool no_eta = zero[0] != 0, no_sz = zero[1] != 0,
             no_st = zero[2] != 0, mixed = hi > 0;
  const double *mu = x, *la = x + n, *lz = x + 2 * n, *lT = x + 3 * n,
               *le = x + 4 * n, *ls = x + 5 * n, *lst = x + 6 * n,
               *lc = x + 7 * n;
  // par: the natural parameters a, v, z, Ter, eta, sz, st; grad: the
  // routine's n x 7 partials in those.
  std::vector<double> par(7 * static_cast<size_t>(n));
  std::vector<double> ld(n), grad(want ? 7 * static_cast<size_t>(n) : 0);
  double *a = par.data(), *v = a + n, *z = v + n, *Ter = z + n,
         *eta = Ter + n, *sz = eta + n, *st = sz + n;
  for (int i = 0; i < n; ++i) {
    // Trials of one parameter set come in runs (a participant's): a trial
    // whose predictors equal those of the trial before takes its values.
    if (i > 0 && mu[i] == mu[i - 1] && la[i] == la[i - 1] &&
        lz[i] == lz[i - 1] && lT[i] == lT[i - 1] && le[i] == le[i - 1] &&
        ls[i] == ls[i - 1] && lst[i] == lst[i - 1]) {
      a[i] = a[i - 1];
      v[i] = v[i - 1];
      z[i] = z[i - 1];
      st[i] = st[i - 1];
      Ter[i] = Ter[i - 1];
      eta[i] = eta[i - 1];
      sz[i] = sz[i - 1];
      continue;
    }
    a[i] = s * std::exp(la[i]);
    v[i] = s * mu[i];
    z[i] = a[i] * ddm_plogis(lz[i]);
    st[i] = no_st ? 0 : std::exp(lst[i]);
    Ter[i] = st[i] / 2 + std::exp(lT[i]);
    eta[i] = no_eta ? 0 : s * std::exp(le[i]);
    sz[i] = no_sz ? 0 : 2 * std::fmin(z[i], a[i] - z[i]) * ddm_plogis(ls[i]);
  }
  const int flag = ddm_routine()(n, y, resp, a, v, z, Ter, eta, sz, st, s,
                                 threads, ld.data(),
                                 want ? grad.data() : nullptr);
  if (flag < 0)
    throw std::domain_error(
        flag == -1 ? "ddm_lpdf: parameters outside the model's constraints "
                     "(a predictor too large for its map)"
                   : "ddm_lpdf: out of memory");
  const double lc0 = std::log(c0);
  double lp = 0;
  for (int i = 0; i < n; ++i) {
    if (std::isnan(ld[i]))
      throw std::domain_error(
          "ddm_lpdf: a log density not computed to its accuracy");
    if (!mixed) {
      lp += ld[i];
      continue;
    }
    // The mixture; r is the share of the trial's density that is the
    // model's, the factor of its log density's partials.
    const double q = ddm_plogis(lc[i]);
    const double w = lo + (hi - lo) * q;
    const double lm = ddm_log_sum(std::log1p(-w) + ld[i], std::log(w) + lc0);
    lp += lm;
    if (want && lm > -INFINITY) {
      const double r = ld[i] > -INFINITY ? std::exp(std::log1p(-w) + ld[i] - lm)
                                         : 0;
      const double f = ld[i] > -INFINITY ? std::exp(ld[i] - lm) : 0;
      gx[7 * n + i] = (std::exp(lc0 - lm) - f) * (hi - lo) * q * (1 - q);
      ld[i] = r;  // kept for the chain rule below
    }
  }
  if (!want || !(lp > -INFINITY))
    return lp;
  // The chain rule through the map, trial by trial.
  const double *ga = grad.data(), *gv = ga + n, *gz = gv + n, *gT = gz + n,
               *ge = gT + n, *gsz = ge + n, *gst = gsz + n;
  // The logistic factors of the maps of z and sz, and the predictors they
  // were formed at (trials of one parameter set take them again).
  double w = 0, w1 = 0, q = 0, q1 = 0, at_lz = NAN, at_ls = NAN;
  for (int i = 0; i < n; ++i) {
    const double r = mixed ? ld[i] : 1;
    if (r == 0) {
      // A trial of the contaminant alone: no partials but the share's.
      for (int k = 0; k < 7; ++k)
        gx[k * n + i] = 0;
      continue;
    }
    if (!(lz[i] == at_lz)) {
      at_lz = lz[i];
      w = ddm_plogis(lz[i]);
      w1 = ddm_plogis(-lz[i]);
    }
    if (!no_sz && !(ls[i] == at_ls)) {
      at_ls = ls[i];
      q = ddm_plogis(ls[i]);
      q1 = ddm_plogis(-ls[i]);
    }
    const double dz = a[i] * w * w1;  // dz/dz.
    // sz = 2 m q with m = min(z, a - z): dm/da. = m, dm/dz. = +-dz.
    double dsz_da = 0, dsz_dz = 0, dsz_dls = 0, g_sz = 0;
    if (!no_sz) {
      const double m = std::fmin(z[i], a[i] - z[i]);
      dsz_da = sz[i];
      dsz_dz = 2 * q * (w <= 0.5 ? dz : -dz);
      dsz_dls = 2 * m * q * q1;
      g_sz = gsz[i];
    }
    gx[i] = r * s * gv[i];
    gx[n + i] = r * (ga[i] * a[i] + gz[i] * z[i] + g_sz * dsz_da);
    gx[2 * n + i] = r * (gz[i] * dz + g_sz * dsz_dz);
    gx[3 * n + i] = r * gT[i] * (Ter[i] - st[i] / 2);
    gx[4 * n + i] = no_eta ? 0 : r * ge[i] * eta[i];
    gx[5 * n + i] = r * g_sz * dsz_dls;
    gx[6 * n + i] = no_st ? 0 : r * (gst[i] * st[i] + gT[i] * st[i] / 2);
  }
  if (!mixed)
    for (int i = 0; i < n; ++i)
      gx[7 * n + i] = 0;
  for (size_t k = 0; k < 8 * static_cast<size_t>(n); ++k)
    if (!std::isfinite(gx[k]))
      throw std::domain_error("ddm_lpdf: a gradient not computed");
  return lp;
}

template <typename T> inline void ddm_values(const T &x, double *out) {
  for (int i = 0; i < x.size(); ++i)
    out[i] = stan::math::value_of(x(i));
}

template <bool propto, typename T0__, typename T1__, typename T2__,
          typename T3__, typename T4__, typename T5__, typename T6__,
          typename T7__, typename T8__, typename T10__, typename T12__,
          typename T13__>
typename boost::math::tools::promote_args<
    T0__, T1__, T2__, T3__,
    typename boost::math::tools::promote_args<
        T4__, T5__, T6__, T7__,
        typename boost::math::tools::promote_args<T8__, T10__, T12__,
                                                  T13__>::type>::type>::type
ddm_lpdf(const Eigen::Matrix<T0__, Eigen::Dynamic, 1> &y,
         const Eigen::Matrix<T1__, Eigen::Dynamic, 1> &mu,
         const Eigen::Matrix<T2__, Eigen::Dynamic, 1> &a,
         const Eigen::Matrix<T3__, Eigen::Dynamic, 1> &z,
         const Eigen::Matrix<T4__, Eigen::Dynamic, 1> &Ter,
         const Eigen::Matrix<T5__, Eigen::Dynamic, 1> &eta,
         const Eigen::Matrix<T6__, Eigen::Dynamic, 1> &sz,
         const Eigen::Matrix<T7__, Eigen::Dynamic, 1> &st,
         const Eigen::Matrix<T8__, Eigen::Dynamic, 1> &contaminant,
         const std::vector<int> &resp, const T10__ &s,
         const std::vector<int> &zero, const std::vector<T12__> &cb,
         const T13__ &c0, const int &threads, std::ostream *pstream__) {
  using stan::math::value_of;
  typedef typename boost::math::tools::promote_args<
      T1__, T2__, T3__, T4__,
      typename boost::math::tools::promote_args<T5__, T6__, T7__,
                                                T8__>::type>::type R;
  const int n = static_cast<int>(y.size());
  if (mu.size() != n || a.size() != n || z.size() != n || Ter.size() != n ||
      eta.size() != n || sz.size() != n || st.size() != n ||
      contaminant.size() != n || static_cast<int>(resp.size()) != n ||
      zero.size() != 3 || cb.size() != 2)
    throw std::invalid_argument("ddm_lpdf: arguments of unequal lengths");
  const double lo = value_of(cb[0]), hi = value_of(cb[1]),
               c0v = value_of(c0);
  if (!(lo >= 0 && hi >= lo && hi < 1) || (hi > 0 && !(c0v > 0)))
    throw std::invalid_argument("ddm_lpdf: bad contaminant share or density");
  std::vector<double> t(n), x(8 * static_cast<size_t>(n)),
      gx(8 * static_cast<size_t>(n));
  ddm_values(y, t.data());
  ddm_values(mu, x.data());
  ddm_values(a, x.data() + n);
  ddm_values(z, x.data() + 2 * n);
  ddm_values(Ter, x.data() + 3 * n);
  ddm_values(eta, x.data() + 4 * n);
  ddm_values(sz, x.data() + 5 * n);
  ddm_values(st, x.data() + 6 * n);
  ddm_values(contaminant, x.data() + 7 * n);
  const bool want = stan::is_var<R>::value;
  const double lp =
      ddm_sum(n, t.data(), x.data(), resp.data(), value_of(s), zero, lo, hi,
              c0v, threads, want, gx.data());
  if (!(lp > -INFINITY))
    std::fill(gx.begin(), gx.end(), 0.0);
  return ddm_make<R>::make(lp, gx.data(), n, mu, a, z, Ter, eta, sz, st,
                           contaminant);
}

// The same without propto, as the model calls it (target += ddm_lpdf(...)).
template <typename T0__, typename T1__, typename T2__, typename T3__,
          typename T4__, typename T5__, typename T6__, typename T7__,
          typename T8__, typename T10__, typename T12__, typename T13__>
typename boost::math::tools::promote_args<
    T0__, T1__, T2__, T3__,
    typename boost::math::tools::promote_args<
        T4__, T5__, T6__, T7__,
        typename boost::math::tools::promote_args<T8__, T10__, T12__,
                                                  T13__>::type>::type>::type
ddm_lpdf(const Eigen::Matrix<T0__, Eigen::Dynamic, 1> &y,
         const Eigen::Matrix<T1__, Eigen::Dynamic, 1> &mu,
         const Eigen::Matrix<T2__, Eigen::Dynamic, 1> &a,
         const Eigen::Matrix<T3__, Eigen::Dynamic, 1> &z,
         const Eigen::Matrix<T4__, Eigen::Dynamic, 1> &Ter,
         const Eigen::Matrix<T5__, Eigen::Dynamic, 1> &eta,
         const Eigen::Matrix<T6__, Eigen::Dynamic, 1> &sz,
         const Eigen::Matrix<T7__, Eigen::Dynamic, 1> &st,
         const Eigen::Matrix<T8__, Eigen::Dynamic, 1> &contaminant,
         const std::vector<int> &resp, const T10__ &s,
         const std::vector<int> &zero, const std::vector<T12__> &cb,
         const T13__ &c0, const int &threads, std::ostream *pstream__) {
  return ddm_lpdf<false>(y, mu, a, z, Ter, eta, sz, st, contaminant, resp, s,
                         zero, cb, c0, threads, pstream__);
}
