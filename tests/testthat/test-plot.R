# Plots: the numbers they return against an independent computation (data
# quantiles and distribution functions by hand, the model by predict and
# pddm from the coefficients), drawing for fits with and without
# conditions and groups, par left as it was, and argument checks.

sim_plot_data <- function(seed = 3, n = 300) {
  set.seed(seed)
  d <- rddm(2 * n, a = 0.12, v = rep(c(0.3, 0.1), each = n), Ter = 0.3,
            eta = 0.08)
  d$strength <- rep(c("easy", "hard"), each = n)
  d$id <- rep(c("p1", "p2"), length.out = 2 * n)
  d
}
d <- sim_plot_data()
fixed <- list(eta = 0.08, sz = 0, st = 0)
fit_c <- fit_ddm(d, depends = list(v = "strength"), fixed = fixed,
                 starts = 1)
fit_0 <- fit_ddm(d, fixed = fixed, starts = 1)
fits <- fit_ddm(d, depends = list(v = "strength"), fixed = fixed,
                by = "id", starts = 1)

# Draws on a null device, checking that par is as it was afterwards.
draw <- function(expr) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  before <- graphics::par(c("mfrow", "mar"))
  out <- expr
  expect_identical(graphics::par(c("mfrow", "mar")), before)
  out
}

qs <- c("q0.1", "q0.3", "q0.5", "q0.7", "q0.9")

test_that("the quantile-probability numbers are the data's quantiles and proportions and the model's predictions", {
  r <- draw(plot(fit_c))
  expect_identical(names(r), c("cell", "response", "source", "n", "p", qs))
  dat <- r[r$source == "data", ]
  for (i in seq_len(nrow(dat))) {
    cell <- d$strength == dat$cell[i]
    t <- d$rt[cell & d$response == dat$response[i]]
    expect_identical(dat$n[i], length(t))
    expect_equal(dat$p[i], length(t) / sum(cell))
    expect_equal(unlist(dat[i, qs], use.names = FALSE),
                 unname(quantile(t, c(0.1, 0.3, 0.5, 0.7, 0.9), type = 8)))
  }
  expect_setequal(paste(dat$cell, dat$response),
                  c("easy upper", "easy lower", "hard upper", "hard lower"))
  mod <- r[r$source == "model", ]
  pr <- predict(fit_c)
  expect_equal(mod$p, pr$p)
  expect_equal(unname(as.matrix(mod[qs])), unname(as.matrix(pr[qs])))
  expect_identical(paste(mod$cell, mod$response), paste(pr$cell, pr$response))
  # The probabilities of both responses of a cell add up to 1.
  expect_equal(as.vector(tapply(mod$p, mod$cell, sum)), c(1, 1))
  expect_equal(as.vector(tapply(dat$p, dat$cell, sum)), c(1, 1))
})

test_that("the distribution-function numbers are the empirical shares and pddm at each cell's coefficients", {
  r <- draw(plot(fit_c, type = "cdf"))
  expect_identical(names(r), c("cell", "response", "source", "t", "P"))
  dat <- r[r$source == "data", ]
  own <- mapply(function(cl, resp, t) {
    cell <- d$strength == cl
    sum(cell & d$response == resp & d$rt <= t) / sum(cell)
  }, dat$cell, dat$response, dat$t)
  expect_equal(dat$P, unname(own))
  # Every point is at an observed time of its cell and response, at most
  # 40 per cell and response, the last one at the slowest time.
  key <- paste(dat$cell, dat$response)
  expect_true(all(mapply(function(cl, resp, t)
    t %in% d$rt[d$strength == cl & d$response == resp],
    dat$cell, dat$response, dat$t)))
  expect_true(all(table(key) <= 40))
  last <- tapply(dat$t, key, max)
  slow <- tapply(d$rt, paste(d$strength, d$response), max)
  expect_equal(last, slow[names(last)])
  mod <- r[r$source == "model", ]
  cf <- coef(fit_c)
  for (cl in c("easy", "hard")) for (resp in c("upper", "lower")) {
    i <- mod$cell == cl & mod$response == resp
    want <- pddm(mod$t[i], resp, a = cf[["a"]], v = cf[[paste0("v.", cl)]],
                 z = cf[["z"]], Ter = cf[["Ter"]], eta = 0.08, sz = 0,
                 st = 0)
    expect_equal(mod$P[i], want, tolerance = 1e-10)
  }
  # The model's curves reach the data's range of times.
  expect_lte(min(mod$t), min(d$rt))
})

test_that("conditional accuracy numbers are the data's shares in time bins and the model's integrals of its density over its own bins", {
  r <- draw(plot(fit_c, type = "caf"))
  expect_identical(names(r), c("cell", "source", "bin", "lower", "upper",
                               "n", "t", "accuracy"))
  dat <- r[r$source == "data", ]
  for (cl in c("easy", "hard")) {
    cell <- d$strength == cl
    t <- d$rt[cell]
    q <- quantile(t, (1:4) / 5, type = 8)
    bin <- cut(t, c(-Inf, q, Inf), labels = FALSE)
    got <- dat[dat$cell == cl, ]
    expect_equal(got$n, as.vector(table(factor(bin, 1:5))))
    expect_equal(got$accuracy,
                 as.vector(tapply(d$response[cell] == "upper", bin, mean)))
    expect_equal(got$t, as.vector(tapply(t, bin, median)))
  }
  mod <- r[r$source == "model", ]
  cf <- coef(fit_c)
  for (cl in c("easy", "hard")) {
    m <- mod[mod$cell == cl, ]
    dens <- function(t, resp)
      dddm(t, resp, a = cf[["a"]], v = cf[[paste0("v.", cl)]], z = cf[["z"]],
           Ter = cf[["Ter"]], eta = 0.08)
    mass <- function(lo, hi, resp)
      integrate(dens, lo, hi, resp = resp, rel.tol = 1e-9)$value
    up <- mapply(mass, m$lower, m$upper, "upper")
    low <- mapply(mass, m$lower, m$upper, "lower")
    # Equal masses in the bins, and the share of upper responses in each.
    expect_equal(up + low, rep(0.2, 5), tolerance = 1e-5)
    expect_equal(m$accuracy, up / (up + low), tolerance = 1e-5)
    # Each bin's time is its median: half its mass on either side.
    mid <- mapply(mass, m$lower, m$t, "upper") +
      mapply(mass, m$lower, m$t, "lower")
    expect_equal(mid, rep(0.1, 5), tolerance = 1e-5)
  }
  # The easy cell's CAF lies above the hard one's, in data and model.
  expect_true(all(mod$accuracy[mod$cell == "easy"] >
                  mod$accuracy[mod$cell == "hard"]))
  expect_gt(mean(dat$accuracy[dat$cell == "easy"]),
            mean(dat$accuracy[dat$cell == "hard"]))
})

test_that("delta plot numbers are the differences of the upper response's quantiles of each cell from the first, data and model", {
  r <- draw(plot(fit_c, type = "delta"))
  expect_identical(names(r), c("cell", "reference", "source", "quantile",
                               "t", "delta"))
  p <- c(0.1, 0.3, 0.5, 0.7, 0.9)
  dat <- r[r$source == "data", ]
  up <- function(cl) d$rt[d$strength == cl & d$response == "upper"]
  qe <- unname(quantile(up("easy"), p, type = 8))
  qh <- unname(quantile(up("hard"), p, type = 8))
  expect_identical(unique(dat$cell), "hard")
  expect_identical(unique(dat$reference), "easy")
  expect_equal(dat$delta, qh - qe)
  expect_equal(dat$t, (qh + qe) / 2)
  mod <- r[r$source == "model", ]
  cf <- coef(fit_c)
  qm <- function(cl) {
    args <- list(response = "upper", a = cf[["a"]],
                 v = cf[[paste0("v.", cl)]], z = cf[["z"]], Ter = cf[["Ter"]],
                 eta = 0.08)
    P <- do.call(pddm, c(list(t = Inf), args))
    do.call(qddm, c(list(p = p * P), args))
  }
  expect_equal(mod$delta, qm("hard") - qm("easy"), tolerance = 1e-5)
  # A harder condition is slower, more so in the slow quantiles.
  expect_true(all(mod$delta > 0))
  expect_true(all(diff(mod$delta) > 0))
  expect_error(draw(plot(fit_0, type = "delta")), "one")
})

test_that("CAF and delta plots of data alone equal the data part of a fit's, and cells with few trials have none", {
  for (type in c("caf", "delta")) {
    want <- draw(plot(fit_c, type = type))
    got <- draw(plot_ddm_data(d, "strength", type = type))
    expect_equal(got, want[want$source == "data", ], ignore_attr = TRUE,
                 info = type)
    all <- draw(plot(fits, type = type))
    one <- draw(plot(fits$fits$p2, type = type))
    expect_equal(all[all$id == "p2", -1], one, ignore_attr = TRUE)
  }
  dd <- d[c(which(d$strength == "easy"), which(d$strength == "hard")[1:9]), ]
  r <- draw(plot_ddm_data(dd, "strength", type = "caf"))
  expect_true(all(is.na(r$accuracy[r$cell == "hard"])))
  expect_false(anyNA(r$accuracy[r$cell == "easy"]))
})

test_that("data alone give the same numbers as the data part of a fit's plot, whatever the response coding", {
  want <- draw(plot(fit_c))
  want <- want[want$source == "data", ]
  codings <- list(
    labels = list(r = d$response, upper = NULL),
    numeric12 = list(r = ifelse(d$response == "upper", 2, 1), upper = NULL),
    logical = list(r = d$response == "upper", upper = NULL),
    named = list(r = ifelse(d$response == "upper", "word", "nonword"),
                 upper = "word"))
  for (k in names(codings)) {
    dd <- d
    dd$resp <- codings[[k]]$r
    got <- draw(plot_ddm_data(dd, conditions = "strength", rt = "rt",
                              response = "resp",
                              upper = codings[[k]]$upper))
    expect_equal(got, want, info = k)
  }
  cdf <- draw(plot(fit_c, type = "cdf"))
  got <- draw(plot_ddm_data(d, "strength", type = "cdf"))
  expect_equal(got, cdf[cdf$source == "data", ])
  # Without conditions, one cell of all trials.
  got <- draw(plot_ddm_data(d))
  expect_identical(unique(got$cell), "all")
  expect_equal(got$p[got$response == "upper"], mean(d$response == "upper"))
})

test_that("plots draw for fits with and without conditions and for each participant or one", {
  png_file <- tempfile(fileext = ".png")
  grDevices::png(png_file, width = 800, height = 600)
  plot(fit_0)
  plot(fit_0, type = "cdf")
  grDevices::dev.off()
  expect_gt(file.size(png_file), 1000)
  unlink(png_file)
  r0 <- draw(plot(fit_0))
  expect_identical(unique(r0$cell), "all")
  expect_equal(nrow(r0), 4L)
  for (type in c("qp", "cdf")) {
    all <- draw(plot(fits, type = type))
    expect_identical(names(all)[1], "id")
    expect_setequal(unique(all$id), c("p1", "p2"))
    one <- draw(plot(fits, type = type, group = "p2"))
    expect_identical(unique(one$id), "p2")
    own <- draw(plot(fits$fits$p2, type = type))
    expect_equal(one[-1], own)
    expect_equal(all[all$id == "p2", -1], own, ignore_attr = TRUE)
  }
  # Graphical arguments reach the axes.
  expect_silent(draw(plot(fit_c, main = "mine", xlim = c(0, 1),
                          cex.lab = 1.2)))
})

test_that("responses with few or no trials in a cell still plot, without quantiles", {
  dd <- d[!(d$strength == "easy" & d$response == "lower"), ]
  few <- which(dd$strength == "hard" & dd$response == "lower")
  dd <- dd[-few[-(1:3)], ]
  r <- draw(plot_ddm_data(dd, "strength"))
  easy_low <- r[r$cell == "easy" & r$response == "lower", ]
  expect_identical(easy_low$n, 0L)
  expect_identical(easy_low$p, 0)
  hard_low <- r[r$cell == "hard" & r$response == "lower", ]
  expect_identical(hard_low$n, 3L)
  expect_true(all(is.na(c(unlist(easy_low[qs]), unlist(hard_low[qs])))))
  cdf <- draw(plot_ddm_data(dd, "strength", type = "cdf"))
  expect_false(any(cdf$cell == "easy" & cdf$response == "lower"))
  expect_equal(sum(cdf$cell == "hard" & cdf$response == "lower"), 3)
})

test_that("bad arguments stop with a message naming the argument", {
  bad <- d
  bad$rt[5] <- -1
  na_resp <- d
  na_resp$response[2] <- NA
  cases <- list(
    list(quote(plot(fit_c, type = "pp")), "'type'.*\"caf\""),
    list(quote(plot(fit_c, type = 1)), "'type'"),
    list(quote(plot(fits, group = "p9")), "'group'.*p1, p2"),
    list(quote(plot(fits, group = c("p1", "p2"))), "'group'"),
    list(quote(plot_ddm_data(as.list(d))), "'data'"),
    list(quote(plot_ddm_data(d, type = c("cdf", "qp"))), "'type'"),
    list(quote(plot_ddm_data(d, rt = "time")), "'rt'.*'time'"),
    list(quote(plot_ddm_data(d, rt = c("rt", "id"))), "'rt'"),
    list(quote(plot_ddm_data(d, response = "choice")), "'response'.*'choice'"),
    list(quote(plot_ddm_data(d, conditions = "speed")), "'conditions'.*'speed'"),
    list(quote(plot_ddm_data(d, conditions = 1)), "'conditions'"),
    list(quote(plot_ddm_data(bad)), "'rt'"),
    list(quote(plot_ddm_data(na_resp)), "'response'.*rows 2"),
    list(quote(plot_ddm_data(d, upper = "right")), "'response'.*'upper'"),
    list(quote(plot_ddm_data(d[0, ])), "'data'"))
  for (cs in cases)
    expect_error(draw(eval(cs[[1]])), cs[[2]], info = deparse(cs[[1]]))
})
