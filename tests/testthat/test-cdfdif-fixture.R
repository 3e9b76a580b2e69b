# cdfdif's values over a broad table (fixtures/cdfdif.csv, written by
# fixtures/make-cdfdif-fixture.R from the first build) must not drift when
# the code is reworked for speed: within 1e-13 relative, NaN where NaN.

test_that("cdfdif reproduces the recorded values", {
  fx <- read.csv(test_path("fixtures", "cdfdif.csv"), colClasses = "character")
  fx[] <- lapply(fx, as.numeric)
  got <- vapply(seq_len(nrow(fx)), function(i) {
    r <- fx[i, ]
    cdf1(r$t, r$x, c(r$a, r$Ter, r$eta, r$z, r$sz, r$st, r$v))
  }, 0)
  want <- fx$value
  expect_identical(is.nan(got), is.nan(want))
  ok <- !is.nan(want)
  rel <- abs(got[ok] - want[ok]) / pmax(abs(want[ok]), .Machine$double.xmin)
  expect_lt(max(rel), 1e-13)
  message(sprintf("fixture: %d values, %d bit for bit, max relative change %.2g",
                  nrow(fx), sum(got[ok] == want[ok]) +
                    sum(!ok), max(rel)))
})
