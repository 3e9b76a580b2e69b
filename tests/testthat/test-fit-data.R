# fit_ddm: the checks of the data and arguments, response labels, and fits
# by participant where one participant cannot be fitted.

fx <- list(sz = 0, st = 0, eta = 0)
set.seed(41)
d <- rddm(240, a = 0.1, v = 0.2, Ter = 0.3)
d$cond <- rep(c("a", "b"), 120)

# Three participants of 240 trials each, ids p1, p2, p3.
panel <- do.call(rbind, lapply(1:3, function(i) {
  set.seed(50 + i)
  x <- rddm(240, a = 0.1, v = 0.2, Ter = 0.3)
  x$id <- paste0("p", i)
  x
}))

test_that("bad data and arguments stop with a message that names the fault", {
  na_cond <- d
  na_cond$cond[c(7, 30)] <- NA
  labels <- transform(d, response = ifelse(response == "upper", "correct",
                                           "error"))
  sides <- transform(d, response = factor(ifelse(response == "upper",
                                                 "right", "left")))
  cases <- list(
    ms = list(list(transform(d, rt = rt * 1000), fixed = fx),
              "column 'rt' must hold times in seconds; its median, [0-9.]+, looks like milliseconds"),
    na_condition = list(list(na_cond, depends = list(v = "cond"), fixed = fx),
                        "condition column 'cond' has NA at rows 7, 30"),
    unknown = list(list(d, fixed = fx, contaminants = 0.1),
                   "unknown argument 'contaminants'; the arguments of fit_ddm are data, depends"),
    unknowns = list(list(d, fixed = fx, strats = 2, methd = "g2"),
                    "unknown arguments 'strats', 'methd'"),
    labels = list(list(labels, fixed = fx),
                  "labels \"correct\", \"error\": give 'upper ='"),
    sides = list(list(sides, fixed = fx),
                 "labels \"left\", \"right\": give 'upper ='"),
    not_a_label = list(list(labels, fixed = fx, upper = "upper"),
                       "column 'response' has no label \"upper\" as given by 'upper'; its labels are correct, error"),
    below_fixed = list(list(d, fixed = c(fx, Ter = 0.4)),
                       "at or below the fixed non-decision range .*'contaminant' argument"))
  for (k in names(cases))
    expect_error(do.call(fit_ddm, cases[[k]][[1]]), cases[[k]][[2]], info = k)
  # Rows are those of the data: the first fast one is named.
  first <- which(d$rt <= 0.4)[1]
  expect_error(fit_ddm(d, fixed = c(fx, Ter = 0.4)),
               paste0("^rows ", first, ", "))
})

test_that("partial argument names still match as in any R function", {
  expect_identical(coef(fit_ddm(d, fixed = fx, meth = "ml", star = 2)),
                   coef(fit_ddm(d, fixed = fx, method = "ml", starts = 2)))
})

test_that("responses coded by any two labels give the same fit once the upper one is known", {
  want <- coef(fit_ddm(d, fixed = fx))
  up <- d$response == "upper"
  codings <- list(
    logical = list(up, NULL),
    zero_one = list(as.numeric(up), NULL),
    one_two = list(ifelse(up, 2L, 1L), NULL),
    words = list(ifelse(up, "correct", "error"), "correct"),
    factor = list(factor(ifelse(up, "right", "left")), "right"),
    numbers = list(ifelse(up, -1, 1), -1))
  for (k in names(codings)) {
    dd <- d
    dd$response <- codings[[k]][[1]]
    expect_identical(coef(fit_ddm(dd, fixed = fx, upper = codings[[k]][[2]])),
                     want, info = k)
  }
})

test_that("a participant that cannot be fitted becomes a row of NA with a warning naming it, the others fitted as alone", {
  one_resp <- panel
  one_resp$response[one_resp$id == "p2"] <- "upper"
  three <- panel[-which(panel$id == "p2")[-(1:3)], ]
  three$response[three$id == "p2"] <- c("upper", "lower", "upper")
  # p2 a level of the factor 'id' without rows.
  no_rows <- transform(panel, id = factor(id))[panel$id != "p2", ]
  cases <- list(one_response = list(one_resp, "one response only", 240L),
                three_trials = list(three, "too few trials", 3L),
                no_trials = list(no_rows, "it has no trials \\(a level of the factor 'id' without rows\\)", 0L))
  alone <- lapply(c(p1 = "p1", p3 = "p3"), function(g)
    coef(fit_ddm(panel[panel$id == g, ], fixed = fx)))
  for (k in names(cases)) {
    dat <- cases[[k]][[1]]
    expect_warning(f <- fit_ddm(dat, fixed = fx, by = "id"),
                   paste0("^id 'p2' is not fitted \\(estimates NA\\): .*",
                          cases[[k]][[2]]), info = k)
    est <- f$estimates
    expect_identical(est$id, c("p1", "p2", "p3"), info = k)
    expect_true(all(is.na(est[2, c("a", "v", "z", "Ter", "logLik")])),
                info = k)
    expect_identical(est$converged, c(TRUE, FALSE, TRUE), info = k)
    expect_identical(est$nobs[2], cases[[k]][[3]], info = k)
    for (g in names(alone))
      expect_identical(unlist(est[est$id == g, names(alone[[g]])]),
                       alone[[g]], info = paste(k, g))
    expect_s3_class(f$fits$p1, "ddm_fit")
    expect_match(conditionMessage(f$fits$p2), cases[[k]][[2]], info = k)
    expect_identical(coef(f), est, info = k)
    expect_output(print(f), "not fitted for 1 groups \\(p2\\)", info = k)
  }
})

test_that("errors in fits by participant number rows as the data does", {
  cases <- list(
    rt = list("rt", NA, "column 'rt' must hold positive finite times; rows 300 are"),
    response = list("response", NA, "column 'response' has NA at rows 300 "),
    by = list("id", NA, "column 'id' \\('by'\\) has NA at rows 300: drop or mend"))
  for (k in names(cases)) {
    dat <- panel
    dat[[cases[[k]][[1]]]][300] <- cases[[k]][[2]] # row 60 of p2
    expect_error(fit_ddm(dat, fixed = fx, by = "id"), cases[[k]][[3]],
                 info = k)
  }
})

test_that("a time far beyond the others of its response warns with its row and the remedies, and the fit goes on", {
  # The rows of the errors of a set with 12 errors in 400 trials, whose
  # own times are too few for a percentile of their own.
  set.seed(7)
  acc <- rddm(400, a = 0.12, v = 0.35, Ter = 0.3)
  err <- which(acc$response == "lower")
  cases <- list(
    wild = list(acc, 17, 2000, "rows 17 \\(2000 s\\)"),
    minority = list(acc, err[3], 2000, paste0("rows ", err[3], " \\(2000 s\\)")),
    # 21 s where 99% of the others are below 1 s.
    just_past = list(d, 200, 21, "rows 200 \\(21 s\\)"),
    # Two wild times of one response: the second does not hide the first.
    two = list(d, c(30, 31), c(300, 900), "rows 30, 31 \\(300, 900 s\\)"))
  for (k in names(cases)) {
    cs <- cases[[k]]
    dat <- cs[[1]]
    dat$rt[cs[[2]]] <- cs[[3]]
    if (k == "two") dat$response[cs[[2]]] <- "upper"
    expect_warning(f <- fit_ddm(dat, fixed = fx),
                   paste0("^column 'rt' has times far beyond the others of their response at ",
                          cs[[4]], ": allow a share of contaminant trials with the 'contaminant' argument, or remove these rows\\.$"),
                   info = k)
    expect_s3_class(f, "ddm_fit")
  }
  # By participant, the row is the user's: one trial of 1174.8 s in p2's
  # times of 0.3 to 1.5 s.
  dat <- panel
  dat$rt[300] <- 1174.8
  expect_warning(f <- fit_ddm(dat, fixed = fx, by = "id"),
                 "^column 'rt' has times far beyond the others of their response and 'id' at rows 300 \\(1175 s\\)")
  # p2 is fitted (a boundary wide enough to reach 1174.8 s), if poorly.
  for (g in c("p1", "p2", "p3")) expect_s3_class(f$fits[[g]], "ddm_fit")
})

test_that("long-tailed diffusion data, censored times and fits with a contaminant share give no warning of outlying times", {
  # Long right tails: wide boundaries, drift near 0 or strong against a
  # biased start, wide drift variability, near chance and near perfect
  # accuracy, both drift signs, s = 0.1 and s = 1.
  sets <- list(
    wide_flat = list(2000, a = 0.25, v = 0.02, eta = 0.35, Ter = 0.3),
    wide_flat_s1 = list(2000, a = 2.5, v = 0.2, eta = 3.5, Ter = 0.3, s = 1),
    against_bias = list(2000, a = 0.25, v = -0.4, z = 0.075, eta = 0.3,
                        Ter = 0.2),
    chance = list(1000, a = 0.2, v = 0, eta = 0.2, sz = 0.1, st = 0.2,
                  Ter = 0.3),
    near_perfect = list(300, a = 0.2, v = 0.5, eta = 0.3, Ter = 0.4),
    near_perfect_s1 = list(300, a = 2, v = -5, eta = 3, Ter = 0.4, s = 1),
    narrow = list(300, a = 0.06, v = 0.3, Ter = 0.2))
  # The warnings of expr that name outlying times.
  far <- function(expr) {
    got <- character(0)
    withCallingHandlers(expr, warning = function(w) {
      got <<- c(got, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    grep("far beyond", got, value = TRUE)
  }
  for (k in names(sets)) {
    set.seed(60)
    dat <- do.call(rddm, sets[[k]])
    expect_identical(far(velkor:::ddm_check_data(dat, "rt", "response", NULL,
                                                 NULL, character(0), list(),
                                                 0)),
                     character(0), info = k)
  }
  wild <- d
  wild$rt[17] <- 2000
  late <- d
  late$rt[c(17, 18)] <- c(NA, 2000)
  quiet <- list(
    share = list(wild, contaminant = 0.02),
    free_share = list(wild, contaminant = c(0, 0.1)),
    censored = list(late, deadline = 1.5))
  for (k in names(quiet))
    expect_identical(far(do.call(fit_ddm, c(quiet[[k]], list(fixed = fx)))),
                     character(0), info = k)
})

test_that("times in seconds mixed with times in milliseconds stop with the rows to convert", {
  # 150 of 400 times in milliseconds.
  set.seed(8)
  mixed <- rddm(400, a = 0.1, v = 0.2, Ter = 0.3)
  ms <- sort(sample(400, 150))
  mixed$rt[ms] <- mixed$rt[ms] * 1000
  # 20 trials of p2 (rows 241 to 260) in milliseconds: 8% of theirs,
  # 3% of all.
  part <- panel
  part$rt[241:260] <- part$rt[241:260] * 1000
  cases <- list(
    mixed = list(list(mixed), paste0("rows ", paste(ms[1:5], collapse = ", "),
                                     ", \\.\\.\\. \\(150 rows\\)")),
    participant = list(list(part, by = "id"),
                       "rows 241, 242, 243, 244, 245, \\.\\.\\. \\(20 rows\\)"))
  for (k in names(cases))
    expect_error(do.call(fit_ddm, c(cases[[k]][[1]], list(fixed = fx))),
                 paste0("^column 'rt' mixes units: the times at ",
                        cases[[k]][[2]],
                        " look like milliseconds beside times in seconds \\(convert them to seconds\\)\\.$"),
                 info = k)
})

test_that("data without rows, or with fewer trials than free parameters, stop with the count", {
  cases <- list(
    no_rows = list(list(d[0, ]), "^'data' has no rows: there are no trials to fit\\.$"),
    no_rows_by = list(list(d[0, ], by = "cond"), "^'data' has no rows"),
    two = list(list(d[1:2, ]), "fewer trials \\(2\\) than free parameters \\(7\\) to fit; fix parameters with 'fixed', or give more trials\\.$"),
    fixed = list(list(d[1:3, ], fixed = fx), "fewer trials \\(3\\) than free parameters \\(4\\)"),
    levels = list(list(d[1:4, ], fixed = fx, depends = list(v = "cond")),
                  "fewer trials \\(4\\) than free parameters \\(5\\)"),
    formula = list(list(transform(d[1:4, ], x = 1:4), fixed = fx,
                        depends = list(a = ~ x)),
                   "fewer trials \\(4\\) than free parameters \\(5\\)"),
    share = list(list(d[1:4, ], fixed = fx, contaminant = c(0, 0.2)),
                 "fewer trials \\(4\\) than free parameters \\(5\\)"),
    # Fewer than 5 a parameter.
    few = list(list(d[1:12, ], fixed = fx),
               "^too few trials \\(12\\) for 4 free parameters \\(at least 5 a parameter\\): fix parameters with 'fixed'"))
  for (k in names(cases))
    expect_error(do.call(fit_ddm, cases[[k]][[1]]), cases[[k]][[2]], info = k)
})

test_that("fixed values beyond the model's limits stop with the parameter, its value and the limit", {
  cases <- list(
    a = list(list(a = 0), "'a' must be greater than 0; it is 0\\."),
    Ter = list(list(Ter = -0.1), "'Ter' must be greater than 0; it is -0\\.1\\."),
    eta = list(list(eta = -0.01), "'eta' must be at least 0; it is -0\\.01\\."),
    sz = list(list(sz = -1), "'sz' must be at least 0; it is -1\\."),
    st = list(list(st = -0.1), "'st' must be at least 0"),
    z = list(list(z = 0), "'z' must be greater than 0; it is 0\\."),
    z_a = list(list(a = 0.1, z = 0.2), "'z' must be below a = 0\\.1 \\(the start lies between the boundaries\\); it is 0\\.2\\."),
    sz_z_a = list(list(a = 0.1, z = 0.03, sz = 0.08),
                  "'sz' must be at most 2 min\\(z, a - z\\) = 0\\.06 \\(the start range lies between the boundaries\\); it is 0\\.08\\."),
    sz_half = list(list(a = 0.1, z = "a/2", sz = 0.12),
                   "'sz' must be at most 2 min\\(z, a - z\\) = 0\\.1 "),
    sz_a = list(list(a = 0.1, sz = 0.2), "'sz' must be at most a = 0\\.1 "),
    sz_z = list(list(z = 0.03, sz = 0.07), "'sz' must be at most 2 z = 0\\.06 "),
    st_Ter = list(list(Ter = 0.2, st = 0.5),
                  "'st' must be at most 2 Ter = 0\\.4 \\(the non-decision range, Ter - st/2 to Ter \\+ st/2, starts at 0 at the earliest\\); it is 0\\.5\\."))
  for (k in names(cases))
    expect_error(fit_ddm(d, fixed = cases[[k]][[1]]),
                 paste0("^'fixed' value of ", cases[[k]][[2]]), info = k)
  # In the units of s as given: a = 1 at s = 1 is a = 0.1 at s = 0.1.
  expect_error(fit_ddm(d, fixed = list(a = 1, z = 2), s = 1),
               "'z' must be below a = 1 ")
  # Values at their limits are allowed.
  for (f in list(list(a = 0.1, z = 0.03, sz = 0.06), list(Ter = 0.2, st = 0.4),
                 list(a = 0.1, z = "a/2", sz = 0.1), list(eta = 0, sz = 0, st = 0)))
    expect_silent(velkor:::check_fixed_limits(f))
})

test_that("fixed values that no start can meet name the limit set by the free parameters", {
  cases <- list(
    sz = list(list(sz = 1), "the fixed sz exceeds 2 min\\(z, a - z\\) at the starts from the data .*fix a and z with it, or give a smaller sz\\.$"),
    z = list(list(z = 0.5), "the fixed z is not below a at the starts .*fix a with it, or give a smaller z\\.$"),
    st = list(list(st = 0.9), "the fixed st exceeds 2 Ter at the starts .*fix Ter with it, or give a smaller st\\.$"))
  for (k in names(cases))
    expect_error(fit_ddm(d, fixed = cases[[k]][[1]]),
                 paste0("^the likelihood cannot be computed at any start: ",
                        cases[[k]][[2]]), info = k)
})
