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
  cases <- list(one_response = list(one_resp, "one response only", 240L),
                three_trials = list(three, "too few trials", 3L))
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
