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
# others, and the log of each censored trial's P(response, T > d) (of the
# sum over both responses where its response is NA), each the
# probability of its response less the distribution function at d.
censored_loglik <- function(g, cens, d) {
  n <- length(g$t)
  p <- lapply(g$p, function(x) if (length(x) == 1L) x else rep_len(x, n))
  rows <- function(x, i) if (length(x) == 1L) x else x[i]
  obs <- which(!cens)
  ll <- 0
  if (length(obs)) {
    po <- lapply(p, rows, obs)
    out <- .Call(native("ddm_loglik"), g$t[obs], rows(rep_len(g$x, n), obs),
                 po$a, po$v, po$z, po$Ter, po$eta, po$sz, po$st, po$s, FALSE,
                 threads_arg())
    warn_flag(attr(out, "flag"))
    ll <- as.vector(out)
  }
  ic <- which(cens)
  pc <- lapply(p, rows, ic)
  x <- rep_len(g$x, n)[ic]
  # The probability of boundary b (1 upper) after the deadline.
  after <- function(b) {
    cdf <- function(tt) .Call(native("ddm_cdf"), tt, b, pc$a, pc$v, pc$z,
                              pc$Ter, pc$eta, pc$sz, pc$st, pc$s,
                              threads_arg())
    P <- cdf(rep(Inf, length(ic)))
    F <- cdf(d[ic])
    warn_flag(bitwOr(if (is.null(attr(P, "flag"))) 0L else attr(P, "flag"),
                     if (is.null(attr(F, "flag"))) 0L else attr(F, "flag")))
    pmax(as.vector(P) - as.vector(F), 0)
  }
  up <- after(1)
  low <- after(0)
  S <- ifelse(is.na(x), up + low, ifelse(x == 1, up, low))
  ll + sum(log(S))
}
