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
# lo with hi held there, while that gains. Where the start range reaches
# or nearly reaches a boundary it then walks the profile of hi, the
# likelihood with the others refitted at each hi, and climbs again from
# its top: the row of cusps lies on an envelope that can have a higher
# top tens of times away, past a dip, which no step between neighbouring
# cusps reaches.

# From the state A of ddm_assess (Ter and st free, one level each) and
# the times t: the new estimates and value where they are lower, else
# NULL. unit: the scales of the coefficients, as for ddm_polish.
ddm_window_scan <- function(A, t, unit, rounds = window_rounds,
                            nearest = window_nearest) {
  nm <- A$free_h
  if (!all(c("Ter", "st") %in% nm) || A$est[["st"]] <= 0) return(NULL)
  x <- A$est[nm]
  lo <- x[["Ter"]] - x[["st"]] / 2
  hi <- x[["Ter"]] + x[["st"]] / 2
  # The other coefficients and lo, with hi held: widths at least 0, a
  # contaminant share within its bounds (A$nll refuses it outside).
  rest <- setdiff(nm, c("Ter", "st"))
  lower <- c(ifelse(bound_base(rest, A$lay) %in% ddm_widths, 0, -Inf), 0)
  scale <- 1 / c(coef_scale(rest, A$lay, unit), unit[["Ter"]])
  # The objective in the rest and lo (u) with hi held at h, with the
  # gradient: Ter = (lo + hi)/2 and st = hi - lo move with lo as 1/2 and
  # -1.
  held_at <- function(y, h) function(u) {
    if (u[length(u)] >= h) return(ddm_infeasible)
    z <- y
    z[rest] <- u[-length(u)]
    v <- A$nll(window_at(z, u[length(u)], h), TRUE)
    g <- attr(v, "gradient")
    if (is.null(g)) return(v)
    structure(as.vector(v), gradient = c(g[rest], g[["Ter"]] / 2 - g[["st"]]))
  }
  # The rest and lo refitted from y (lo its lo) with hi held at h; with
  # H, nlminb takes H as the Hessian throughout.
  held_run <- function(y, lo, h, control = tight_control, H = NULL) {
    lo <- min(lo, h - window_gap * unit[["Ter"]])
    r <- ddm_nlminb_grad(c(y[rest], lo), held_at(y, h), control,
                         scale = scale, lower = lower,
                         upper = c(rep(Inf, length(rest)), h),
                         hessian = if (!is.null(H)) function(u) H)
    y[rest] <- r$par[-length(r$par)]
    lo <- r$par[length(r$par)]
    list(x = window_at(y, lo, h), lo = lo, hi = h, value = r$objective)
  }
  cur <- window_climb(list(x = x, lo = lo, hi = hi, value = A$value,
                           improved = FALSE),
                      A, t, rounds, nearest, held_run)
  if (start_range_near_limit(A$trial)) {
    # The loose refits of the walk take the Hessian in the rest and lo at
    # its start throughout (it changes little along hi), where that is
    # positive definite.
    u <- c(cur$x[rest], cur$lo)
    H <- ddm_hessian(held_at(cur$x, cur$hi), u,
                     pmax(info_step * abs(u), info_step_min / scale),
                     "gradient", positive = TRUE)
    run <- function(y, lo, h, fine)
      if (fine) held_run(y, lo, h) else held_run(y, lo, h, walk_control, H)
    w <- window_walk(cur[c("x", "lo", "hi", "value")], t, run)
    if (w$value < cur$value) {
      cur <- list(x = w$x, lo = w$lo, hi = w$hi, value = w$value,
                  improved = TRUE)
      cur <- window_climb(cur, A, t, rounds, nearest, held_run)
    }
  }
  if (!cur$improved || !(cur$value < A$value - move_min)) return(NULL)
  list(est = moved_est(A, cur$x), value = cur$value)
}

# The coefficients y with Ter and st set to the non-decision range lo to
# hi.
window_at <- function(y, lo, hi) {
  y[["Ter"]] <- (lo + hi) / 2
  y[["st"]] <- hi - lo
  y
}

# Rounds of the window scan from cur (list of x, lo, hi, value and
# whether it improved): the scan of the nearest times to hi (lo and the
# rest held) and the refit at the best of them (held_run(x, lo, hi)),
# while they gain settle_tol. Returns cur after them.
window_climb <- function(cur, A, t, rounds, nearest, held_run) {
  for (k in seq_len(rounds)) {
    cand <- t[t > cur$lo]
    cand <- cand[order(abs(cand - cur$hi))][seq_len(min(nearest, length(cand)))]
    v <- vapply(cand, function(h) A$nll(window_at(cur$x, cur$lo, h)), 0)
    gain <- 0
    if (length(v) && min(v) < cur$value) {
      gain <- cur$value - min(v)
      cur$hi <- cand[which.min(v)]
      cur$value <- min(v)
      cur$x <- window_at(cur$x, cur$lo, cur$hi)
    }
    r <- held_run(cur$x, cur$lo, cur$hi)
    if (r$value < cur$value) {
      gain <- gain + cur$value - r$value
      cur$value <- r$value
      cur$lo <- r$lo
      cur$x <- r$x
    }
    if (gain > 0) cur$improved <- TRUE
    if (gain < settle_tol) break
  }
  cur
}

# Whether the start range of some trial reaches to within a fifth of its
# half-width min(z, a - z) of a boundary (sz at least 0.8 of its limit):
# there the cusps at the response times are sharp.
start_range_near_limit <- function(tr) {
  m <- pmin(tr$z, tr$a - tr$z)
  any(tr$sz > 0 & tr$sz >= 0.8 * 2 * m)
}

# The walk of the profile of hi from the point cur (list of x, lo, hi and
# value) over the sorted times t, where run(x, lo, h, fine) refits the
# others at hi = h (loosely unless fine) and returns such a point:
# outwards in either direction at steps of about n/walk_stride times,
# each refit started from the last (loosely), until the profile falls
# walk_fall below the best seen (or walk_steps steps). Returns the best point, tightly refitted, or
# cur where nothing is higher.
window_walk <- function(cur, t, run) {
  ts <- sort(unique(t))
  step <- max(2L, round(length(t) / walk_stride))
  top <- cur
  i0 <- which.min(abs(ts - cur$hi))
  for (dir in c(-1L, 1L)) {
    prev <- cur
    for (k in seq_len(walk_steps)) {
      j <- i0 + dir * k * step
      if (j < 1L || j > length(ts) || ts[j] <= prev$lo) break
      r <- run(prev$x, prev$lo, ts[j], FALSE)
      if (r$value < top$value) top <- r
      if (r$value > top$value + walk_fall) break
      prev <- r
    }
  }
  if (identical(top, cur)) return(cur)
  r <- run(top$x, top$lo, top$hi, TRUE)
  if (r$value < cur$value) r else cur
}
