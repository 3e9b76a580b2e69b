# The compiled map from a search's coordinates to each trial's
# parameters, the chain rule of its gradient and the checks of the
# model's constraints against the plain R of helper-fit-map.R, bit for
# bit, over the designs of a fit.

fit_map_cases <- function() {
  set.seed(7)
  d <- rddm(240, a = 0.12, v = 0.2, z = 0.05, Ter = 0.3, eta = 0.1,
            sz = 0.03, st = 0.1)
  d$cond <- rep(c("e", "h", "m"), length.out = nrow(d))
  d$ins <- rep(c("s", "f"), each = nrow(d) / 2)
  d$x <- sin(seq_len(nrow(d)))
  cases <- list(
    constant = list(),
    v_factor = list(depends = list(v = "cond")),
    two_factors = list(depends = list(v = "cond", a = "ins")),
    every_factor = list(depends = list(v = "cond", a = "ins", Ter = "ins",
                                       st = "cond", z = "ins", sz = "cond",
                                       eta = "ins")),
    shares_by_a = list(depends = list(a = "cond", Ter = "ins")),
    half_z = list(fixed = list(z = "a/2"), depends = list(a = "cond")),
    fixed = list(fixed = list(sz = 0, eta = 0.05, st = 0)),
    covariate = list(depends = list(v = ~ x)),
    log_links = list(depends = list(v = ~ x, a = ~ ins, z = ~ x),
                     links = list(a = "log")),
    linear_widths = list(depends = list(Ter = ~ x, st = ~ ins, sz = ~ x,
                                        eta = ~ cond),
                         links = list(Ter = "log", eta = "log")),
    contaminant = list(contaminant = c(0, 0.2), depends = list(z = "cond")))
  list(data = d, cases = cases)
}

test_that("the prepared map and gradient equal the plain R ones bit for bit", {
  fc <- fit_map_cases()
  tested <- 0L
  for (nm in names(fc$cases)) {
    cs <- utils::modifyList(list(depends = list(), fixed = list(),
                                 contaminant = 0, links = list()),
                            fc$cases[[nm]])
    P <- velkor:::ddm_problem(fc$data, cs$depends, cs$fixed, 0.1, "ml", "rt",
                              "response", "upper", cs$contaminant, NULL,
                              cs$links)
    est <- P$estimates(P$theta0)$est
    # Held coefficients: none, the first at a value, a width at 0 and a
    # share at its limit.
    w <- P$coords[velkor:::bound_base(P$coords, P$lay) %in% c("eta", "sz", "st")]
    holds <- list(NULL, stats::setNames(est[[1]] * 1.01, names(est)[1]),
                  if (length(w)) stats::setNames(0, w[1]))
    set.seed(1)
    for (hold in holds) {
      map <- velkor:::ddm_param_map(P$lay, 0.1, hold)
      ref <- oracle_ddm_param_map(P$lay, 0.1, hold)
      keep <- !P$coords %in% names(hold)
      grad <- velkor:::theta_gradient(P$lay, 0.1, hold, P$contaminant)
      for (k in 1:4) {
        # Points about the start, one with sz and st at their limits.
        th <- P$theta0[keep] + stats::rnorm(sum(keep), 0, 0.3)
        if (k == 4L) th[grepl("^s[zt]", P$coords[keep])] <- pi / 2
        # (Names of theta reach the values as R's arithmetic carries them.)
        if (k == 2L) names(th) <- paste0("c", seq_along(th))
        label <- paste(nm, "held", paste(names(hold), collapse = ","), k)
        tp <- map(th)
        expect_identical(tp, ref(th), label = label)
        if (is.null(tp)) next
        G <- matrix(stats::rnorm(7 * P$n), P$n, 7)
        expect_identical(grad(th, tp, G, 0.3),
                         oracle_theta_gradient(th, tp, G, 0.3, P$lay, 0.1,
                                               hold, P$contaminant),
                         label = label)
        # Shares flagged at random, as for the natural coefficients.
        sh <- lapply(c(z = "z", st = "st", sz = "sz"), function(p)
          stats::runif(length(P$lay[[p]]$names)) < 0.5)
        # (By parameter, in any order.)
        by_name <- function(x) x[order(names(x))]
        expect_identical(
          by_name(velkor:::level_adjoint(P$lay)(tp$trial, G, sh)),
          by_name(oracle_level_adjoint(tp$trial, G, P$lay, sh)), label = label)
        tested <- tested + 1L
      }
    }
  }
  # Most points are within the model's constraints.
  expect_gt(tested, 6 * length(fc$cases))
})

test_that("the checks of the constraints and of the box agree with the plain R", {
  s <- 0.1
  ok <- list(a = 0.12, v = 0.2, z = 0.05, Ter = 0.3, eta = 0.1, sz = 0.03,
             st = 0.1)
  n <- 5
  cases <- list(
    ok = list(),
    a_zero = list(a = 0),
    z_at_a = list(z = 0.12),
    z_zero = list(z = 0),
    Ter_zero = list(Ter = 0),
    eta_negative = list(eta = -1e-9),
    sz_at_limit = list(sz = 2 * 0.05),
    sz_within_slack = list(sz = 2 * 0.05 * (1 + 5e-13)),
    sz_beyond_slack = list(sz = 2 * 0.05 * (1 + 1e-11)),
    sz_upper_side = list(z = 0.1, sz = 2 * 0.02 + 1e-6),
    st_at_limit = list(st = 0.6),
    st_beyond = list(st = 0.6 * (1 + 1e-11)),
    st_negative = list(st = -1e-12),
    na = list(v = NA_real_, z = NA_real_),
    nan_Ter = list(Ter = NaN),
    per_trial = list(a = seq(0.1, 0.14, length.out = n),
                     z = rep(0.05, n)),
    per_trial_broken = list(z = c(0.05, 0.05, 0.13, 0.05, 0.05),
                            a = rep(0.12, n)),
    integer_a = list(a = 1L, z = 0.5, sz = 0.2),
    box_a_low = list(a = 0.1 * s, z = 0.005, sz = 0),
    box_a_high = list(a = 10 * s, z = 0.5),
    box_v = list(v = c(0.2, -30 * s, 0.1, 0.1, 0.1)),
    box_eta = list(eta = 20 * s - 1e-15),
    box_eta_at = list(eta = 20 * s))
  for (nm in names(cases)) {
    tp <- utils::modifyList(ok, cases[[nm]])
    expect_identical(velkor:::ddm_feasible(tp), oracle_ddm_feasible(tp),
                     label = nm)
    expect_identical(velkor:::ddm_in_box(tp, s),
                     oracle_ddm_feasible(tp) && isTRUE(oracle_ddm_in_box(tp, s)),
                     label = paste(nm, "in the box"))
  }
})
