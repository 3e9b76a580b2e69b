# Start values of a fit: the moment equations of the model without
# variability, and a few spread starts around them.

# a, v and Ter from the proportion of upper responses and the mean and
# variance of the times (the EZ equations, symmetric start): the
# proportion of the more frequent response pc is kept within
# [0.5 + 1/n + 0.01, 1 - 0.5/n], away from chance, where the equations
# lose v and a, and from 0 or 1 errors, where they lose a; v takes the
# sign of the more frequent boundary. Any share of upper responses, any
# s and any times give finite values.
ez_start <- function(rt, x, s, var_all) {
  n <- length(x)
  up <- mean(x)
  pc <- min(max(max(up, 1 - up), 0.5 + 1 / n + 0.01), 1 - 0.5 / n)
  vrt <- if (n >= 3) stats::var(rt) else var_all
  vrt <- max(vrt, 1e-4)
  L <- stats::qlogis(pc)
  xx <- L * (pc^2 * L - pc * L + pc - 0.5) / vrt
  v <- s * xx^0.25
  a <- s^2 * L / v
  y <- -v * a / s^2
  mdt <- (a / (2 * v)) * (1 - exp(y)) / (1 + exp(y))
  # a and v kept well inside the box of the searches (ddm_in_box), which
  # a wild time (its variance) would otherwise take them out of.
  a <- min(max(a, 0.2 * s), 5 * s)
  v <- min(v, 15 * s)
  c(a = a, v = if (up < 0.5) -v else v, Ter = mean(rt) - mdt)
}

# The natural start values of the free parameters: a and Ter from all
# the data, v from each v level's data, z at a/2, widths at shares of
# their limits; a linear predictor from its parameter's start for all
# trials, slopes at 0 (linear_start). spread (a list of multipliers and
# shares, see ddm_start_spread) varies them for the later starts of the
# search.
ddm_start <- function(rt, x, lay, s, spread = list()) {
  linear <- names(lay)[vapply(lay, is_linear, TRUE)]
  if (length(linear)) {
    one <- lay
    for (p in linear)
      one[[p]] <- list(free = TRUE, levels = "", index = rep(1L, length(x)))
    nat <- ddm_start(rt, x, one, s, spread)
    for (p in linear) nat[[p]] <- linear_start(lay[[p]], nat[[p]])
    return(nat)
  }
  sp <- utils::modifyList(list(a = 1, v = 1, eta = 1, z = 0.5, sz = 0.3,
                               st = 0.3), spread)
  var_all <- stats::var(rt)
  all <- ez_start(rt, x, s, var_all)
  # The non-decision time lies below the fastest time, by a margin.
  Ter <- min(max(all[["Ter"]], 0.5 * min(rt)), 0.9 * min(rt))
  nat <- list()
  nat$a <- rep(sp$a * all[["a"]], length(lay$a$levels))
  nat$Ter <- rep(Ter, length(lay$Ter$levels))
  if (lay$v$free)
    nat$v <- sp$v * vapply(seq_along(lay$v$levels), function(j) {
      i <- lay$v$index == j
      ez_start(rt[i], x[i], s, var_all)[["v"]]
    }, 0)
  nat$eta <- rep(sp$eta * s, length(lay$eta$levels))
  a <- if (lay$a$free) min(nat$a) else lay$a$value
  z <- if (lay$z$free) sp$z * a else if (is.numeric(lay$z$value)) lay$z$value
       else a / 2
  if (lay$z$free) nat$z <- rep(z, length(lay$z$levels))
  # st such that the fastest time lies past the non-decision range, where
  # Ter is fixed.
  st0 <- sp$st * min(rt)
  if (!lay$Ter$free)
    st0 <- min(1.98 * lay$Ter$value, max(st0, 2 * (lay$Ter$value - 0.9 * min(rt))))
  nat$st <- rep(st0, length(lay$st$levels))
  nat$sz <- rep(sp$sz * 2 * max(min(z, a - z), 0), length(lay$sz$levels))
  nat
}

# The spreads of the later starts: larger and smaller a with narrower
# and wider variabilities, the start point to either side.
ddm_start_spread <- list(
  list(),
  list(a = 1.25, v = 1.3, eta = 0.3, sz = 0.7, st = 0.1),
  list(a = 0.85, v = 0.7, eta = 1.8, sz = 0.1, st = 0.6),
  list(a = 1.1, eta = 0.6, z = 0.38, sz = 0.5, st = 0.2),
  list(a = 1.1, eta = 0.6, z = 0.62, sz = 0.5, st = 0.2),
  list(a = 1.4, v = 1.5, eta = 1.2, sz = 0.85, st = 0.45),
  list(a = 0.75, v = 0.8, eta = 0.15, sz = 0.05, st = 0.05),
  list(a = 1.2, v = 0.6, eta = 2.5, z = 0.45, sz = 0.6, st = 0.3))

# A start from coordinates theta with width w (eta, sz or st; base names
# the parameter of each coordinate) moved to the other side of its range:
# the likelihood of a width often has one optimum at or near 0 and another
# well inside. A small width (eta below s/2, a share below 0.15) goes to
# 1.5 s or a share of 0.4, a larger one to 0.05 s or a share of 0.02; st
# moves with Ter such that the non-decision range keeps its lower end
# Ter - st/2 (and the fastest time stays possible). NULL where w has no
# coordinate.
ddm_flip <- function(theta, base, w) {
  i <- which(base == w)
  if (!length(i)) return(NULL)
  out <- theta
  if (w == "eta") {
    out[i] <- ifelse(theta[i]^2 < 0.5, sqrt(1.5), sqrt(0.05))
    return(out)
  }
  q2 <- ifelse(sin(theta[i])^2 < 0.15, 0.4, 0.02)
  if (w == "st") {
    j <- which(base == "Ter")
    if (length(j) == 1L && length(i) == 1L)
      return(with_st_share(out, theta, i, j, q2))
  }
  out[i] <- asin(sqrt(q2))
  out
}

# out with the st coordinate k at share q2, and the Ter coordinate j moved
# such that the lower end Ter - st/2 of the non-decision range is that of
# theta.
with_st_share <- function(out, theta, k, j, q2) {
  q <- sin(theta[k])^2
  out[k] <- asin(sqrt(q2))
  out[j] <- theta[j] + log((1 - q) / (1 - q2))
  out
}

# A start from coordinates theta (base as for ddm_flip) with sz at 0.98
# of its limit and st at least a share of 0.1 of its limit, Ter moved to
# keep the lower end of the non-decision range: optima where the start
# range reaches a boundary lie on the cusps of ddm_window_scan, which a
# search from a narrower sz rarely reaches. NULL unless sz, st and Ter
# have one coordinate each.
ddm_sz_at_limit <- function(theta, base) {
  i <- which(base == "sz")
  k <- which(base == "st")
  j <- which(base == "Ter")
  if (length(i) != 1L || length(k) != 1L || length(j) != 1L) return(NULL)
  out <- theta
  out[i] <- asin(sqrt(0.98))
  with_st_share(out, theta, k, j, max(sin(theta[k])^2, 0.1))
}
