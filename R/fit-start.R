# Start values of a fit.

# Start values from the moments of each v level's data (the EZ equations
# of the model without variability), widths at moderate shares of their
# limits.
ddm_start <- function(rt, x, lay, s) {
  ez <- function(rt, x) {
    n <- length(x)
    pc <- min(max(mean(x), 0.5 + 0.5 / n + 0.01), 1 - 0.5 / n)
    if (mean(x) < 0.5) pc <- 1 - pc
    sgn <- if (mean(x) < 0.5) -1 else 1
    vrt <- max(stats::var(rt), 1e-4)
    L <- stats::qlogis(pc)
    xx <- L * (pc^2 * L - pc * L + pc - 0.5) / vrt
    v <- sgn * s * xx^0.25
    a <- s^2 * L / abs(v)
    y <- -abs(v) * a / s^2
    mdt <- (a / (2 * abs(v))) * (1 - exp(y)) / (1 + exp(y))
    c(a = a, v = v, Ter = max(mean(rt) - mdt, 0.5 * min(rt)))
  }
  all <- ez(rt, x)
  nat <- list()
  nat$a <- rep(all[["a"]], length(lay$a$levels))
  nat$Ter <- rep(min(all[["Ter"]], 0.9 * min(rt)), length(lay$Ter$levels))
  if (lay$v$free)
    nat$v <- vapply(seq_along(lay$v$levels), function(j) {
      i <- lay$v$index == j
      ez(rt[i], x[i])[["v"]]
    }, 0)
  nat$eta <- rep(s, length(lay$eta$levels))
  if (lay$z$free) nat$z <- rep(all[["a"]] / 2, length(lay$z$levels))
  # st wide enough that the fastest time lies past the non-decision
  # range, where Ter is fixed.
  st0 <- 0.3 * min(rt)
  if (!lay$Ter$free)
    st0 <- min(1.98 * lay$Ter$value, max(st0, 2 * (lay$Ter$value - 0.9 * min(rt))))
  nat$st <- rep(st0, length(lay$st$levels))
  nat$sz <- rep(0.3 * all[["a"]], length(lay$sz$levels))
  nat
}
