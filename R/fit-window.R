# The top of the non-decision range at the response times.
#
# Where the start range reaches a boundary (sz at its limit, or nearly),
# the decision-time density rises like r^(-1/2) from r = 0, so that a
# trial's density [G(t - lo) - G(t - hi)]/st (lo, hi = Ter -/+ st/2) has a
# cusp, a local maximum in hi, where hi meets its time t. The likelihood
# in Ter and st is then a row of cusps a few hundredths apart, on which a
# search by differences stops wherever it meets one. ddm_window_scan
# climbs them: it moves hi to the best of the response times nearest it
# (lo and the rest held), then runs nlminb on the other coefficients and
# lo with hi held there, while that gains.

# From the state A of ddm_assess (Ter and st free, one level each) and
# the times t: the new estimates and value where they are lower, else
# NULL. unit: the scales of the coefficients, as for ddm_polish.
ddm_window_scan <- function(A, t, unit, rounds = 4L, nearest = 40L) {
  nm <- A$free_h
  if (!all(c("Ter", "st") %in% nm) || A$est[["st"]] <= 0) return(NULL)
  x <- A$est[nm]
  value <- A$value
  at <- function(y, lo, hi) {
    y[["Ter"]] <- (lo + hi) / 2
    y[["st"]] <- hi - lo
    y
  }
  lo <- x[["Ter"]] - x[["st"]] / 2
  hi <- x[["Ter"]] + x[["st"]] / 2
  # The other coefficients and lo, with hi held: widths at least 0, a
  # contaminant share within its bounds (A$nll refuses it outside).
  rest <- setdiff(nm, c("Ter", "st"))
  lower <- c(ifelse(bound_base(rest, A$lay) %in% ddm_widths, 0, -Inf), 0)
  scale <- 1 / c(coef_scale(rest, A$lay, unit), unit[["Ter"]])
  improved <- FALSE
  for (k in seq_len(rounds)) {
    cand <- t[t > lo]
    cand <- cand[order(abs(cand - hi))][seq_len(min(nearest, length(cand)))]
    v <- vapply(cand, function(h) A$nll(at(x, lo, h)), 0)
    gain <- 0
    if (length(v) && min(v) < value) {
      gain <- value - min(v)
      hi <- cand[which.min(v)]
      value <- min(v)
      x <- at(x, lo, hi)
    }
    # With its gradient: Ter = (lo + hi)/2 and st = hi - lo move with lo
    # as 1/2 and -1.
    f <- function(y) {
      if (y[length(y)] >= hi) return(1e100)
      z <- x
      z[rest] <- y[-length(y)]
      v <- A$nll(at(z, y[length(y)], hi), TRUE)
      g <- attr(v, "gradient")
      if (is.null(g)) return(v)
      structure(as.vector(v),
                gradient = c(g[rest], g[["Ter"]] / 2 - g[["st"]]))
    }
    r <- ddm_nlminb_grad(c(x[rest], lo), f,
                         list(eval.max = 1000, iter.max = 500, rel.tol = 1e-10),
                         scale = scale, lower = lower,
                         upper = c(rep(Inf, length(rest)), hi))
    if (r$objective < value) {
      gain <- gain + value - r$objective
      value <- r$objective
      lo <- r$par[length(r$par)]
      x[rest] <- r$par[-length(r$par)]
      x <- at(x, lo, hi)
    }
    if (gain > 0) improved <- TRUE
    if (gain < 1e-6) break
  }
  if (!improved || !(value < A$value - 1e-9)) return(NULL)
  list(est = moved_est(A, x), value = value)
}
