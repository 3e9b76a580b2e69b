# Checks of a random walk before it runs: a walk whose steps all go one
# way, whose step reaches a boundary from the start, or whose trials would
# take more than 1e9 steps on average is refused; a coarse one warned of.

# Most steps a trial may take on average.
max_walk_steps <- 1e9

# Mean decision time of the model without variability started at x with
# drift d, boundaries 0 and a and diffusion coefficient s:
# (a P(upper) - x) / d, and x (a - x) / s^2 as d goes to 0. A negative
# drift is the mirror image of a positive one.
mean_decision_time <- function(x, d, a, s) {
  x <- ifelse(d < 0, a - x, x)
  d <- abs(d)
  k <- ifelse(d == 0, 0, 2 * d * a / s^2)
  out <- x * (a - x) / s^2
  big <- !is.na(k) & k >= 1e-6
  out[big] <- ((a * expm1(-k * x / a) / expm1(-k) - x) / d)[big]
  out
}

# The longest of these mean times over starts in [lo, hi]. For each drift
# the mean time is unimodal in the start (at a turning point its second
# derivative is -2/s^2), with its peak at (a/k) log(k / (1 - exp(-k))),
# k = 2 d a / s^2 (a/2 for d = 0), mirrored for d < 0.
slowest_start_time <- function(lo, hi, d, a, s) {
  k <- ifelse(d == 0, 0, 2 * abs(d) * a / s^2)
  peak <- ifelse(k < 1e-6, a / 2, a / k * log(k / -expm1(-k)))
  peak <- ifelse(d < 0, a - peak, peak)
  mean_decision_time(pmin(pmax(peak, lo), hi), d, a, s)
}

# Bound on the mean decision time per trial: with eta = 0 the slowest start
# of the start range at drift v; with eta > 0, a^2 / (4 s^2), the mean
# time with drift 0 from a/2, which no drift and start exceed.
walk_time_bound <- function(p) {
  with(p, ifelse(eta > 0, a^2 / (4 * s^2),
                 slowest_start_time(z - sz / 2, z + sz / 2, v, a, s)))
}

# p: the list of check_params; dt the walk's time step, fixed (rddm_fixed)
# or chosen.
check_walk <- function(p, dt, fixed_dt = FALSE) {
  ok <- Reduce(`&`, lapply(p, function(x) !is.na(x)))
  if (!any(ok)) return(invisible())
  q <- lapply(p, `[`, ok)
  trial <- which(ok)
  # Trials are named only when the parameters vary across them.
  many <- any(vapply(q, function(x) any(x != x[1L]), NA))
  at <- function(i) if (many) sprintf(" (trial %d)", trial[i]) else ""
  dtx <- if (fixed_dt) "dt = 5e-5 (fixed)" else sprintf("'dt' = %s", fmt_num(dt))
  sx <- function(i) sprintf("'s' = %s", fmt_num(q$s[i]))
  refuse <- function(...) stop(sprintf(...), call. = FALSE)
  h <- q$s * sqrt(dt)

  i <- which(h == 0)[1L]
  if (!is.na(i))
    refuse("%s and %s give the walk a step s * sqrt(dt) of 0%s: it would never move.",
           sx(i), dtx, at(i))
  drift <- abs(q$v) * sqrt(dt) / q$s
  i <- which(drift >= 1)[1L]
  if (!is.na(i))
    refuse("%s is too large for %s and the drift%s: |v| * sqrt(dt) / s = %s is at least 1, so every step of the walk would go the same way; take %s.",
           dtx, sx(i), at(i), format(drift[i], digits = 3),
           if (fixed_dt) "a larger 's'" else "a smaller 'dt' or a larger 's'")
  room <- pmin(q$z, q$a - q$z)
  i <- which(h >= room)[1L]
  if (!is.na(i))
    refuse("%s is too large for %s%s: the walk's step s * sqrt(dt) = %s reaches a boundary from z (min(z, a - z) = %s); take %s.",
           dtx, sx(i), at(i), format(h[i], digits = 3), fmt_num(room[i]),
           if (fixed_dt) "a smaller 's'" else "a smaller 'dt'")
  time <- walk_time_bound(q)
  steps <- time / dt
  steps[is.na(steps)] <- Inf # only overflow gives NaN here
  i <- which(steps > max_walk_steps)[1L]
  if (!is.na(i))
    refuse("%s is too small for %s%s: the walk would take about %s steps per trial (a mean decision time of up to %s, over dt), more than 1e9; take %s.",
           dtx, sx(i), at(i), format(steps[i], digits = 3),
           format(time[i], digits = 3),
           if (fixed_dt) "a larger 's'" else "a larger 'dt' or 's'")

  i <- which(h > room / 10)[1L]
  if (!is.na(i))
    warning(sprintf("the walk's step s * sqrt(dt) = %s is more than a tenth of min(z, a - z) = %s%s: its boundaries act about one step wider, so its samples are coarse; consider %s.",
                    format(h[i], digits = 3), fmt_num(room[i]), at(i),
                    if (fixed_dt) "a smaller 's'" else "a smaller 'dt'"),
            call. = FALSE)
  # Drifts with |drift| sqrt(dt) / s >= 1 walk one way only.
  lim <- q$s / sqrt(dt)
  one_way <- ifelse(q$eta > 0, stats::pnorm(-lim, q$v, q$eta) +
                      stats::pnorm(lim, q$v, q$eta, lower.tail = FALSE), 0)
  if (mean(one_way) > 1e-3)
    warning(sprintf("a share of %s of the trials' drifts have |drift| * sqrt(dt) / s >= 1, for which every step of the walk goes the same way; consider %s.",
                    format(mean(one_way), digits = 2),
                    if (fixed_dt) "a larger 's'" else "a smaller 'dt'"),
            call. = FALSE)
  invisible()
}
