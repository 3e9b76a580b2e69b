# Properties of dddm, pddm and ddm_loglik that hold whatever the numerical
# route: consistency between density and distribution function, symmetry,
# limits, scaling, vectorisation, argument checks and interruptibility.

# Parameter sets as rows of a table; call f with row i's parameters.
par_table <- data.frame(
  a   = c(0.10, 0.15, 0.08, 0.20, 0.25),
  v   = c(0.20, -0.30, 0.10, 0.40, -0.50),
  z   = c(0.04, 0.08, 0.04, 0.12, 0.05),
  Ter = c(0.30, 0.40, 0.25, 0.50, 0.20),
  eta = c(0, 0.20, 0.10, 0.30, 0.30),
  sz  = c(0, 0, 0.05, 0.10, 0.09),
  st  = c(0, 0.20, 0, 0.30, 0.002)
)
with_row <- function(f, t, response, p, ...) {
  do.call(f, c(list(t, response), as.list(p), list(...)))
}
response_table <- c("upper", "lower")

test_that("the density integrates to the distribution function", {
  for (i in seq_len(nrow(par_table))) for (r in response_table) {
    p <- par_table[i, ]
    lo <- p$Ter - p$st / 2
    hi <- p$Ter + p$st / 2
    dens <- function(x) with_row(dddm, x, r, p)
    ends <- hi + c(0.05, 0.4, 3)
    b <- c(lo, hi, ends)
    pieces <- vapply(seq_len(length(b) - 1), function(j) {
      if (b[j + 1] <= b[j]) return(0)
      integrate(dens, b[j], b[j + 1], rel.tol = 1e-10, abs.tol = 1e-12,
                subdivisions = 1000L)$value
    }, 0)
    got <- cumsum(pieces)[-1]
    expect_lt(max(abs(got - with_row(pddm, ends, r, p))), 1e-8,
              label = sprintf("integral of dddm minus pddm (set %d, %s)", i, r))
  }
})

test_that("the density is finite and never negative, and zero before the non-decision time", {
  extreme <- data.frame(a = c(1, 0.02, 0.3), v = c(2, -1, 0.8),
                        z = c(0.5, 0.004, 0.29), Ter = c(0.5, 0.2, 0.1),
                        eta = c(0, 0.5, 1), sz = c(0, 0.007, 0.015),
                        st = c(0, 0.1, 0.2))
  sets <- rbind(par_table, extreme)
  for (i in seq_len(nrow(sets))) for (r in response_table) {
    p <- sets[i, ]
    lo <- p$Ter - p$st / 2
    hi <- p$Ter + p$st / 2
    t <- c(lo + c(1e-12, 1e-8, 1e-5, 1e-3), (lo + hi) / 2, hi,
           hi + c(1e-12, 1e-6, 1e-3, 0.1, 1, 10, 100), 1e4, Inf)
    d <- with_row(dddm, t, r, p)
    expect_true(all(is.finite(d) & d >= 0),
                label = sprintf("dddm finite and >= 0 (set %d, %s)", i, r))
    before <- c(-Inf, -1, 0, lo - 1e-9, lo)
    before <- before[before <= lo]
    expect_equal(with_row(dddm, before, r, p), rep(0, length(before)))
    expect_equal(with_row(pddm, before, r, p), rep(0, length(before)))
  }
})

test_that("the upper boundary is the lower boundary of the mirrored process", {
  for (i in seq_len(nrow(par_table))) {
    p <- par_table[i, ]
    m <- p
    m$v <- -p$v
    m$z <- p$a - p$z
    t <- p$Ter + p$st / 2 + c(-p$st / 4, 0.01, 0.1, 0.5, 2)
    expect_equal(with_row(dddm, t, "upper", p), with_row(dddm, t, "lower", m),
                 tolerance = 1e-10)
    expect_equal(with_row(pddm, c(t, Inf), "upper", p),
                 with_row(pddm, c(t, Inf), "lower", m), tolerance = 1e-10)
  }
})

test_that("the two response probabilities sum to one", {
  for (i in seq_len(nrow(par_table))) {
    p <- par_table[i, ]
    expect_lt(abs(sum(with_row(pddm, Inf, c("upper", "lower"), p)) - 1), 2e-9)
  }
})

test_that("zero variability is the limit of small variability", {
  base <- list(a = 0.12, v = 0.25, z = 0.05, Ter = 0.3, eta = 0.15,
               sz = 0.03, st = 0.1)
  t <- 0.3 + 0.05 + c(0.005, 0.02, 0.1, 0.4, 1.5)
  # Each width enters to second order, so the change falls with its
  # square, down to rounding for widths far below the others' scale (a
  # start range of 1e-14 around z = 0.05 has ends that are not 1e-14
  # apart in floating point).
  small <- data.frame(width = c(1e-5, 1e-9, 1e-14),
                      density_tol = c(1e-6, 1e-11, 1e-11),
                      cdf_tol = c(1e-8, 1e-12, 1e-12))
  for (width in c("eta", "sz", "st")) for (r in response_table)
    for (k in seq_len(nrow(small))) {
      zero <- base
      zero[[width]] <- 0
      near <- base
      near[[width]] <- small$width[k]
      d0 <- with_row(dddm, t, r, zero)
      d1 <- with_row(dddm, t, r, near)
      label <- sprintf("%s = %g (%s)", width, small$width[k], r)
      expect_lt(max(abs(d1 - d0) / (d0 + 1e-3)), small$density_tol[k],
                label = paste("density change for", label))
      expect_lt(max(abs(with_row(pddm, c(t, Inf), r, near) -
                          with_row(pddm, c(t, Inf), r, zero))),
                small$cdf_tol[k],
                label = paste("distribution change for", label))
    }
})

test_that("s = 1 with a, v, z, eta, sz multiplied by 10 is the model with s = 0.1", {
  for (i in seq_len(nrow(par_table))) for (r in response_table) {
    p <- par_table[i, ]
    q <- p
    for (k in c("a", "v", "z", "eta", "sz")) q[[k]] <- 10 * p[[k]]
    t <- p$Ter + p$st / 2 + c(0.01, 0.1, 0.5, 2)
    expect_equal(with_row(dddm, t, r, q, s = 1),
                 with_row(dddm, t, r, p, s = 0.1), tolerance = 1e-10)
    expect_equal(with_row(pddm, c(t, Inf), r, q, s = 1),
                 with_row(pddm, c(t, Inf), r, p, s = 0.1), tolerance = 1e-10)
  }
})

test_that("arguments are recycled, and NA in any argument gives NA at that position only", {
  args <- list(t = c(0.45, 0.6, 0.8, 1.2), response = c("upper", "lower"),
               a = c(0.1, 0.12), v = c(0.2, -0.1, 0, 0.3), z = 0.05,
               Ter = c(0.3, 0.35), eta = c(0, 0.1), sz = c(0.02, 0),
               st = c(0, 0.1, 0.05, 0.2), s = 0.1)
  one <- function(f, i) {
    do.call(f, lapply(args, function(x) x[(i - 1) %% length(x) + 1]))
  }
  for (f in list(dddm, pddm)) {
    all4 <- do.call(f, args)
    expect_equal(all4, vapply(1:4, function(i) one(f, i), 0),
                 tolerance = 1e-14)
    for (k in names(args)) {
      withna <- args
      x <- rep_len(withna[[k]], 4)
      x[2] <- NA
      withna[[k]] <- x
      got <- do.call(f, withna)
      expect_true(is.na(got[2]), label = sprintf("NA in '%s' gives NA", k))
      expect_equal(got[-2], all4[-2], label = sprintf("NA in '%s' elsewhere", k))
    }
  }
})

test_that("responses as character, factor and 1/2 agree", {
  t <- c(0.4, 0.5, 0.7)
  char <- c("upper", "lower", "upper")
  forms <- list(char,
                factor(char),
                factor(char, levels = c("upper", "lower")),
                c(2, 1, 2),
                c(2L, 1L, 2L))
  for (f in list(dddm, pddm)) {
    want <- f(t, char, a = 0.1, v = 0.2, Ter = 0.3, eta = 0.1, sz = 0.02,
              st = 0.1)
    for (r in forms)
      expect_identical(f(t, r, a = 0.1, v = 0.2, Ter = 0.3, eta = 0.1,
                         sz = 0.02, st = 0.1), want)
  }
})

test_that("pddm is non-decreasing in t and stays within [0, pddm(Inf)] for extreme parameters", {
  cases <- data.frame(a = c(1, 1, 0.02, 0.3, 1), v = c(2, -2, -2, 0, 2),
                      z = c(0.5, 0.5, 0.01, 0.15, 0.5),
                      Ter = c(0.5, 0.5, 0.2, 0.3, 0.5),
                      eta = c(0, 0, 1, 1, 0.3), sz = c(0, 0, 0.015, 0.29, 0.5),
                      st = c(0, 0, 0.3, 0.4, 0.4))
  tol <- 4 * .Machine$double.eps
  for (i in seq_len(nrow(cases))) for (r in response_table) {
    p <- cases[i, ]
    t <- c(seq(p$Ter - p$st / 2, p$Ter + p$st / 2 + 1, by = 0.005), 5, 50)
    pr <- with_row(pddm, t, r, p)
    pinf <- with_row(pddm, Inf, r, p)
    what <- sprintf("(case %d, %s)", i, r)
    expect_true(all(is.finite(pr)) && is.finite(pinf) && pinf <= 1,
                label = paste("pddm finite and P(response) <= 1", what))
    if (!all(is.finite(pr)) || !is.finite(pinf)) next
    expect_gte(min(pr), 0, label = paste("smallest pddm", what))
    expect_lte(max(pr) - pinf, tol, label = paste("largest pddm minus P(response)", what))
    expect_gte(min(diff(pr)), -tol, label = paste("smallest step of pddm", what))
  }
  # Fixed parameters: the upper boundary's values at 0.6, 0.8 and 1 s.
  got <- pddm(c(0.6, 0.8, 1), "upper", a = 1, v = 2, Ter = 0.5)
  expect_lt(max(abs(got - c(1.7056474563e-21, 0.96979811123734,
                            0.99999999999949))), 1e-6)
})

test_that("bad arguments give errors that name the argument", {
  base <- list(t = 0.5, response = "upper", a = 0.1, v = 0.2, z = 0.05,
               Ter = 0.3, eta = 0.1, sz = 0.02, st = 0.1, s = 0.1)
  bad <- list(
    list("a", a = -1), list("a", a = 0), list("a", a = "x"),
    list("v", v = "x"),
    list("z", z = 0.1), list("z", z = -0.01),
    list("eta", eta = -0.1),
    list("sz", sz = 0.11), list("sz", sz = -0.01),
    list("st", st = -0.1),
    list("Ter|st", Ter = 0.04),
    list("s", s = 0), list("s", s = -1),
    list("response", response = "middle"), list("response", response = 3),
    list("t", t = "x"))
  for (b in bad) {
    args <- modifyList(base, b[-1])
    pattern <- sprintf("['`\u2018\"](%s)['`\u2019\"]", b[[1]])
    for (f in list(dddm, pddm))
      expect_error(do.call(f, args), pattern,
                   label = sprintf("%s = %s", names(b)[2], format(b[[2]])))
  }
})

test_that("a start range exactly as wide as its limit in floating point is accepted", {
  cases <- data.frame(a = c(0.1, 0.3, 0.1, 0.1), z = c(0.05, 0.2, 0.07, 0.03))
  cases$sz <- 2 * pmin(cases$z, cases$a - cases$z)
  for (i in seq_len(nrow(cases))) {
    p <- cases[i, ]
    for (f in list(dddm, pddm))
      expect_true(all(is.finite(f(c(0.4, 0.6), c("upper", "lower"), a = p$a,
                                  v = 0.1, z = p$z, Ter = 0.3, sz = p$sz))))
  }
})

test_that("a long ddm_loglik stops at an elapsed time limit", {
  n <- 1e7
  t <- rep_len(c(0.45, 0.6, 0.9), n)
  v <- seq(-0.3, 0.3, length.out = n)
  start <- proc.time()[["elapsed"]]
  res <- tryCatch({
    setTimeLimit(elapsed = 1, transient = TRUE)
    ddm_loglik(t, "upper", a = 0.1, v = v, Ter = 0.3, eta = 0.1, sz = 0.02,
               st = 0.05)
    "finished"
  }, error = function(e) conditionMessage(e),
  finally = setTimeLimit(elapsed = Inf))
  took <- proc.time()[["elapsed"]] - start
  expect_match(res, "time limit")
  expect_lt(took, 10)
})
