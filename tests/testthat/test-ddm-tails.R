# pddm and qddm with lower.tail and log.p: the survival P(T > t,
# response) far into the upper tail against integrals of the density.

# Parameter sets: both signs of drift, the upper response the minority,
# s = 1 as well as 0.1, every variability.
tail_cases <- list(
  list(a = 0.12, v = 0.15, Ter = 0.3, s = 0.1),
  list(a = 0.12, v = -0.25, Ter = 0.3, eta = 0.1, sz = 0.04, st = 0.1, s = 0.1),
  list(a = 0.2, v = 0.05, z = 0.06, Ter = 0.4, eta = 0.2, s = 0.1),
  list(a = 1.5, v = -1, z = 0.9, Ter = 0.25, sz = 0.5, st = 0.2, s = 1),
  list(a = 1, v = 2.5, Ter = 0.3, eta = 1, st = 0.1, s = 1)
)

# The slowest decay rate of the decision times at any drift: times k/rate
# past the non-decision range reach survivals of about exp(-k) or below.
tail_rate <- function(p) pi^2 * p$s^2 / (2 * p$a^2)

# log P(T > t, r) by stats::integrate of the density over (t, Inf), scaled
# by the density at t so that it does not underflow.
log_survival_oracle <- function(t, r, p) {
  ld <- function(u) do.call(dddm, c(list(u, r), p, log = TRUE))
  l0 <- ld(t)
  l0 + log(integrate(function(u) exp(ld(u) - l0), t, Inf, rel.tol = 1e-13,
                     abs.tol = 0, subdivisions = 2000L)$value)
}

test_that("the survival far into the upper tail is the integral of the density beyond t", {
  for (p in tail_cases) for (r in c("upper", "lower")) {
    lo <- p$Ter + (if (is.null(p$st)) 0 else p$st / 2)
    t <- lo + c(0.3, 2, 15, 100, 260, 330) / tail_rate(p)
    got <- do.call(pddm, c(list(t, r), p, lower.tail = FALSE, log.p = TRUE))
    want <- vapply(t, log_survival_oracle, 0, r = r, p = p)
    # Far out (survivals of 1e-100 and below) and near.
    expect_lt(min(want), log(1e-100))
    expect_lt(max(abs(got - want)), 1e-10)
    lin <- do.call(pddm, c(list(t, r), p, lower.tail = FALSE))
    seen <- want > log(1e-300)
    expect_equal(lin[seen], exp(want[seen]), tolerance = 1e-10)
  }
})

test_that("the two tails add up to the response probability on either side of the switch", {
  for (p in tail_cases[c(1, 2, 4)]) for (r in c("upper", "lower")) {
    P <- do.call(pddm, c(list(Inf, r), p))
    t <- do.call(qddm, c(list(P * c(0.01, 0.3, 0.9, 0.985, 0.995, 0.9999), r), p))
    F <- do.call(pddm, c(list(t, r), p))
    S <- do.call(pddm, c(list(t, r), p, lower.tail = FALSE))
    expect_lt(max(abs(F + S - P)), 1e-12)
    expect_equal(do.call(pddm, c(list(t, r), p, log.p = TRUE)), log(F))
    expect_equal(do.call(pddm, c(list(t, r), p, lower.tail = FALSE, log.p = TRUE)),
                 log(S))
  }
})

test_that("the ends and NA give what the definitions say", {
  # A rare response (P below the switch between the two ways): survivals
  # above its probability are never reached.
  rare <- list(a = 0.12, v = 0.45, Ter = 0.3, s = 0.1)
  Pr <- do.call(pddm, c(list(Inf, "lower"), rare))
  expect_lt(Pr, 0.01)
  expect_identical(do.call(pddm, c(list(0.2, "lower"), rare, lower.tail = FALSE)), Pr)
  expect_identical(do.call(qddm, c(list(c(2, 0.5) * Pr, "lower"), rare,
                                   lower.tail = FALSE))[1L], NA_real_)
  p <- tail_cases[[2]]
  P <- do.call(pddm, c(list(Inf, "lower"), p))
  S <- do.call(pddm, c(list(c(0.1, Inf, NA), "lower"), p, lower.tail = FALSE))
  expect_identical(S, c(P, 0, NA))
  expect_identical(do.call(pddm, c(list(Inf, "lower"), p, lower.tail = FALSE,
                                   log.p = TRUE)), -Inf)
  expect_identical(do.call(qddm, c(list(c(0, P, (1 + P) / 2), "lower"), p,
                                   lower.tail = FALSE)),
                   c(Inf, p$Ter - p$st / 2, NA))
  expect_identical(do.call(qddm, c(list(c(-Inf, NA), "lower"), p,
                                   lower.tail = FALSE, log.p = TRUE)),
                   c(Inf, NA))
})

test_that("qddm with lower.tail and log.p inverts pddm in both tails", {
  for (p in tail_cases) for (r in c("upper", "lower")) {
    P <- do.call(pddm, c(list(Inf, r), p))
    lp <- log(P) + c(-0.1, -3, -8, -40, -250, -900)
    t <- do.call(qddm, c(list(lp, r), p, lower.tail = FALSE, log.p = TRUE))
    back <- do.call(pddm, c(list(t, r), p, lower.tail = FALSE, log.p = TRUE))
    expect_lt(max(abs(back - lp)), 1e-9)
    expect_true(all(diff(t) > 0))
    # The linear scale and the lower tail give the same times.
    keep <- lp > log(1e-300)
    expect_equal(do.call(qddm, c(list(exp(lp[keep]), r), p, lower.tail = FALSE)),
                 t[keep], tolerance = 1e-10)
    lo <- do.call(qddm, c(list(log(P * c(0.2, 0.6)), r), p, log.p = TRUE))
    expect_equal(lo, do.call(qddm, c(list(P * c(0.2, 0.6), r), p)))
  }
})

test_that("the tail arguments are checked", {
  cases <- list(
    list(quote(pddm(1, a = 0.1, v = 0, Ter = 0.3, lower.tail = NA)), "'lower.tail'"),
    list(quote(pddm(1, a = 0.1, v = 0, Ter = 0.3, log.p = 1:2)), "'log.p'"),
    list(quote(qddm(0.5, a = 0.1, v = 0, Ter = 0.3, lower.tail = "no")), "'lower.tail'"),
    list(quote(pddm(1, a = 0.1, v = 0, Ter = 0.3, gradient = TRUE, lower.tail = FALSE)),
         "the gradient is that of the distribution function itself")
  )
  for (cc in cases) expect_error(eval(cc[[1]]), cc[[2]])
  expect_warning(q <- qddm(0.5, a = 0.1, v = 0, Ter = 0.3, log.p = TRUE),
                 "log probabilities above 0")
  expect_true(is.nan(q))
})
