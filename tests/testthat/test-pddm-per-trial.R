# Distribution values of parameter sets asked at a few times (trials with
# parameters of their own, censored trials' deadlines), which take fixed
# rules rather than a time table: against the reference values of
# fixtures/ddm-reference.csv, against the same parameters asked as one
# model of many times (the time table and its slopes), P(response) and its
# gradient against the table's, the survival far in the tail against an
# independent integration, and the same values however they are asked.

# pddm of one parameter set p (a list with s) at times t.
cdf_p <- function(t, response, p, gradient = FALSE)
  pddm(t, response, a = p$a, v = p$v, z = p$z, Ter = p$Ter, eta = p$eta,
       sz = p$sz, st = p$st, s = p$s, gradient = gradient)

# The per-trial corners of helper-reference-points.R (st > 0), and beside
# them st = 0, no variability, eta alone, start ranges at either boundary,
# wide ranges (a eta = 7.5 at s = 1), eta so small that the rule's
# derivatives in it would cancel, and a eta so large that P(response)'s
# rule would be too long (the table is taken then).
few_cases <- rbind(per_trial_cases, read.table(header = TRUE, text = "
  a    v     z     Ter  eta   sz    st    s
  0.12 0.25  0.06  0.3  0.1   0.04  0     0.1
  0.12 0.25  0.06  0.3  0     0     0     0.1
  0.12 -0.25 0.05  0.3  0.1   0     0     0.1
  0.12 0.25  0.04  0.3  0.1   0.08  0.1   0.1
  0.12 0.25  0.08  0.3  0.1   0.08  0     0.1
  0.25 0.5   0.1   0.4  0.3   0.15  0.3   0.1
  0.12 0.25  0.06  0.3  1e-9  0.03  0.1   0.1
  0.3  0.6   0.15  0.5  1.5   0.1   0.2   0.1
"))
# Times from inside the window to far in the tail, and Inf.
few_times <- function(p) {
  lo <- p$Ter - p$st / 2
  c(lo + c(1e-3, 0.01, 0.05, p$st, p$st + 1e-4, p$st + 0.05, p$st + 0.3,
           p$st + 2), Inf)
}

test_that("single times of trials with parameters of their own match the reference values", {
  fx <- read.csv(test_path("fixtures", "ddm-reference.csv"),
                 colClasses = "character")
  num <- setdiff(names(fx), c("kind", "response"))
  fx[num] <- lapply(fx[num], as.numeric)
  fx <- fx[fx$kind == "p", ]
  got <- vapply(seq_len(nrow(fx)), function(i)
    as.vector(cdf_p(fx$t[i], fx$response[i], as.list(fx[i, ]))), 0)
  err <- abs(got - fx$value)
  fin <- is.finite(fx$t)
  message(sprintf(paste("pddm of single times against %d reference values:",
                        "max absolute error %.2g (finite t), %.2g (t = Inf)"),
                  nrow(fx), max(err[fin]), max(err[!fin])))
  expect_lt(max(err[fin]), 1e-11)
  expect_lt(max(err[!fin]), 1e-13)
})

test_that("single times of trials with parameters of their own agree with one model of many times", {
  worst <- c(value = 0, gradient = 0)
  for (i in seq_len(nrow(few_cases))) for (r in c("upper", "lower")) {
    p <- as.list(few_cases[i, ])
    for (t in few_times(p)) {
      one <- cdf_p(t, r, p, TRUE)
      many <- suppressWarnings(cdf_p(rep(t, 16), r, p, TRUE))
      label <- sprintf("case %d, %s, t - Ter = %g", i, r, t - p$Ter)
      expect_true(is.finite(one) && all(is.finite(attr(one, "gradient"))),
                  label = label)
      # The table of a time 1 ms into the window can be too short to form.
      if (is.na(many[1])) next
      g1 <- attr(one, "gradient")[1, ]
      gm <- attr(many, "gradient")[1, ]
      ev <- abs(one[1] - many[1])
      eg <- max(abs(g1 - gm) / pmax(abs(gm), 1))
      worst <- pmax(worst, c(ev, eg))
      expect_lt(ev, 1e-11, label = paste(label, "value"))
      expect_lt(eg, 1e-8, label = paste(label, "gradient"))
    }
  }
  message(sprintf(paste("pddm of single times against the table: values",
                        "within %.2g, gradient within %.2g of max(|d|, 1)"),
                  worst[["value"]], worst[["gradient"]]))
})

test_that("single times a hair past the window's start agree with the table where the start range reaches a boundary", {
  # Ranges filling (0, a) or ending at one boundary, st 0 and not, times
  # 1e-9 to 1e-3 s past the window's start (where the starts at the
  # boundary have passed and the others have not).
  sets <- list(list(a = 0.12, v = 0.5, z = 0.06, sz = 0.12, st = 0),
               list(a = 0.12, v = 0.5, z = 0.04, sz = 0.08, st = 0),
               list(a = 0.12, v = -0.3, z = 0.06, sz = 0.12, st = 0.1),
               list(a = 0.12, v = 0.25, z = 0.08, sz = 0.08, st = 0.05))
  worst <- c(value = 0, gradient = 0)
  for (p in sets) for (r in c("upper", "lower")) for (dt in 10^c(-9, -6, -4, -3)) {
    p <- c(p, Ter = 0.3, eta = 0.1, s = 0.1)
    t <- p$Ter - p$st / 2 + dt
    one <- cdf_p(t, r, p, TRUE)
    many <- suppressWarnings(cdf_p(rep(t, 16), r, p, TRUE))
    expect_true(is.finite(one), label = sprintf("%s %g", r, dt))
    if (is.na(many[1])) next
    gm <- attr(many, "gradient")[1, ]
    ev <- abs(one[1] - many[1])
    eg <- max(abs(attr(one, "gradient")[1, ] - gm) / pmax(abs(gm), 1))
    worst <- pmax(worst, c(ev, eg))
    expect_lt(ev, 1e-12, label = sprintf("sz %g, %s, %g s: value", p$sz, r, dt))
    expect_lt(eg, 1e-7, label = sprintf("sz %g, %s, %g s: gradient", p$sz, r, dt))
  }
  message(sprintf(paste("single times at a range's limit against the table:",
                        "values within %.2g, gradient within %.2g"),
                  worst[["value"]], worst[["gradient"]]))
})

test_that("P(response) of single trials and its gradient agree with those of many", {
  # Drifts 0 to large of either sign, start ranges from none to near their
  # limit, eta from tiny to a eta far beyond the rule's reach.
  cases <- read.table(header = TRUE, text = "
    a    v      z     eta   sz
    0.12 0      0.05  0.1   0.04
    0.12 1e-5   0.05  0.2   0.04
    0.12 0.25   0.05  1e-7  1e-8
    0.12 -0.25  0.07  0.1   0.06
    0.3  0.6    0.15  0.3   0.28
    0.3  -0.6   0.12  0.05  0.2
    0.08 0.02   0.03  0.3   0.02
    0.2  0.1    0.1   1.5   0.15
    0.25 0.5    0.1   0.3   0.15
    0.05 -0.6   0.005 0.4   0.008
  ")
  worst <- c(value = 0, gradient = 0)
  for (i in seq_len(nrow(cases))) for (r in c("upper", "lower")) {
    p <- c(as.list(cases[i, ]), Ter = 0.3, st = 0, s = 0.1)
    one <- cdf_p(Inf, r, p, TRUE)
    many <- cdf_p(rep(Inf, 16), r, p, TRUE)
    ev <- abs(one[1] - many[1])
    gm <- attr(many, "gradient")[1, ]
    eg <- max(abs(attr(one, "gradient")[1, ] - gm) / pmax(abs(gm), 1))
    worst <- pmax(worst, c(ev, eg))
    expect_lt(ev, 1e-14, label = sprintf("case %d %s value", i, r))
    expect_lt(eg, 1e-9, label = sprintf("case %d %s gradient", i, r))
  }
  message(sprintf(paste("P(response) of single trials against many: within",
                        "%.2g, gradient within %.2g of max(|d|, 1)"),
                  worst[["value"]], worst[["gradient"]]))
})

test_that("P(response) less the distribution function of single times keeps its relative accuracy far in the tail", {
  # The survival at the lower boundary, with drift ~ Normal(v, eta) and
  # the start uniform on [z - sz/2, z + sz/2] (s = 1), averaged over the
  # decision times [r, r + st] of the window (at r itself for st = 0):
  # the large-time series of each drift and start, its time average in
  # closed form, integrated by integrate() over the start range and the
  # normal, against pddm(Inf) - pddm(Ter + st/2 + r), both single times.
  # The difference of the two values carries the rounding of the second,
  # a few eps of P.
  survival <- function(r, q) {
    k <- 1:40
    lam0 <- (k * pi / q$a)^2 / 2
    Tnu <- function(nu) vapply(nu, function(n) {
      lam <- n^2 / 2 + lam0
      time <- if (q$st > 0) -expm1(-lam * q$st) * exp(-lam * r) / (lam * q$st)
              else exp(-lam * r)
      at <- function(w)
        pi / q$a^2 * colSums(k * sin(outer(k, w) * pi / q$a) * time / lam) *
          exp(-n * w)
      if (q$sz == 0) return(at(q$z))
      integrate(at, q$z - q$sz / 2, q$z + q$sz / 2, rel.tol = 1e-13,
                abs.tol = 1e-300)$value / q$sz
    }, 0)
    if (q$eta == 0) return(Tnu(q$v))
    integrate(function(x) Tnu(q$v + q$eta * x) * dnorm(x), -12, 12,
              rel.tol = 1e-13, abs.tol = 0, subdivisions = 500L)$value
  }
  cases <- list(list(a = 0.12, v = 0.25, z = 0.06, eta = 0.1, sz = 0, st = 0),
                list(a = 0.2, v = -0.3, z = 0.05, eta = 0.25, sz = 0, st = 0),
                list(a = 0.1, v = 0.1, z = 0.07, eta = 0, sz = 0, st = 0),
                list(a = 0.12, v = 0.25, z = 0.06, eta = 0.1, sz = 0.04,
                     st = 0.2),
                list(a = 0.2, v = -0.3, z = 0.08, eta = 0.25, sz = 0.1,
                     st = 0.05))
  worst <- 0
  for (p in cases) {
    p <- c(p, Ter = 0.3, s = 0.1)
    for (r in c("upper", "lower")) {
      q <- ref_lower(p, r)
      P <- cdf_p(Inf, r, p)
      for (dt in c(0.5, 1, 2, 3)) {
        S <- P - cdf_p(p$Ter + p$st / 2 + dt, r, p)
        want <- survival(dt, q)
        round <- 4 * .Machine$double.eps * P
        worst <- max(worst, max(abs(S - want) - round, 0) / want)
        expect_gt(S, 0)
        expect_lt(abs(S - want), 1e-10 * want + round,
                  label = sprintf("%s at %g s, sz %g, st %g: %g against %g",
                                  r, dt, p$sz, p$st, S, want))
      }
    }
  }
  message(sprintf(paste("survival of single times far in the tail: within",
                        "%.2g of itself beyond the rounding of P"), worst))
})

test_that("single times give the same values alone, together, with and without the gradient", {
  # Each trial its own drift (apart by far less than any tolerance), in
  # one call and one at a time; P(response) beside them.
  for (i in c(1, 3, 7, nrow(per_trial_cases) + 1)) for (r in c("upper", "lower")) {
    p <- as.list(few_cases[i, ])
    t <- few_times(p)
    v <- p$v * (1 + 1e-13 * seq_along(t))
    q <- p
    q$v <- v
    each <- cdf_p(t, r, q, TRUE)
    alone <- lapply(seq_along(t), function(k) {
      pk <- p
      pk$v <- v[k]
      cdf_p(t[k], r, pk, TRUE)
    })
    expect_identical(as.vector(each), vapply(alone, as.vector, 0))
    expect_identical(attr(each, "gradient"),
                     do.call(rbind, lapply(alone, attr, "gradient")))
    expect_identical(as.vector(each), as.vector(cdf_p(t, r, q)))
    # A few times of one parameter set: the same values as each alone.
    few <- cdf_p(t[-1], r, p, TRUE)
    expect_identical(as.vector(few), vapply(t[-1], function(x)
      as.vector(cdf_p(x, r, p)), 0))
  }
})
