# The likelihood of trials censored by a response deadline: a trial
# without a time, or with one after its deadline, contributes the
# probability that no response came by the deadline, P(T > d), or, where
# its response is known, P(response, T > d).

# Whether each of the n trials with times t is censored by deadline (one
# value or one per trial, positive; Inf or NA for none): t NA or t > d
# where d is finite.
censored_trials <- function(t, deadline, n) {
  if (!is.numeric(deadline) || !length(deadline) ||
      !(length(deadline) %in% c(1L, n)) ||
      any(deadline <= 0, na.rm = TRUE))
    stop(sprintf("'deadline' must be positive seconds, one value or one per trial (%d), Inf or NA for none.",
                 n), call. = FALSE)
  d <- rep_len(as.double(deadline), n)
  is.finite(d) & (is.na(t) | t > d)
}

# The log-likelihood of the recycled arguments g (those of ddm_args) with
# the trials cens censored at their deadlines d: the log densities of the
# others and the log survival probabilities (censored_survival) of the
# censored ones; with gradient, the rows of each trial's term's gradient
# as the attribute "gradient" (NA rows where a derivative could not be
# computed, with a warning).
censored_loglik <- function(g, cens, d, gradient = FALSE) {
  n <- length(g$t)
  p <- lapply(g$p, function(x) if (length(x) == 1L) x else rep_len(x, n))
  x <- rep_len(g$x, n)
  G <- if (gradient) matrix(NA_real_, n, length(gradient_names),
                            dimnames = list(NULL, gradient_names))
  obs <- which(!cens)
  ll <- 0
  if (length(obs)) {
    po <- trial_rows(p, obs)
    loglik <- native("ddm_loglik")
    out <- .Call(loglik, g$t[obs], x[obs], po$a, po$v, po$z, po$Ter, po$eta,
                 po$sz, po$st, po$s, gradient, threads_arg())
    warn_flag(attr(out, "flag"))
    ll <- as.vector(out)
    if (gradient) G[obs, ] <- take_gradient(out, ll)
  }
  ic <- which(cens)
  pc <- trial_rows(p, ic)
  S <- censored_survival(d[ic], x[ic], pc, pc$s, gradient)
  warn_flag(attr(S, "flag"))
  value <- ll + sum(log(S))
  if (gradient) {
    dS <- attr(S, "gradient")
    warn_flag(attr(S, "gradient_flag"), "the gradient is")
    G[ic, ] <- dS / as.vector(S)
    attr(value, "gradient") <- G
  }
  value
}

# Per-trial parameters tp (vectors of one value, or one per trial) at the
# trials i.
trial_rows <- function(tp, i)
  lapply(tp, function(x) if (length(x) == 1L) x else x[i])

# P(response x, T > d) for trials with deadlines d, responses x (1 upper,
# 0 lower; NA: over both) and parameters p (one value or one per trial)
# at diffusion coefficient s, each the probability of the response less
# the distribution function at d; the compiled routines' flags as the
# attribute "flag" (their values NA). With gradient, its derivatives in
# the trials' parameters (attribute "gradient", a row per trial, the
# columns gradient_names; NA rows, flagged in "gradient_flag", where they
# could not be computed).
censored_survival <- function(d, x, p, s, gradient = FALSE) {
  m <- length(d)
  routine <- native("ddm_cdf")
  # P(response b, T > d) at the trials rows: P(response) and the
  # distribution function at d in one call, times Inf then d, the
  # parameters of the trials recycled over both, so that each trial's two
  # times share its model (and, for a trial of its own, its P(response));
  # the call's flags (0 for none).
  after <- function(b, rows) {
    k <- length(rows)
    if (!k) return(list(S = numeric(0), dS = matrix(0, 0, length(gradient_names)),
                        flag = 0L, gflag = 0L))
    pr <- trial_rows(p, rows)
    out <- .Call(routine, c(rep(Inf, k), d[rows]), b, pr$a, pr$v, pr$z,
                 pr$Ter, pr$eta, pr$sz, pr$st, s, gradient, threads_arg())
    flag_of <- function(a) if (is.null(a)) 0L else a
    v <- as.vector(out)
    inf <- seq_len(k)
    list(S = pmax(v[inf] - v[k + inf], 0),
         dS = if (gradient) {
           G <- attr(out, "gradient")
           G[inf, , drop = FALSE] - G[k + inf, , drop = FALSE]
         },
         flag = flag_of(attr(out, "flag")),
         gflag = flag_of(attr(out, "gradient_flag")))
  }
  # Each boundary at the trials whose response is it or unknown.
  need_up <- which(is.na(x) | x == 1)
  need_low <- which(is.na(x) | x == 0)
  up <- after(1, need_up)
  low <- after(0, need_low)
  flag <- bitwOr(up$flag, low$flag)
  gflag <- bitwOr(up$gflag, low$gflag)
  S <- numeric(m)
  S[need_up] <- up$S
  S[need_low] <- S[need_low] + low$S
  if (gradient) {
    dS <- matrix(0, m, length(gradient_names),
                 dimnames = list(NULL, gradient_names))
    dS[need_up, ] <- up$dS
    dS[need_low, ] <- dS[need_low, , drop = FALSE] + low$dS
    attr(S, "gradient") <- dS
    if (gflag) attr(S, "gradient_flag") <- gflag
  }
  if (flag) attr(S, "flag") <- flag
  S
}

# The log-likelihood of the censored trials of a fit (deadlines d,
# responses x, per-trial parameters tp at s) with a share p of
# contaminants uniform over range_t (the observed times) and equally
# likely at both responses: each the log of (1 - p) P(x, T > d) plus p
# times the contaminants' share after d (half of it for a known
# response). NA where the compiled routines flag a value. With gradient,
# as ddm_loglik_mix: the attributes "gradient" (the derivatives of each
# trial's term in its parameters) and "share" (in p), where every
# derivative could be computed.
censored_loglik_mix <- function(d, x, tp, s, p, range_t, gradient = FALSE) {
  S <- censored_survival(d, x, tp, s, gradient)
  if (!is.null(attr(S, "flag"))) return(NA_real_)
  dS <- attr(S, "gradient")
  S <- as.vector(S)
  c0 <- pmin(pmax((range_t[2] - d) / diff(range_t), 0), 1) *
    ifelse(is.na(x), 1, 0.5)
  mix <- (1 - p) * S + p * c0
  ll <- sum(log(mix))
  if (!gradient || is.null(dS) || anyNA(dS)) return(ll)
  structure(ll, gradient = dS * ((1 - p) / mix), share = sum((c0 - S) / mix))
}
