# The upper tail of the response-time distribution: P(T > t, response)
# from the tail itself, its inverse, and the moments of the defective
# distribution (the mean time given a response), all from integrals of
# the compiled density over (t, Inf).

# Below this survival P(T > t, response) is taken from the integral of
# the density over (t, Inf) rather than as P(response) - P(T <= t,
# response): the distribution function is accurate to about 2e-13
# absolute, so that the difference keeps 1e-10 relative down to here.
tail_switch <- 0.01

# Gauss-Legendre rule of k nodes on [0, 1], in increasing order
# (gauss_legendre's on [-1, 1], R/fit-bayes-mean.R, mapped).
gauss_legendre01 <- function(k = 20L) {
  r <- gauss_legendre(k)
  o <- order(r$x)
  list(x = (r$x[o] + 1) / 2, w = r$w[o] / 2)
}

# Parameters p (each one value or one per position) at positions i.
params_at <- function(p, i) lapply(p, function(u) if (length(u) == 1L) u else u[i])

# log of the integral of t^moment times the density at response x (1
# upper, 0 lower) over (from, Inf), per position, with parameters p (each
# one value or one per position, checked as ddm_args checks them) at
# diffusion coefficient s (one value or one per position). From
# max(from, Ter - st/2) on, panels of a 20-point Gauss-Legendre rule,
# each as wide as 1.5 e-folds of the density at its start (the slope of
# log density over the panel before), at most 4 times the one before and
# doubling while the density rises, the first 0.1/lambda wide (lambda =
# v^2/(2 s^2) + pi^2 s^2/(2 a^2), the decay rate of the decision times
# without variability) and a panel ending at Ter + st/2, where the
# non-decision window starts to hold all decision times; until the
# density's remaining tail, bounded by its value over the slope, is below
# exp(-46) (1e-20) of the sum, in log space throughout, so that values far
# below the smallest double stay finite. NA where the density is NA;
# -Inf at from = Inf.
ddm_log_tail <- function(from, x, p, s, moment = 0) {
  n <- length(from)
  p <- lapply(c(p, list(s = s)), function(u) rep_len(u, n))
  x <- rep_len(x, n)
  gl <- gauss_legendre01(20L)
  k <- length(gl$x)
  lo <- p$Ter - p$st / 2
  knee <- p$Ter + p$st / 2
  cur <- pmax(from, lo)
  h <- 0.1 / (p$v^2 / (2 * p$s^2) + pi^2 * p$s^2 / (2 * p$a^2))
  acc <- rep(-Inf, n)
  active <- !is.na(cur) & !is.na(x) & is.finite(cur) &
    !Reduce(`|`, lapply(p, is.na))
  acc[is.na(cur) | is.na(x) | Reduce(`|`, lapply(p, is.na))] <- NA
  density <- native("ddm_density")
  ladd <- function(u, w) {
    m <- pmax(u, w)
    ifelse(m == -Inf, -Inf, m + log(exp(u - m) + exp(w - m)))
  }
  for (iter in seq_len(4000L)) {
    i <- which(active)
    if (!length(i)) break
    b <- cur[i]
    hh <- h[i]
    cut <- b < knee[i] & b + hh > knee[i]
    hh[cut] <- knee[i][cut] - b[cut]
    # The panel's nodes, its start and its end, a row per position.
    tt <- cbind(b + outer(hh, gl$x), b, b + hh)
    q <- params_at(p, i)
    m <- length(i)
    ld <- .Call(density, as.vector(t(tt)), rep(x[i], each = k + 2L),
                rep(q$a, each = k + 2L), rep(q$v, each = k + 2L),
                rep(q$z, each = k + 2L), rep(q$Ter, each = k + 2L),
                rep(q$eta, each = k + 2L), rep(q$sz, each = k + 2L),
                rep(q$st, each = k + 2L), rep(q$s, each = k + 2L), TRUE,
                FALSE, threads_arg())
    L <- matrix(as.vector(ld), m, k + 2L, byrow = TRUE)
    bad <- apply(L, 1L, anyNA)
    Ln <- L[, seq_len(k), drop = FALSE]
    if (moment != 0) Ln <- Ln + moment * log(tt[, seq_len(k), drop = FALSE])
    top <- apply(Ln, 1L, max)
    panel <- top + log(rowSums(exp(Ln - top) *
                                 rep(gl$w, each = m))) + log(hh)
    panel[top == -Inf] <- -Inf
    acc[i] <- ladd(acc[i], panel)
    L0 <- L[, k + 1L]
    L1 <- L[, k + 2L]
    slope <- ifelse(L0 == -Inf, Inf, (L1 - L0) / hh)
    end <- b + hh
    # What is left: at most the density at the end over its slope, where
    # it falls (the density's log is convex in the far tail).
    rest <- L1 + moment * log(end) - log(pmax(-slope, 0))
    done <- slope < 0 & !is.na(rest) & rest < acc[i] - 46
    acc[i][done] <- ladd(acc[i][done], rest[done])
    h[i] <- ifelse(slope < 0, pmin(1.5 / -slope, 4 * hh), 2 * hh)
    cur[i] <- end
    acc[i][bad] <- NA
    active[i[done | bad]] <- FALSE
  }
  acc[active] <- NA
  acc
}

# P(T > t, response) of the recycled arguments g (ddm_args'), or its log:
# the response probability less the distribution function where that
# difference is at least tail_switch, the integral of the density over
# (t, Inf) (ddm_log_tail) below.
ddm_survival <- function(t0, g, log.p) {
  routine <- native("ddm_cdf")
  n <- length(g$t)
  P <- ddm_call(routine, rep(Inf, n), list(t = rep(Inf, n), x = g$x, p = g$p),
                FALSE)
  F <- ddm_call(routine, g$t, g, FALSE)
  S <- as.vector(P) - as.vector(F)
  # Before the non-decision range the survival is P(response) itself.
  lo <- rep_len(g$p$Ter, n) - rep_len(g$p$st, n) / 2
  far <- which(!is.na(S) & S < tail_switch & g$t < Inf & g$t > lo)
  out <- if (log.p) log(pmax(S, 0)) else pmax(S, 0)
  if (length(far)) {
    p <- params_at(lapply(g$p[c("a", "v", "z", "Ter", "eta", "sz", "st")],
                          function(u) rep_len(u, n)), far)
    lt <- ddm_log_tail(g$t[far], rep_len(g$x, n)[far], p,
                       rep_len(g$p$s, n)[far])
    out[far] <- if (log.p) lt else exp(lt)
  }
  if (!is.null(attributes(t0)) && length(t0) == length(out))
    attributes(out) <- attributes(t0)
  out
}

# The times t where P(T > t, response) is target (on the log scale,
# lt_target) for the recycled arguments g (ddm_args' for qddm: g$t the
# survival probabilities), g$x and P the response probabilities: where
# the target is at least tail_switch, the quantile of P - target;
# below, the root of log S(t) = log target by Newton's steps on the log
# survival (its slope is -density/survival), kept within a bracket
# (bisection where a step leaves it), to 1e-13 relative in t.
ddm_survival_quantile <- function(lt_target, g, P) {
  n <- length(lt_target)
  routine <- native("ddm_quantile")
  target <- exp(lt_target)
  out <- rep(NA_real_, n)
  near <- which(!is.na(target) & target >= tail_switch)
  pp <- lapply(g$p, function(u) rep_len(u, n))
  x <- rep_len(g$x, n)
  call_q <- function(pr, i) {
    q <- params_at(pp, i)
    as.vector(.Call(routine, pr, x[i], q$a, q$v, q$z, q$Ter, q$eta, q$sz,
                    q$st, q$s, threads_arg()))
  }
  if (length(near)) {
    F <- P[near] - target[near]
    # Survivals above P(response) are never reached: NA, as qddm gives
    # for probabilities at or above it.
    out[near] <- ifelse(F < 0, NA_real_, call_q(pmax(F, 0), near))
  }
  far <- which(!is.na(target) & target < tail_switch)
  out[far[target[far] == 0 & lt_target[far] == -Inf]] <- Inf
  far <- far[lt_target[far] > -Inf]
  # A survival above the response's probability (a rare response) is
  # never reached.
  above <- far[lt_target[far] > log(P[far])]
  out[above] <- NA_real_
  far <- setdiff(far, above)
  if (!length(far)) return(out)
  log_S <- function(t, i)
    ddm_log_tail(t, x[i], params_at(pp[c("a", "v", "z", "Ter", "eta", "sz", "st")], i),
                 pp$s[i])
  density <- native("ddm_density")
  log_d <- function(t, i) {
    q <- params_at(pp, i)
    as.vector(.Call(density, t, x[i], q$a, q$v, q$z, q$Ter, q$eta, q$sz,
                    q$st, q$s, TRUE, FALSE, threads_arg()))
  }
  # The bracket: lo where S = tail_switch (or P), hi stepped out until S
  # is below the target.
  lo <- call_q(pmax(P[far] - tail_switch, 0), far)
  y <- lt_target[far]
  lam <- with(params_at(pp, far), v^2 / (2 * s^2) + pi^2 * s^2 / (2 * a^2))
  hi <- lo + pmax(log(tail_switch) - y, 1) / lam
  for (it in seq_len(200L)) {
    below <- log_S(hi, far) > y
    below[is.na(below)] <- FALSE
    if (!any(below)) break
    w <- hi[below] - lo[below]
    lo[below] <- hi[below]
    hi[below] <- hi[below] + 2 * w
  }
  t <- (lo + hi) / 2
  for (it in seq_len(100L)) {
    ls <- log_S(t, far)
    ld <- log_d(t, far)
    up <- ls > y
    lo[which(up)] <- t[which(up)]
    hi[which(!up)] <- t[which(!up)]
    step <- (ls - y) / exp(ld - ls)
    tn <- t + step
    out_br <- is.na(tn) | tn <= lo | tn >= hi
    tn[out_br] <- (lo[out_br] + hi[out_br]) / 2
    conv <- abs(tn - t) <= 1e-13 * abs(t) | hi - lo <= 1e-13 * hi
    t <- tn
    if (all(conv | is.na(conv))) break
  }
  out[far] <- t
  out
}
