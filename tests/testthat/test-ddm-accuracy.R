# dddm and pddm against reference values over the ordinary parameter range
# (fixtures/ddm-reference.csv, written by fixtures/make-ddm-reference.R from
# two independent numerical routes that agree far within these targets):
# densities within 1e-6 relative where at least 1e-3 and 1e-9 absolute
# elsewhere; distribution function and response probability within 1e-9.

read_reference <- function() {
  fx <- read.csv(test_path("fixtures", "ddm-reference.csv"),
                 colClasses = "character")
  num <- setdiff(names(fx), c("kind", "response"))
  fx[num] <- lapply(fx[num], as.numeric)
  fx
}
at_reference <- function(f, fx, ...) {
  f(fx$t, fx$response, a = fx$a, v = fx$v, z = fx$z, Ter = fx$Ter,
    eta = fx$eta, sz = fx$sz, st = fx$st, s = fx$s, ...)
}
worst_row <- function(fx, err) {
  i <- which.max(err)
  paste(names(fx), format(unlist(fx[i, ]), digits = 17), sep = " = ",
        collapse = ", ")
}

test_that("the density matches the reference values", {
  fx <- read_reference()
  fx <- fx[fx$kind == "d", ]
  got <- at_reference(dddm, fx)
  big <- fx$value >= 1e-3
  rel <- abs(got - fx$value) / fx$value
  ab <- abs(got - fx$value)
  message(sprintf(paste("dddm against %d reference values: max relative",
                        "error %.2g (density >= 1e-3), max absolute error",
                        "%.2g (below 1e-3)"),
                  nrow(fx), max(rel[big]), max(ab[!big])))
  expect_lte(max(rel[big]), 1e-6,
             label = paste("relative error at", worst_row(fx[big, ], rel[big])))
  expect_lte(max(ab[!big]), 1e-9,
             label = paste("absolute error at", worst_row(fx[!big, ], ab[!big])))
})

test_that("the distribution function and the response probability match the reference values", {
  # The file's 7 to 10 times of each parameter set as they stand (fewer
  # than a table is built for: the fixed rules of single times), and each
  # asked three times over (the time table).
  fx <- read_reference()
  fx <- fx[fx$kind == "p", ]
  n <- nrow(fx)
  for (k in c(1, 3)) {
    got <- at_reference(pddm, fx[rep(seq_len(n), k), ])[seq_len(n)]
    err <- abs(got - fx$value)
    fin <- is.finite(fx$t)
    message(sprintf(paste("pddm against %d reference values%s: max absolute",
                          "error %.2g (finite t), %.2g (t = Inf)"),
                    n, if (k > 1) " (time table)" else "", max(err[fin]),
                    max(err[!fin])))
    expect_lte(max(err), 1e-9,
               label = paste("absolute error at", worst_row(fx, err)))
  }
})

test_that("ddm_loglik is the sum of the log densities over trials", {
  fx <- read_reference()
  fx <- fx[fx$kind == "d" & fx$value > 1e-6, ]
  fx <- fx[round(seq(1, nrow(fx), length.out = 40)), ]
  expect_gt(length(unique(fx$a)), 5)
  expect_setequal(fx$response, c("upper", "lower"))
  want <- sum(at_reference(dddm, fx, log = TRUE))
  expect_equal(at_reference(ddm_loglik, fx), want, tolerance = 1e-12)
  expect_equal(want, sum(log(fx$value)), tolerance = 1e-6)
})
