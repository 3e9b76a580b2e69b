# Predictions of the Bayesian fit: the trials' parameters at the
# posterior draws, simulate, predict, logLik and the plot
# (R/fit-bayes-predict.R). The tests of the methods on a fit compile a
# Stan model (a minute) and run only where VELKOR_STAN_TEST is set.

test_that("responses go back to the coding and type of the user's response column", {
  x <- c(TRUE, FALSE, FALSE, TRUE)
  cases <- list(
    list(factor(c("left", "right", "left"), levels = c("right", "left")), "right"),
    list(factor(c("b", "b"), levels = c("a", "b")), "b"),
    list(c("no", "yes", "no"), "yes"),
    list(c("upper", "upper"), "upper"),
    list(c(TRUE, FALSE), "TRUE"),
    list(c(TRUE, FALSE), "FALSE"),
    list(c(TRUE, TRUE), "TRUE"),
    list(c(0, 1, 1), "1"),
    list(c(1L, 2L, 2L), "2"),
    list(c(2L, 2L), "2"),
    list(c(3, 7, 7), "7"))
  for (cs in cases) {
    r <- cs[[1]]
    out <- velkor:::response_labels(x, r, cs[[2]])
    expect_identical(class(out), class(r))
    expect_identical(typeof(out), typeof(r))
    if (is.factor(r)) expect_identical(levels(out), levels(r))
    expect_identical(velkor:::response_code(out, cs[[2]]) == 1, x)
  }
  expect_error(velkor:::response_labels(x, c("go", "go"), "go"),
               "label \"go\" only")
})

test_that("the mixture's distribution function, quantiles and log density agree with one another, and are the model's where the share is 0", {
  range_t <- c(0.32, 1.6)
  sets <- list(c(a = 0.1, v = 0.2, z = 0.05, Ter = 0.3, eta = 0, sz = 0, st = 0),
               c(a = 0.13, v = -0.1, z = 0.06, Ter = 0.35, eta = 0.1, sz = 0.02,
                 st = 0.08))
  for (p0 in sets) for (w in c(0, 0.05, 0.5, 1)) for (r in c("upper", "lower")) {
    n <- 7L
    p <- c(lapply(as.list(p0), rep, n), list(contaminant = rep(w, n)))
    # The density is the slope of the distribution function, away from
    # the ends of range_t and of the non-decision range.
    t <- seq(0.5, 1.4, length.out = n)
    h <- 1e-5
    F <- function(t) velkor:::bayes_mix_cdf(t, r, p, range_t, 0.1)
    slope <- (F(t + h) - F(t - h)) / (2 * h)
    ld <- velkor:::bayes_mix_logdens(t, rep(if (r == "upper") 2 else 1, n),
                                     p, range_t, 0.1)
    expect_equal(exp(ld), slope, tolerance = 1e-6)
    Pm <- F(rep(Inf, n))
    expect_equal(Pm, rep((1 - w) * pddm(Inf, r, p0[["a"]], p0[["v"]],
                                        p0[["z"]], p0[["Ter"]], p0[["eta"]],
                                        p0[["sz"]], p0[["st"]]) + w / 2, n))
    target <- seq(0.05, 0.95, length.out = n) * Pm
    q <- velkor:::bayes_mix_quantile(target, r, p, range_t, 0.1)
    expect_equal(F(q), target, tolerance = 1e-8)
    if (w == 0)
      expect_identical(q, qddm(target, r, p0[["a"]], p0[["v"]], p0[["z"]],
                               p0[["Ter"]], p0[["eta"]], p0[["sz"]],
                               p0[["st"]]))
  }
  # A contaminant's density is 0 outside range_t.
  p <- c(lapply(as.list(sets[[1]]), rep, 2), list(contaminant = c(1, 1)))
  expect_identical(velkor:::bayes_mix_logdens(c(0.2, 2), c(2, 1), p, range_t,
                                              0.1), c(-Inf, -Inf))
})

# Parameters of 3 draws (rows) at m trials (columns) with the contaminant
# shares w of the draws, as bayes_trial_draws gives them.
fake_draws <- function(m, w) {
  k <- matrix(seq_len(3 * m), 3, m)
  a <- 0.1 + 0.04 * (k %% 3) / 3
  list(a = a, v = 0.3 * sin(k), z = a * (0.4 + 0.2 * (k %% 2)),
       Ter = 0.3 + 0 * a, eta = 0.1 + 0 * a, sz = 0.02 + 0 * a,
       st = 0.05 + 0 * a, contaminant = matrix(w, 3, m))
}

test_that("predictions and simulated trials with a contaminant share are those of the mixture", {
  obj <- list(range_t = c(0.31, 1.8), s = 0.1)
  w <- c(0, 0.2, 1)
  P <- fake_draws(2, w)
  probs <- c(0.1, 0.5, 0.9)
  tab <- velkor:::bayes_predict_table(obj, P, probs, level = 0.5)
  expect_identical(tab$response, c("upper", "lower", "upper", "lower"))
  # Per draw: P(response) and the quantiles of the mixture, solved for by
  # uniroot on its distribution function written out.
  for (j in 1:2) for (r in c("upper", "lower")) {
    row <- tab[2 * j - (r == "upper"), ]
    per <- t(vapply(1:3, function(k) {
      at <- function(t) pddm(t, r, P$a[k, j], P$v[k, j], P$z[k, j],
                             P$Ter[k, j], P$eta[k, j], P$sz[k, j], P$st[k, j])
      Pm <- (1 - w[k]) * at(Inf) + w[k] / 2
      q <- vapply(probs, function(u) stats::uniroot(function(t)
        (1 - w[k]) * at(t) + w[k] / 2 * stats::punif(t, 0.31, 1.8) - u * Pm,
        c(0, 20), tol = 1e-12)$root, 0)
      c(Pm, q)
    }, numeric(4)))
    nm <- c("p", paste0("q", probs))
    expect_equal(unlist(row[nm]), stats::setNames(colMeans(per), nm),
                 tolerance = 1e-7)
    expect_equal(unlist(row[paste0(nm, ".lwr")]),
                 stats::setNames(apply(per, 2, stats::quantile, 0.25),
                                 paste0(nm, ".lwr")), tolerance = 1e-7)
    expect_equal(unlist(row[paste0(nm, ".upr")]),
                 stats::setNames(apply(per, 2, stats::quantile, 0.75),
                                 paste0(nm, ".upr")), tolerance = 1e-7)
  }
  # Simulated trials: rddm at the draw's parameters, then a uniform per
  # trial for the contaminants, their times uniform on range_t and their
  # responses equally likely.
  m <- 400L
  P <- fake_draws(m, w)
  for (k in 2:3) {
    set.seed(8)
    s <- velkor:::bayes_sim_trials(obj, P, k)
    set.seed(8)
    d <- rddm(m, P$a[k, ], P$v[k, ], P$z[k, ], P$Ter[k, ], P$eta[k, ],
              P$sz[k, ], P$st[k, ])
    hit <- stats::runif(m) < w[k]
    rt <- replace(d$rt, hit, stats::runif(sum(hit), 0.31, 1.8))
    x <- replace(d$response == "upper", hit, stats::runif(sum(hit)) < 0.5)
    expect_identical(s, list(rt = rt, x = x))
  }
  expect_true(all(s$rt >= 0.31 & s$rt <= 1.8))
})

test_that("the variables of the formulas split into conditions, covariates and grouping variables", {
  d <- data.frame(id = 1:4, cond = c("a", "b", "a", "b"), f = factor(1:4),
                  dose = c(0.1, 0.2, 0.3, 0.4), ok = c(TRUE, FALSE, TRUE, TRUE),
                  n = 4:1)
  cell <- ~ 0 + ddm_cell_v
  attr(cell, "ddm_cols") <- c("n", "cond")
  cases <- list(
    list(list(v = ~ cond + (1 | id)), "cond", character(0), "id"),
    list(list(a = ~ 1 + (1 | id), v = ~ dose * f + (dose | id)),
         "f", "dose", "id"),
    list(list(v = cell, Ter = ~ ok + (1 | p | id)), c("n", "cond", "ok"),
         character(0), "id"),
    list(list(v = ~ poly(dose, 2)), character(0), "dose", character(0)))
  for (cs in cases) {
    vars <- velkor:::bayes_variables(list(data = d, depends = cs[[1]]))
    expect_identical(vars, list(conditions = cs[[2]], covariates = cs[[3]],
                                groups = cs[[4]]))
  }
})

# The Stan tests share one fit: three participants of 60 trials in two
# conditions, responses coded "right" (upper) and "left", v per condition,
# a and Ter per participant, sz held at 0.
skip_unless_stan <- function() {
  skip_if(!nzchar(Sys.getenv("VELKOR_STAN_TEST")), "VELKOR_STAN_TEST not set")
  skip_if_not_installed("rstan")
  skip_if_not_installed("brms")
  skip_if_not_installed("RcppEigen")
  skip_if_not_installed("loo")
}

predict_data <- function() {
  set.seed(5)
  d <- do.call(rbind, lapply(1:3, function(j) {
    x <- rddm(60, a = 0.1 + 0.01 * j, v = rep(c(0.25, 0.1), 30), z = 0.05,
              Ter = 0.3 + 0.02 * j, eta = 0.08, st = 0.06)
    data.frame(id = j, cond = rep(c("easy", "hard"), 30), time = x$rt,
               resp = factor(ifelse(x$response == "upper", "right", "left"),
                             levels = c("right", "left")),
               w = stats::rnorm(60))
  }))
  d
}

predict_fit <- local({
  fit <- NULL
  function() {
    if (is.null(fit)) {
      # A short run: the sampler warns of its effective sample sizes.
      utils::capture.output(fit <<- suppressWarnings(fit_ddm(
        predict_data(), method = "bayes",
        depends = list(v = "cond", a = ~ 1 + (1 | id), Ter = ~ 1 + (1 | id)),
        fixed = list(sz = 0), rt = "time", response = "resp",
        upper = "right", chains = 2, cores = 2, iter = 200, seed = 7,
        cache = NULL)))
    }
    fit
  }
})

# The parameters at rows of participants id in conditions cond at every
# draw, assembled from the draws of the coefficients (as.matrix of the
# brmsfit) and mapped by the fit's maps.
hand_draws <- function(f, id, cond) {
  M <- as.matrix(f$brmsfit)
  one <- function(b) matrix(M[, b], nrow(M), length(id))
  r <- function(p) M[, sprintf("r_id__%s[%s,Intercept]", p, id), drop = FALSE]
  x <- list(mu = M[, paste0("b_ddm_cell_v", cond), drop = FALSE],
            a = one("b_a_Intercept") + r("a"),
            z = one("b_z_Intercept"),
            Ter = one("b_Ter_Intercept") + r("Ter"),
            eta = one("b_eta_Intercept"), sz = 0 * one("b_z_Intercept"),
            st = one("b_st_Intercept"))
  p <- velkor:::bayes_natural(x, 0.1, f$zero)
  lapply(p, unname)
}

test_that("the trials' parameters at the posterior draws are the maps of the coefficients' draws, at the fit's rows and at newdata's", {
  skip_unless_stan()
  f <- predict_fit()
  d <- f$data
  P <- velkor:::bayes_trial_draws(f)
  expect_identical(attr(P, "draw_ids"), 1:200)
  expect_identical(names(P), c("a", "v", "z", "Ter", "eta", "sz", "st",
                               "contaminant"))
  H <- hand_draws(f, d$id, d$cond)
  expect_equal(lapply(P, unname), H, ignore_attr = TRUE)
  expect_true(all(P$contaminant == 0))
  # newdata with the formulas' columns only; draws in the order asked,
  # repeats included.
  rows <- c(5, 70, 130, 2)
  nd <- d[rows, c("id", "cond")]
  Q <- velkor:::bayes_trial_draws(f, newdata = nd, draw_ids = c(9, 2, 9))
  expect_identical(attr(Q, "draw_ids"), c(9L, 2L, 9L))
  expect_equal(lapply(Q, unname),
               lapply(H, function(u) u[c(9, 2, 9), rows]), ignore_attr = TRUE)
  set.seed(1)
  R <- velkor:::bayes_trial_draws(f, ndraws = 4)
  set.seed(1)
  expect_identical(attr(R, "draw_ids"), sample.int(200, 4))
})

test_that("predict's means and intervals are those over the draws of the model's P(response) and quantiles, per cell and per row of newdata", {
  skip_unless_stan()
  f <- predict_fit()
  old <- options(velkor.threads = 2)
  on.exit(options(old))
  probs <- c(0.2, 0.8)
  pr <- predict(f, probs = probs, level = 0.8)
  cells <- expand.grid(cond = c("easy", "hard"), id = 1:3,
                       stringsAsFactors = FALSE)
  expect_identical(unique(pr$cell), paste(cells$id, cells$cond, sep = "."))
  expect_identical(names(pr), c("cell", "id", "cond", "response", "p",
                                "q0.2", "q0.8", "p.lwr", "p.upr",
                                "q0.2.lwr", "q0.2.upr", "q0.8.lwr",
                                "q0.8.upr"))
  H <- hand_draws(f, cells$id, cells$cond)
  for (r in c("upper", "lower")) {
    at <- function(fun, u) matrix(fun(u, r, H$a, H$v, H$z, H$Ter, H$eta, H$sz,
                                      H$st), nrow(H$a))
    Pr <- at(pddm, rep(Inf, length(H$a)))
    k <- pr$response == r
    expect_equal(pr$p[k], colMeans(Pr))
    expect_equal(pr$p.lwr[k], apply(Pr, 2, stats::quantile, 0.1,
                                    names = FALSE))
    for (u in probs) {
      Q <- at(qddm, u * Pr)
      expect_equal(pr[[paste0("q", u)]][k], colMeans(Q))
      expect_equal(pr[[paste0("q", u, ".upr")]][k],
                   apply(Q, 2, stats::quantile, 0.9, names = FALSE))
    }
  }
  # Rows of newdata are predicted as the cells they fall in, their
  # columns beside.
  nd <- data.frame(id = c(3, 1), cond = c("hard", "easy"), note = c("x", "y"))
  pn <- predict(f, newdata = nd, probs = probs, level = 0.8)
  k <- c(11, 12, 1, 2)
  expect_identical(pn[c("id", "cond", "note")], nd[c(1, 1, 2, 2), ],
                   ignore_attr = TRUE)
  expect_equal(pn[names(pr)[-(1:3)]], pr[k, -(1:3)], ignore_attr = TRUE)
  expect_identical(fitted(f), predict(f))
})

test_that("simulate from a seed re-runs the same posterior draws and random stream, in the user's columns and coding", {
  skip_unless_stan()
  f <- predict_fit()
  d <- f$data
  s <- simulate(f, nsim = 3, seed = 11)
  expect_identical(names(s), c(names(d), "sim", "draw"))
  expect_identical(attr(s, "seed"),
                   structure(11, kind = as.list(RNGkind())))
  set.seed(11)
  ids <- sample.int(200, 3)
  H <- hand_draws(f, d$id, d$cond)
  for (k in 1:3) {
    x <- rddm(nrow(d), H$a[ids[k], ], H$v[ids[k], ], H$z[ids[k], ],
              H$Ter[ids[k], ], H$eta[ids[k], ], H$sz[ids[k], ], H$st[ids[k], ])
    sk <- s[s$sim == k, ]
    expect_equal(sk$time, x$rt)
    expect_identical(sk$resp, factor(ifelse(x$response == "upper", "right",
                                            "left"),
                                     levels = c("right", "left")))
    expect_identical(sk$draw, rep(ids[k], nrow(d)))
    expect_identical(sk[c("id", "cond", "w")], d[c("id", "cond", "w")],
                     ignore_attr = TRUE)
  }
  # The seed leaves the session's stream as it was; set.seed before
  # simulate gives the same data again.
  set.seed(2)
  before <- .Random.seed
  simulate(f, seed = 1)
  expect_identical(.Random.seed, before)
  set.seed(3)
  a <- simulate(f, nsim = 2)
  set.seed(3)
  expect_identical(simulate(f, nsim = 2), a)
})

test_that("logLik is the density of every trial at every draw, and loo on it is brms's loo", {
  skip_unless_stan()
  f <- predict_fit()
  d <- f$data
  ll <- logLik(f)
  H <- hand_draws(f, d$id, d$cond)
  D <- nrow(H$a)
  want <- dddm(rep(d$time, each = D), rep(ifelse(d$resp == "right", 2, 1),
                                          each = D),
               H$a, H$v, H$z, H$Ter, H$eta, H$sz, H$st, log = TRUE)
  expect_equal(as.vector(ll), as.vector(want))
  expect_identical(dim(ll), c(200L, 180L))
  expect_identical(attr(ll, "chain_id"), rep(1:2, each = 100))
  expect_identical(attr(ll, "nobs"), 180L)
  lo <- suppressWarnings(loo::loo(ll, r_eff = loo::relative_eff(
    exp(ll), attr(ll, "chain_id"))))
  lb <- suppressWarnings(brms::loo(f$brmsfit))
  expect_equal(lo$estimates["elpd_loo", ], lb$estimates["elpd_loo", ])
})

test_that("plot with group draws each participant's panel from their own trials and the same simulated data sets", {
  skip_unless_stan()
  f <- predict_fit()
  d <- f$data
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  mfrow <- graphics::par("mfrow")
  set.seed(4)
  q <- plot(f, group = c(3, 2), ndraws = 20)
  expect_identical(graphics::par("mfrow"), mfrow)
  expect_identical(unique(q$id), c("3", "2"))
  set.seed(4)
  ids <- sample.int(200, 20)
  H <- hand_draws(f, d$id, d$cond)
  sims <- lapply(ids, function(k)
    rddm(nrow(d), H$a[k, ], H$v[k, ], H$z[k, ], H$Ter[k, ], H$eta[k, ],
         H$sz[k, ], H$st[k, ]))
  for (j in c("2", "3")) {
    i <- which(d$id == j)
    cells <- factor(d$cond[i])
    got <- q[q$id == j, -1]
    expect_equal(got[got$source == "data", ],
                 velkor:::qp_data(d$time[i], d$resp[i] == "right", cells),
                 ignore_attr = TRUE)
    stats <- lapply(sims, function(x)
      velkor:::qp_data(x$rt[i], x$response[i] == "upper", cells))
    M <- vapply(stats, function(s) s$q0.5, numeric(4))
    expect_equal(got$q0.5[got$source == "model"],
                 apply(M, 1, stats::median, na.rm = TRUE))
    P <- vapply(stats, function(s) s$p, numeric(4))
    expect_equal(got$p[got$source == "model, upper"],
                 apply(P, 1, stats::quantile, 0.975, names = FALSE))
  }
  # Without group, all trials in one panel.
  q <- plot(f, ndraws = 5)
  expect_equal(q[q$source == "data", ],
               velkor:::qp_data(d$time, d$resp == "right", factor(d$cond)),
               ignore_attr = TRUE)
})

test_that("the methods check their arguments up front, each message naming its argument", {
  skip_unless_stan()
  f <- predict_fit()
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  cases <- list(
    list(function() predict(f, probs = 1), "'probs'"),
    list(function() predict(f, level = 1), "'level'"),
    list(function() predict(f, ndraws = 0), "'ndraws'"),
    list(function() predict(f, ndraws = 201), "'ndraws' must be at most 200"),
    list(function() predict(f, newdata = list(id = 1)), "'newdata' must be a data frame"),
    list(function() predict(f, newdata = data.frame(id = 1)), "'newdata' has no column 'cond'"),
    list(function() predict(f, newdata = data.frame(id = 4, cond = "easy")), "'newdata' has levels of 'id'"),
    list(function() predict(f, newdata = data.frame(id = 1, cond = "odd")), "'newdata' has levels of 'cond'"),
    list(function() predict(f, newdata = data.frame(id = NA, cond = "easy")), "'newdata' has NA in column 'id'"),
    list(function() simulate(f, nsim = 0), "'nsim'"),
    list(function() velkor:::bayes_trial_draws(f, draw_ids = 0), "'draw_ids'"),
    list(function() plot(f, ndraws = 0), "'ndraws'"),
    list(function() plot(f, group = 4), "'group' must be levels of 'id', the fit's grouping variable: 1, 2, 3"))
  for (cs in cases) expect_error(cs[[1]](), cs[[2]])
})

test_that("tidy of the Bayesian fit summarises the population draws", {
  skip_unless_stan()
  skip_if_not_installed("generics")
  f <- predict_fit()
  D <- velkor:::bayes_population_draws(f)
  td <- generics::tidy(f, conf.int = TRUE, conf.level = 0.8)
  expect_identical(td$term, colnames(D))
  expect_equal(td$estimate, unname(colMeans(D)))
  expect_equal(td$std.error, unname(apply(D, 2L, sd)))
  expect_equal(td$conf.low, unname(apply(D, 2L, quantile, 0.1)))
  expect_equal(td$conf.high, unname(apply(D, 2L, quantile, 0.9)))
})
