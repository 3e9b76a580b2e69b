# The true parameter sets of the recovery atlas (bench/fit-atlas.R, also
# bench/model-accuracy.R): `sets` space-filling sets of the seven
# parameters and six by hand (the upper response the minority, near
# chance, near perfect accuracy either way), as list(space, hand). Draws
# from R's generator from a fixed seed: the stream goes on from there.
atlas_true_sets <- function(sets) {
  # A Latin hypercube of sets points in seven dimensions, the best of 50 by
  # its smallest distance between points (fixed seed).
  set.seed(20240917)
  lhs <- function(m, d) {
    matrix(vapply(seq_len(d), function(j) (sample(m) - stats::runif(m)) / m,
                  numeric(m)), m, d)
  }
  best_u <- NULL
  best_d <- -1
  for (i in 1:50) {
    u <- lhs(sets, 7)
    dmin <- if (sets > 1) min(stats::dist(u)) else 0
    if (dmin > best_d) {
      best_d <- dmin
      best_u <- u
    }
  }
  p_upper <- function(p) pddm(Inf, "upper", p[["a"]], p[["v"]], p[["z"]],
                              p[["Ter"]], p[["eta"]], p[["sz"]], p[["st"]])
  # Widths exactly 0 on the lowest 15% of their axis, else spread up to
  # their range (sz up to 0.9 of its limit 2 min(z, a - z)). Drifts whose
  # less likely response falls below 1% are shrunk towards 0 until it
  # reaches 1% (so that both responses occur in 500 trials).
  map_set <- function(u) {
    a <- 0.06 + 0.19 * u[1]
    zr <- 0.2 + 0.6 * u[3]
    width <- function(x, top) if (x < 0.15) 0 else top * (x - 0.15) / 0.85
    p <- c(a = a, v = -0.5 + u[2], z = zr * a, Ter = 0.2 + 0.5 * u[4],
           eta = width(u[5], 0.3), sz = 0, st = width(u[7], 0.3))
    p[["sz"]] <- width(u[6], 0.9 * 2 * min(p[["z"]], a - p[["z"]]))
    for (j in 1:60) {
      pu <- p_upper(p)
      if (min(pu, 1 - pu) >= 0.01) break
      p[["v"]] <- 0.9 * p[["v"]]
    }
    p
  }
  space <- lapply(seq_len(sets), function(i) map_set(best_u[i, ]))
  hand <- list(
    # upper response the minority: negative drift, and low start
    minority_v = c(a = 0.10, v = -0.30, z = 0.05, Ter = 0.35, eta = 0.10,
                   sz = 0.02, st = 0.10),
    minority_z = c(a = 0.15, v = 0.05, z = 0.04, Ter = 0.45, eta = 0.05,
                   sz = 0.02, st = 0.15),
    # near chance
    chance = c(a = 0.12, v = 0.005, z = 0.06, Ter = 0.40, eta = 0.05,
               sz = 0.03, st = 0.15),
    chance_v0 = c(a = 0.08, v = 0, z = 0.04, Ter = 0.25, eta = 0.15,
                  sz = 0.04, st = 0.20),
    # near perfect accuracy, either way
    perfect_upper = c(a = 0.14, v = 0.38, z = 0.07, Ter = 0.30, eta = 0.05,
                      sz = 0.02, st = 0.05),
    perfect_lower = c(a = 0.20, v = -0.30, z = 0.10, Ter = 0.50, eta = 0.10,
                      sz = 0, st = 0.25))
  list(space = space, hand = hand)
}
